/*
 * Base for services that run jobs on their own dispatcher and post events through a hook owner.
 * shutdown stops event posting and then runs onShutdown; deleteLater shuts down and frees the
 * object, on a background thread while jobs are still running or queued.
 */
#include "core/ServiceImplBase.h"

#include "ThreadOwners.h"
#include "core/HookRegistry.h"

namespace kcs {

ServiceImplBase::ServiceImplBase(bool joinOnDestroy, bool dropPendingOnDestroy, unsigned maxThreads,
                                 unsigned maxIdleThreads)
    : m_hookOwner(this), m_dispatcher(joinOnDestroy, dropPendingOnDestroy, maxThreads, maxIdleThreads) {}

ServiceImplBase::~ServiceImplBase() {
    bool shutDown;
    {
        host::base::MutexLock lock(m_mutex);
        shutDown = m_shutDown;
    }
    // Runs shutdown here only when no one has called it yet, so onShutdown is not repeated.
    if (!shutDown) shutdown();
}

bool ServiceImplBase::isBusy() {
    return m_dispatcher.getThreadCount() > 0 || m_dispatcher.getPendingJobCount() > 0;
}

void ServiceImplBase::stopJobs() {
    m_dispatcher.stop();
}

void ServiceImplBase::onShutdown() {}

// Frees with delete, so the object must have come from new.
void ServiceImplBase::destroy() {
    delete this;
}

void ServiceImplBase::shutdown() {
    {
        host::base::MutexLock lock(m_mutex);
        m_shutDown = true;
        core::removeHookOwner(m_hookOwner);
    }
    onShutdown();
}

void ServiceImplBase::postEvent(const std::function<void()>& callback) {
    host::base::MutexLock lock(m_mutex);
    // Checked under the mutex shutdown takes, so no event is posted once the hook owner is
    // removed.
    if (!m_shutDown) core::postHookedEvent(m_hookOwner, callback);
}

void ServiceImplBase::deleteLater() {
    shutdown();
    if (isBusy()) {
        // Nothing waits for it but the end of the process.
        core::detail::startBackgroundThread([this] {
            stopJobs();
            core::removeHookOwner(m_hookOwner);
            destroy();
        });
        return;
    }
    core::removeHookOwner(m_hookOwner);
    destroy();
}

} // namespace kcs
