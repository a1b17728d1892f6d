/*
 * Records the calls of the ad network's client and answers its loads through the shared
 * LoadScripts queue. Process-wide State keeps one Sdk per key, an initialisation count and ad ids
 * counted from 1. It holds the ad on screen as a Reporter closure, so an interstitial presenter
 * and a rewarded video share one path for display, click and hide reports. Showing either posts a
 * displayed report on the next turn and a watched self-close after UNSCRIPTED_CLOSE_DELAY_MILLIS;
 * closeGeneration voids that self-close after any earlier close or reset. A load from an SDK
 * without a key always fails, whatever the script.
 */
#include "host/vendor/ApplovinClient.h"

#include <functional>
#include <map>

#include "AdNetworkScript.h"
#include "host/ui/Window.h"

namespace host::vendor::applovin {
namespace {

// Reports of the one ad on screen: through its presenter or its rewarded video.
using Reporter = std::function<bool(void (AdDisplayDelegate::*)(Ad&))>;

struct State {
    internal::LoadScripts scripts;
    std::vector<RecordedCall> calls;
    std::map<std::string, std::shared_ptr<Sdk>> sdks;
    int initializations = 0;
    int nextAdId = 1;
    Reporter shown;     // empty when nothing is shown
    // Recorded with clicks and closes, since the Reporter alone cannot say which ad it reports
    // for.
    int shownAdId = 0;
    int closeGeneration = 0; // a close ends the unscripted self-close of an earlier show
};

State& state() {
    static auto* instance = new State;
    return *instance;
}

// Answers one load for `sdk`: a new ad, or the scripted failure; a key-less SDK always fails.
void answerLoad(bool keyed, std::function<void(const std::shared_ptr<Ad>& ad, int errorCode)> deliver) {
    // The script is taken even for a keyless SDK, so such a load still uses its place in the
    // scripted order, with its hold or delay.
    state().scripts.answer([keyed, deliver = std::move(deliver)](const AdLoadScript& script) {
        // The code the package gives for a load it refuses.
        constexpr int INVALID_KEY_ERROR = -300;
        if (!keyed) {
            deliver(nullptr, INVALID_KEY_ERROR);
        } else if (script.fill) {
            // Ids are given as loads are answered, not requested, and keep counting across resets,
            // since resetForTesting leaves nextAdId alone.
            deliver(std::make_shared<Ad>(state().nextAdId++), 0);
        } else {
            deliver(nullptr, script.errorCode);
        }
    });
}

// Makes `reporter` the ad on screen: it reports displayed on the next turn and, unless closed
// first, closes itself, watched, after the unscripted delay.
void startShowing(int adId, Reporter reporter) {
    // A new show replaces any previous reporter without a hide report for the earlier ad.
    state().shown = reporter;
    state().shownAdId = adId;
    const int generation = ++state().closeGeneration;
    internal::postToMain(0, [reporter] { reporter(&AdDisplayDelegate::adWasDisplayed); });
    // Example: a show takes generation 3 and closing it by hand bumps it to 4, so this timer finds
    // 3 != 4 and does nothing.
    internal::postToMain(UNSCRIPTED_CLOSE_DELAY_MILLIS, [generation] {
        if (generation == state().closeGeneration) closeShownForTesting(true);
    });
}

} // namespace

std::shared_ptr<Sdk> Sdk::sharedWithKey(const std::string& key) {
    // The first call for a key creates its Sdk; later calls with that key return the same object.
    auto& sdk = state().sdks[key];
    if (!sdk) sdk = std::make_shared<Sdk>(key);
    return sdk;
}

void initializeSdk() {
    // Only the first call after a start or reset records an initialisation; later calls do
    // nothing.
    if (state().initializations > 0) return;
    ++state().initializations;
    state().calls.push_back({"initialize", false, {}, 0, false});
}

void AdService::loadNextAd(AdSize, std::weak_ptr<AdLoadDelegate> delegate) {
    // hasKey is recorded and decides whether the answer fails; the ad size is ignored.
    state().calls.push_back({"load", m_sdk.hasKey(), {}, 0, false});
    answerLoad(m_sdk.hasKey(), [delegate = std::move(delegate)](const std::shared_ptr<Ad>& ad, int errorCode) {
        // The delegate is held weakly; one gone before the answer hears nothing.
        const auto target = delegate.lock();
        if (!target) return;
        if (ad) {
            target->adServiceDidLoadAd(ad);
        } else {
            target->adServiceDidFailToLoadAd(errorCode);
        }
    });
}

void InterstitialPresenter::showOver(const std::shared_ptr<host::ui::Window>& window, const std::shared_ptr<Ad>& ad) {
    // A null ad shows and records nothing.
    if (!ad) return;
    m_ad = ad;
    state().calls.push_back({"show", false, window, ad->id(), false});
    // The reporter holds the presenter weakly and returns false once it is gone, which the click
    // and close controls pass back.
    startShowing(ad->id(), [weak = weak_from_this()](void (AdDisplayDelegate::*what)(Ad&)) {
        const auto presenter = weak.lock();
        if (!presenter) return false;
        presenter->report(what);
        return true;
    });
}

void InterstitialPresenter::report(void (AdDisplayDelegate::*what)(Ad&)) {
    // self keeps the presenter, and the copy keeps the ad, alive while the delegate runs; nothing
    // is reported without both a delegate and an ad.
    const auto self = shared_from_this();
    const auto ad = m_ad;
    if (const auto delegate = m_delegate.lock(); delegate && ad) ((*delegate).*what)(*ad);
}

void RewardedVideo::preload(std::weak_ptr<AdLoadDelegate> delegate) {
    state().calls.push_back({"preload", m_sdk->hasKey(), {}, 0, false});
    answerLoad(m_sdk->hasKey(), [weak = weak_from_this(), delegate = std::move(delegate)](
                                    const std::shared_ptr<Ad>& ad, int errorCode) {
        const auto video = weak.lock();
        if (!video) return;
        // Every answer replaces the video's ad, with null on failure, and clears the shown flag
        // that show sets.
        video->m_ad = ad;
        video->m_shown = false;
        const auto target = delegate.lock();
        if (!target) return;
        if (ad) {
            target->adServiceDidLoadAd(ad);
        } else {
            target->adServiceDidFailToLoadAd(errorCode);
        }
    });
}

void RewardedVideo::show() {
    if (!isReadyForDisplay()) return;
    m_shown = true;
    state().calls.push_back({"show", false, {}, m_ad->id(), false});
    startShowing(m_ad->id(), [weak = weak_from_this()](void (AdDisplayDelegate::*what)(Ad&)) {
        const auto video = weak.lock();
        if (!video) return false;
        video->report(what);
        return true;
    });
}

void RewardedVideo::report(void (AdDisplayDelegate::*what)(Ad&)) {
    const auto self = shared_from_this();
    const auto ad = m_ad;
    if (const auto delegate = m_delegate.lock(); delegate && ad) ((*delegate).*what)(*ad);
}

void scriptNextLoadForTesting(const AdLoadScript& script) {
    state().scripts.push(script);
}

bool releaseHeldLoadForTesting() {
    return state().scripts.releaseHeld();
}

bool clickForTesting() {
    if (!state().shown) return false;
    state().calls.push_back({"click", false, {}, state().shownAdId, false});
    // Copied first, so a handler that shows or closes another ad cannot destroy the closure while
    // it runs.
    const Reporter reporter = state().shown;
    return reporter(&AdDisplayDelegate::adWasClicked);
}

bool closeShownForTesting(bool watched) {
    if (!state().shown) return false;
    state().calls.push_back({"close", false, {}, state().shownAdId, watched});
    // Cleared before the hide report, so a handler may show another ad at once. The result is
    // false when the shown presenter or video is already gone, though the close is still recorded.
    const Reporter reporter = std::exchange(state().shown, Reporter());
    ++state().closeGeneration;
    return reporter(&AdDisplayDelegate::adWasHidden);
}

std::vector<RecordedCall> callsForTesting() {
    return state().calls;
}

int initializationsForTesting() {
    return state().initializations;
}

void resetForTesting() {
    state().scripts.reset();
    state().calls.clear();
    // Drops the state's hold on every Sdk, so a later sharedWithKey creates new ones.
    state().sdks.clear();
    state().initializations = 0;
    state().shown = nullptr;
    state().shownAdId = 0;
    ++state().closeGeneration;
}

} // namespace host::vendor::applovin
