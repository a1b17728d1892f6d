#pragma once

#include <cstddef>
#include <functional>

#include "lang/Object.h"

namespace kcs {

// A small pool of worker threads that runs queued jobs in the order they were queued. Workers
// start on demand up to `maxThreads`; up to `maxIdleThreads` of them wait for more work when the
// queue runs dry, the others end. A job's std::exception is logged as a WARNING and the worker
// goes on; any other exception ends the process. Every worker is joined: by stop, by destruction,
// by the next enqueue once it has ended, or by the end of the process (kcs::core::shutdown), which
// also makes every dispatcher refuse jobs and end its workers once its queue is empty. Thread-safe.
class TaskDispatcher : public lang::Object {
public:
    class Impl;

    // `joinOnDestroy`: destruction waits for the workers on the destroying thread (else a thread
    // in the background waits and frees the pool). `dropPendingOnDestroy`: destruction discards the
    // jobs not yet started. One worker at most, which stays waiting for work.
    TaskDispatcher(bool joinOnDestroy, bool dropPendingOnDestroy);
    // From `maxThreads` workers on, a new job starts no further worker while one is running;
    // `maxIdleThreads` workers may stay waiting for work.
    TaskDispatcher(bool joinOnDestroy, bool dropPendingOnDestroy, unsigned maxThreads, unsigned maxIdleThreads);
    // Stops accepting jobs, drops the pending ones when asked, and lets the workers finish. With
    // `joinOnDestroy` it returns once every worker has ended; without it, or when called on one of
    // the pool's own workers (a job dropped the last reference), a thread in the background waits
    // for them and frees the pool, and this returns at once; the end of the process joins it.
    ~TaskDispatcher() override;
    TaskDispatcher(const TaskDispatcher&) = delete;
    TaskDispatcher& operator=(const TaskDispatcher&) = delete;

    // Queues `job`, starting a worker when needed. A job queued after stop or during destruction
    // is dropped silently. Throws std::system_error when a needed worker cannot be started (the
    // job stays queued). Any thread.
    void enqueue(const std::function<void()>& job);

    // Stops accepting jobs, lets the workers finish every job already queued, and returns once
    // they have ended. Called from one of the pool's own jobs, it logs an ERROR and waits for the
    // other workers only; the calling worker finishes the queue after its job returns. Not to be
    // called from two threads at once.
    void stop();

    // The number of workers that have not yet ended.
    size_t getThreadCount() const;
    // The number of queued jobs not yet taken by a worker.
    size_t getPendingJobCount() const;

    // `callback` runs, on whatever thread frees it, once the pool behind this dispatcher is freed
    // after destruction.
    void setImplDeletedCallbackForTesting(std::function<void()> callback);

private:
    Impl* m_impl;
};

} // namespace kcs
