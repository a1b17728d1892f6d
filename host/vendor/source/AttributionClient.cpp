#include "host/vendor/AttributionClient.h"

#include <mutex>

namespace host::vendor {
namespace {

struct Record {
    std::mutex mutex;
    std::vector<AttributionClient::Call> calls; // guarded by mutex
};

Record& record() {
    static Record* instance = new Record;
    return *instance;
}

void add(AttributionClient::Call call) {
    std::lock_guard lock(record().mutex);
    record().calls.push_back(std::move(call));
}

} // namespace

void AttributionClient::appDidLaunch(const AttributionConfig& config) {
    add(Call{Call::Kind::LAUNCH, config, std::nullopt});
}

void AttributionClient::trackEvent(const AttributionEvent& event) {
    add(Call{Call::Kind::TRACK_EVENT, std::nullopt, event});
}

std::vector<AttributionClient::Call> AttributionClient::callsForTesting() {
    std::lock_guard lock(record().mutex);
    return record().calls;
}

void AttributionClient::resetForTesting() {
    std::lock_guard lock(record().mutex);
    record().calls.clear();
}

} // namespace host::vendor
