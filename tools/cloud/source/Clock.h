#pragma once

#include <cstdint>
#include <functional>

#include "host/base/ThreadAnnotations.h"

namespace cloud {

// The server's wall clock in milliseconds since the epoch: the system clock unless a test sets one.
// Thread-safe.
class Clock {
public:
    void set(std::function<int64_t()> nowMillis);
    int64_t nowMillis() const;

private:
    mutable host::base::Mutex m_mutex;
    std::function<int64_t()> m_nowMillis TESSEL_GUARDED_BY(m_mutex); // null: the system clock
};

} // namespace cloud
