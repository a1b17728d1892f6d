#pragma once

#include <deque>
#include <set>

#include "host/base/ThreadAnnotations.h"
#include "lang/Analytics.h"

namespace kcs::analytics {

// Told when another batch of pushes or pops has happened. Implementations must not block.
class EventQueueListener {
public:
    // `popped` is true when pops caused the notification, false when pushes did.
    virtual void onQueueChanged(bool popped) = 0;
    virtual ~EventQueueListener() = default;
};

// The analytics records waiting for the dispatcher, oldest first, at most maxSize() of them.
// Not to be confused with lang::event::EventQueue. Thread-safe.
class EventQueue {
public:
    // The queue holds this many records; a push into a full queue drops the oldest one.
    static constexpr int MAX_SIZE = 1000;

    // Every `notifyInterval`-th push, and every `notifyInterval`-th pop, notifies the listeners;
    // 0 or less never notifies.
    explicit EventQueue(int notifyInterval);
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Appends a copy of `record`, dropping the oldest one first when full (that drop is not a pop:
    // it is neither counted nor notified). Notifies with false outside the queue lock, inside the
    // listener lock.
    void push(const lang::analytics::Record& record);
    // As above, taking the record over.
    void push(lang::analytics::Record&& record);
    // Moves the oldest record into `out`. Throws kcs::Exception "Tried to pop empty queue" when
    // empty. Notifies with true as push does.
    void pop(lang::analytics::Record& out);
    bool empty() const;
    int size() const;
    int maxSize() const { return MAX_SIZE; }

    // Adding twice keeps one entry; removing an absent listener does nothing. Listeners are not
    // owned; one that is removed is not called after removeListener returns.
    void addListener(EventQueueListener* listener);
    void removeListener(EventQueueListener* listener);

private:
    void notify(bool popped);

    // Recursive: the listeners are called under it, and one may push or remove itself from there.
    host::base::RecursiveMutex m_listenerMutex;
    mutable host::base::Mutex m_queueMutex;
    std::set<EventQueueListener*> m_listeners TESSEL_GUARDED_BY(m_listenerMutex);
    std::deque<lang::analytics::Record> m_records TESSEL_GUARDED_BY(m_queueMutex);
    const int m_notifyInterval;
    int m_pushCount TESSEL_GUARDED_BY(m_queueMutex) = 0;
    int m_popCount TESSEL_GUARDED_BY(m_queueMutex) = 0;
};

} // namespace kcs::analytics
