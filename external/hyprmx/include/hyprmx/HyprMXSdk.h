#pragma once

#include <map>
#include <memory>
#include <string>

#include "ads/AdsSdk.h"

namespace kcs::ads {

// Factory and adaptor of the offer network "HyprMX". The network has one manager and one offer
// inventory per process, so every adaptor shares one state: whether an offer is available,
// whether one is being presented, and the adaptors whose delegates hear inventory changes. The
// manager is initialised once, with the distributor id ("appId") and property id ("zoneId") of
// the first valid load and a user id that is the advertising identifier only while advertising
// tracking is on (else a new random UUID text). The network's answers are handed to the event
// thread through the event processor's RUN event, and only there change the shared state.
// Main thread (the event thread) only.
class HyprMXSdk : public AdsSdkInterface, public std::enable_shared_from_this<HyprMXSdk> {
public:
    // A new adaptor, whatever the ad type.
    static std::shared_ptr<AdsSdkInterface> createSdk(int adType);
    // Forgets the shared state and the initialisation.
    static void resetForTesting();
    static bool isAvailableForTesting();
    static bool isPresentingForTesting();

    ~HyprMXSdk() override;

    // None leaves the shared set.
    void setDelegate(AdsSdkInterfaceDelegate* delegate) override;
    void load(const std::map<std::string, std::string>& config) override;
    void poke() override;
    void present() override;
    void dismiss() override {}

    // Asks the network for its inventory; every member but the one whose delegate is `excluded`
    // hears the answer.
    static void checkInventory(AdsSdkInterfaceDelegate* excluded = nullptr);

    AdsSdkInterfaceDelegate* delegate() const { return m_delegate; }

private:
    AdsSdkInterfaceDelegate* m_delegate = nullptr; // not owned
};

} // namespace kcs::ads
