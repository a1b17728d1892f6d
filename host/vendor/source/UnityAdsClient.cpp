/*
 * Keeps a weak delegate, the set of ready placements and a call log in one process-wide state. A
 * placement becomes ready through setReadyForTesting or reportReadyForTesting. show uses up that
 * readiness, logs the call and reports the start on a later turn. The report helpers reach the
 * delegate only while it is alive.
 */
#include "host/vendor/UnityAdsClient.h"

#include <set>

#include "AdNetworkScript.h"

namespace host::vendor::unityads {
namespace {

struct State {
    std::weak_ptr<Delegate> delegate;
    std::set<std::string> ready;
    std::vector<RecordedCall> calls;
};

State& state() {
    static auto* instance = new State;
    return *instance;
}

template <class F>
void report(F&& call) {
    // Once the delegate's owner releases it, every report does nothing.
    if (const auto delegate = state().delegate.lock()) call(*delegate);
}

} // namespace

void initialize(const std::string& gameId, std::weak_ptr<Delegate> delegate) {
    state().calls.push_back({"initialize", gameId, {}});
    state().delegate = std::move(delegate);
}

bool isReady(const std::string& placementId) {
    return state().ready.count(placementId) > 0;
}

void show(const std::shared_ptr<host::ui::ViewController>& controller, const std::string& placementId) {
    // A placement that is not ready is dropped with no log and no report. A placement that has
    // shown must be made ready again before it can show a second time.
    if (!isReady(placementId)) return;
    state().ready.erase(placementId);
    state().calls.push_back({"show", placementId, controller});
    // Posted with zero delay, so the start report never arrives inside show itself.
    internal::postToMain(0, [placementId] { reportStartedForTesting(placementId); });
}

void setReadyForTesting(const std::string& placementId, bool ready) {
    if (ready) {
        state().ready.insert(placementId);
    } else {
        state().ready.erase(placementId);
    }
}

void reportReadyForTesting(const std::string& placementId) {
    setReadyForTesting(placementId, true);
    // Readiness is set before the delegate hears of it, so the delegate can show the placement at
    // once.
    report([&](Delegate& delegate) { delegate.unityAdsReady(placementId); });
}

void reportStartedForTesting(const std::string& placementId) {
    report([&](Delegate& delegate) { delegate.unityAdsDidStart(placementId); });
}

void reportFinishedForTesting(const std::string& placementId, int finishState) {
    report([&](Delegate& delegate) { delegate.unityAdsDidFinish(placementId, finishState); });
}

void reportErrorForTesting(int error, const std::string& message) {
    report([&](Delegate& delegate) { delegate.unityAdsDidError(error, message); });
}

std::vector<RecordedCall> callsForTesting() {
    return state().calls;
}

void resetForTesting() {
    state().delegate.reset();
    state().ready.clear();
    state().calls.clear();
}

} // namespace host::vendor::unityads
