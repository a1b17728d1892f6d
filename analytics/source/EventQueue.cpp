/*
 * A bounded, mutex-guarded FIFO of analytics records that tells registered listeners after every
 * Nth push and, counted apart, every Nth pop. Records go in at the back and come out at the front.
 * When the queue is full, the oldest record is dropped to make room. Both push and pop settle
 * their counters under the queue lock but call notify only after releasing it. Listeners live in a
 * set under a separate recursive mutex, and notify holds that mutex while every callback runs.
 */
#include "analytics/EventQueue.h"

#include <utility>

#include "core/Exception.h"

namespace kcs::analytics {

// An interval of 0 or less turns notification off, because both counters are advanced only while
// it is positive.
EventQueue::EventQueue(int notifyInterval) : m_notifyInterval(notifyInterval) {}

void EventQueue::push(const lang::analytics::Record& record) {
    // Copies once and hands the copy to the move overload, so the size bound and the counting
    // exist in one place.
    push(lang::analytics::Record(record));
}

void EventQueue::push(lang::analytics::Record&& record) {
    bool due = false;
    {
        host::base::MutexLock lock(m_queueMutex);
        // At MAX_SIZE records the front record is discarded before the append, so the size never
        // exceeds MAX_SIZE.
        if (m_records.size() >= static_cast<size_t>(MAX_SIZE)) m_records.pop_front();
        m_records.push_back(std::move(record));
        // With an interval of 30, the 30th push resets the count and notifies; the next
        // notification comes on the 60th.
        if (m_notifyInterval > 0 && ++m_pushCount >= m_notifyInterval) {
            m_pushCount = 0;
            due = true;
        }
    }
    if (due) notify(false);
}

void EventQueue::pop(lang::analytics::Record& out) {
    bool due = false;
    {
        // The check and the removal are one locked step, so even a second consumer could not read
        // past the end.
        host::base::MutexLock lock(m_queueMutex);
        // Throws instead of blocking; an empty() check made beforehand is a separate locked step.
        if (m_records.empty()) throw Exception("Tried to pop empty queue");
        out = std::move(m_records.front());
        m_records.pop_front();
        if (m_notifyInterval > 0 && ++m_popCount >= m_notifyInterval) {
            m_popCount = 0;
            due = true;
        }
    }
    if (due) notify(true);
}

bool EventQueue::empty() const {
    host::base::MutexLock lock(m_queueMutex);
    return m_records.empty();
}

int EventQueue::size() const {
    host::base::MutexLock lock(m_queueMutex);
    return static_cast<int>(m_records.size());
}

// A set, so adding the same listener twice keeps one entry and one removeListener drops it.
void EventQueue::addListener(EventQueueListener* listener) {
    host::base::RecursiveMutexLock lock(m_listenerMutex);
    m_listeners.insert(listener);
}

void EventQueue::removeListener(EventQueueListener* listener) {
    host::base::RecursiveMutexLock lock(m_listenerMutex);
    m_listeners.erase(listener);
}

void EventQueue::notify(bool popped) {
    host::base::RecursiveMutexLock lock(m_listenerMutex);
    for (EventQueueListener* listener : m_listeners) listener->onQueueChanged(popped);
}

} // namespace kcs::analytics
