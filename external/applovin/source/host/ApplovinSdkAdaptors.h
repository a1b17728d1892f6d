#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ads/AdsSdk.h"
#include "host/base/Settings.h"
#include "host/vendor/ApplovinClient.h"

namespace kcs::ads {

// The shared SDK object, made on the first call from the SDK key setting and the same after.
std::shared_ptr<host::vendor::applovin::Sdk> applovinSharedSdk();
// The settings the key is read from in place of the deployment's; none restores those.
void useApplovinSettingsForTesting(std::optional<host::base::Settings> settings);

// One interstitial load. Main thread only.
class ApplovinSdkInterstitial : public AdsSdkInterface,
                                public host::vendor::applovin::AdLoadDelegate,
                                public host::vendor::applovin::AdDisplayDelegate,
                                public std::enable_shared_from_this<ApplovinSdkInterstitial> {
public:
    void setDelegate(AdsSdkInterfaceDelegate* delegate) override { m_delegate = delegate; }
    void load(const std::map<std::string, std::string>& config) override;
    void poke() override;
    void present() override;
    void dismiss() override {}

    void adServiceDidLoadAd(const std::shared_ptr<host::vendor::applovin::Ad>& ad) override;
    void adServiceDidFailToLoadAd(int errorCode) override;
    void adWasDisplayed(host::vendor::applovin::Ad& ad) override;
    void adWasHidden(host::vendor::applovin::Ad& ad) override;
    void adWasClicked(host::vendor::applovin::Ad& ad) override;

    bool hasPresenterForTesting() const { return m_interstitial != nullptr; }

private:
    AdsSdkInterfaceDelegate* m_delegate = nullptr; // not owned
    std::shared_ptr<host::vendor::applovin::InterstitialPresenter> m_interstitial;
    std::shared_ptr<host::vendor::applovin::Ad> m_ad;
};

// One rewarded-video load; every close counts as watched. Main thread only.
class ApplovinSdkRewardVideo : public AdsSdkInterface,
                               public host::vendor::applovin::AdLoadDelegate,
                               public host::vendor::applovin::AdDisplayDelegate,
                               public std::enable_shared_from_this<ApplovinSdkRewardVideo> {
public:
    void setDelegate(AdsSdkInterfaceDelegate* delegate) override;
    void load(const std::map<std::string, std::string>& config) override;
    void poke() override;
    void present() override;
    void dismiss() override {}

    void adServiceDidLoadAd(const std::shared_ptr<host::vendor::applovin::Ad>& ad) override;
    void adServiceDidFailToLoadAd(int errorCode) override;
    void adWasDisplayed(host::vendor::applovin::Ad& ad) override;
    void adWasHidden(host::vendor::applovin::Ad& ad) override;
    void adWasClicked(host::vendor::applovin::Ad& ad) override;

private:
    AdsSdkInterfaceDelegate* m_delegate = nullptr; // not owned
    std::shared_ptr<host::vendor::applovin::RewardedVideo> m_rewardvideo;
};

} // namespace kcs::ads
