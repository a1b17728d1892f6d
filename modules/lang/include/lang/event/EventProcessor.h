#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lang/Identifier.h"
#include "lang/Log.h"
#include "lang/Object.h"
#include "lang/event/Event.h"
#include "lang/event/EventQueue.h"

namespace lang::event {

class EventProcessor;

// The optional owner recorded with a Link; nothing reads it.
class EventListener {
public:
    virtual ~EventListener() = default;
};

// One listener registration made by EventProcessor::doListen: the listener stays registered while
// a lang::Ptr to its Link lives. Event thread only, except that the last reference may be dropped
// on any thread (the processor then finishes the removal on the event thread).
class Link : public Object {
public:
    enum Status : int32_t { Listening = 0, Idle = 1, Detached = 2 };
    // Called with the wanted status; returns the status reached.
    using Handler = std::function<Status(Link*, Status)>;

    Link(Handler handler, EventListener* owner, EventProcessor* processor);
    // Removes a listening registration, then detaches.
    ~Link() override;

    // Registers the listener when the Link is Idle; a Link is registered at most once.
    Status activate();
    Status getStatus() const { return static_cast<Status>(m_status.load(std::memory_order_acquire)); }
    // Unregisters a listening Link, then detaches: the Link never reaches its processor again.
    void detach();

    EventListener* getOwner() const { return m_owner; }
    EventProcessor* getProcessor() const { return m_processor; }

private:
    friend class EventProcessor;

    // Detaches without calling the handler: for a processor whose storage is going away.
    void markDetached() { m_status.store(Detached, std::memory_order_release); }

    Handler m_handler;
    std::atomic<int32_t> m_status{Idle};
    EventListener* m_owner;
    EventProcessor* m_processor;
};

// Typed events delivered on the event thread. Any thread may post and enqueue; update, dispatch,
// doListen and the listener storage belong to the event thread (the thread that calls update).
class EventProcessor {
public:
    // A registered listener of one event.
    template <class Sig>
    class EventHandle : public Object {
    public:
        EventHandle(Link* registeredLink, std::function<Sig> callable)
            : link(registeredLink), handler(std::move(callable)) {}
        ~EventHandle() override { detachLink(); }

        // Detaches the Link, so that dropping it later does not reach the processor.
        void detachLink() {
            if (Link* registered = link.exchange(nullptr)) registered->markDetached();
        }

        std::atomic<Link*> link; // null once the listener was removed
        std::function<Sig> handler;
    };

    enum StorageStatus : int32_t { IDLE = 0, DISPATCHING = 1, DIRTY = 2 };

    // The listeners of one event on this processor.
    class StorageStateBase : public Object {
    public:
        virtual size_t size() const = 0;
        virtual void detachAll() = 0;

        int32_t state = IDLE;
    };
    template <class Sig>
    class StorageState : public StorageStateBase {
    public:
        size_t size() const override { return handles.size(); }
        void detachAll() override {
            for (auto& handle : handles) handle->detachLink();
        }

        std::vector<Ptr<EventHandle<Sig>>> handles; // in registration order
    };

    // A processor named `name` with a first queue when `firstQueueName` is not null.
    EventProcessor(const char* name, const char* firstQueueName);
    // Drops the pending calls, then detaches every Link still registered.
    virtual ~EventProcessor();
    EventProcessor(const EventProcessor&) = delete;
    EventProcessor& operator=(const EventProcessor&) = delete;

    // "DefaultEventProcessor" with the queue "GlobalEvents", created on first use (any thread).
    // It is never destroyed, so code running while static objects are torn down can still
    // enqueue and drop Links.
    static EventProcessor& getDefault();
    // update(dt) on the default processor: the per-frame tick. Event thread.
    static void updateDefault(float dt);
    // Drops the pending calls of the default processor's queues; its listeners stay.
    static void resetDefaultForTesting();

    // Adds a queue; returns its index.
    unsigned long addQueue(const char* name);
    const Identifier& getName() const { return m_name; }

    // Advances queue 0 by `dt` seconds and runs every due call; the calling thread becomes the
    // event thread. An exception from a call or listener leaves here; the calls after it run in
    // the next update. Event thread.
    virtual void update(float dt);

    // Makes a Link that registers `handler` for `event` (at once when `activateNow`). Logs a
    // WARNING for an unnamed event. Event thread.
    template <class Sig, class F>
    Ptr<Link> doListen(const Event<Sig>& event, const F& handler, bool activateNow, EventListener* owner);

    // Queues one delivery of `event` with copies of `args` (converted to the event's parameter
    // types) on queue `queueIndex`; `delay` as for post. Throws lang::Exception for a queue that
    // does not exist. Any thread.
    template <class... A, class... Args>
    void enqueue(unsigned long queueIndex, float delay, const Event<void(A...)>& event, Args&&... args);

    // Queues `call` on queue `queueIndex`: a negative delay runs it at the next update before the
    // timed calls, any other counts down by each update's time step and runs it at the first update
    // that finds the delay at 0 or below. An empty call is dropped. Throws lang::Exception for a
    // queue that does not exist. Any thread.
    void post(unsigned long queueIndex, float delay, std::function<void()> call);

    // Calls the listeners of `event` registered on `processor`, in registration order; listeners
    // added meanwhile are not called, listeners removed meanwhile are skipped. Throws
    // lang::Exception when `event` is already being dispatched. Event thread.
    template <class... A, class... Args>
    static void dispatch(EventProcessor& processor, const Event<void(A...)>& event, Args&&... args);

    // Problem 1 (a dispatch in progress) or 2 (its storage is dirty): logs the ERROR line and
    // throws lang::Exception naming the event. Any other value does nothing.
    static void diagnostics(int problem, const Identifier& eventName);

    // True on the thread that last ran update, and on any thread before the first update.
    bool isEventThread() const;

private:
    template <class Sig>
    class DispatchScope;

    // Queue `queueIndex`; throws lang::Exception when there is none.
    EventQueue& queueAt(unsigned long queueIndex) {
        if (queueIndex >= m_queues.size()) throwNoQueue(queueIndex);
        return *m_queues[queueIndex];
    }
    [[noreturn]] void throwNoQueue(unsigned long queueIndex) const;

    template <class Sig>
    StorageState<Sig>* findState(int eventId);
    template <class Sig>
    StorageState<Sig>& obtainState(int eventId);
    template <class Sig>
    void removeHandle(const Event<Sig>& event, Ptr<EventHandle<Sig>> handle);
    template <class Sig>
    static void purgeStorageState(StorageState<Sig>& state);

    const Identifier m_name;
    std::vector<Ptr<EventQueue>> m_queues;
    std::map<int, Ptr<StorageStateBase>> m_storage; // event thread only; kept until destruction
    // The storage found last, since deliveries of one event often come in a row. Event thread only.
    int m_lastEventId = 0;
    StorageStateBase* m_lastState = nullptr;
    std::atomic<std::thread::id> m_eventThread{};
};

// The built-in event "RUN": its one permanent listener on the default processor calls the
// function it carries (an empty one is skipped). Created while static objects are constructed.
const Event<void(std::function<void()>)>& runEvent();

// ---- implementation ----

template <class Sig>
EventProcessor::StorageState<Sig>* EventProcessor::findState(int eventId) {
    // An id belongs to one Event<Sig>, so its storage has that signature.
    if (eventId == m_lastEventId) return static_cast<StorageState<Sig>*>(m_lastState);
    auto found = m_storage.find(eventId);
    if (found == m_storage.end()) return nullptr;
    m_lastEventId = eventId;
    m_lastState = found->second.get();
    return static_cast<StorageState<Sig>*>(m_lastState);
}

template <class Sig>
EventProcessor::StorageState<Sig>& EventProcessor::obtainState(int eventId) {
    Ptr<StorageStateBase>& slot = m_storage[eventId];
    if (!slot) slot = makePtr<StorageState<Sig>>();
    return static_cast<StorageState<Sig>&>(*slot);
}

template <class Sig, class F>
Ptr<Link> EventProcessor::doListen(const Event<Sig>& event, const F& handler, bool activateNow,
                                   EventListener* owner) {
    if (event.getName().getHandle() == 0) {
        LANG_LOG("EventProcessor", log::WARNING, "doListen: unnamed event, id = %i", event.getId());
    }
    Link::Handler linkHandler = [this, event, callable = std::function<Sig>(handler),
                                 handle = Ptr<EventHandle<Sig>>()](Link* link, Link::Status wanted) mutable {
        const Link::Status current = link->getStatus();
        if (wanted == Link::Listening) {
            if (current != Link::Idle) return current;
            handle = makePtr<EventHandle<Sig>>(link, std::move(callable));
            obtainState<Sig>(event.getId()).handles.push_back(handle);
            event.incListenerCount();
            return Link::Listening;
        }
        if (wanted == Link::Idle) {
            if (current != Link::Listening) return current;
            removeHandle(event, std::exchange(handle, nullptr));
            return Link::Idle;
        }
        return current;
    };
    Ptr<Link> link = makePtr<Link>(std::move(linkHandler), owner, this);
    if (activateNow) link->activate();
    return link;
}

template <class Sig>
void EventProcessor::removeHandle(const Event<Sig>& event, Ptr<EventHandle<Sig>> handle) {
    // No dispatch calls the listener from here on, whichever thread this is.
    handle->link.store(nullptr, std::memory_order_release);
    if (!isEventThread() && !m_queues.empty()) {
        queueAt(0).emplace([this, event, handle]() mutable { removeHandle(event, std::move(handle)); },
                           -1.0f);
        return;
    }
    if (StorageState<Sig>* state = findState<Sig>(event.getId())) {
        if (state->state != IDLE) {
            state->state = DIRTY; // the running dispatch purges it
        } else {
            for (auto at = state->handles.begin(); at != state->handles.end(); ++at) {
                if (*at == handle) {
                    state->handles.erase(at);
                    break;
                }
            }
        }
    }
    event.decListenerCount();
    // `handle` may be the last reference: its listener is destroyed now, with the storage whole.
}

template <class Sig>
void EventProcessor::purgeStorageState(StorageState<Sig>& state) {
    const bool dirty = state.state == DIRTY;
    state.state = IDLE;
    if (!dirty) return;
    // Live handles keep their order; the removed ones move to the end and are destroyed only
    // after the vector is whole, since a listener's destruction may drop other Links.
    auto& handles = state.handles;
    size_t live = 0;
    for (size_t i = 0; i < handles.size(); ++i) {
        if (handles[i]->link.load(std::memory_order_acquire) != nullptr) {
            if (i != live) handles[live].swap(handles[i]);
            ++live;
        }
    }
    std::vector<Ptr<EventHandle<Sig>>> removed(std::make_move_iterator(handles.begin() + live),
                                               std::make_move_iterator(handles.end()));
    handles.resize(live);
}

// Resets the storage state when a dispatch ends, also by an exception.
template <class Sig>
class EventProcessor::DispatchScope {
public:
    explicit DispatchScope(StorageState<Sig>& state) : m_state(state) { m_state.state = DISPATCHING; }
    ~DispatchScope() { purgeStorageState(m_state); }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    StorageState<Sig>& m_state;
};

template <class... A, class... Args>
void EventProcessor::dispatch(EventProcessor& processor, const Event<void(A...)>& event, Args&&... args) {
    using Sig = void(A...);
    if (event.getInfo().listenerCount == 0) return;
    StorageState<Sig>* state = processor.findState<Sig>(event.getId());
    if (state == nullptr) return;
    if (state->state != IDLE) diagnostics(state->state, event.getName());

    DispatchScope<Sig> scope(*state);
    const size_t count = state->handles.size();
    for (size_t i = 0; i < count; ++i) {
        // Re-read each time: a listener may add handles and so move the vector.
        EventHandle<Sig>& handle = *state->handles[i];
        if (handle.link.load(std::memory_order_acquire) == nullptr) continue;
        if (i + 1 < count) {
            handle.handler(args...);
        } else {
            handle.handler(std::forward<Args>(args)...); // the last listener may take the arguments
        }
    }
}

template <class... A, class... Args>
void EventProcessor::enqueue(unsigned long queueIndex, float delay, const Event<void(A...)>& event,
                             Args&&... args) {
    static_assert(sizeof...(A) == sizeof...(Args), "enqueue takes one argument per event parameter");
    queueAt(queueIndex)
        .emplace(
            [this, event, arguments = std::tuple<std::decay_t<A>...>(std::forward<Args>(args)...)]() mutable {
                std::apply([&](auto&... values) { dispatch(*this, event, std::move(values)...); }, arguments);
            },
            delay);
}

} // namespace lang::event
