#include "core/Utils.h"

#include "host/base/Calendar.h"

namespace kcs::core {
namespace {

// The shift that getUtcOffset takes away while daylight saving is in effect.
constexpr int32_t DAYLIGHT_SAVING_SHIFT_SECONDS = 3600;

} // namespace

int32_t getUtcOffset() {
    const host::base::Date now = host::base::Date::now();
    const host::base::Calendar calendar = host::base::Calendar::current();
    auto offset = static_cast<int32_t>(calendar.utcOffsetSeconds(now));
    if (calendar.isDaylightSavingTime(now)) offset -= DAYLIGHT_SAVING_SHIFT_SECONDS;
    return offset;
}

} // namespace kcs::core
