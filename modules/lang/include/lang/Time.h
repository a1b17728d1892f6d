#pragma once

#include <cstdint>

namespace lang {

// Signed milliseconds since the system booted, from the host's one uptime clock (a test's manual
// clock while one is installed). Any thread.
int64_t getUptimeMillis();

// The host's wall clock (a test's manual wall clock while one is installed) in whole seconds since
// 1970, rounded down. Any thread.
int64_t getWallClockSeconds();

namespace detail {

// Wall-clock milliseconds of log and analytics records: the uptime plus an offset fixed at a
// whole calendar second on the first call, so stamps never follow later calendar changes.
int64_t recordTimeMillis();

} // namespace detail
} // namespace lang
