#pragma once

#include <memory>

#include "ads/AdsSdk.h"

namespace kcs::ads {

// The adaptor factory of the interstitial and rewarded-video network "Applovin". The network's
// package is started once per process, on the first request for any ad type. Its SDK key is the
// deployment setting "applovinSdkKey" (default DEFAULT_SDK_KEY), never logged. Main thread only.
class ApplovinSdk {
public:
    static constexpr const char* SDK_KEY_SETTING = "applovinSdkKey";
    static constexpr const char* DEFAULT_SDK_KEY =
        "Pw8rTn2Lq5Zs9Dx1Hv4Mk7Bc3Fy6Gj0Ra_Ue8Wo2Ni5Yt1Ep4Qb7Xl3Cm9Kd-Vs6Ah0Jf2Og5Iu8Zr1Tn4Lw7H";

    ApplovinSdk() = delete;

    // ADS_SDK_INTERSTITIAL: an interstitial adaptor; ADS_SDK_REWARDED_VIDEO: a rewarded-video
    // adaptor; any other type: none. The adaptors read nothing of the configuration.
    static std::shared_ptr<AdsSdkInterface> createSdk(int adType);

    // Forgets the start-up and the shared SDK object, so the next request starts again.
    static void resetForTesting();
};

} // namespace kcs::ads
