#pragma once

#include <cstdint>

namespace kcs::identity::detail {

// The wall clock's now (host::base::Date::now; a test's manual wall clock while one is
// installed) in whole seconds since 1970, rounded down. Any thread.
int64_t wallClockSeconds();

} // namespace kcs::identity::detail
