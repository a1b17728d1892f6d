/*
 * Owns an analytics pipeline: a queue, a dispatcher that drains it, and a log listener that feeds
 * it. The members are built in that order because the later two receive the queue's raw pointer.
 * start and stop are idempotent through m_started and hook the listener into the global analytics
 * log or unhook it.
 */
#include "analytics/SessionManager.h"

#include "analytics/AnalyticsLogListener.h"
#include "analytics/EventDispatcher.h"
#include "analytics/EventQueue.h"
#include "lang/Analytics.h"
#include "pf/DeviceID.h"

namespace kcs::analytics {

SessionManager::SessionManager(std::shared_ptr<IdentitySessionBase> session)
    : m_queue(std::make_unique<EventQueue>(NOTIFY_INTERVAL)),
      m_dispatcher(std::make_unique<EventDispatcher>(std::move(session), m_queue.get(), PERIOD_MILLIS,
                                                     MAX_STORED_BYTES)),
      m_listener(std::make_unique<AnalyticsLogListener>(this, m_queue.get())) {}

// Stops first, then frees the members in the reverse of their dependency on the queue, so none
// outlives the queue pointer it holds.
SessionManager::~SessionManager() {
    stop();
    m_listener.reset();
    m_dispatcher.reset();
    m_queue.reset();
}

void SessionManager::start() {
    if (m_started) return;
    // The listener is registered before the device-id event below is logged, so that event reaches
    // this queue.
    lang::analytics::addListener(m_listener.get());
    m_dispatcher->start();
    m_started = true;
    lang::Ptr<pf::DeviceID> device = new pf::DeviceID();
    const auto ids = device->getIds();
    // The platform-ids event is logged only when the device reports at least one id.
    if (!ids.empty()) lang::analytics::logEvent(PLATFORM_IDS_EVENT, ids);
}

void SessionManager::stop() {
    if (!m_started) return;
    lang::analytics::removeListener(m_listener.get());
    m_dispatcher->stop();
    m_started = false;
}

void SessionManager::logEvent(const std::string& name, const std::map<std::string, std::string>& parameters) {
    lang::analytics::logEvent(name, parameters);
}

} // namespace kcs::analytics
