#pragma once

#include <map>
#include <memory>
#include <string>

#include "ads/AdsSdk.h"

namespace kcs::ads {

// Factory and adaptor of the video network "UnityAds": one ad of one placement ("zoneId") of a
// game ("appId"). The network takes a single delegate per process; that shared delegate passes
// every report on to all live adaptors, and each keeps only those of its own placement. The
// package is started once, with the game id of the first valid load. Main thread only.
class UnityAdsSdk : public AdsSdkInterface, public std::enable_shared_from_this<UnityAdsSdk> {
public:
    // The finish state of an ad watched to its end.
    static constexpr int FINISH_STATE_COMPLETED = 2;

    // A new adaptor, whatever the ad type.
    static std::shared_ptr<AdsSdkInterface> createSdk(int adType);
    // Forgets the shared delegate, so the next valid load starts the package again.
    static void resetForTesting();

    ~UnityAdsSdk() override;

    // None leaves the shared delegate's set.
    void setDelegate(AdsSdkInterfaceDelegate* delegate) override;
    void load(const std::map<std::string, std::string>& config) override;
    void poke() override;
    void present() override;
    void dismiss() override {}

    // The network's reports, passed on by the shared delegate.
    void unityAdsReady(const std::string& placementId);
    void unityAdsDidError(int error, const std::string& message);
    void unityAdsDidStart(const std::string& placementId);
    void unityAdsDidFinish(const std::string& placementId, int state);

private:
    AdsSdkInterfaceDelegate* m_delegate = nullptr; // not owned
    std::string m_zoneId;
    bool m_presented = false;
    bool m_completed = false; // this adaptor's ad has finished
};

} // namespace kcs::ads
