#include "lang/Time.h"

#include <ctime>
#include <mutex>

#include "host/base/Calendar.h"
#include "host/base/Clock.h"

namespace lang {

int64_t getUptimeMillis() {
    return host::base::uptimeMillis();
}

int64_t getWallClockSeconds() {
    return host::base::Date::now().secondsSince1970();
}

namespace detail {

int64_t recordTimeMillis() {
    static const int64_t offsetMillis = int64_t{std::time(nullptr)} * 1000 - getUptimeMillis();
    return getUptimeMillis() + offsetMillis;
}

} // namespace detail
} // namespace lang
