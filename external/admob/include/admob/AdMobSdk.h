#pragma once

#include <memory>
#include <string>

#include "ads/AdsSdk.h"

namespace kcs::ads {

// The adaptor factory of the banner and interstitial network "AdMob". Main thread only.
class AdMobSdk {
public:
    AdMobSdk() = delete;

    // ADS_SDK_INTERSTITIAL: an interstitial adaptor; ADS_SDK_BANNER: a banner adaptor; any other
    // type: none. The adaptors read "appId" (the ad unit), "zoneId" and "coppaEnabled".
    static std::shared_ptr<AdsSdkInterface> createSdk(int adType);

    // The MD5 digest of the advertising identifier's UTF-8 bytes, as 32 lower-case hexadecimal
    // digits. With advertising tracking off (or no identifier) it is the digest of empty input,
    // so no device identifier leaves for the network.
    static std::string md5HashedAdId();
};

} // namespace kcs::ads
