#include "networks/NetworkAdaptors.h"

#include "adcolony/AdColonySdk.h"
#include "admob/AdMobSdk.h"
#include "ads/AdsSdk.h"
#include "applovin/ApplovinSdk.h"
#include "hyprmx/HyprMXSdk.h"
#include "unityads/UnityAdsSdk.h"
#include "vungle/VungleSdk.h"

namespace kcs::ads {

void registerNetworkAdaptors() {
    // One line per network: the class name the ad's network name leads to, and its factory.
    registerAdsSdk("AdMobSdk", &AdMobSdk::createSdk);
    registerAdsSdk("ApplovinSdk", &ApplovinSdk::createSdk);
    registerAdsSdk("AdColonySdk", &AdColonySdk::createSdk);
    registerAdsSdk("HyprMXSdk", &HyprMXSdk::createSdk);
    registerAdsSdk("UnityAdsSdk", &UnityAdsSdk::createSdk);
    registerAdsSdk("VungleSdk", &VungleSdk::createSdk);
}

} // namespace kcs::ads
