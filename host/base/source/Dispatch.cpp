#include "host/base/Dispatch.h"

#include "host/base/RunLoop.h"
#include "host/base/Shutdown.h"
#include "host/base/ThreadAnnotations.h"

#include <pthread.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace host::base {
namespace {

// Enough workers for a global block that blocks on a login while others check answers.
constexpr int WORKER_COUNT = 4;
constexpr size_t PRIORITY_COUNT = 4;
// The workers' thread name, as process listings and the end of the process name them.
constexpr const char* WORKER_NAME = "GlobalQueue";

// The worker pool behind the global queues. Thread-safe. Never destroyed: the end of the process
// stops it (stopAllThreads), dropping the blocks still queued and joining the workers in time.
class GlobalPool {
public:
    static GlobalPool& shared() {
        static auto* pool = new GlobalPool;
        return *pool;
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
        registerThreadOwner(
            {[this] { stop(); }, [this](ShutdownClock::time_point deadline) { return join(deadline); }});
    }

    void stop() {
        std::array<std::deque<std::function<void()>>, PRIORITY_COUNT> dropped;
        {
            MutexLock lock(m_mutex);
            m_stopping = true;
            dropped.swap(m_queues);
        }
        m_changed.notify_all();
        // Outside the lock: a block's captures may do anything when destroyed.
        for (auto& queue : dropped) queue.clear();
    }

    // Joins the workers that have ended by `deadline`; names the others.
    std::vector<std::string> join(ShutdownClock::time_point deadline) {
        {
            MutexLock lock(m_mutex);
            while (m_endedIds.size() < m_workers.size() && ShutdownClock::now() < deadline) {
                lock.waitFor(m_changed, deadline - ShutdownClock::now());
            }
        }
        std::vector<std::string> busy;
        for (auto& worker : m_workers) {
            bool ended;
            {
                MutexLock lock(m_mutex);
                ended = m_endedIds.count(worker.get_id()) > 0;
            }
            if (ended && worker.joinable()) {
                worker.join();
            } else if (worker.joinable()) {
                busy.push_back(WORKER_NAME);
            }
        }
        return busy;
    }

    bool isIdle() const TESSEL_REQUIRES(m_mutex) { return m_running == 0 && isIdleQueues(); }

    void work() noexcept {
        pthread_setname_np(pthread_self(), WORKER_NAME);
        for (;;) {
            std::function<void()> block;
            {
                MutexLock lock(m_mutex);
                while (!m_stopping && isIdleQueues()) lock.wait(m_changed);
                if (m_stopping) {
                    m_endedIds.insert(std::this_thread::get_id());
                    m_changed.notify_all();
                    return;
                }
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
    std::set<std::thread::id> m_endedIds TESSEL_GUARDED_BY(m_mutex);
    std::vector<std::thread> m_workers; // joined only by the end of the process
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
