#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/base/ThreadAnnotations.h"
#include "lang/Identifier.h"
#include "lang/Object.h"
#include "lang/event/QueuedCall.h"

namespace lang::event {

// Calls posted from any thread and run on the event thread: immediate ones (negative delay) and
// timed ones (delay 0 or more, NaN included) that count down by each advance's time step and
// become due at the first advance that finds their delay at 0 or below. Posting is thread-safe;
// advance and run belong to the event thread.
class EventQueue : public Object {
public:
    explicit EventQueue(const char* name);
    ~EventQueue() override;

    const Identifier& getName() const { return m_name; }

    // Queues `call`: a negative `delay` (seconds) as immediate, any other as timed; an empty call
    // is dropped. Any thread.
    void post(std::function<void()> call, float delay);
    void post(detail::QueuedCall&& call, float delay);
    // post for any `void()` callable, built in place in its list.
    template <class F>
    void emplace(F&& callable, float delay) {
        host::base::MutexLock lock(m_mutex);
        if (delay < 0) {
            m_immediate.emplace_back(std::forward<F>(callable));
        } else if (!(delay > 0)) { // 0 or NaN: due at the next advance
            m_due.emplace_back(std::forward<F>(callable));
        } else {
            addTimer(detail::QueuedCall(std::forward<F>(callable)), delay);
        }
    }

    // Moves every immediate call, then every timed call found due, to the run list (immediate
    // ones first, each group in posting order), and counts the other timed calls down by `dt`
    // seconds. Called from inside a running call, it does nothing.
    void advance(float dt);

    // Moves immediate calls posted since advance to the run list, then calls the run list's
    // entries in order, outside the lock, so calls posted meanwhile wait for a later advance.
    // An exception from a call leaves here after consuming that call; the entries after it stay
    // and run first in the next run. Called from inside a running call, it does nothing.
    void run();

    // Drops every waiting call and sets the queue's clock back to 0. Not from inside a running call.
    void clearForTesting();

private:
    // A timed call waiting in the heap: due once the queue's clock reaches `dueSeconds`.
    struct Timer {
        double dueSeconds;
        uint64_t sequence; // posting order among timers
        uint32_t slot;     // index into m_slots
    };
    void addTimer(detail::QueuedCall&& call, float delay) TESSEL_REQUIRES(m_mutex);
    void moveImmediateToRun() TESSEL_REQUIRES(m_mutex);

    const Identifier m_name;

    host::base::Mutex m_mutex;
    std::vector<detail::QueuedCall> m_immediate TESSEL_GUARDED_BY(m_mutex);
    std::vector<detail::QueuedCall> m_due TESSEL_GUARDED_BY(m_mutex); // timed calls due at the next advance
    std::vector<Timer> m_timers TESSEL_GUARDED_BY(m_mutex);           // a min-heap on (due, sequence)
    std::vector<detail::QueuedCall> m_slots TESSEL_GUARDED_BY(m_mutex); // calls of m_timers
    std::vector<uint32_t> m_freeSlots TESSEL_GUARDED_BY(m_mutex);
    std::vector<Timer> m_fired TESSEL_GUARDED_BY(m_mutex); // scratch of advance
    uint64_t m_nextSequence TESSEL_GUARDED_BY(m_mutex) = 0;
    // The sum of every advance's time step: a timed call posted at clock c with delay d is due
    // at the first advance that starts with the clock at c + d or later, which is counting d down
    // by each step, without the rounding of repeated float subtraction. Frame-length float steps
    // add up exactly in a double for about three months of updates.
    double m_clockSeconds TESSEL_GUARDED_BY(m_mutex) = 0;

    std::vector<detail::QueuedCall> m_run; // event thread only
    size_t m_runPos = 0;                   // event thread only; the next entry of m_run
    bool m_running = false;                // event thread only; set while run calls entries
};

} // namespace lang::event
