#include "analytics/AnalyticsLogListener.h"

#include "analytics/EventQueue.h"

namespace kcs::analytics {

AnalyticsLogListener::AnalyticsLogListener(SessionManager* owner, EventQueue* queue)
    : m_owner(owner), m_queue(queue) {}

void AnalyticsLogListener::onEvent(const lang::analytics::Record& record) {
    lang::analytics::Record event = record;
    {
        host::base::MutexLock lock(m_commonMutex);
        // insert keeps a key that is already there, so the event's own value wins.
        if (!m_common.parameters.empty()) event.parameters.insert(m_common.parameters.begin(), m_common.parameters.end());
    }
    m_queue->push(std::move(event));
}

void AnalyticsLogListener::setCommonParameters(const lang::analytics::Record& common) {
    host::base::MutexLock lock(m_commonMutex);
    m_common = common;
}

} // namespace kcs::analytics
