#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ads/AdsSdk.h"
#include "host/vendor/AdMobClient.h"

namespace kcs::ads {

// A new ad request: child-directed exactly when `childDirected`; for the zones "demo-banners" and
// "demo-interstitials" it names one test device (the simulator's id on the simulator, else
// AdMobSdk::md5HashedAdId).
host::vendor::admob::Request createRequest(const std::optional<std::string>& zone, bool childDirected);

// One banner load: a banner view that slides in from above the root view's top edge, right-aligned.
// Main thread only.
class AdMobSdkBanner : public AdsSdkInterface,
                       public host::vendor::admob::BannerViewDelegate,
                       public std::enable_shared_from_this<AdMobSdkBanner> {
public:
    // How long the banner takes to slide in or out.
    static constexpr double SLIDE_SECONDS = 0.7;

    void setDelegate(AdsSdkInterfaceDelegate* delegate) override;
    void load(const std::map<std::string, std::string>& config) override;
    void poke() override;
    void present() override;
    void dismiss() override;

    void bannerDidReceiveAd(host::vendor::admob::BannerView& banner) override;
    void bannerDidFailToReceiveAd(host::vendor::admob::BannerView& banner, int errorCode) override;
    void bannerWillPresentScreen(host::vendor::admob::BannerView&) override {}
    void bannerWillDismissScreen(host::vendor::admob::BannerView&) override {}
    void bannerDidDismissScreen(host::vendor::admob::BannerView&) override {}
    void bannerWillLeaveApplication(host::vendor::admob::BannerView& banner) override;

    const std::shared_ptr<host::vendor::admob::BannerView>& getBannerForTesting() const { return m_banner; }

private:
    AdsSdkInterfaceDelegate* m_delegate = nullptr; // not owned
    std::shared_ptr<host::vendor::admob::BannerView> m_banner;
};

// One interstitial load. Main thread only.
class AdMobSdkInterstitial : public AdsSdkInterface,
                             public host::vendor::admob::InterstitialDelegate,
                             public std::enable_shared_from_this<AdMobSdkInterstitial> {
public:
    void setDelegate(AdsSdkInterfaceDelegate* delegate) override;
    void load(const std::map<std::string, std::string>& config) override;
    void poke() override;
    void present() override;
    void dismiss() override {}

    void interstitialDidReceiveAd(host::vendor::admob::Interstitial& ad) override;
    void interstitialDidFailToReceiveAd(host::vendor::admob::Interstitial& ad, int errorCode) override;
    void interstitialWillPresentScreen(host::vendor::admob::Interstitial& ad) override;
    void interstitialWillDismissScreen(host::vendor::admob::Interstitial&) override {}
    void interstitialDidDismissScreen(host::vendor::admob::Interstitial& ad) override;
    void interstitialWillLeaveApplication(host::vendor::admob::Interstitial& ad) override;

private:
    AdsSdkInterfaceDelegate* m_delegate = nullptr; // not owned
    std::shared_ptr<host::vendor::admob::Interstitial> m_interstitial;
};

} // namespace kcs::ads
