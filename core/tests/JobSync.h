#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/base/ThreadAnnotations.h"

// Synchronisation of tests with worker threads: every wait is bounded.
namespace kcs::jobsync {

// Long enough for any worker on a loaded machine; a wait that runs out fails its test.
constexpr std::chrono::seconds WAIT_LIMIT(60);
// How long a "not yet" check gives a thread that must still be waiting.
constexpr std::chrono::milliseconds NOT_YET(30);

// A one-shot event that threads wait for, bounded. Outlive every thread that waits on it.
class Gate {
public:
    void open() {
        if (!m_opened.exchange(true)) m_promise.set_value();
    }
    // True once opened; false when the limit ran out.
    bool wait() const { return m_future.wait_for(WAIT_LIMIT) == std::future_status::ready; }
    // True once opened within `limit`: for a check that the gate stays shut meanwhile.
    bool waitFor(std::chrono::milliseconds limit) const {
        return m_future.wait_for(limit) == std::future_status::ready;
    }
    bool isOpen() const { return m_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

private:
    std::atomic<bool> m_opened{false};
    std::promise<void> m_promise;
    std::shared_future<void> m_future = m_promise.get_future().share();
};

// Names noted from any thread, in the order noted.
class Notes {
public:
    void add(std::string name) {
        host::base::MutexLock lock(m_mutex);
        m_names.push_back(std::move(name));
    }
    std::vector<std::string> get() {
        host::base::MutexLock lock(m_mutex);
        return m_names;
    }

private:
    host::base::Mutex m_mutex;
    std::vector<std::string> m_names TESSEL_GUARDED_BY(m_mutex);
};

// Polls `condition` until it holds (true) or the limit runs out (false).
template <class F>
bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace kcs::jobsync
