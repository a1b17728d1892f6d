#include "host/base/Dispatch.h"

#include "host/base/RunLoop.h"
#include "host/base/ThreadAnnotations.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

namespace host::base {
namespace {

// Enough workers for a global block that blocks on a login while others check answers.
constexpr int WORKER_COUNT = 4;
constexpr size_t PRIORITY_COUNT = 4;

// The worker pool behind the global queues. Thread-safe.
class GlobalPool {
public:
    static GlobalPool& shared() {
        static GlobalPool pool;
        return pool;
    }

    ~GlobalPool() {
        {
            MutexLock lock(m_mutex);
            m_stopping = true;
            for (auto& queue : m_queues) queue.clear();
        }
        m_changed.notify_all();
        for (auto& worker : m_workers) worker.join();
    }

    void enqueue(std::function<void()> block, QueuePriority priority) {
        {
            MutexLock lock(m_mutex);
            if (m_stopping) return;
            m_queues[static_cast<size_t>(priority)].push_back(std::move(block));
        }
        m_changed.notify_all();
    }

    bool waitIdle(int64_t timeoutMillis) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
        MutexLock lock(m_mutex);
        while (!isIdle()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            lock.waitFor(m_changed, deadline - now);
        }
        return true;
    }

private:
    GlobalPool() {
        for (int i = 0; i < WORKER_COUNT; ++i) m_workers.emplace_back([this] { work(); });
    }

    bool isIdle() const TESSEL_REQUIRES(m_mutex) { return m_running == 0 && isIdleQueues(); }

    void work() noexcept {
        for (;;) {
            std::function<void()> block;
            {
                MutexLock lock(m_mutex);
                while (!m_stopping && isIdleQueues()) lock.wait(m_changed);
                if (m_stopping) return;
                for (auto& queue : m_queues) {
                    if (!queue.empty()) {
                        block = std::move(queue.front());
                        queue.pop_front();
                        break;
                    }
                }
                ++m_running;
            }
            if (block) block();
            block = nullptr; // captured state dies outside the lock too
            MutexLock lock(m_mutex);
            --m_running;
            m_changed.notify_all();
        }
    }

    bool isIdleQueues() const TESSEL_REQUIRES(m_mutex) {
        for (const auto& queue : m_queues) {
            if (!queue.empty()) return false;
        }
        return true;
    }

    Mutex m_mutex;
    std::condition_variable m_changed;
    std::array<std::deque<std::function<void()>>, PRIORITY_COUNT> m_queues TESSEL_GUARDED_BY(m_mutex);
    int m_running TESSEL_GUARDED_BY(m_mutex) = 0;
    bool m_stopping TESSEL_GUARDED_BY(m_mutex) = false;
    std::vector<std::thread> m_workers;
};

} // namespace

void dispatchAsyncGlobal(std::function<void()> block, QueuePriority priority) {
    GlobalPool::shared().enqueue(std::move(block), priority);
}

bool waitForGlobalQueues(int64_t timeoutMillis) {
    return GlobalPool::shared().waitIdle(timeoutMillis);
}

bool drainGlobalAndMainQueues(int64_t timeoutMillis) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    MainRunLoop& loop = MainRunLoop::shared();
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() < 0 || !waitForGlobalQueues(left.count())) return false;
        if (!loop.hasPendingBlocks()) return true; // only this thread could have added global work
        loop.runOnce();
    }
}

} // namespace host::base
