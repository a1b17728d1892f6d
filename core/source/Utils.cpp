#include "core/Utils.h"

#include <time.h>

#include "WallClock.h"
#include "lang/Object.h"
#include "pf/DeviceID.h"

namespace kcs::core {
namespace {

// The shift that getUtcOffset takes away while daylight saving is in effect.
constexpr int32_t DAYLIGHT_SAVING_SHIFT_SECONDS = 3600;

} // namespace

std::string getDeviceId() {
    const lang::Ptr<pf::DeviceID> deviceId(new pf::DeviceID());
    return deviceId->getHashedDeviceId();
}

int32_t getUtcOffset() {
    ::tzset(); // localtime_r need not notice a changed TZ by itself
    const time_t now = static_cast<time_t>(detail::wallClockSeconds());
    struct tm local {};
    if (::localtime_r(&now, &local) == nullptr) return 0;
    auto offset = static_cast<int32_t>(local.tm_gmtoff);
    if (local.tm_isdst > 0) offset -= DAYLIGHT_SAVING_SHIFT_SECONDS;
    return offset;
}

std::string getUtcOffsetString() {
    return std::to_string(getUtcOffset());
}

std::string uint64ToString(uint64_t value) {
    return std::to_string(value);
}

std::string boolToString(bool value) {
    return value ? "true" : "false";
}

} // namespace kcs::core
