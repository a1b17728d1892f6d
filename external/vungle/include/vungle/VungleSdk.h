#pragma once

#include <map>
#include <memory>
#include <string>

#include "ads/AdsSdk.h"

namespace kcs::ads {

// Factory and adaptor of the video network "Vungle". The network's package has one shared SDK
// object with a single delegate: one process-wide delegate passes playability to every live
// adaptor and the show and close reports to the one adaptor presenting (the first to present
// wins), and re-checks playability after 60 seconds while adaptors wait. The package is started
// once, with the application id ("appId") of the first valid load. The zone ("zoneId")
// "interstitial" plays without the reward; any other zone plays rewarded. Main thread only.
class VungleSdk : public AdsSdkInterface, public std::enable_shared_from_this<VungleSdk> {
public:
    // A new adaptor, whatever the ad type.
    static std::shared_ptr<AdsSdkInterface> createSdk(int adType);
    // Stops the re-check and forgets the shared delegate, so the next valid load starts again.
    static void resetForTesting();

    ~VungleSdk() override;

    // None leaves the shared delegate (and stops being the active adaptor).
    void setDelegate(AdsSdkInterfaceDelegate* delegate) override;
    void load(const std::map<std::string, std::string>& config) override;
    void poke() override;
    void present() override;
    void dismiss() override {}

    // The network's reports, passed on by the shared delegate. `viewInfo`'s "completedView" says
    // whether the video was watched to its end.
    void vungleAdPlayabilityUpdate(bool playable);
    void vungleWillShowAd();
    void vungleWillCloseAd(const std::map<std::string, bool>& viewInfo, bool willPresentProductSheet);
    void vungleWillCloseProductSheet();
    // The shown ad is over: hidden, and a fresh re-check.
    void adDidFinish();
    // Nothing became playable in time.
    void adUnavailable();

private:
    AdsSdkInterfaceDelegate* m_delegate = nullptr; // not owned
    bool m_isVideoFullyWatched = false;
    bool m_isAdVisible = false;
    std::string m_zoneId;
};

} // namespace kcs::ads
