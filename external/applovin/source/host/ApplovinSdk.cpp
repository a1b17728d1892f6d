/*
 * Builds interstitial and rewarded-video adaptors over the network's client and keeps one
 * process-wide state: whether the client package was started, the shared SDK object, and optional
 * test settings. createSdk starts the package on its first call, and applovinSharedSdk makes the
 * SDK object on first use from the key setting, returning the same object afterwards. The
 * interstitial keeps the loaded ad itself and makes a presenter only on present, while the
 * rewarded video lets its network object answer readiness. Load and display reports from the
 * network become ready, shown, hidden and click reports on the delegate.
 */
#include "applovin/ApplovinSdk.h"

#include "ApplovinSdkAdaptors.h"
#include "host/ui/Application.h"
#include "host/ui/Window.h"
#include "lang/Log.h"

namespace kcs::ads {

namespace {

using host::vendor::applovin::Ad;

// Process-wide; touched on the main thread only.
struct State {
    bool initialized = false;
    std::shared_ptr<host::vendor::applovin::Sdk> sdk;
    std::optional<host::base::Settings> settings; // in place of the deployment's, for tests
};

State& state() {
    // Allocated once and never deleted, so the state stays usable during static destruction at
    // exit.
    static auto* instance = new State;
    return *instance;
}

} // namespace

std::shared_ptr<AdsSdkInterface> ApplovinSdk::createSdk(int adType) {
    // Starting happens once, whatever ad type the first request names, including a type that gets
    // no adaptor.
    if (!state().initialized) {
        state().initialized = true;
        host::vendor::applovin::initializeSdk();
    }
    if (adType == ADS_SDK_INTERSTITIAL) return std::make_shared<ApplovinSdkInterstitial>();
    if (adType == ADS_SDK_REWARDED_VIDEO) return std::make_shared<ApplovinSdkRewardVideo>();
    return nullptr;
}

void ApplovinSdk::resetForTesting() {
    state().initialized = false;
    state().sdk.reset();
    state().settings.reset();
}

std::shared_ptr<host::vendor::applovin::Sdk> applovinSharedSdk() {
    if (!state().sdk) {
        // Test settings, when given, replace the deployment's; the key falls back to
        // DEFAULT_SDK_KEY when the setting is absent.
        const host::base::Settings& settings = state().settings ? *state().settings : host::base::Settings::shared();
        state().sdk = host::vendor::applovin::Sdk::sharedWithKey(
            settings.getString(ApplovinSdk::SDK_KEY_SETTING, ApplovinSdk::DEFAULT_SDK_KEY));
    }
    return state().sdk;
}

void useApplovinSettingsForTesting(std::optional<host::base::Settings> settings) {
    state().settings = std::move(settings);
    // Dropping the SDK object makes the next applovinSharedSdk read the key from the new settings.
    state().sdk.reset();
}

// Interstitial.

void ApplovinSdkInterstitial::load(const std::map<std::string, std::string>&) {
    // A new load forgets any earlier ad and presenter, so poke reports not ready until the new ad
    // arrives.
    m_ad.reset();
    m_interstitial.reset();
    applovinSharedSdk()->adService().loadNextAd(host::vendor::applovin::AdSize::INTERSTITIAL, weak_from_this());
}

void ApplovinSdkInterstitial::poke() {
    // Readiness is simply whether adServiceDidLoadAd has stored an ad.
    if (m_delegate) m_delegate->onAdReady(m_ad != nullptr);
}

void ApplovinSdkInterstitial::present() {
    if (!m_ad) {
        if (m_delegate) m_delegate->onAdHidden(false);
        return;
    }
    // Each present makes a new presenter on the shared SDK and shows the stored ad over the key
    // window.
    m_interstitial = std::make_shared<host::vendor::applovin::InterstitialPresenter>(applovinSharedSdk());
    m_interstitial->setAdDisplayDelegate(weak_from_this());
    m_interstitial->showOver(host::ui::Application::sharedApplication().keyWindow(), m_ad);
}

void ApplovinSdkInterstitial::adServiceDidLoadAd(const std::shared_ptr<Ad>& ad) {
    m_ad = ad;
    if (m_delegate) m_delegate->onAdReady(true);
}

void ApplovinSdkInterstitial::adServiceDidFailToLoadAd(int errorCode) {
    LANG_LOG("Ads/ApplovinSdkInterstitial", lang::log::ERROR, "failed to receive an interstitial. code: %d",
             errorCode);
    if (m_delegate) m_delegate->onAdReady(false);
}

void ApplovinSdkInterstitial::adWasDisplayed(Ad&) {
    if (m_delegate) m_delegate->onAdShown();
}

void ApplovinSdkInterstitial::adWasHidden(Ad&) {
    const auto self = shared_from_this(); // the report may let go of this adaptor
    // The presenter is copied before reporting so it can still be detached if the report releases
    // this adaptor; detaching stops further display reports.
    const auto presenter = m_interstitial;
    if (m_delegate) m_delegate->onAdHidden(true);
    if (presenter) presenter->setAdDisplayDelegate({});
}

void ApplovinSdkInterstitial::adWasClicked(Ad&) {
    if (m_delegate) m_delegate->onClick();
}

// Rewarded video.

void ApplovinSdkRewardVideo::setDelegate(AdsSdkInterfaceDelegate* delegate) {
    m_delegate = delegate;
    if (!delegate && m_rewardvideo) m_rewardvideo->setAdDisplayDelegate({});
}

void ApplovinSdkRewardVideo::load(const std::map<std::string, std::string>&) {
    // Each load replaces the rewarded-video object; the adaptor is both its display delegate and,
    // through preload, its load delegate, held weakly.
    m_rewardvideo = std::make_shared<host::vendor::applovin::RewardedVideo>(applovinSharedSdk());
    m_rewardvideo->setAdDisplayDelegate(weak_from_this());
    m_rewardvideo->preload(weak_from_this());
}

void ApplovinSdkRewardVideo::poke() {
    // Unlike the interstitial, readiness comes from the network object, not from a stored ad.
    if (m_delegate) m_delegate->onAdReady(m_rewardvideo && m_rewardvideo->isReadyForDisplay());
}

void ApplovinSdkRewardVideo::present() {
    if (m_rewardvideo && m_rewardvideo->isReadyForDisplay()) {
        m_rewardvideo->show();
    } else if (m_delegate) {
        m_delegate->onAdHidden(false);
    }
}

// The ad passed in is not kept; present relies on the rewarded-video object's readiness.
void ApplovinSdkRewardVideo::adServiceDidLoadAd(const std::shared_ptr<Ad>&) {
    if (m_delegate) m_delegate->onAdReady(true);
}

void ApplovinSdkRewardVideo::adServiceDidFailToLoadAd(int errorCode) {
    LANG_LOG("Ads/ApplovinSdkVideoReward", lang::log::ERROR, "failed to receive an interstitial. code: %d", errorCode);
    if (m_delegate) m_delegate->onAdReady(false);
}

void ApplovinSdkRewardVideo::adWasDisplayed(Ad&) {
    if (m_delegate) m_delegate->onAdShown();
}

void ApplovinSdkRewardVideo::adWasHidden(Ad&) {
    // Every close counts as watched: the network's display reports carry no reward.
    if (m_delegate) m_delegate->onAdHidden(true);
}

void ApplovinSdkRewardVideo::adWasClicked(Ad&) {
    if (m_delegate) m_delegate->onClick();
}

} // namespace kcs::ads
