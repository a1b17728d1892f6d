#include "core/AsyncServiceBase.h"

#include "core/HookRegistry.h"

namespace kcs::core {

// Defined in this order in one file, so they are registered in this order.
const lang::event::Event<void()> resumeEvent;
const lang::event::Event<void()> suspendEvent;

AsyncServiceBase::AsyncServiceBase(bool lockOnCallback) : AsyncServiceBase(nullptr, lockOnCallback) {}

AsyncServiceBase::AsyncServiceBase(AsyncServiceBase* owner, bool lockOnCallback)
    : m_queue(std::make_shared<net::HttpTaskQueue>()), m_owner(owner ? owner : this), m_lockOnCallback(lockOnCallback) {
    m_thread = lang::makePtr<lang::Thread>(
        [queue = m_queue, threadId = &m_deliveryThreadId] {
            // `threadId` is only written here, before the loop: the service cannot be gone yet,
            // since its destructor waits for this thread unless it runs on it.
            threadId->store(std::this_thread::get_id());
            lang::Thread::setCurrentThreadName("ServiceDelivery");
            queue->run();
        },
        true);
}

AsyncServiceBase::~AsyncServiceBase() {
    {
        std::lock_guard lock(m_guard->mutex);
        m_guard->destroyed = true;
    }
    removeHookOwner(this);
    stopNetworkThread();
    {
        std::lock_guard lock(m_guard->mutex);
        removeHookOwner(this);
    }
}

void AsyncServiceBase::stopNetworkThread() {
    {
        std::lock_guard lock(m_guard->mutex);
        if (m_guard->stopped) return;
        m_guard->stopped = true;
    }
    m_queue->stop();
    // On the delivery thread itself the loop returns once the running callback does; the thread
    // object then detaches instead of joining itself.
    if (m_deliveryThreadId.load() != std::this_thread::get_id() && m_thread->isJoinable()) m_thread->join();
}

void AsyncServiceBase::postEvent(const std::function<void()>& callback) {
    m_owner->doPostEventDelay(0.0f, callback, m_lockOnCallback);
}

void AsyncServiceBase::doPostEventDelay(float delaySeconds, const std::function<void()>& callback,
                                        bool lockOnCallback) const {
    std::lock_guard lock(m_guard->mutex);
    if (m_guard->destroyed) return;
    if (lockOnCallback) {
        postHookedEvent(const_cast<AsyncServiceBase*>(this), delaySeconds, [guard = m_guard, callback] {
            // The owner may have gone between the registry's look-up and this lock; once the lock
            // is held, its destructor cannot pass the destroyed flag until the callback returns.
            std::lock_guard callbackLock(guard->mutex);
            if (!guard->destroyed && callback) callback();
        });
    } else {
        postHookedEvent(const_cast<AsyncServiceBase*>(this), delaySeconds, callback);
    }
}

void AsyncServiceBase::postRefusal(const ErrorCallback& onError, const std::string& text) {
    if (!onError) return;
    net::HttpError error(500, text);
    m_owner->doPostEventDelay(0.0f, [onError, error] { onError(net::HttpError(error)); }, m_lockOnCallback);
}

void AsyncServiceBase::httpGet(std::weak_ptr<IdentitySessionBase> session, const ServiceRequest& request,
                               ResponseCallback onResponse, ErrorCallback onError, bool quiet) {
    AsyncHttpClient& client = sharedAsyncHttpClient();
    invokeAsyncHttpMethod(
        [&client](auto&&... args) { client.get(std::forward<decltype(args)>(args)...); }, std::move(session), request,
        *m_queue, std::move(onResponse), std::move(onError), quiet);
}

void AsyncServiceBase::httpPost(std::weak_ptr<IdentitySessionBase> session, const ServiceRequest& request,
                                ResponseCallback onResponse, ErrorCallback onError, bool quiet) {
    AsyncHttpClient& client = sharedAsyncHttpClient();
    invokeAsyncHttpMethod(
        [&client](auto&&... args) { client.post(std::forward<decltype(args)>(args)...); }, std::move(session),
        request, *m_queue, std::move(onResponse), std::move(onError), quiet);
}

void AsyncServiceBase::httpPost(std::weak_ptr<IdentitySessionBase> session, const ServiceRequest& request,
                                ResponseCallback onResponse, ErrorCallback onError, RefusalCallback onRefused,
                                bool quiet) {
    try {
        sharedAsyncHttpClient().post(std::move(session), request, *m_queue, std::move(onResponse), std::move(onError),
                                     quiet, onRefused);
    } catch (const Exception& e) {
        if (onRefused) onRefused(e.what());
    }
}

void AsyncServiceBase::httpGet(const Request& request, ResponseCallback onResponse, ErrorCallback onError,
                               bool quiet) {
    try {
        sharedAsyncHttpClient().get(request, *m_queue, std::move(onResponse), onError, quiet);
    } catch (const Exception& e) {
        postRefusal(onError, e.what());
    }
}

void AsyncServiceBase::httpPost(const Request& request, ResponseCallback onResponse, ErrorCallback onError,
                                bool quiet) {
    try {
        sharedAsyncHttpClient().post(request, *m_queue, std::move(onResponse), onError, quiet);
    } catch (const Exception& e) {
        postRefusal(onError, e.what());
    }
}

} // namespace kcs::core
