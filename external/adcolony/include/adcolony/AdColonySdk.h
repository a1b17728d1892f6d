#pragma once

#include <map>
#include <memory>
#include <string>

#include "ads/AdsSdk.h"

namespace kcs::ads {

// Factory and adaptor of the interstitial network "AdColony": one full-screen ad from one zone.
// The network's package is configured once per process with the application id ("appId") and the
// zones ("zoneId": zone words separated by commas or blanks, the first serving this adaptor); the
// zones the network reports from the first configuration that completes are kept for the process,
// and a zone it does not know is not ready. The ad's handlers hold the adaptor weakly. Main
// thread only.
class AdColonySdk : public AdsSdkInterface, public std::enable_shared_from_this<AdColonySdk> {
public:
    // A new adaptor, whatever the ad type.
    static std::shared_ptr<AdsSdkInterface> createSdk(int adType);
    // Forgets the zones the network reported, so the next load configures again.
    static void resetForTesting();

    AdColonySdk();
    ~AdColonySdk() override;

    void setDelegate(AdsSdkInterfaceDelegate* delegate) override { m_delegate = delegate; }
    void load(const std::map<std::string, std::string>& config) override;
    void poke() override;
    // Checks expiry first; with no ad at all nothing is shown or reported.
    void present() override;
    // Cancels the ad.
    void dismiss() override;

    // Requests an ad for this adaptor's zone when the network knows it, else reports not ready.
    void requestInterstitialForZoneId();
    void requestInterstitial();

    const std::string& zoneIdForTesting() const { return m_zoneId; }

private:
    struct Ad; // the network's interstitial

    AdsSdkInterfaceDelegate* m_delegate = nullptr; // not owned
    std::string m_zoneId;
    std::shared_ptr<Ad> m_ad;
    bool m_presented = false;
};

} // namespace kcs::ads
