#pragma once

#include "host/media/Time.h"

#include <cstdint>
#include <limits>

namespace host::media {

constexpr int32_t NANOS_PER_SECOND = 1000000000;
constexpr int64_t NANOS_PER_MILLI = 1000000;
// Events within half a millisecond of the clock's tick are due at that tick.
constexpr int64_t HALF_MILLI_NANOS = NANOS_PER_MILLI / 2;

// A numeric time in nanoseconds, rounded to the nearest and kept within int64_t.
inline int64_t toNanos(const Time& time) {
    __int128 scaled = static_cast<__int128>(time.value) * NANOS_PER_SECOND;
    __int128 half = time.timescale / 2;
    __int128 rounded = scaled >= 0 ? (scaled + half) / time.timescale : (scaled - half) / time.timescale;
    if (rounded > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (rounded < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(rounded);
}

} // namespace host::media
