#include "core/Timer.h"

#include "lang/event/EventProcessor.h"

namespace kcs {

Timer::Timer() {
    listen();
}

Timer::~Timer() = default;

void Timer::listen() {
    // Replacing the Link releases the old one, which disconnects the handler from the old event.
    m_link = lang::event::EventProcessor::getDefault().doListen(m_event, [this] { fire(); }, true, nullptr);
}

void Timer::setCallback(const std::function<void()>& callback) {
    m_callback = callback;
}

void Timer::start(int seconds) {
    stop();
    m_running = true;
    lang::event::EventProcessor::getDefault().enqueue(0, static_cast<float>(seconds), m_event);
}

void Timer::stop() {
    if (!m_running) return;
    m_event = lang::event::Event<void()>();
    listen();
    m_running = false;
}

void Timer::fire() {
    m_running = false;
    if (!m_callback) return; // never set: nothing to run
    // The copy keeps the callback alive while it runs, even when it destroys this timer; nothing
    // of this object is touched after the call.
    std::function<void()> callback = m_callback;
    callback();
}

} // namespace kcs
