#pragma once

// The listener storage of lang::event::EventProcessor and its template members: included by
// lang/event/EventProcessor.h, never on its own.

#include <atomic>
#include <cassert>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lang/Log.h"

namespace lang::event {

enum EventProcessor::StorageStatus : int32_t { IDLE = 0, DISPATCHING = 1, DIRTY = 2 };

// A registered listener of one event.
template <class Sig>
class EventProcessor::EventHandle : public Object {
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

// The listeners of one event on this processor.
class EventProcessor::StorageStateBase : public Object {
public:
    virtual size_t size() const = 0;
    virtual void detachAll() = 0;

    int32_t state = IDLE;
};

template <class Sig>
class EventProcessor::StorageState : public StorageStateBase {
public:
    size_t size() const override { return handles.size(); }
    void detachAll() override {
        for (auto& handle : handles) handle->detachLink();
    }

    std::vector<Ptr<EventHandle<Sig>>> handles; // in registration order
};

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

inline EventQueue& EventProcessor::queueAt(unsigned long queueIndex) {
    if (queueIndex >= m_queues.size()) throwNoQueue(queueIndex);
    return *m_queues[queueIndex];
}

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
    assert(isEventThread() && "EventProcessor::doListen: event thread only");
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

template <class... A, class... Args>
void EventProcessor::dispatch(EventProcessor& processor, const Event<void(A...)>& event, Args&&... args) {
    using Sig = void(A...);
    assert(processor.isEventThread() && "EventProcessor::dispatch: event thread only");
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
