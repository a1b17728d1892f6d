#pragma once

#include <functional>

#include "core/TaskDispatcher.h"
#include "host/base/ThreadAnnotations.h"

namespace kcs {

// Base of a service implementation that runs jobs on a dispatcher of its own and posts
// callbacks to the event thread. Held by a std::shared_ptr whose deleter is
// std::mem_fn(&ServiceImplBase::deleteLater), so the last owner never waits for running jobs.
// Thread-safe.
class ServiceImplBase {
public:
    // The settings of its dispatcher (see TaskDispatcher).
    ServiceImplBase(bool joinOnDestroy, bool dropPendingOnDestroy, unsigned maxThreads, unsigned maxIdleThreads);
    ServiceImplBase(const ServiceImplBase&) = delete;
    ServiceImplBase& operator=(const ServiceImplBase&) = delete;

    // True while the dispatcher has a worker or a queued job.
    virtual bool isBusy();
    // Stops the dispatcher: the running and queued jobs finish, later ones are dropped.
    virtual void stopJobs();
    // Called by shutdown, after the posted callbacks were disowned. Does nothing here.
    virtual void onShutdown();
    // Deletes this object.
    virtual void destroy();
    // Shuts down when that has not been done, then stops the dispatcher as its settings say.
    virtual ~ServiceImplBase();

    // Posts nothing more from now on and drops the callbacks still pending, then onShutdown.
    void shutdown();
    // Queues `callback` to run on the event thread at the next update, unless this object has
    // been shut down by then. Ignored once shut down.
    void postEvent(const std::function<void()>& callback);
    // The deleter of a shared owner: shuts down, then deletes this object; while the dispatcher
    // is busy, a thread in the background (joined at the end of the process) stops the jobs and
    // deletes it, and this returns at once.
    void deleteLater();

protected:
    // The jobs of the implementation run here.
    TaskDispatcher& getDispatcher() { return m_dispatcher; }

private:
    // Declared before the dispatcher, so that jobs still running while the dispatcher stops in
    // the destructor may still post (and are ignored).
    host::base::Mutex m_mutex;
    bool m_shutDown TESSEL_GUARDED_BY(m_mutex) = false;
    void* const m_hookOwner;
    TaskDispatcher m_dispatcher;
};

} // namespace kcs
