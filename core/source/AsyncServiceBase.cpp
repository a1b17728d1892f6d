#include "core/AsyncServiceBase.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ThreadOwners.h"
#include "core/Core.h"
#include "core/HookRegistry.h"
#include "host/base/ThreadAnnotations.h"
#include "lang/Object.h"
#include "lang/Signal.h"
#include "lang/Thread.h"

namespace kcs::core {

// Defined in this order in one file, so they are registered in this order.
const lang::event::Event<void()> resumeEvent;
const lang::event::Event<void()> suspendEvent;

// A service's delivery thread, as the service and the end of the process see it.
struct detail::DeliveryThread {
    std::shared_ptr<net::HttpTaskQueue> queue;
    std::atomic<std::thread::id> id{};
    lang::Signal ended; // set when its loop has returned

    // Waits for the thread to end and joins it, unless called on it (its last reference then
    // detaches it). Whoever comes first joins; the other finds it joined.
    void joinUnlessCurrent() {
        if (id.load() == std::this_thread::get_id()) return;
        host::base::MutexLock lock(joinMutex);
        thread->join(); // nothing to do once joined
    }

    host::base::Mutex joinMutex;
    lang::Ptr<lang::Thread> thread TESSEL_GUARDED_BY(joinMutex);
};

namespace {

// The threads' names, as process listings and the end of the process name them.
constexpr const char* DELIVERY_THREAD_NAME = "ServiceDelivery";
constexpr const char* SHUTDOWN_STEPS_THREAD_NAME = "ShutdownSteps";

// Every service alive, so that the end of the process can stop their delivery threads.
struct LiveServices {
    host::base::Mutex mutex;
    std::map<const AsyncServiceBase*, std::shared_ptr<detail::DeliveryThread>> threads TESSEL_GUARDED_BY(mutex);
    bool stopped TESSEL_GUARDED_BY(mutex) = false; // services made from now on stop at once
};

// Never destroyed: services may outlive static destruction.
LiveServices& liveServices() {
    static auto* live = new LiveServices;
    return *live;
}

} // namespace

AsyncServiceBase::AsyncServiceBase(bool lockOnCallback) : AsyncServiceBase(nullptr, lockOnCallback) {}

AsyncServiceBase::AsyncServiceBase(AsyncServiceBase* owner, bool lockOnCallback)
    : m_queue(std::make_shared<net::HttpTaskQueue>()),
      m_delivery(std::make_shared<detail::DeliveryThread>()),
      m_owner(owner ? owner : this),
      m_lockOnCallback(lockOnCallback) {
    m_delivery->queue = m_queue;
    {
        host::base::MutexLock lock(m_delivery->joinMutex);
        // The body keeps what it uses: the service may go while it delivers its last answer.
        m_delivery->thread = lang::makePtr<lang::Thread>(
            [delivery = m_delivery] {
                delivery->id = std::this_thread::get_id();
                lang::Thread::setCurrentThreadName(DELIVERY_THREAD_NAME);
                delivery->queue->run();
                delivery->ended.set();
            },
            true);
    }
    LiveServices& live = liveServices();
    host::base::MutexLock lock(live.mutex);
    if (live.stopped) m_queue->stop();
    live.threads[this] = m_delivery;
}

struct ShutdownStep::State {
    explicit State(std::function<void()> initial) : step(std::move(initial)) {}

    host::base::Mutex mutex; // held while the step runs
    std::function<void()> step TESSEL_GUARDED_BY(mutex); // empty once its owner is gone
};

namespace {

// The registered steps, in the order made. Never destroyed.
struct ShutdownSteps {
    host::base::Mutex mutex;
    std::vector<std::shared_ptr<ShutdownStep::State>> steps TESSEL_GUARDED_BY(mutex);
};

ShutdownSteps& shutdownSteps() {
    static auto* steps = new ShutdownSteps;
    return *steps;
}

} // namespace

namespace detail {

unsigned millisUntil(Deadline deadline) {
    // Rounded up, so that a wait for this long never ends before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<unsigned>(std::max<int64_t>(left.count(), 0));
}

// Stops the queue of every service alive and of every one made later. The services stay usable
// for their owners.
void stopDeliveryThreads() {
    LiveServices& live = liveServices();
    host::base::MutexLock lock(live.mutex);
    live.stopped = true;
    for (auto& [service, delivery] : live.threads) delivery->queue->stop();
}

// Waits until each delivery thread (the caller's own aside) has delivered what was already
// finished and ended, at most until `deadline`, and joins those that ended.
std::vector<std::string> joinDeliveryThreads(Deadline deadline) {
    std::vector<std::shared_ptr<DeliveryThread>> waited;
    {
        LiveServices& live = liveServices();
        host::base::MutexLock lock(live.mutex);
        for (auto& [service, delivery] : live.threads) {
            if (delivery->id.load() != std::this_thread::get_id()) waited.push_back(delivery);
        }
    }
    // Waited for outside the lock: a callback on its way out may destroy a service.
    std::vector<std::string> busy;
    for (const auto& delivery : waited) {
        if (delivery->ended.wait(millisUntil(deadline))) {
            delivery->joinUnlessCurrent();
        } else {
            busy.emplace_back(DELIVERY_THREAD_NAME);
        }
    }
    return busy;
}

bool runShutdownSteps(Deadline deadline) {
    std::vector<std::shared_ptr<ShutdownStep::State>> steps;
    {
        ShutdownSteps& registered = shutdownSteps();
        host::base::MutexLock lock(registered.mutex);
        steps = registered.steps;
    }
    if (steps.empty()) return true;
    // On a thread of their own, so that a step that does not end cannot hold up the end of the
    // process beyond `deadline`; such a thread is left behind.
    auto done = std::make_shared<lang::Signal>();
    auto runner = lang::makePtr<lang::Thread>(
        [steps = std::move(steps), done] {
            lang::Thread::setCurrentThreadName(SHUTDOWN_STEPS_THREAD_NAME);
            // Each under its own lock only, which its owner's destruction waits for.
            for (const auto& state : steps) {
                host::base::MutexLock lock(state->mutex);
                if (state->step) state->step();
            }
            done->set();
        },
        false);
    if (!done->wait(millisUntil(deadline))) {
        // Left behind: never joined, never destroyed (shutdown runs on the main thread only).
        static auto* leftBehind = new std::vector<lang::Ptr<lang::Thread>>;
        leftBehind->push_back(std::move(runner));
        return false;
    }
    runner->join();
    return true;
}

} // namespace detail

ShutdownStep::ShutdownStep(std::function<void()> step) : m_state(std::make_shared<State>(std::move(step))) {
    ShutdownSteps& steps = shutdownSteps();
    host::base::MutexLock lock(steps.mutex);
    steps.steps.push_back(m_state);
}

ShutdownStep::~ShutdownStep() {
    {
        ShutdownSteps& steps = shutdownSteps();
        host::base::MutexLock lock(steps.mutex);
        steps.steps.erase(std::remove(steps.steps.begin(), steps.steps.end(), m_state), steps.steps.end());
    }
    host::base::MutexLock lock(m_state->mutex); // waits for a run under way
    m_state->step = nullptr;
}

AsyncServiceBase::~AsyncServiceBase() {
    endLifetime();
}

void AsyncServiceBase::endLifetime() {
    {
        LiveServices& live = liveServices();
        host::base::MutexLock lock(live.mutex);
        live.threads.erase(this);
    }
    {
        host::base::RecursiveMutexLock lock(m_guard->mutex);
        if (m_guard->destroyed) return; // a lifetime member has ended it already
        m_guard->destroyed = true;
    }
    removeHookOwner(this);
    stopNetworkThread();
    {
        host::base::RecursiveMutexLock lock(m_guard->mutex);
        removeHookOwner(this);
    }
}

void AsyncServiceBase::stopNetworkThread() {
    {
        host::base::RecursiveMutexLock lock(m_guard->mutex);
        if (m_guard->stopped) return;
        m_guard->stopped = true;
    }
    m_queue->stop();
    // On the delivery thread itself the loop returns once the running callback does; the thread
    // object then detaches instead of joining itself.
    m_delivery->joinUnlessCurrent();
}

void AsyncServiceBase::postEvent(const std::function<void()>& callback) {
    m_owner->doPostEventDelay(0.0f, callback, m_lockOnCallback);
}

void AsyncServiceBase::doPostEventDelay(float delaySeconds, const std::function<void()>& callback,
                                        bool lockOnCallback) const {
    host::base::RecursiveMutexLock lock(m_guard->mutex);
    if (m_guard->destroyed) return;
    if (lockOnCallback) {
        postHookedEvent(const_cast<AsyncServiceBase*>(this), delaySeconds, [guard = m_guard, callback] {
            // The owner may have gone between the registry's look-up and this lock; once the lock
            // is held, its destructor cannot pass the destroyed flag until the callback returns.
            host::base::RecursiveMutexLock callbackLock(guard->mutex);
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
