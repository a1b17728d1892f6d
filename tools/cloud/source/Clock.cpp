/*
 * Returns wall-clock milliseconds from the function a caller installed with set, or from the
 * system clock when none is installed.
 */
#include "Clock.h"

#include <chrono>
#include <utility>

namespace cloud {

void Clock::set(std::function<int64_t()> nowMillis) {
    host::base::MutexLock lock(m_mutex);
    m_nowMillis = std::move(nowMillis);
}

int64_t Clock::nowMillis() const {
    std::function<int64_t()> now;
    {
        host::base::MutexLock lock(m_mutex);
        now = m_nowMillis;
    }
    // The copy is called after the lock is released, so a slow installed clock does not block set.
    if (now) return now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace cloud
