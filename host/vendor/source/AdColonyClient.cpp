/*
 * Records each call of the interstitial network's client and answers requests through the shared
 * LoadScripts queue. One process-wide State holds the scripts, the zones configure reports, the
 * recorded calls, weak references to every interstitial made, and the one on screen. Showing an ad
 * posts its open report to the next main-loop turn and a self-close after
 * UNSCRIPTED_CLOSE_DELAY_MILLIS. closeGeneration lets any earlier close, cancel or reset void that
 * self-close.
 */
#include "host/vendor/AdColonyClient.h"

#include "AdNetworkScript.h"

namespace host::vendor::adcolony {
namespace {

struct State {
    internal::LoadScripts scripts;
    std::optional<std::vector<std::string>> knownZones;
    std::vector<RecordedCall> calls;
    std::vector<std::weak_ptr<Interstitial>> ads;
    std::weak_ptr<Interstitial> shown;
    int closeGeneration = 0; // a close ends the unscripted self-close of an earlier show
};

// Allocated once and never deleted, so blocks that run late on the main loop still find it.
State& state() {
    static auto* instance = new State;
    return *instance;
}

// Null once the shown ad is destroyed or closed, since only a weak reference is kept.
std::shared_ptr<Interstitial> shownAd() {
    return state().shown.lock();
}

} // namespace

// The text embeds the code: code 3 gives "The request failed with code 3." with the fixed
// suggestion beside it.
RequestError requestErrorFor(int errorCode) {
    return {"The request failed with code " + std::to_string(errorCode) + ".", "Try again later."};
}

void configure(const std::string& appId, const std::vector<std::string>& zoneIds,
               std::function<void(const std::vector<Zone>&)> completion) {
    state().calls.push_back({"configure", appId, zoneIds, {}});
    std::vector<Zone> zones;
    // Scripted known zones replace the requested ids, so configure can report zones other than
    // those asked for.
    for (const auto& id : state().knownZones ? *state().knownZones : zoneIds) zones.push_back({id});
    // The completion runs on a later main-loop turn, never inside configure; a null one is
    // skipped.
    internal::postToMain(0, [zones = std::move(zones), completion = std::move(completion)] {
        if (completion) completion(zones);
    });
}

void requestInterstitial(const std::string& zoneId, std::function<void(std::shared_ptr<Interstitial>)> success,
                         std::function<void(const RequestError&)> failure) {
    state().calls.push_back({"request", {}, {zoneId}, {}});
    // Each request takes the next script in order. A filled answer makes a new interstitial for
    // the zone and tracks it weakly for interstitialsForTesting. An unfilled one passes an error
    // built from the script's code.
    state().scripts.answer([zoneId, success = std::move(success), failure = std::move(failure)](const AdLoadScript& script) {
        if (script.fill) {
            auto ad = std::make_shared<Interstitial>(zoneId);
            state().ads.push_back(ad);
            if (success) success(ad);
        } else if (failure) {
            failure(requestErrorFor(script.errorCode));
        }
    });
}

bool Interstitial::showWithPresentingViewController(const std::shared_ptr<host::ui::ViewController>& controller) {
    // An ad shows at most once, and never after it expired or was cancelled; false means nothing
    // was shown.
    if (m_expired || m_cancelled || m_shown) return false;
    m_shown = true;
    state().calls.push_back({"show", {}, {m_zoneId}, controller});
    state().shown = weak_from_this();
    // Bumping the generation voids the pending self-close of any ad shown earlier.
    const int generation = ++state().closeGeneration;
    internal::postToMain(0, [weak = weak_from_this()] {
        if (const auto ad = weak.lock()) ad->report(Report::OPEN);
    });
    internal::postToMain(UNSCRIPTED_CLOSE_DELAY_MILLIS, [generation] {
        // Example: the show took generation 5 and a test close bumped it to 6, so this timer sees
        // 5 != 6 and does nothing.
        if (generation == state().closeGeneration) closeShownForTesting();
    });
    return true;
}

void Interstitial::cancel() {
    state().calls.push_back({"cancel", {}, {m_zoneId}, {}});
    m_cancelled = true;
    // A cancelled ad that is on screen is closed too, so its close handler still runs.
    if (shownAd().get() == this) closeShownForTesting();
}

void Interstitial::report(Report which) {
    // The strong reference keeps the ad alive while a handler may drop its last outside owner.
    const auto self = shared_from_this();
    const Handler call = which == Report::OPEN ? m_open : which == Report::CLOSE ? m_close : m_expire;
    if (call) call(); // a copy: the handler may replace itself
}

void scriptKnownZonesForTesting(std::optional<std::vector<std::string>> zoneIds) {
    state().knownZones = std::move(zoneIds);
}

void scriptNextLoadForTesting(const AdLoadScript& script) {
    state().scripts.push(script);
}

bool releaseHeldLoadForTesting() {
    return state().scripts.releaseHeld();
}

std::vector<std::shared_ptr<Interstitial>> interstitialsForTesting() {
    std::vector<std::shared_ptr<Interstitial>> live;
    for (const auto& weak : state().ads)
        if (auto ad = weak.lock()) live.push_back(std::move(ad));
    return live;
}

int expireAllForTesting() {
    int count = 0;
    for (const auto& ad : interstitialsForTesting()) {
        // Only ads neither shown nor already expired expire, each reporting once; the count says
        // how many did.
        if (ad->shown() || ad->expired()) continue;
        ad->markExpired();
        ad->report(Interstitial::Report::EXPIRE);
        ++count;
    }
    return count;
}

bool closeShownForTesting() {
    const auto ad = shownAd();
    if (!ad) return false;
    // The shown ad is cleared and the generation bumped before the handler runs, so a handler that
    // shows another ad is not undone.
    state().shown.reset();
    ++state().closeGeneration;
    state().calls.push_back({"close", {}, {ad->zoneId()}, {}});
    ad->report(Interstitial::Report::CLOSE);
    return true;
}

std::vector<RecordedCall> callsForTesting() {
    return state().calls;
}

void resetForTesting() {
    state().scripts.reset();
    state().knownZones.reset();
    state().calls.clear();
    state().ads.clear();
    state().shown.reset();
    // Voids any self-close still pending from before the reset.
    ++state().closeGeneration;
}

} // namespace host::vendor::adcolony
