#include "lang/event/EventProcessor.h"

#include <cassert>

#include "MainThread.h"
#include "lang/Exception.h"

namespace lang::event {

Link::Link(Handler handler, EventListener* owner, EventProcessor* processor)
    : m_handler(std::move(handler)), m_owner(owner), m_processor(processor) {}

Link::~Link() {
    detach();
}

void Link::detach() {
    if (getStatus() == Listening) m_handler(this, Idle);
    markDetached();
}

Link::Status Link::activate() {
    if (getStatus() == Idle) m_status.store(m_handler(this, Listening), std::memory_order_release);
    return getStatus();
}

EventProcessor::EventProcessor(const char* name, const char* firstQueueName) : m_name(name ? name : "") {
    if (firstQueueName != nullptr) addQueue(firstQueueName);
}

EventProcessor::~EventProcessor() {
    // Pending calls go first, while the storage is whole: dropping one may drop a Link.
    std::vector<Ptr<EventQueue>> queues;
    queues.swap(m_queues);
    queues.clear();
    for (auto& entry : m_storage) entry.second->detachAll();
    m_lastState = nullptr;
    m_lastEventId = 0;
    m_storage.clear();
}

EventProcessor& EventProcessor::getDefault() {
    static auto* processor = new EventProcessor("DefaultEventProcessor", "GlobalEvents");
    return *processor;
}

void EventProcessor::updateDefault(float dt) {
    getDefault().update(dt);
}

void EventProcessor::resetDefaultForTesting() {
    for (auto& queue : getDefault().m_queues) queue->clearForTesting();
}

unsigned long EventProcessor::addQueue(const char* name) {
    m_queues.push_back(makePtr<EventQueue>(name));
    return m_queues.size() - 1;
}

void EventProcessor::update(float dt) {
    assert(isEventThread() && "EventProcessor::update: event thread only");
    if (m_queues.empty()) return;
    EventQueue& queue = *m_queues[0];
    queue.advance(dt);
    queue.run();
}

bool EventProcessor::isEventThread() const {
    return lang::detail::isMainThread();
}

void EventProcessor::post(unsigned long queueIndex, float delay, std::function<void()> call) {
    if (call) queueAt(queueIndex).emplace(std::move(call), delay);
}

void EventProcessor::throwNoQueue(unsigned long queueIndex) const {
    throw Exception(
        Format("Event queue {0} does not exist, processor = '{1}'", queueIndex, m_name.getText()));
}

void EventProcessor::diagnostics(int problem, const Identifier& eventName) {
    const char* pattern = problem == DISPATCHING ? "Recursive call, event = '{0}'"
                          : problem == DIRTY     ? "Event storage dirty, event = '{0}'"
                                                 : nullptr;
    if (pattern == nullptr) return;
    // The name is an argument, never part of the pattern, so braces in it are kept as they are.
    Format message(pattern, eventName.getText());
    LANG_LOG("EventProcessor", log::ERROR, "%s", message.toString().c_str());
    throw Exception(message);
}

namespace {

using RunEvent = Event<void(std::function<void()>)>;

// Makes "RUN" with its permanent listener on the default processor, held until exit.
const RunEvent& makeRunEvent() {
    static const RunEvent event("RUN");
    static const Ptr<Link> link = EventProcessor::getDefault().doListen(
        event,
        [](const std::function<void()>& call) {
            if (call) call();
        },
        true, nullptr);
    return event;
}

} // namespace

const RunEvent& runEvent() {
    static const RunEvent& event = makeRunEvent();
    return event;
}

namespace {

// "RUN" and its listener exist from static construction on, whenever this file is linked.
[[maybe_unused]] const auto& s_runEvent = runEvent();

} // namespace

} // namespace lang::event
