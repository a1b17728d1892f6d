#include "core/TaskDispatcher.h"

#include <atomic>
#include <deque>
#include <exception>
#include <utility>
#include <vector>

#include "host/base/ThreadAnnotations.h"
#include "lang/Log.h"
#include "lang/Signal.h"
#include "lang/Thread.h"

namespace kcs {

class TaskDispatcher::Impl {
public:
    class WorkingThread;

    Impl(bool joinOnDestroy, bool dropPendingOnDestroy, unsigned maxThreads, unsigned maxIdleThreads)
        : m_maxThreads(maxThreads),
          m_maxIdleThreads(maxIdleThreads),
          m_joinOnDestroy(joinOnDestroy),
          m_dropPendingOnDestroy(dropPendingOnDestroy) {}
    ~Impl() {
        if (m_deletedCallback) m_deletedCallback();
    }

    void enqueue(const std::function<void()>& job);
    void stop();
    // Destruction of the dispatcher: stops and frees this, at once or on a detached thread.
    void deferredDelete();

    size_t getThreadCount() const {
        host::base::MutexLock lock(m_mutex);
        return m_workers.size();
    }
    size_t getPendingJobCount() const {
        host::base::MutexLock lock(m_mutex);
        return m_jobs.size();
    }
    void setDeletedCallback(std::function<void()> callback) { m_deletedCallback = std::move(callback); }

private:
    // The on-exit removal of a worker whose loop has ended.
    void removeWorker(WorkingThread* worker);
    // True on the thread of one of this pool's workers.
    bool isOwnWorkerThread() const;

    mutable host::base::Mutex m_mutex;
    std::deque<std::function<void()>> m_jobs TESSEL_GUARDED_BY(m_mutex);        // first in, first out
    std::vector<lang::Ptr<WorkingThread>> m_workers TESSEL_GUARDED_BY(m_mutex); // in order of creation
    lang::Signal m_signal{false};                       // wakes the workers waiting for work
    const unsigned m_maxThreads;
    const unsigned m_maxIdleThreads;
    const bool m_joinOnDestroy;
    const bool m_dropPendingOnDestroy;
    bool m_stopping TESSEL_GUARDED_BY(m_mutex) = false; // never cleared once set
    std::function<void()> m_deletedCallback;
};

// One worker: its thread runs doJob until the queue is empty and it may end.
class TaskDispatcher::Impl::WorkingThread : public lang::Object {
public:
    WorkingThread(Impl* impl, bool exitWhenIdle) : m_impl(impl), m_exitWhenIdle(exitWhenIdle) {}

    // Starts the thread, which holds a reference to this worker until its body ends. Called once,
    // under the dispatcher's mutex, before the worker can leave the list.
    void start() {
        lang::Ptr<WorkingThread> self(this);
        m_thread = lang::makePtr<lang::Thread>([self] { self->doJob(); }, false);
    }

    // The worker's thread ends once the queue is empty.
    void setExitWhenIdle() { m_exitWhenIdle.store(true); }
    bool isExitWhenIdle() const { return m_exitWhenIdle.load(); }
    // The caller holds the dispatcher's mutex (unchecked: the analysis cannot tell that the
    // caller's dispatcher is this worker's `m_impl`).
    bool isRunning() const TESSEL_NO_THREAD_SAFETY_ANALYSIS { return m_running; }
    Impl* getImpl() const { return m_impl; }

    // Waits for the thread to end, when it has not been joined yet.
    void join() {
        if (m_thread->isJoinable()) m_thread->join();
    }

    // The worker whose thread is the calling one, or null.
    static WorkingThread* current() { return t_current; }

private:
    void doJob();

    Impl* const m_impl;
    std::atomic<bool> m_exitWhenIdle;
    bool m_running TESSEL_GUARDED_BY(m_impl->m_mutex) = true;
    lang::Ptr<lang::Thread> m_thread;

    static thread_local WorkingThread* t_current;
};

thread_local TaskDispatcher::Impl::WorkingThread* TaskDispatcher::Impl::WorkingThread::t_current = nullptr;

void TaskDispatcher::Impl::WorkingThread::doJob() {
    t_current = this;
    bool waitFirst = false;
    for (;;) {
        if (waitFirst) m_impl->m_signal.wait();
        std::function<void()> job;
        {
            host::base::MutexLock lock(m_impl->m_mutex);
            if (m_impl->m_jobs.empty()) {
                if (isExitWhenIdle()) {
                    m_running = false;
                    break;
                }
                m_impl->m_signal.reset();
                waitFirst = true;
                continue;
            }
            job = std::move(m_impl->m_jobs.front());
            m_impl->m_jobs.pop_front();
            waitFirst = m_impl->m_jobs.empty() && !isExitWhenIdle();
        }
        lang::AutoreleasePool pool;
        try {
            job();
        } catch (const std::exception& e) {
            LANG_LOG("TaskDispatcher", lang::log::WARNING, "Got exception: %s", e.what());
        }
    }
    t_current = nullptr;
    // The pool may be freed as soon as this worker has left the list: nothing of it is touched
    // after this call.
    m_impl->removeWorker(this);
}

void TaskDispatcher::Impl::removeWorker(WorkingThread* worker) {
    lang::Ptr<WorkingThread> removed;
    host::base::MutexLock lock(m_mutex);
    for (auto at = m_workers.begin(); at != m_workers.end(); ++at) {
        if (at->get() == worker) {
            removed = std::move(*at);
            m_workers.erase(at);
            break;
        }
    }
    // The thread body still holds its own reference, so `removed` is never the last one here.
}

bool TaskDispatcher::Impl::isOwnWorkerThread() const {
    const WorkingThread* worker = WorkingThread::current();
    return worker != nullptr && worker->getImpl() == this;
}

void TaskDispatcher::Impl::enqueue(const std::function<void()>& job) {
    host::base::MutexLock lock(m_mutex);
    if (m_stopping) return;
    m_jobs.push_back(job);
    if (m_workers.size() >= m_maxThreads) {
        for (const auto& worker : m_workers) {
            if (worker->isRunning()) {
                m_signal.set();
                return;
            }
        }
    }
    unsigned permanent = 0;
    for (const auto& worker : m_workers) {
        if (!worker->isExitWhenIdle()) ++permanent;
    }
    auto worker = lang::makePtr<WorkingThread>(this, permanent >= m_maxIdleThreads);
    worker->start();
    m_workers.push_back(std::move(worker));
    m_signal.set();
}

void TaskDispatcher::Impl::stop() {
    std::vector<lang::Ptr<WorkingThread>> workers;
    {
        host::base::MutexLock lock(m_mutex);
        if (m_stopping && m_workers.empty() && m_jobs.empty()) return;
        m_stopping = true;
        for (const auto& worker : m_workers) worker->setExitWhenIdle();
        workers = m_workers;
        m_signal.set();
    }
    WorkingThread* self = WorkingThread::current();
    if (self != nullptr && self->getImpl() == this) {
        // Joining the calling worker would wait for itself; it finishes the queue once its job returns.
        LANG_LOG("TaskDispatcher", lang::log::ERROR,
                 "stop: called from one of the dispatcher's own jobs; not waiting for the calling worker");
    }
    for (const auto& worker : workers) {
        if (worker.get() != self) worker->join();
    }
}

void TaskDispatcher::Impl::deferredDelete() {
    std::deque<std::function<void()>> dropped;
    bool haveWorkers;
    {
        host::base::MutexLock lock(m_mutex);
        m_stopping = true;
        if (m_dropPendingOnDestroy) {
            dropped.swap(m_jobs);
            m_signal.set();
        }
        haveWorkers = !m_workers.empty();
    }
    dropped.clear(); // outside the mutex: a job's captures may do anything when destroyed

    // On one of its own workers the pool cannot wait for that worker: a detached thread does.
    if (haveWorkers && (!m_joinOnDestroy || isOwnWorkerThread())) {
        lang::makePtr<lang::Thread>(
            [this] {
                stop();
                delete this;
            },
            false);
        return;
    }
    if (haveWorkers || m_joinOnDestroy) stop();
    delete this;
}

TaskDispatcher::TaskDispatcher(bool joinOnDestroy, bool dropPendingOnDestroy)
    : TaskDispatcher(joinOnDestroy, dropPendingOnDestroy, 1, 1) {}

TaskDispatcher::TaskDispatcher(bool joinOnDestroy, bool dropPendingOnDestroy, unsigned maxThreads,
                               unsigned maxIdleThreads)
    : m_impl(new Impl(joinOnDestroy, dropPendingOnDestroy, maxThreads, maxIdleThreads)) {}

TaskDispatcher::~TaskDispatcher() {
    // m_impl stays set meanwhile: a job that queues more while the pool stops is dropped quietly.
    m_impl->deferredDelete();
    m_impl = nullptr;
}

void TaskDispatcher::enqueue(const std::function<void()>& job) {
    m_impl->enqueue(job);
}

void TaskDispatcher::stop() {
    m_impl->stop();
}

size_t TaskDispatcher::getThreadCount() const {
    return m_impl->getThreadCount();
}

size_t TaskDispatcher::getPendingJobCount() const {
    return m_impl->getPendingJobCount();
}

void TaskDispatcher::setImplDeletedCallbackForTesting(std::function<void()> callback) {
    m_impl->setDeletedCallback(std::move(callback));
}

} // namespace kcs
