/*
 * Records the banner and interstitial calls of the ad network's client and answers loads through
 * the shared LoadScripts queue. Process-wide State keeps the recorded calls, the interstitial on
 * screen and the latest banner to load, both weakly. It also keeps closeGeneration, which voids an
 * interstitial's pending self-close once a close or reset happens. Views and ads hold their
 * delegates weakly, and each report keeps its sender alive while the delegate runs. An
 * interstitial must load, filled, before it can present.
 */
#include "host/vendor/AdMobClient.h"

#include "AdNetworkScript.h"
#include "host/ui/ViewController.h"

namespace host::vendor::admob {
namespace {

struct State {
    internal::LoadScripts scripts;
    std::vector<RecordedCall> calls;
    std::weak_ptr<Interstitial> shown;
    std::weak_ptr<BannerView> latestBanner;
    int closeGeneration = 0; // a close ends the unscripted self-close of an earlier show
};

State& state() {
    static auto* instance = new State;
    return *instance;
}

// Used by test closes and the self-close alike. The shown ad is cleared and the generation bumped
// before the will- and did-dismiss reports, in that order, so a delegate that presents again
// inside them is not cleared afterwards.
void close(const std::shared_ptr<Interstitial>& ad) {
    state().shown.reset();
    ++state().closeGeneration;
    ad->report(&InterstitialDelegate::interstitialWillDismissScreen);
    ad->report(&InterstitialDelegate::interstitialDidDismissScreen);
}

} // namespace

BannerView::BannerView(const host::ui::Size& size) : host::ui::View(host::ui::Rect({0, 0}, size)) {}

// The recorded call captures the banner's current frame size and the request's child-directed tag
// and test devices.
void BannerView::loadRequest(const Request& request) {
    RecordedCall call;
    call.what = "banner load";
    call.adUnitId = m_adUnitId;
    call.childDirected = request.tagForChildDirectedTreatment();
    call.testDevices = request.testDevices();
    call.size = frame().size;
    state().calls.push_back(std::move(call));
    auto self = std::static_pointer_cast<BannerView>(shared_from_this());
    // This banner becomes clickForTesting's target whenever no interstitial is shown, even before
    // its load is answered.
    state().latestBanner = self;
    // Held weakly, so a banner destroyed before the answer hears nothing. A filled script reports
    // receipt; an unfilled one hands the script's error code to the delegate.
    state().scripts.answer([weak = std::weak_ptr<BannerView>(self)](const AdLoadScript& script) {
        const auto banner = weak.lock();
        if (!banner) return;
        if (script.fill) {
            banner->report(&BannerViewDelegate::bannerDidReceiveAd);
        } else if (const auto delegate = banner->m_delegate.lock()) {
            delegate->bannerDidFailToReceiveAd(*banner, script.errorCode);
        }
    });
}

void BannerView::report(void (BannerViewDelegate::*what)(BannerView&)) {
    const auto self = std::static_pointer_cast<BannerView>(shared_from_this());
    if (const auto delegate = m_delegate.lock()) ((*delegate).*what)(*self);
}

void Interstitial::loadRequest(const Request& request) {
    state().calls.push_back({"interstitial load", m_adUnitId, request.tagForChildDirectedTreatment(),
                             request.testDevices(), {}, {}, false});
    // Readiness is cleared at once, so presenting before the answer does nothing; an unfilled
    // answer leaves it cleared.
    m_ready = false;
    m_loading = true;
    state().scripts.answer([weak = weak_from_this()](const AdLoadScript& script) {
        const auto ad = weak.lock();
        if (!ad) return;
        ad->m_loading = false;
        ad->m_ready = script.fill;
        if (script.fill) {
            ad->report(&InterstitialDelegate::interstitialDidReceiveAd);
        } else if (const auto delegate = ad->m_delegate.lock()) {
            delegate->interstitialDidFailToReceiveAd(*ad, script.errorCode);
        }
    });
}

void Interstitial::presentFromRootViewController(const std::shared_ptr<host::ui::ViewController>& controller) {
    // Presenting consumes readiness, so a second present needs another filled load.
    if (!m_ready) return;
    m_ready = false;
    state().calls.push_back({"interstitial present", m_adUnitId, false, {}, {}, controller, false});
    state().shown = weak_from_this();
    const int generation = ++state().closeGeneration;
    internal::postToMain(0, [weak = weak_from_this()] {
        if (const auto ad = weak.lock()) ad->report(&InterstitialDelegate::interstitialWillPresentScreen);
    });
    // The self-close is recorded as watched. It is skipped when the ad is gone, when a later close
    // or reset bumped the generation, or when another ad is on screen.
    internal::postToMain(UNSCRIPTED_CLOSE_DELAY_MILLIS, [weak = weak_from_this(), generation] {
        const auto ad = weak.lock();
        if (!ad || generation != state().closeGeneration || state().shown.lock() != ad) return;
        state().calls.push_back({"close", ad->adUnitId(), false, {}, {}, {}, true});
        close(ad);
    });
}

void Interstitial::report(void (InterstitialDelegate::*what)(Interstitial&)) {
    // Keeps the ad alive through the delegate call, even if the delegate drops its last owner.
    const auto self = shared_from_this();
    if (const auto delegate = m_delegate.lock()) ((*delegate).*what)(*self);
}

void scriptNextLoadForTesting(const AdLoadScript& script) {
    state().scripts.push(script);
}

bool releaseHeldLoadForTesting() {
    return state().scripts.releaseHeld();
}

bool clickForTesting() {
    // A shown interstitial takes the click before the latest banner; false when neither is alive.
    if (const auto ad = state().shown.lock()) {
        state().calls.push_back({"click", ad->adUnitId(), false, {}, {}, {}, false});
        ad->report(&InterstitialDelegate::interstitialWillLeaveApplication);
        return true;
    }
    if (const auto banner = state().latestBanner.lock()) {
        state().calls.push_back({"click", banner->adUnitId(), false, {}, {}, {}, false});
        banner->report(&BannerViewDelegate::bannerWillLeaveApplication);
        return true;
    }
    return false;
}

// The watched flag only goes into the recorded call; the delegate hears the same dismiss reports
// either way.
bool closeShownForTesting(bool watched) {
    const auto ad = state().shown.lock();
    if (!ad) return false;
    state().calls.push_back({"close", ad->adUnitId(), false, {}, {}, {}, watched});
    close(ad);
    return true;
}

std::vector<RecordedCall> callsForTesting() {
    return state().calls;
}

// The scripts reset drops queued scripts and held answers; the generation bump voids a pending
// self-close.
void resetForTesting() {
    state().scripts.reset();
    state().calls.clear();
    state().shown.reset();
    state().latestBanner.reset();
    ++state().closeGeneration;
}

} // namespace host::vendor::admob
