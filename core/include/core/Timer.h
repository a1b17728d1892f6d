#pragma once

#include <functional>

#include "lang/Object.h"
#include "lang/event/Event.h"

namespace lang::event {
class Link;
}

namespace kcs {

// A one-shot timer of whole seconds whose callback runs on the event thread, inside an update of
// the default event processor. It arms by queueing a private event with a delay; stopping leaves
// that delivery queued and listens to a fresh event instead, so the old delivery finds no
// listener. Each fresh event is one more entry in the process-wide event registry and one more
// WARNING line ("doListen: unnamed event"): one at construction and one per stop of an armed
// timer, so per start of an armed one.
// Main thread (the event thread) only, construction and destruction included, since listening
// belongs to the event thread. Neither copyable nor movable: the listener points at this object,
// so owners hold it in place.
class Timer {
public:
    Timer();
    // Releases the listener: a pending delivery runs nothing.
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Replaces the callback with a copy of `callback`.
    void setCallback(const std::function<void()>& callback);
    // (Re)arms the timer to fire once, `seconds` after now: the callback runs in the first update
    // that finds the delay spent. Only the latest start can fire.
    void start(int seconds);
    // Disarms it: the callback does not run for any earlier start. Does nothing when idle.
    void stop();
    // True from start until the timer fires or is stopped.
    bool isRunning() const { return m_running; }

private:
    // Listens to the timer's current event, in place of the event it listened to before.
    void listen();
    // The delivery of the timer's event: idle again, then the callback, if any. The callback may
    // start the timer again or destroy it.
    void fire();

    lang::event::Event<void()> m_event; // a new unnamed event, replaced by each stop of an armed timer
    lang::Ptr<lang::event::Link> m_link;
    std::function<void()> m_callback;
    bool m_running = false;
};

} // namespace kcs
