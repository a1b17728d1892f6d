/*
 * Connects the Vungle package, which has a single shared SDK object and one delegate, to
 * AdsSdkInterface adaptors. The first valid load creates GlobalVungleDelegate, sets it as the
 * package's delegate and starts the package. Playability reports go to every adaptor in the set.
 * Show and close reports go only to the active adaptor, which present sets when none is active and
 * which a close, a play error or that adaptor leaving clears. A one-shot 60-second re-check is
 * scheduled when a load finds nothing playable and again after each finished ad. A playable
 * report, a show or the last adaptor leaving stops it. When it fires, it asks the package once and
 * tells every adaptor ready or not ready.
 */
#include "vungle/VungleSdk.h"

#include "GlobalVungleDelegate.h"
#include "ads/AdsPresentation.h"
#include "lang/Log.h"

namespace kcs::ads {

namespace vungle = host::vendor::vungle;

namespace {

// Null before the first valid load, or after resetForTesting.
GlobalVungleDelegate* global() {
    return GlobalVungleDelegate::shared().get();
}

} // namespace

// The shared delegate.

std::shared_ptr<GlobalVungleDelegate>& GlobalVungleDelegate::shared() {
    // The holder is allocated once and never freed, so adaptors destroyed during teardown can
    // still look it up.
    static auto* instance = new std::shared_ptr<GlobalVungleDelegate>;
    return *instance;
}

void GlobalVungleDelegate::removeDelegate(const VungleSdk* adaptor) {
    m_delegates.remove(adaptor);
    // With no adaptors left there is no one to tell, so the pending re-check is cancelled.
    if (m_delegates.empty()) stopTimer();
}

void GlobalVungleDelegate::setActiveDelegate(const std::shared_ptr<VungleSdk>& adaptor) {
    // The first adaptor to present stays active until it is cleared; an active adaptor that has
    // been destroyed counts as none, so a new one can take its place.
    if (adaptor && !m_activeDelegate.lock()) m_activeDelegate = adaptor;
}

void GlobalVungleDelegate::clearActiveDelegate(const VungleSdk* adaptor) {
    // An active adaptor that is gone counts as none.
    const auto active = m_activeDelegate.lock();
    if (!active || active.get() == adaptor) m_activeDelegate.reset();
}

void GlobalVungleDelegate::startTimer() {
    if (m_timer) return;
    // The callback looks up shared() instead of holding this delegate, so a timer that fires after
    // a reset reaches the current delegate or none.
    m_timer = host::base::Timer::scheduledTimer(RECHECK_SECONDS, false, [](host::base::Timer&) {
        if (const auto delegate = shared()) delegate->timerCallback();
    });
}

void GlobalVungleDelegate::stopTimer() {
    // m_timer is cleared before invalidate, so a callback reached through invalidate sees no timer
    // scheduled.
    if (const auto timer = std::exchange(m_timer, nullptr)) timer->invalidate();
}

void GlobalVungleDelegate::timerCallback() {
    // Cleared before the reports are sent, so an adaptor that stops or starts the re-check from
    // inside a report sees none scheduled and can schedule a new one.
    m_timer.reset();
    if (vungle::Sdk::shared().isAdPlayable()) {
        vungleAdPlayabilityUpdate(true);
    } else {
        reportAdUnavailable();
    }
}

void GlobalVungleDelegate::reportAdUnavailable() {
    // Every adaptor hears "not ready", including one whose ad is on screen.
    m_delegates.forEach([](VungleSdk& adaptor) { adaptor.adUnavailable(); });
}

void GlobalVungleDelegate::vungleAdPlayabilityUpdate(bool playable) {
    m_delegates.forEach([playable](VungleSdk& adaptor) { adaptor.vungleAdPlayabilityUpdate(playable); });
}

void GlobalVungleDelegate::vungleWillShowAd() {
    if (const auto active = m_activeDelegate.lock()) active->vungleWillShowAd();
}

void GlobalVungleDelegate::vungleWillCloseAd(const vungle::ViewInfo& info, bool willPresentProductSheet) {
    const auto active = m_activeDelegate.lock();
    // Cleared before the report, so an adaptor presenting from inside it can become active.
    if (!willPresentProductSheet) m_activeDelegate.reset();
    if (active) active->vungleWillCloseAd(info, willPresentProductSheet);
}

void GlobalVungleDelegate::vungleWillCloseProductSheet() {
    const auto active = m_activeDelegate.lock();
    // The sheet's close ends the show, so the active adaptor is always cleared here.
    m_activeDelegate.reset();
    if (active) active->vungleWillCloseProductSheet();
}

// The adaptor.

std::shared_ptr<AdsSdkInterface> VungleSdk::createSdk(int) {
    return std::make_shared<VungleSdk>();
}

void VungleSdk::resetForTesting() {
    // Stops the timer before dropping the delegate, so no re-check from the old delegate fires
    // into the next test.
    if (const auto delegate = std::exchange(GlobalVungleDelegate::shared(), nullptr)) delegate->stopTimer();
}

VungleSdk::~VungleSdk() {
    if (auto* delegate = global()) {
        // Leaving the set may cancel the re-check, and clearing the active adaptor lets another
        // adaptor present.
        delegate->removeDelegate(this);
        delegate->clearActiveDelegate(this);
    }
}

void VungleSdk::setDelegate(AdsSdkInterfaceDelegate* delegate) {
    // Only a null delegate leaves the set; setting a delegate does not rejoin it, so a later load
    // is needed to hear reports again.
    if (!delegate) {
        if (auto* shared = global()) {
            shared->removeDelegate(this);
            shared->clearActiveDelegate(this);
        }
    }
    m_delegate = delegate;
}

void VungleSdk::load(const std::map<std::string, std::string>& config) {
    const auto appId = config.find("appId");
    const auto zoneId = config.find("zoneId");
    // A config missing either key is answered "not ready" at once and never starts the package.
    if (appId == config.end() || zoneId == config.end()) {
        if (m_delegate) m_delegate->onAdReady(false);
        return;
    }
    m_zoneId = zoneId->second;
    auto& shared = GlobalVungleDelegate::shared();
    if (!shared) {
        shared = std::make_shared<GlobalVungleDelegate>();
        // The adaptor is added and the delegate is set before start, so reports sent during start
        // already reach this adaptor.
        shared->addDelegate(shared_from_this());
        vungle::Sdk::shared().setDelegate(shared);
        vungle::Sdk::shared().start(appId->second);
    } else {
        shared->addDelegate(shared_from_this());
    }
    m_isAdVisible = false;
    // Unlike the initializing path in Unity Ads, every valid load asks the package; when nothing
    // is playable it waits on the shared re-check, which stays a single timer however many
    // adaptors wait.
    if (vungle::Sdk::shared().isAdPlayable()) {
        if (m_delegate) m_delegate->onAdReady(true);
    } else {
        shared->startTimer();
    }
}

void VungleSdk::poke() {
    if (m_delegate) m_delegate->onAdReady(vungle::Sdk::shared().isAdPlayable());
}

void VungleSdk::present() {
    auto* shared = global();
    // Without a shared delegate or anything playable, the show ends as hidden without reward
    // rather than "not ready".
    if (!shared || !vungle::Sdk::shared().isAdPlayable()) {
        if (m_delegate) m_delegate->onAdHidden(false);
        return;
    }
    // If another adaptor is already active it stays active; for example, a second present while
    // the first ad plays gets an error from playAd and ends as hidden.
    shared->setActiveDelegate(shared_from_this());
    // Only the exact zone "interstitial" plays without the reward; "Interstitial" or an empty zone
    // plays rewarded.
    const vungle::Options options{{vungle::INCENTIVIZED_OPTION, m_zoneId != "interstitial"}};
    if (const auto error = vungle::Sdk::shared().playAd(getRootViewController(), options)) {
        LANG_LOG("Ads/Vungle", lang::log::ERROR, "Error when presenting ad: %s", error->c_str());
        // Nothing will show or close: free the network for the next adaptor and end this show.
        shared->clearActiveDelegate(this);
        if (m_delegate) m_delegate->onAdHidden(false);
    }
}

void VungleSdk::vungleAdPlayabilityUpdate(bool playable) {
    // A false report is ignored; waiting adaptors learn "not ready" from the re-check or from
    // poke.
    if (!playable) return;
    if (auto* shared = global()) shared->stopTimer();
    // An adaptor whose ad is on screen is not told ready.
    if (!m_isAdVisible && m_delegate) m_delegate->onAdReady(true);
}

void VungleSdk::vungleWillShowAd() {
    if (auto* shared = global()) shared->stopTimer();
    m_isAdVisible = true;
    if (m_delegate) m_delegate->onAdShown();
}

void VungleSdk::vungleWillCloseAd(const std::map<std::string, bool>& viewInfo, bool willPresentProductSheet) {
    const auto completed = viewInfo.find(vungle::COMPLETED_VIEW_KEY);
    // A missing "completedView" key counts as not watched.
    m_isVideoFullyWatched = completed != viewInfo.end() && completed->second;
    // When a product sheet follows, hidden waits until the sheet closes.
    if (!willPresentProductSheet) adDidFinish();
}

void VungleSdk::vungleWillCloseProductSheet() {
    // Reaching the product sheet's close always counts as fully watched.
    m_isVideoFullyWatched = true;
    adDidFinish();
}

void VungleSdk::adDidFinish() {
    m_isAdVisible = false;
    if (m_delegate) m_delegate->onAdHidden(m_isVideoFullyWatched);
    if (auto* shared = global()) {
        // Stopping first makes startTimer schedule a fresh 60 seconds from this finish instead of
        // keeping an older pending re-check.
        shared->stopTimer();
        shared->startTimer();
    }
}

void VungleSdk::adUnavailable() {
    if (m_delegate) m_delegate->onAdReady(false);
}

} // namespace kcs::ads
