#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "lang/Identifier.h"
#include "lang/Object.h"
#include "lang/event/Event.h"
#include "lang/event/EventQueue.h"
#include "lang/event/Link.h"

namespace lang::event {

// Typed events delivered on the event thread, which is the main thread. Any thread may post and
// enqueue; update, dispatch, doListen and the listener storage belong to the event thread (debug
// builds assert it).
class EventProcessor {
public:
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

    // Advances queue 0 by `dt` seconds and runs every due call. An exception from a call or
    // listener leaves here; the calls after it run in the next update. Event thread.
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

    // Whether the caller runs on the event thread, the process's main thread. Any thread.
    bool isEventThread() const;

private:
    // The listener storage, in lang/event/detail/EventProcessorStorage.h.
    enum StorageStatus : int32_t;
    class StorageStateBase;
    template <class Sig>
    class EventHandle;
    template <class Sig>
    class StorageState;
    template <class Sig>
    class DispatchScope;

    EventQueue& queueAt(unsigned long queueIndex);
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
};

// The built-in event "RUN": its one permanent listener on the default processor calls the
// function it carries (an empty one is skipped). Created while static objects are constructed.
const Event<void(std::function<void()>)>& runEvent();

} // namespace lang::event

#include "lang/event/detail/EventProcessorStorage.h"
