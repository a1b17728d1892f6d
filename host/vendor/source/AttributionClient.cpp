/*
 * Records each attribution call, a launch with its configuration or a tracked event, in one
 * process-wide list behind a mutex. Tests read the calls back in order with callsForTesting and
 * empty the list with resetForTesting.
 */
#include "host/vendor/AttributionClient.h"

#include "host/base/ThreadAnnotations.h"

namespace host::vendor {
namespace {

struct Record {
    host::base::Mutex mutex;
    std::vector<AttributionClient::Call> calls TESSEL_GUARDED_BY(mutex);
};

Record& record() {
    // Allocated once and never deleted, so add still finds the record during static destruction.
    static Record* instance = new Record;
    return *instance;
}

void add(AttributionClient::Call call) {
    Record& r = record();
    host::base::MutexLock lock(r.mutex);
    r.calls.push_back(std::move(call));
}

} // namespace

void AttributionClient::appDidLaunch(const AttributionConfig& config) {
    // A launch fills only the config slot, and trackEvent fills only the event slot.
    add(Call{Call::Kind::LAUNCH, config, std::nullopt});
}

void AttributionClient::trackEvent(const AttributionEvent& event) {
    add(Call{Call::Kind::TRACK_EVENT, std::nullopt, event});
}

std::vector<AttributionClient::Call> AttributionClient::callsForTesting() {
    Record& r = record();
    host::base::MutexLock lock(r.mutex);
    return r.calls;
}

void AttributionClient::resetForTesting() {
    Record& r = record();
    host::base::MutexLock lock(r.mutex);
    r.calls.clear();
}

} // namespace host::vendor
