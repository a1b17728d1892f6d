#include "host/media/Time.h"

#include <cmath>
#include <limits>

namespace host::media {

Time Time::make(int64_t value, int32_t timescale) {
    if (timescale <= 0) return invalid();
    return Time{value, timescale, FLAG_VALID};
}

Time Time::makeWithSeconds(double seconds, int32_t timescale) {
    if (timescale <= 0 || std::isnan(seconds)) return invalid();
    if (seconds == std::numeric_limits<double>::infinity()) return positiveInfinity();
    double scaled = std::round(seconds * timescale);
    // 2^63 is exactly representable; anything at or past it does not fit the value.
    constexpr double LIMIT = 9223372036854775808.0;
    if (scaled >= LIMIT) return positiveInfinity();
    if (scaled < -LIMIT) return invalid();
    return Time{static_cast<int64_t>(scaled), timescale, FLAG_VALID};
}

double Time::seconds() const {
    if (!isValid() || (flags & FLAG_INDEFINITE) != 0) return std::numeric_limits<double>::quiet_NaN();
    if ((flags & FLAG_POSITIVE_INFINITY) != 0) return std::numeric_limits<double>::infinity();
    return static_cast<double>(value) / timescale;
}

int Time::compare(const Time& a, const Time& b) {
    // Rank: numbers, then positive infinity, then the unknown times.
    auto rank = [](const Time& t) { return t.isNumeric() ? 0 : t.isPositiveInfinity() ? 1 : 2; };
    int rankA = rank(a);
    int rankB = rank(b);
    if (rankA != rankB) return rankA < rankB ? -1 : 1;
    if (rankA != 0) return 0;
    // a.value / a.timescale against b.value / b.timescale, cross-multiplied in 128 bits.
    __int128 left = static_cast<__int128>(a.value) * b.timescale;
    __int128 right = static_cast<__int128>(b.value) * a.timescale;
    return left < right ? -1 : left > right ? 1 : 0;
}

} // namespace host::media
