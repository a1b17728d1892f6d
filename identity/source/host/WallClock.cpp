/*
 * Converts the host clock's milliseconds since 1970 into whole seconds, rounding down, so -1 ms
 * gives -1.
 */
#include "WallClock.h"

#include "host/base/Calendar.h"

namespace kcs::identity::detail {

int64_t wallClockSeconds() {
    const int64_t millis = host::base::Date::now().millisSince1970();
    return millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
}

} // namespace kcs::identity::detail
