#pragma once

#include "host/base/ThreadAnnotations.h"
#include "lang/Analytics.h"

namespace kcs::analytics {

class EventQueue;
class SessionManager;

// Feeds the framework's analytics events, with the common parameters added, into a queue.
// Thread-safe: events arrive on whichever thread logs them.
class AnalyticsLogListener : public lang::analytics::Listener {
public:
    // `owner` is kept and not used; `queue` is not owned and outlives this listener.
    AnalyticsLogListener(SessionManager* owner, EventQueue* queue);

    // Pushes the record with every common parameter it lacks (its own values win).
    void onEvent(const lang::analytics::Record& record) override;
    // Replaces the common record with a copy of `common`.
    void setCommonParameters(const lang::analytics::Record& common) override;

private:
    host::base::Mutex m_commonMutex;
    lang::analytics::Record m_common TESSEL_GUARDED_BY(m_commonMutex);
    [[maybe_unused]] SessionManager* m_owner;
    EventQueue* m_queue;
};

} // namespace kcs::analytics
