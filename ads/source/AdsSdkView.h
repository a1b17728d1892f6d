#pragma once

#include <map>
#include <string>

#include "ads/AdsSdk.h"
#include "ads/detail/View.h"
#include "core/Timer.h"
#include "lang/Object.h"

namespace lang::event {
class Link;
}

namespace kcs {
class ContentCache;
}

namespace kcs::ads {

// The view of ads that another ad network serves: reads the network entry of the ad's
// "sdkConfig", drives that network's adaptor through an AdsSdk bridge and turns the adaptor's
// reports into view states, impressions, clicks, video completions and URL-open requests. It also
// downloads files into the ad manager's content cache for the adaptor. Never reports state 2.
// Event thread only.
class AdsSdkView : public View, public AdsSdk::Listener {
public:
    // How long a load may go without any readiness report before the adaptor is asked again.
    static constexpr int POKE_DELAY_SECONDS = 60;

    // "type" "otherSDK", "adType" "interstitial" or "banner", and an "sdkConfig".
    static bool isEligible(const std::map<std::string, std::string>& ad);

    // Takes a reference on `cache` (the ad manager's).
    AdsSdkView(ViewListener* listener, ContentCache* cache);
    // Runs reset first.
    ~AdsSdkView() override;

    // Reads the ad and loads its network's adaptor; answers at once, the outcome comes as state 3
    // or 4. An "adType" other than "interstitial" or "banner", or no "sdkConfig", does nothing.
    void load(const std::map<std::string, std::string>& ad) override;
    // Presents the ready ad; false when there is nothing to present or it is already visible, and
    // when its cached file vanished (fetched again).
    bool show(const std::string& placement) override;
    // Takes a visible banner away; false for the other ad types.
    bool hide(const std::string& placement) override;
    bool isVisible() override { return visible; }
    // Forgets the bridge, the readiness, the close and the cached file; shown, loading and visible
    // stay.
    void reset() override;
    bool isLoading() override { return loading; }
    bool isReady() override { return ready; }

    void onAdReady(AdsSdk& sdk, bool isReady) override;
    void onAdShown(AdsSdk& sdk) override;
    void onAdHidden(AdsSdk& sdk, bool completed) override;
    void onClick(AdsSdk& sdk) override;
    void onAdSizeChanged(AdsSdk& sdk, int width, int height) override;
    void onCachingRequest(AdsSdk& sdk, const std::string& url, const std::string& extension) override;
    void onUrlOpenRequest(AdsSdk& sdk, const std::string& url) override;

    bool ready = false;   // the adaptor reported an ad that can be presented
    bool shown = false;   // the adaptor reported the ad shown and not hidden since
    bool loading = false; // a load, or a download for the adaptor, is under way
    bool visible = false; // show presented the ad and it was not hidden since
    bool closed = false;  // the last shown ad was hidden; ready reports are refused until reset
    std::string networkName;
    std::string networkConfig; // compact JSON text handed to the adaptor
    std::string adId;
    std::string linkId;
    std::string cachingUrl; // the file the adaptor asked for; empty when none
    std::string cachingExtension;
    int adType = ADS_SDK_INTERSTITIAL;
    bool rewardable = false;

    AdsSdk* getBridgeForTesting() const { return m_bridge.get(); }
    bool isPokeTimerRunningForTesting() const { return m_pokeTimer.isRunning(); }

private:
    // States 3 and 4 empty the placement first, state 0 afterwards.
    void reportState(int state);
    void onFetchFinished(const std::string& url, bool ok);

    lang::Ptr<ContentCache> m_cache;
    lang::Ptr<lang::event::Link> m_cacheLink;
    lang::Ptr<AdsSdk> m_bridge;
    Timer m_pokeTimer;
};

} // namespace kcs::ads
