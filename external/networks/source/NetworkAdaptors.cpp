#include "networks/NetworkAdaptors.h"

#include "admob/AdMobSdk.h"
#include "ads/AdsSdk.h"
#include "applovin/ApplovinSdk.h"

namespace kcs::ads {

void registerNetworkAdaptors() {
    // One line per network: the class name the ad's network name leads to, and its factory.
    registerAdsSdk("AdMobSdk", &AdMobSdk::createSdk);
    registerAdsSdk("ApplovinSdk", &ApplovinSdk::createSdk);
}

} // namespace kcs::ads
