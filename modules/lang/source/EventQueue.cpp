#include "lang/event/EventQueue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lang::event {
namespace {

// Orders the timer heap so that its front is the earliest due, first posted timer.
struct LaterTimer {
    template <class T>
    bool operator()(const T& a, const T& b) const {
        return a.dueSeconds > b.dueSeconds || (a.dueSeconds == b.dueSeconds && a.sequence > b.sequence);
    }
};

// Appends `from` to `to` and empties it; while `to` is empty the two just swap buffers, so the
// lists' capacities circulate and a steady flow of calls allocates nothing.
void moveAll(std::vector<detail::QueuedCall>& from, std::vector<detail::QueuedCall>& to) {
    if (to.empty()) {
        to.swap(from);
        return;
    }
    for (detail::QueuedCall& call : from) to.push_back(std::move(call));
    from.clear();
}

} // namespace

EventQueue::EventQueue(const char* name) : m_name(name ? name : "") {}

EventQueue::~EventQueue() {
    // A call's destructor may post again; the lists it reaches are still whole.
    std::vector<detail::QueuedCall> immediate, slots, due, run;
    {
        host::base::MutexLock lock(m_mutex);
        immediate.swap(m_immediate);
        slots.swap(m_slots);
        due.swap(m_due);
        m_timers.clear();
        m_freeSlots.clear();
    }
    run.swap(m_run);
}

void EventQueue::post(std::function<void()> call, float delay) {
    if (call) emplace(std::move(call), delay);
}

void EventQueue::post(detail::QueuedCall&& call, float delay) {
    emplace(std::move(call), delay);
}

void EventQueue::addTimer(detail::QueuedCall&& call, float delay) {
    uint32_t slot;
    if (m_freeSlots.empty()) {
        slot = static_cast<uint32_t>(m_slots.size());
        m_slots.push_back(std::move(call));
    } else {
        slot = m_freeSlots.back();
        m_slots[slot] = std::move(call);
        m_freeSlots.pop_back();
    }
    // A positive delay is never due before one advance has counted it down.
    double dueSeconds = m_clockSeconds + static_cast<double>(delay);
    if (dueSeconds <= m_clockSeconds) {
        dueSeconds = std::nextafter(m_clockSeconds, std::numeric_limits<double>::infinity());
    }
    m_timers.push_back({dueSeconds, m_nextSequence++, slot});
    std::push_heap(m_timers.begin(), m_timers.end(), LaterTimer());
}

void EventQueue::moveImmediateToRun() {
    moveAll(m_immediate, m_run);
}

void EventQueue::advance(float dt) {
    host::base::MutexLock lock(m_mutex);
    if (m_running) return;
    moveImmediateToRun();

    // A timer that fires now was posted before the previous advance, since a positive delay
    // needs one step to count down; m_due holds only calls posted since (or timers that the
    // previous step ended, which leaves no timer to fire now). So posting order is: the fired
    // timers by sequence, then m_due as it stands.
    m_fired.clear();
    while (!m_timers.empty() && m_timers.front().dueSeconds <= m_clockSeconds) {
        std::pop_heap(m_timers.begin(), m_timers.end(), LaterTimer());
        m_fired.push_back(m_timers.back());
        m_timers.pop_back();
    }
    std::sort(m_fired.begin(), m_fired.end(),
              [](const Timer& a, const Timer& b) { return a.sequence < b.sequence; });
    for (const Timer& timer : m_fired) {
        m_run.push_back(std::move(m_slots[timer.slot]));
        m_freeSlots.push_back(timer.slot);
    }
    moveAll(m_due, m_run);

    if (std::isfinite(dt)) {
        m_clockSeconds += dt;
    } else if (dt < 0) {
        // Every countdown becomes endless: the waiting timers are never due.
        for (Timer& timer : m_timers) timer.dueSeconds = std::numeric_limits<double>::infinity();
        std::make_heap(m_timers.begin(), m_timers.end(), LaterTimer());
    } else {
        // NaN or +infinity ends every countdown: the waiting timers are due at the next advance.
        std::sort(m_timers.begin(), m_timers.end(),
                  [](const Timer& a, const Timer& b) { return a.sequence < b.sequence; });
        for (const Timer& timer : m_timers) {
            m_due.push_back(std::move(m_slots[timer.slot]));
            m_freeSlots.push_back(timer.slot);
        }
        m_timers.clear();
    }
}

void EventQueue::run() {
    if (m_running) return;
    {
        host::base::MutexLock lock(m_mutex);
        if (!m_immediate.empty()) moveImmediateToRun();
    }
    // While entries run, nothing else touches m_run, so each is called in place.
    m_running = true;
    try {
        while (m_runPos < m_run.size()) m_run[m_runPos++].callOnce();
    } catch (...) {
        m_running = false;
        throw;
    }
    m_running = false;
    m_run.clear();
    m_runPos = 0;
}

void EventQueue::clearForTesting() {
    // As in the destructor: the calls are destroyed outside the lock, since that may post again.
    std::vector<detail::QueuedCall> immediate, slots, due, run;
    {
        host::base::MutexLock lock(m_mutex);
        immediate.swap(m_immediate);
        slots.swap(m_slots);
        due.swap(m_due);
        m_timers.clear();
        m_freeSlots.clear();
        m_clockSeconds = 0;
    }
    run.swap(m_run);
    m_runPos = 0;
}

} // namespace lang::event
