/*
 * Keeps a load-script queue, a call log and at most one offer on screen in one process-wide state,
 * with no lock. checkInventory answers from the next script. displayOffer holds the completion and
 * schedules a self-close after UNSCRIPTED_CLOSE_DELAY_MILLIS. closeOfferForTesting ends the offer
 * by hand. Each display, close and reset bumps closeGeneration, so a pending self-close can tell
 * that its offer is already gone.
 */
#include "host/vendor/HyprMXClient.h"

#include <utility>

#include "AdNetworkScript.h"

namespace host::vendor::hyprmx {
namespace {

struct State {
    internal::LoadScripts scripts;
    std::vector<RecordedCall> calls;
    std::function<void(bool)> shown; // the completion of the offer on screen; empty when none
    int closeGeneration = 0;         // a close ends the unscripted self-close of an earlier offer
};

State& state() {
    static auto* instance = new State;
    return *instance;
}

} // namespace

Manager& Manager::shared() {
    static auto* instance = new Manager;
    return *instance;
}

void Manager::initialize(const std::string& distributorId, const std::string& propertyId, const std::string& userId) {
    state().calls.push_back({"initialize", distributorId, propertyId, userId, false});
}

void Manager::checkInventory(std::function<void(bool available)> completion) {
    state().calls.push_back({"check", {}, {}, {}, false});
    state().scripts.answer([completion = std::move(completion)](const AdLoadScript& script) {
        // The answer's fill flag becomes the availability, and a null completion is skipped.
        if (completion) completion(script.fill);
    });
}

void Manager::displayOffer(std::function<void(bool completed)> completion) {
    state().calls.push_back({"display", {}, {}, {}, false});
    // The second offer's completion gets false on a later turn. The offer already shown keeps its
    // completion and its self-close timer.
    if (state().shown) { // one offer at a time: the second one is not shown
        internal::postToMain(0, [completion = std::move(completion)] {
            if (completion) completion(false);
        });
        return;
    }
    // A null completion is replaced by a no-op. A non-empty shown then always marks an offer on
    // screen, and the close path can call it without a check.
    state().shown = completion ? std::move(completion) : [](bool) {};
    const int generation = ++state().closeGeneration;
    internal::postToMain(UNSCRIPTED_CLOSE_DELAY_MILLIS, [generation] {
        // Example: display takes generation 5, and a hand close bumps the counter to 6. The timer
        // then sees 5 != 6 and does nothing.
        if (generation == state().closeGeneration) closeOfferForTesting(true);
    });
}

void scriptNextInventoryForTesting(const AdLoadScript& script) {
    state().scripts.push(script);
}

bool releaseHeldInventoryForTesting() {
    return state().scripts.releaseHeld();
}

bool closeOfferForTesting(bool completed) {
    if (!state().shown) return false;
    state().calls.push_back({"close", {}, {}, {}, completed});
    // shown is cleared before the completion runs, so that completion can start a new display
    // without being refused.
    const auto completion = std::exchange(state().shown, nullptr);
    ++state().closeGeneration;
    completion(completed);
    return true;
}

std::vector<RecordedCall> callsForTesting() {
    return state().calls;
}

void resetForTesting() {
    state().scripts.reset();
    state().calls.clear();
    state().shown = nullptr;
    ++state().closeGeneration;
}

} // namespace host::vendor::hyprmx
