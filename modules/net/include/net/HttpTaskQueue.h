#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "host/base/ThreadAnnotations.h"
#include "lang/Object.h"
#include "lang/Signal.h"
#include "lang/Thread.h"

namespace net {

class AsyncHttpRequest;
class HttpTaskImpl;
class HttpTaskQueueImpl;

// A submitted transfer: the task and its process-wide sequence number (the first is 1).
struct HttpTaskHandle {
    std::shared_ptr<HttpTaskImpl> task;
    uint64_t sequence = 0;
};

// Runs transfers on the host's URL session and hands each finished one to the owner's thread,
// which runs its complete or fail callback in `run()`. Transfers start at once on the submitting
// thread; finished transfers pass through a ring of 2048 slots. Every answer, whatever its status,
// reaches the complete callback. When the owner falls 2048 finished transfers behind, the next
// completion holds the process-wide delegate thread (every session's transfers) until the owner
// takes one: owners must keep their `run()` turning. submit: any thread; run: the owner's thread;
// stop: any thread.
class HttpTaskQueue {
public:
    // Capacity of the ring of finished transfers.
    static constexpr size_t RING_SLOTS = 2048;

    HttpTaskQueue();
    // The owner calls `stop()` and joins its delivery thread first. Running transfers end
    // without reaching their callbacks.
    ~HttpTaskQueue();
    HttpTaskQueue(const HttpTaskQueue&) = delete;
    HttpTaskQueue& operator=(const HttpTaskQueue&) = delete;

    HttpTaskHandle submit(AsyncHttpRequest& request);
    // Runs `job` on the owner's thread in `run()`, in turn with the finished transfers; dropped when
    // the queue is stopped before its turn. `job` must not throw. Any thread; waits, like a
    // completion, while the owner is RING_SLOTS items behind.
    void post(std::function<void()> job);
    // Delivers finished transfers until `stop()`.
    void run();
    // Ends `run()` and a completion waiting for room; later completions are dropped.
    void stop();
    // True once `stop()` has been called. Any thread.
    bool stoppedForTesting() const;

    // The time-outs in seconds of the open sessions, in ascending order, each with its session's
    // own request time-out. For tests.
    std::vector<std::pair<double, double>> sessionsForTesting() const;

private:
    std::unique_ptr<HttpTaskQueueImpl> m_impl;
};

// The process-wide queue of blocking requests with its delivery thread "AsyncHttpQueue".
class AsyncQueue {
public:
    AsyncQueue();
    // Stops the queue, joins the thread, then destroys the queue.
    ~AsyncQueue();

    HttpTaskQueue& queue() { return *m_queue; }
    // True on the "AsyncHttpQueue" thread.
    static bool isDeliveryThread();
    // Stops the queue for good and abandons every blocking request waiting on it (each ends at once
    // with the future's broken-promise error); its thread leaves its loop once it has delivered what
    // was already finished. Returns at once. Any thread.
    void stop();
    // Waits at most `waitMillis` for the thread to end and joins it; false when it has not ended by
    // then, or when called on the thread itself. Any thread.
    bool join(unsigned waitMillis);
    bool stopAndJoin(unsigned waitMillis) {
        stop();
        return join(waitMillis);
    }

    // A blocking request about to wait for its answer: `abandon` runs once, on the stopping thread,
    // if the queue stops before removeWaiter. Returns false, registering nothing, when the queue
    // has stopped already; else `key` names the entry. Any thread.
    bool addWaiter(uint64_t& key, std::function<void()> abandon);
    void removeWaiter(uint64_t key);

private:
    std::unique_ptr<HttpTaskQueue> m_queue;
    lang::Signal m_ended; // set when the thread's loop has returned
    host::base::Mutex m_joinMutex;
    lang::Ptr<lang::Thread> m_thread TESSEL_GUARDED_BY(m_joinMutex);
    host::base::Mutex m_waitersMutex;
    std::map<uint64_t, std::function<void()>> m_waiters TESSEL_GUARDED_BY(m_waitersMutex);
    uint64_t m_nextWaiter TESSEL_GUARDED_BY(m_waitersMutex) = 1;
    bool m_stopped TESSEL_GUARDED_BY(m_waitersMutex) = false;
};

// The process-wide AsyncQueue, created on first use (thread-safe) and never destroyed; the end of
// the process (host::base::stopAllThreads) stops it and joins its thread.
AsyncQueue& sharedAsyncQueue();

} // namespace net
