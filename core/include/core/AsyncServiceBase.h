#pragma once

#include <functional>
#include <memory>

#include "core/AsyncHttpClient.h"
#include "core/Exception.h"
#include "core/Request.h"
#include "core/ServiceRequest.h"
#include "host/base/ThreadAnnotations.h"
#include "lang/event/Event.h"
#include "net/HttpTaskQueue.h"

namespace kcs {
class IdentitySessionBase;
}

namespace kcs::core {

class ServiceLifetime;

namespace detail {
struct DeliveryThread;
} // namespace detail

// Base of every asynchronous cloud service: its own HTTP task queue with a delivery thread, on
// which the answers to its requests arrive; httpGet and httpPost through the shared client; and
// postEvent, which hands a callback to the event thread and drops it when the posting owner is
// gone by then.
// A derived service declares a ServiceLifetime as its last member, so that no answer reaches its
// members while they are destroyed; the base destructor ends this lifetime too, for a service
// used as it is.
// Thread-safe: requests and posts from any thread; answers arrive on the delivery thread.
class AsyncServiceBase {
public:
    // Posts go through this service itself. With `lockOnCallback`, each posted callback runs under
    // this service's lock.
    explicit AsyncServiceBase(bool lockOnCallback);
    // Posts go through `owner` (null: this service), whose lock, destroyed flag and registration
    // guard them: they stay valid while the owner lives, whatever becomes of this service. `owner`
    // outlives this.
    AsyncServiceBase(AsyncServiceBase* owner, bool lockOnCallback);
    // Ends this service's lifetime (see ServiceLifetime), unless a derived service's lifetime
    // member has already ended it.
    virtual ~AsyncServiceBase();
    AsyncServiceBase(const AsyncServiceBase&) = delete;
    AsyncServiceBase& operator=(const AsyncServiceBase&) = delete;

    // Stops the queue and joins the delivery thread (unless called on it): no answer callback of
    // this service runs after it returns. Later calls do nothing more. Any thread.
    void stopNetworkThread();

    // Posts `callback` through the owner, at the next update, with this service's lock flag.
    void postEvent(const std::function<void()>& callback);
    // Posts `callback` to run on the event thread after `delaySeconds`, guarded by this object as
    // hook owner; with `lockOnCallback` it runs under this object's lock. Does nothing once this
    // object's lifetime has ended. Any thread.
    void doPostEventDelay(float delaySeconds, const std::function<void()>& callback, bool lockOnCallback) const;

    // Authorised requests for `session` on this service's queue (see AsyncHttpClient): they return
    // at once, the token is read on the delivery thread. A request refused before sending (session
    // gone, empty token, failed login) reaches `onError` as net::HttpError 500 with the refusal's
    // text, on the event thread at an update after the refusal; without `onError` it is dropped.
    // Any thread.
    void httpGet(std::weak_ptr<IdentitySessionBase> session, const ServiceRequest& request,
                 ResponseCallback onResponse, ErrorCallback onError, bool quiet);
    void httpPost(std::weak_ptr<IdentitySessionBase> session, const ServiceRequest& request,
                  ResponseCallback onResponse, ErrorCallback onError, bool quiet);
    // The same POST, except that a refusal reaches `onRefused` with its reason instead of `onError`:
    // on the delivery thread, or on the calling thread when the session is already gone.
    void httpPost(std::weak_ptr<IdentitySessionBase> session, const ServiceRequest& request,
                  ResponseCallback onResponse, ErrorCallback onError, RefusalCallback onRefused, bool quiet);
    // Session-less requests on this service's queue, refusals handled the same way.
    void httpGet(const Request& request, ResponseCallback onResponse, ErrorCallback onError, bool quiet);
    void httpPost(const Request& request, ResponseCallback onResponse, ErrorCallback onError, bool quiet);

protected:
    // This service's lock (recursive).
    host::base::RecursiveMutex& getMutex() const TESSEL_RETURN_CAPABILITY(m_guard->mutex) { return m_guard->mutex; }
    // The queue this service's requests run on; transfers submitted to it answer on the delivery
    // thread.
    net::HttpTaskQueue& getHttpQueue() { return *m_queue; }
    net::HttpTaskQueue& queueForTesting() { return *m_queue; }

    // Calls `method` (a bound client operation taking the session, the request, the queue, the
    // callbacks, `quiet` and a refusal callback) and turns a refusal, thrown as kcs::Exception or
    // reported later from the delivery thread, into an error 500 posted to `onError`.
    template <class Method>
    void invokeAsyncHttpMethod(Method method, std::weak_ptr<IdentitySessionBase> session,
                               const ServiceRequest& request, net::HttpTaskQueue& queue,
                               ResponseCallback onResponse, ErrorCallback onError, bool quiet);

private:
    friend class ServiceLifetime;

    // Posts nothing more, drops this object's pending callbacks, then stops the delivery thread.
    // When called on the delivery thread itself (an answer callback dropped the last reference),
    // the queue is stopped without joining and the thread ends once that callback returns. Later
    // calls do nothing more.
    void endLifetime();
    // Posts `onError` with error 500 and `text`, through the owner.
    void postRefusal(const ErrorCallback& onError, const std::string& text);

    // The lock and the destroyed flag, shared with the callbacks posted under the lock, so that such
    // a callback never touches a lock that its owner has already taken away.
    // Recursive: a callback run under it may post again.
    struct Guard {
        host::base::RecursiveMutex mutex;
        bool destroyed TESSEL_GUARDED_BY(mutex) = false;
        bool stopped TESSEL_GUARDED_BY(mutex) = false;
    };
    const std::shared_ptr<Guard> m_guard = std::make_shared<Guard>();
    // Shared with the delivery thread's body, which keeps it alive until its loop has returned.
    std::shared_ptr<net::HttpTaskQueue> m_queue;
    // The delivery thread, shared with its own body and with the end of the process, which joins
    // it too once it has ended.
    std::shared_ptr<detail::DeliveryThread> m_delivery;
    AsyncServiceBase* m_owner;
    const bool m_lockOnCallback;
};

// The lifetime of a derived service's own members. Every class derived from AsyncServiceBase
// declares one as its last member, `core::ServiceLifetime m_lifetime{*this};`, so that it is
// destroyed before any other member: its destructor posts nothing more for the service, drops the
// service's pending callbacks (unregisters it as hook owner) and stops its delivery thread, so an
// answer callback bound to `this` never runs while the members go. It runs after the destructor's
// body, which must therefore leave the members that answer callbacks use intact. Declared in a
// class derived again, it is harmless: the first to go ends the lifetime, the others do nothing.
// Owned by its service; destroyed on the thread that destroys the service.
class ServiceLifetime {
public:
    explicit ServiceLifetime(AsyncServiceBase& service) : m_service(service) {}
    ~ServiceLifetime() { m_service.endLifetime(); }
    ServiceLifetime(const ServiceLifetime&) = delete;
    ServiceLifetime& operator=(const ServiceLifetime&) = delete;

private:
    AsyncServiceBase& m_service;
};

// Service-layer events that a host may raise when the application becomes active again or is
// about to be suspended. Unnamed; registered while static objects are constructed, resume first.
extern const lang::event::Event<void()> resumeEvent;
extern const lang::event::Event<void()> suspendEvent;

// ---- implementation ----

template <class Method>
void AsyncServiceBase::invokeAsyncHttpMethod(Method method, std::weak_ptr<IdentitySessionBase> session,
                                             const ServiceRequest& request, net::HttpTaskQueue& queue,
                                             ResponseCallback onResponse, ErrorCallback onError, bool quiet) {
    // The refusal runs on this service's delivery thread, which stops before this object goes.
    RefusalCallback onRefused = [this, onError](const std::string& reason) { postRefusal(onError, reason); };
    try {
        method(std::move(session), request, queue, std::move(onResponse), onError, quiet, std::move(onRefused));
    } catch (const Exception& e) {
        postRefusal(onError, e.what());
    }
}

} // namespace kcs::core
