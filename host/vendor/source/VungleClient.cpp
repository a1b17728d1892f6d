/*
 * Keeps the state of one playable ad: playability, a scripted error for the next play, whether an
 * ad or its product sheet is on screen, a weak delegate and a call log. playAd logs each attempt
 * and returns either an error text or nullopt. On success it reports the show on a later turn.
 * closeShownForTesting closes the ad, optionally into the product sheet, and
 * closeProductSheetForTesting closes that.
 */
#include "host/vendor/VungleClient.h"

#include <utility>

#include "AdNetworkScript.h"

namespace host::vendor::vungle {
namespace {

struct State {
    std::weak_ptr<SdkDelegate> delegate;
    bool playable = false;
    std::optional<std::string> nextPlayError;
    std::vector<RecordedCall> calls;
    bool shown = false;
    bool productSheet = false;
    int showGeneration = 0; // a reset drops the show report of an earlier play
};

State& state() {
    static auto* instance = new State;
    return *instance;
}

template <class F>
void report(F&& call) {
    if (const auto delegate = state().delegate.lock()) call(*delegate);
}

} // namespace

Sdk& Sdk::shared() {
    static auto* instance = new Sdk;
    return *instance;
}

void Sdk::setDelegate(std::weak_ptr<SdkDelegate> delegate) {
    state().delegate = std::move(delegate);
}

void Sdk::start(const std::string& appId) {
    state().calls.push_back({"start", appId, {}, {}});
}

bool Sdk::isAdPlayable() const {
    return state().playable;
}

std::optional<std::string> Sdk::playAd(const std::shared_ptr<host::ui::ViewController>& controller,
                                       const Options& options) {
    state().calls.push_back({"play", {}, options, controller});
    // Checks run in a fixed order. A scripted error wins and is used only once, then missing
    // playability, then an ad or product sheet already up. The call is logged before any check, so
    // failed plays appear in the log too.
    if (auto error = std::exchange(state().nextPlayError, std::nullopt)) return error;
    if (!state().playable) return std::string("No ad is playable.");
    if (state().shown || state().productSheet) return std::string("An ad is already playing.");
    // A successful play uses up playability, so the next play fails with "No ad is playable."
    // until setPlayableForTesting(true).
    state().playable = false;
    state().shown = true;
    // The generation is captured so that a reset before the next turn drops this will-show report.
    internal::postToMain(0, [generation = state().showGeneration] {
        if (generation == state().showGeneration) report([](SdkDelegate& delegate) { delegate.vungleWillShowAd(); });
    });
    return std::nullopt;
}

void setPlayableForTesting(bool playable, bool notify) {
    state().playable = playable;
    if (notify) report([playable](SdkDelegate& delegate) { delegate.vungleAdPlayabilityUpdate(playable); });
}

void scriptNextPlayErrorForTesting(const std::string& description) {
    state().nextPlayError = description;
}

bool closeShownForTesting(bool completedView, bool productSheet) {
    if (!state().shown) return false;
    state().shown = false;
    // Closing into the product sheet keeps productSheet set. That blocks new plays until
    // closeProductSheetForTesting ends it.
    state().productSheet = productSheet;
    state().calls.push_back({"close", {}, {}, {}});
    // The close reports whether the view was completed under COMPLETED_VIEW_KEY.
    const ViewInfo info{{COMPLETED_VIEW_KEY, completedView}};
    report([&](SdkDelegate& delegate) { delegate.vungleWillCloseAd(info, productSheet); });
    return true;
}

bool closeProductSheetForTesting() {
    if (!state().productSheet) return false;
    state().productSheet = false;
    report([](SdkDelegate& delegate) { delegate.vungleWillCloseProductSheet(); });
    return true;
}

std::vector<RecordedCall> callsForTesting() {
    return state().calls;
}

void resetForTesting() {
    state().delegate.reset();
    state().playable = false;
    state().nextPlayError.reset();
    state().calls.clear();
    state().shown = false;
    state().productSheet = false;
    // Bumping the generation makes any will-show report still queued from an earlier play do
    // nothing.
    ++state().showGeneration;
}

} // namespace host::vendor::vungle
