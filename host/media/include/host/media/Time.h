#pragma once

#include <cstdint>

namespace host::media {

// A media time: `value` / `timescale` seconds, with flags for the times that are not numbers.
// A value; thread-safe as any const value.
struct Time {
    static constexpr uint32_t FLAG_VALID = 1u << 0;
    static constexpr uint32_t FLAG_POSITIVE_INFINITY = 1u << 2;
    static constexpr uint32_t FLAG_INDEFINITE = 1u << 4;

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0; // all clear: invalid

    // `value` / `timescale` seconds; invalid when `timescale` is not above 0.
    static Time make(int64_t value, int32_t timescale);
    // `seconds` x `timescale` rounded to the nearest integer (halves away from zero). Invalid when
    // `timescale` is not above 0 or `seconds` is not a number; an infinite or out-of-range
    // `seconds` gives positive infinity (or, below the range, invalid).
    static Time makeWithSeconds(double seconds, int32_t timescale);
    static Time zero() { return make(0, 1); }
    static Time invalid() { return Time{}; }
    static Time indefinite() { return Time{0, 0, FLAG_VALID | FLAG_INDEFINITE}; }
    static Time positiveInfinity() { return Time{0, 0, FLAG_VALID | FLAG_POSITIVE_INFINITY}; }

    bool isValid() const { return (flags & FLAG_VALID) != 0; }
    bool isIndefinite() const { return isValid() && (flags & FLAG_INDEFINITE) != 0; }
    bool isPositiveInfinity() const { return isValid() && (flags & FLAG_POSITIVE_INFINITY) != 0; }
    // A plain number of seconds: valid, neither indefinite nor infinite.
    bool isNumeric() const { return isValid() && (flags & (FLAG_INDEFINITE | FLAG_POSITIVE_INFINITY)) == 0; }

    // The time in seconds: NaN when invalid or indefinite, +infinity for positive infinity.
    double seconds() const;

    // Orders numeric times by their value in seconds (exactly, across timescales), with positive
    // infinity after every number. Invalid and indefinite times compare equal to each other and
    // after everything else, so an unknown time never sorts before a known one.
    static int compare(const Time& a, const Time& b);
    friend bool operator==(const Time& a, const Time& b) { return compare(a, b) == 0; }
    friend bool operator<(const Time& a, const Time& b) { return compare(a, b) < 0; }
    friend bool operator<=(const Time& a, const Time& b) { return compare(a, b) <= 0; }
    friend bool operator>(const Time& a, const Time& b) { return compare(a, b) > 0; }
    friend bool operator>=(const Time& a, const Time& b) { return compare(a, b) >= 0; }
};

} // namespace host::media
