#include "core/TaskDispatcher.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ThreadOwners.h"
#include "host/base/ThreadAnnotations.h"
#include "lang/Log.h"
#include "lang/Signal.h"
#include "lang/Thread.h"

namespace kcs {
namespace {

// The names the end of the process gives a worker and a background thread still busy.
constexpr const char* WORKER_NAME = "TaskDispatcher";
constexpr const char* BACKGROUND_NAME = "TaskFinisher";

} // namespace

class TaskDispatcher::Impl {
public:
    class WorkingThread;

    Impl(bool joinOnDestroy, bool dropPendingOnDestroy, unsigned maxThreads, unsigned maxIdleThreads)
        : m_maxThreads(maxThreads),
          m_maxIdleThreads(maxIdleThreads),
          m_joinOnDestroy(joinOnDestroy),
          m_dropPendingOnDestroy(dropPendingOnDestroy) {
        registerLive();
    }
    ~Impl() {
        unregisterLive();
        joinFinished();
        if (m_deletedCallback) m_deletedCallback();
    }

    void enqueue(const std::function<void()>& job);
    void stop();
    // The end of the process: refuses new jobs and lets every worker end once the queue is empty,
    // without waiting. Any thread.
    void requestStop();
    // The workers alive or ended but not yet joined, for the end of the process to join.
    std::vector<lang::Ptr<WorkingThread>> workersToJoin() const;
    // Destruction of the dispatcher: stops and frees this, at once or on a thread in the background.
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
    // The on-exit removal of a worker whose loop has ended: it waits in the finished list until
    // joined.
    void removeWorker(WorkingThread* worker);
    // Joins the workers whose loops have ended. Not on one of them.
    void joinFinished();
    void registerLive();
    void unregisterLive();
    // True on the thread of one of this pool's workers.
    bool isOwnWorkerThread() const;

    mutable host::base::Mutex m_mutex;
    std::deque<std::function<void()>> m_jobs TESSEL_GUARDED_BY(m_mutex);        // first in, first out
    std::vector<lang::Ptr<WorkingThread>> m_workers TESSEL_GUARDED_BY(m_mutex); // in order of creation
    std::vector<lang::Ptr<WorkingThread>> m_finished TESSEL_GUARDED_BY(m_mutex); // ended, not yet joined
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

    // Waits for the thread to end, when it has not been joined yet. Any thread but its own.
    void join() {
        host::base::MutexLock lock(m_joinMutex);
        if (m_thread->isJoinable()) m_thread->join();
    }
    // Waits at most `timeoutMillis` for the loop to end; true once it has.
    bool waitEnded(unsigned timeoutMillis) { return m_ended.wait(timeoutMillis); }

    // The worker whose thread is the calling one, or null.
    static WorkingThread* current() { return t_current; }

private:
    void doJob();

    Impl* const m_impl;
    std::atomic<bool> m_exitWhenIdle;
    bool m_running TESSEL_GUARDED_BY(m_impl->m_mutex) = true;
    lang::Signal m_ended;          // set once the loop has ended and the worker has left the list
    host::base::Mutex m_joinMutex; // the end of the process and the pool's stop may join at once
    lang::Ptr<lang::Thread> m_thread;

    static thread_local WorkingThread* t_current;
};

thread_local TaskDispatcher::Impl::WorkingThread* TaskDispatcher::Impl::WorkingThread::t_current = nullptr;

void TaskDispatcher::Impl::WorkingThread::doJob() {
    lang::Thread::setCurrentThreadName(WORKER_NAME);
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
    // The pool may be freed as soon as this worker has left the list (it joins this thread
    // first): nothing of it is touched after this call.
    m_impl->removeWorker(this);
    m_ended.set();
}

void TaskDispatcher::Impl::removeWorker(WorkingThread* worker) {
    host::base::MutexLock lock(m_mutex);
    for (auto at = m_workers.begin(); at != m_workers.end(); ++at) {
        if (at->get() == worker) {
            m_finished.push_back(std::move(*at));
            m_workers.erase(at);
            break;
        }
    }
}

void TaskDispatcher::Impl::joinFinished() {
    std::vector<lang::Ptr<WorkingThread>> finished;
    {
        host::base::MutexLock lock(m_mutex);
        finished.swap(m_finished);
    }
    // Each has left its loop: joining waits only for its thread to return.
    for (const auto& worker : finished) worker->join();
}

bool TaskDispatcher::Impl::isOwnWorkerThread() const {
    const WorkingThread* worker = WorkingThread::current();
    return worker != nullptr && worker->getImpl() == this;
}

namespace {

// A thread that finishes a dispatcher or a service implementation in the background.
struct BackgroundThread {
    lang::Ptr<lang::Thread> thread;
    std::shared_ptr<lang::Signal> ended; // set when its body has returned
};

// Every dispatcher alive and every background thread not yet joined, for the end of the process.
// Never destroyed. Lock order: this mutex, then a dispatcher's.
struct LiveDispatchers {
    host::base::Mutex mutex;
    std::set<TaskDispatcher::Impl*> dispatchers TESSEL_GUARDED_BY(mutex);
    std::vector<BackgroundThread> background TESSEL_GUARDED_BY(mutex);
    bool stopped TESSEL_GUARDED_BY(mutex) = false; // dispatchers made from now on refuse every job
    std::function<void()> joinHookForTesting TESSEL_GUARDED_BY(mutex);
};

LiveDispatchers& liveDispatchers() {
    static auto* live = new LiveDispatchers;
    return *live;
}

} // namespace

void TaskDispatcher::Impl::registerLive() {
    LiveDispatchers& live = liveDispatchers();
    host::base::MutexLock lock(live.mutex);
    live.dispatchers.insert(this);
    if (live.stopped) requestStop();
}

void TaskDispatcher::Impl::unregisterLive() {
    LiveDispatchers& live = liveDispatchers();
    host::base::MutexLock lock(live.mutex);
    live.dispatchers.erase(this);
}

void TaskDispatcher::Impl::enqueue(const std::function<void()>& job) {
    joinFinished();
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
    joinFinished();
}

// Called with the live registry's mutex held, which comes before the dispatcher's.
void TaskDispatcher::Impl::requestStop() {
    host::base::MutexLock lock(m_mutex);
    m_stopping = true;
    for (const auto& worker : m_workers) worker->setExitWhenIdle();
    m_signal.set();
}

std::vector<lang::Ptr<TaskDispatcher::Impl::WorkingThread>> TaskDispatcher::Impl::workersToJoin() const {
    host::base::MutexLock lock(m_mutex);
    std::vector<lang::Ptr<WorkingThread>> workers = m_workers;
    workers.insert(workers.end(), m_finished.begin(), m_finished.end());
    return workers;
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

    // On one of its own workers the pool cannot wait for that worker: a thread in the
    // background does.
    if (haveWorkers && (!m_joinOnDestroy || isOwnWorkerThread())) {
        core::detail::startBackgroundThread([this] {
            stop();
            delete this;
        });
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

namespace core::detail {

void startBackgroundThread(std::function<void()> body) {
    LiveDispatchers& live = liveDispatchers();
    auto signal = std::make_shared<lang::Signal>();
    // Made under the lock, so that its end, which takes the lock, finds it in the list.
    host::base::MutexLock lock(live.mutex);
    auto thread = lang::makePtr<lang::Thread>(
        [body = std::move(body), signal, &live]() mutable {
            lang::Thread::setCurrentThreadName(BACKGROUND_NAME);
            {
                // What the body holds goes with it, before the thread lets go of itself.
                auto run = std::move(body);
                run();
            }
            host::base::MutexLock ending(live.mutex);
            signal->set();
            // Until the end of the process has begun, a finished thread lets go of itself: its
            // entry's reference is the last, and dropping it here detaches the thread, which has
            // nothing left to run. After that, the end of the process joins it.
            if (live.stopped) return;
            auto& all = live.background;
            auto own = std::find_if(all.begin(), all.end(),
                                    [&signal](const BackgroundThread& t) { return t.ended == signal; });
            if (own != all.end()) all.erase(own);
        },
        false);
    live.background.push_back({std::move(thread), std::move(signal)});
}

void stopTaskDispatchers() {
    LiveDispatchers& live = liveDispatchers();
    host::base::MutexLock lock(live.mutex);
    live.stopped = true;
    for (TaskDispatcher::Impl* dispatcher : live.dispatchers) dispatcher->requestStop();
}

std::vector<std::string> joinTaskDispatchers(Deadline deadline) {
    LiveDispatchers& live = liveDispatchers();
    std::vector<lang::Ptr<TaskDispatcher::Impl::WorkingThread>> workers;
    std::function<void()> hook;
    {
        host::base::MutexLock lock(live.mutex);
        for (TaskDispatcher::Impl* dispatcher : live.dispatchers) {
            for (auto& worker : dispatcher->workersToJoin()) workers.push_back(std::move(worker));
        }
        hook = live.joinHookForTesting;
    }
    if (hook) hook();
    // The workers hold themselves alive; a pool freed meanwhile has joined them already. No
    // dispatcher starts a worker any more, so this list is complete.
    std::vector<std::string> busy;
    for (const auto& worker : workers) {
        if (worker->waitEnded(millisUntil(deadline))) {
            worker->join();
        } else {
            busy.emplace_back(WORKER_NAME);
        }
    }
    // A job or a finisher may start another finisher until it ends (it drops the last reference to
    // a busy service, or destroys a dispatcher): the list is taken again until one taking finds
    // none new. Those still busy are kept aside meanwhile, so each is waited for once.
    std::vector<BackgroundThread> left;
    for (;;) {
        std::vector<BackgroundThread> background;
        {
            host::base::MutexLock lock(live.mutex);
            background.swap(live.background);
            hook = live.joinHookForTesting;
        }
        if (background.empty()) break;
        if (hook) hook();
        for (auto& finisher : background) {
            if (finisher.ended->wait(millisUntil(deadline))) {
                finisher.thread->join();
            } else {
                busy.emplace_back(BACKGROUND_NAME);
                left.push_back(std::move(finisher));
            }
        }
    }
    if (!left.empty()) {
        host::base::MutexLock lock(live.mutex);
        for (auto& finisher : left) live.background.push_back(std::move(finisher));
    }
    return busy;
}

void setJoinHookForTesting(std::function<void()> hook) {
    LiveDispatchers& live = liveDispatchers();
    host::base::MutexLock lock(live.mutex);
    live.joinHookForTesting = std::move(hook);
}

} // namespace core::detail
} // namespace kcs
