/*
 * Turns a string-keyed configuration into requests to the ad network's client for banners and
 * interstitials, and turns the client's reports into calls on an AdsSdkInterfaceDelegate.
 * createSdk picks the adaptor. load builds the network object, registers the adaptor through a
 * weak pointer and sends a request from createRequest. The client then calls the did-receive or
 * did-fail handlers, which report ready or not ready. Reports go out only while the delegate
 * pointer is set, and setDelegate(nullptr) also detaches the adaptor from the network object; the
 * banner animates itself in and out of the root view, while the interstitial leaves presentation
 * to the network object.
 */
#include "admob/AdMobSdk.h"

#include <openssl/evp.h>

#include <cstdio>
#include <vector>

#include "AdMobSdkAdaptors.h"
#include "ads/AdsPresentation.h"
#include "host/device/Device.h"
#include "host/ui/ViewController.h"
#include "lang/Log.h"
#include "pf/AdDeviceFacts.h"

namespace kcs::ads {

namespace {

using host::vendor::admob::BannerView;
using host::vendor::admob::Interstitial;

// Returns an empty string both for an absent key and for a key mapped to empty, so callers cannot
// tell the two apart; load treats both as a missing ad unit.
std::string valueOf(const std::map<std::string, std::string>& config, const char* key) {
    const auto found = config.find(key);
    return found == config.end() ? std::string() : found->second;
}

// Only the exact text "true" counts; "TRUE", "1" or an absent key give false.
bool isChildDirected(const std::map<std::string, std::string>& config) {
    return valueOf(config, "coppaEnabled") == "true";
}

// "zoneId" split at every comma and blank, empty parts dropped.
std::vector<std::string> zonesOf(const std::string& text) {
    std::vector<std::string> zones;
    std::string zone;
    for (const char c : text) {
        if (c == ',' || c == ' ') {
            if (!zone.empty()) zones.push_back(std::move(zone));
            // The moved-from string is cleared here because a moved-from std::string has an
            // unspecified value.
            zone.clear();
        } else {
            zone += c;
        }
    }
    if (!zone.empty()) zones.push_back(std::move(zone));
    return zones;
}

// Falls back to a scale of 1 when there is no main screen, so pixel sizes then equal point sizes.
float screenScale() {
    const auto screen = host::device::mainScreen();
    return screen ? screen->scale : 1.0f;
}

} // namespace

std::shared_ptr<AdsSdkInterface> AdMobSdk::createSdk(int adType) {
    if (adType == ADS_SDK_INTERSTITIAL) return std::make_shared<AdMobSdkInterstitial>();
    if (adType == ADS_SDK_BANNER) return std::make_shared<AdMobSdkBanner>();
    return nullptr;
}

std::string AdMobSdk::md5HashedAdId() {
    // With tracking off the input is the empty string, so the digest is that of empty input and
    // not of the identifier.
    const std::string id = isAdvertisingTrackingEnabled() ? getAdvertisingId() : std::string();
    // EVP_MAX_MD_SIZE bounds every digest the library provides; MD5 fills 16 bytes, giving 32 hex
    // digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // If the digest call fails the result is an empty string, never a partial hex text.
    if (EVP_Digest(id.data(), id.size(), digest, &length, EVP_md5(), nullptr) != 1) return "";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        // Three bytes hold two hex digits plus the terminator; "%02x" keeps a leading zero, so
        // 0x0a becomes "0a".
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

host::vendor::admob::Request createRequest(const std::optional<std::string>& zone, bool childDirected) {
    host::vendor::admob::Request request;
    request.setTagForChildDirectedTreatment(childDirected);
    // Only the exact zone text is compared, so the banner's "demo-banners HD" matches (load passes
    // only its first split part) but the interstitial's unsplit "demo-interstitials HD" does not.
    if (zone && (*zone == "demo-banners" || *zone == "demo-interstitials")) {
        request.setTestDevices({isSimulator() ? std::string(host::vendor::admob::SIMULATOR_TEST_DEVICE_ID)
                                                        : AdMobSdk::md5HashedAdId()});
    }
    return request;
}

// Banner.

void AdMobSdkBanner::setDelegate(AdsSdkInterfaceDelegate* delegate) {
    m_delegate = delegate;
    // Detaching the network view's delegate stops later reports from reaching this adaptor; the
    // banner view itself is kept.
    if (!delegate && m_banner) m_banner->setDelegate({});
}

void AdMobSdkBanner::load(const std::map<std::string, std::string>& config) {
    const std::string appId = valueOf(config, "appId");
    // A missing or empty ad unit reports not ready at once and creates no network object.
    if (appId.empty()) {
        LANG_LOG("Ads/AdMobSdkBanner", lang::log::ERROR, "invalid appId");
        if (m_delegate) m_delegate->onAdReady(false);
        return;
    }
    const std::vector<std::string> zones = zonesOf(valueOf(config, "zoneId"));
    // Default 320x50 points; a zone named exactly "HD" anywhere in the list switches to 728x90, so
    // "demo-banners HD" gives 728x90 while "HDX" does not.
    host::ui::Size size{320, 50};
    std::optional<std::string> zone;
    if (!zones.empty()) {
        zone = zones.front();
        for (const auto& z : zones)
            if (z == "HD") size = {728, 90};
    }
    // Each load makes a fresh banner view and drops this adaptor's reference to the previous one.
    m_banner = std::make_shared<BannerView>(size);
    m_banner->setAdUnitId(appId);
    // The view holds the adaptor weakly and so does not keep it alive.
    m_banner->setDelegate(weak_from_this());
    const host::vendor::admob::Request request = createRequest(zone, isChildDirected(config));
    m_banner->setRootViewController(getRootViewController());
    m_banner->loadRequest(request);
}

void AdMobSdkBanner::poke() {
    // A banner poke always reports not ready, even after a banner arrived; readiness is reported
    // only by bannerDidReceiveAd.
    if (m_delegate) m_delegate->onAdReady(false);
}

void AdMobSdkBanner::present() {
    // With no view yet, or one already in a superview, nothing is reported, so a second present
    // while shown is silent.
    if (!m_banner || m_banner->superview()) return;
    const auto self = shared_from_this(); // a report may let go of this adaptor
    const host::ui::Rect frame = m_banner->frame();
    const float scale = screenScale();
    // Size goes out in pixels: points times screen scale, so 320x50 at scale 2 is 640x100. Both
    // reports come before the root check, so shown is reported even without a root controller.
    if (m_delegate)
        m_delegate->onAdSizeChanged(static_cast<int>(frame.size.width * scale),
                                    static_cast<int>(frame.size.height * scale));
    if (m_delegate) m_delegate->onAdShown();
    const auto root = getRootViewController();
    if (!root) return;
    m_banner->setRootViewController(root);
    const auto rootView = root->view();
    rootView->addSubview(m_banner);
    // The banner starts right-aligned and wholly above the top edge: x = root width − banner
    // width, y = −height; a 375-wide root and a 320x50 banner start at (55, −50).
    m_banner->setFrame(host::ui::Rect(rootView->bounds().size.width - frame.size.width, -frame.size.height,
                                      frame.size.width, frame.size.height));
    // The block captures its own shared pointer, so the view lives until the animation ends even
    // if this adaptor reloads.
    const auto banner = m_banner;
    host::ui::View::animateWithDuration(SLIDE_SECONDS, [banner] {
        host::ui::Rect target = banner->frame();
        target.origin.y = 0;
        banner->setFrame(target);
    });
}

void AdMobSdkBanner::dismiss() {
    // Dismiss acts only while the banner is in a view; otherwise nothing is reported.
    if (!m_banner || !m_banner->superview()) return;
    const auto banner = m_banner;
    host::ui::View::animateWithDuration(
        SLIDE_SECONDS,
        [banner] {
            host::ui::Rect target = banner->frame();
            target.origin.y = -target.size.height;
            banner->setFrame(target);
        },
        [banner, weak = weak_from_this()](bool) {
            banner->removeFromSuperview();
            host::ui::Rect frame = banner->frame();
            // After removal the frame goes back to y = 0, matching its fully shown position.
            frame.origin.y = 0;
            banner->setFrame(frame);
            const auto self = weak.lock();
            if (self && self->m_delegate) self->m_delegate->onAdHidden(true);
        });
}

void AdMobSdkBanner::bannerDidReceiveAd(BannerView&) {
    if (m_delegate) m_delegate->onAdReady(true);
}

void AdMobSdkBanner::bannerDidFailToReceiveAd(BannerView&, int errorCode) {
    LANG_LOG("Ads/AdMobSdkBanner", lang::log::ERROR, "failed to receive a banner. code: %d", errorCode);
    if (m_delegate) m_delegate->onAdReady(false);
}

void AdMobSdkBanner::bannerWillLeaveApplication(BannerView&) {
    // A tap that leaves the app is reported as a click.
    if (m_delegate) m_delegate->onClick();
}

// Interstitial.

void AdMobSdkInterstitial::setDelegate(AdsSdkInterfaceDelegate* delegate) {
    m_delegate = delegate;
    if (!delegate && m_interstitial) m_interstitial->setDelegate({});
}

void AdMobSdkInterstitial::load(const std::map<std::string, std::string>& config) {
    const std::string appId = valueOf(config, "appId");
    if (appId.empty()) {
        LANG_LOG("Ads/AdMobSdkInterstitial", lang::log::ERROR, "invalid appid");
        if (m_delegate) m_delegate->onAdReady(false);
        return;
    }
    m_interstitial = std::make_shared<Interstitial>(appId);
    m_interstitial->setDelegate(weak_from_this());
    // Unlike the banner, the whole zoneId text is passed unsplit, and an absent key gives no zone.
    const auto zone = config.find("zoneId");
    m_interstitial->loadRequest(
        createRequest(zone == config.end() ? std::nullopt : std::optional<std::string>(zone->second),
                      isChildDirected(config)));
}

void AdMobSdkInterstitial::poke() {
    // Ready only when an interstitial exists and the network object says it is ready; before any
    // load this reports not ready.
    if (m_delegate) m_delegate->onAdReady(m_interstitial && m_interstitial->isReady());
}

void AdMobSdkInterstitial::present() {
    // When not ready, present reports hidden without completion, so the caller is not left waiting
    // for a show.
    if (m_interstitial && m_interstitial->isReady()) {
        m_interstitial->presentFromRootViewController(getRootViewController());
    } else if (m_delegate) {
        m_delegate->onAdHidden(false);
    }
}

void AdMobSdkInterstitial::interstitialDidReceiveAd(Interstitial&) {
    if (m_delegate) m_delegate->onAdReady(true);
}

void AdMobSdkInterstitial::interstitialDidFailToReceiveAd(Interstitial&, int errorCode) {
    LANG_LOG("Ads/AdMobSdkInterstitial", lang::log::ERROR, "failed to receive an interstitial. code: %d", errorCode);
    if (m_delegate) m_delegate->onAdReady(false);
}

void AdMobSdkInterstitial::interstitialWillPresentScreen(Interstitial&) {
    // The network's will-present maps to shown, and did-dismiss below maps to hidden with
    // completion.
    if (m_delegate) m_delegate->onAdShown();
}

void AdMobSdkInterstitial::interstitialDidDismissScreen(Interstitial&) {
    if (m_delegate) m_delegate->onAdHidden(true);
}

void AdMobSdkInterstitial::interstitialWillLeaveApplication(Interstitial&) {
    if (m_delegate) m_delegate->onClick();
}

} // namespace kcs::ads
