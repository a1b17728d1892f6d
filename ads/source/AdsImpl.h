#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TrackingEventSender.h"
#include "ads/Ads.h"
#include "ads/detail/Ad.h"
#include "ads/detail/AdRequester.h"
#include "ads/detail/Config.h"
#include "ads/detail/EmbeddedBrowser.h"
#include "ads/detail/View.h"
#include "core/AsyncServiceBase.h"
#include "core/ContentCache.h"
#include "lang/event/Link.h"

namespace kcs {

// The ad manager's work: the placement records, the one-at-a-time fetch queue, the views' reports,
// display and reload timing, tracking and the install conversion. Main thread only, apart from
// refresh (posted) and the conversion's answer (on the delivery thread, touching only
// conversionState and the registry).
class Ads::Impl : public ads::ViewListener, public core::AsyncServiceBase {
public:
    using SizeChangedCallback = std::function<void(const std::string& placement, int width, int height)>;
    using UrlHandler = std::function<bool(const std::string& placement, const std::string& command)>;
    using RewardCallback = std::function<void(const std::string& placement, int status, const std::string& voucherId)>;
    using UnseenAdsCallback = std::function<void(const std::string& placement, int count)>;

    // Uptime milliseconds away from the application after which its return starts a new session.
    static constexpr int64_t SESSION_GAP_MILLIS = 600000;
    // An ad older than this is replaced at a session start.
    static constexpr int64_t STALE_AD_MILLIS = 3600000;

    // Throws kcs::Exception when `session` is null.
    explicit Impl(std::shared_ptr<IdentitySessionBase> session);
    ~Impl();

    void addPlacement(const std::string& placement);
    void startSession();
    bool show(const std::string& placement);
    void setStateChangedCallback(const StateChangedCallback& callback) { stateChangedCallback = callback; }
    State getState(const std::string& placement);
    void setTargetingParameters(const std::string& placement, const std::map<std::string, std::string>& parameters);
    void setTrackingParameters(const std::string& placement, const std::map<std::string, std::string>& parameters);
    void refresh(const std::string& placement);

    // ViewListener.
    void onStateChanged(ads::View& view, int state, const std::string& placement) override;
    void onSizeChanged(ads::View& view, int width, int height, const std::string& placement) override;
    void onClick(ads::View& view, const std::string& linkId, const std::string& placement) override;
    void onVideoClick(ads::View& view, int percent, const std::string& linkId, const std::string& placement) override;
    void onImpression(ads::View& view, const std::string& adId, const std::string& placement) override;
    void onVideoComplete(ads::View& view, int percent, const std::string& adId, const std::string& placement) override;
    void onTrack3rdParty(ads::View& view, const std::string& url, const std::string& placement) override;
    void onOpenUrl(ads::View& view, const std::string& url, bool inApp, const std::string& placement) override;

    // Test hooks: nothing in the application sets these.
    void setSizeChangedCallbackForTesting(const SizeChangedCallback& callback) { sizeChangedCallback = callback; }
    void addUrlHandlerForTesting(const UrlHandler& handler) { urlHandlers.push_back(handler); }
    void setRewardCallbackForTesting(const RewardCallback& callback) { rewardCallback = callback; }
    void setUnseenAdsCallbackForTesting(const UnseenAdsCallback& callback) { unseenAdsCallback = callback; }
    void setTrackingSenderForTesting(std::unique_ptr<ads::TrackingEventSender> sender) {
        trackingSender = std::move(sender);
    }
    // The record of a registered placement, or null.
    ads::Ad* recordForTesting(const std::string& placement);
    const std::map<std::string, std::shared_ptr<ads::View>>& viewCacheForTesting() const { return viewCache; }
    int conversionStateForTesting() const { return conversionState.load(); }
    lang::Ptr<ads::EmbeddedBrowser> browserForTesting() const { return browser; }
    ContentCache* contentCacheForTesting() { return getContentCache(); }

private:
    struct PendingFetch {
        std::string placement;
        lang::Ptr<ads::AdRequester> requester;
        int viewWidth = 0;
        int viewHeight = 0;
        bool usePassback = false;
        bool prevShown = false;
    };

    // Registration and the fetch queue.
    ads::Ad& createAd(const std::string& placement);
    void requestAd(ads::Ad& record, const std::string& placement);
    void fetchNext();
    std::vector<std::string> getCachedAdIds(const std::string& placement);
    ads::Ad* find(const std::string& placement);
    // Sets the record's state and tells the application, when it changes.
    void setState(ads::Ad& record, const std::string& placement, State state);

    // Lifecycle.
    void onRequesterStateChanged(const std::string& placement, ads::AdRequester::State state,
                                 const std::map<std::string, std::string>& answer);
    void onAdReceived(ads::Ad& record, const std::string& placement);
    ContentCache* getContentCache();
    std::string getConfigSdkName(const std::map<std::string, std::string>& ad);
    void updateConfigCounter(ads::Ad& record);
    void onViewClosed(ads::View& view, ads::Ad& record, const std::string& placement);
    void onViewFailed(ads::View& view);
    std::vector<std::string> findPlacementsOfView(const ads::View& view);
    void forgetCachedView(const ads::View& view);
    void setReady(ads::Ad& record, const std::string& placement);
    bool canShow(ads::Ad& record);
    void hideAd(const std::string& placement);
    bool showView(ads::Ad& record, const std::string& placement);
    bool scheduleDisplayTimer(ads::Ad& record, const std::string& placement);
    void onDisplayTimer(const std::string& placement, int showSeconds, int intervalSeconds);
    void reloadIfRequested(const std::string& placement);
    void startRetryTimer(ads::Ad& record);
    void refreshStalePlacements();

    // Interactions and tracking.
    void onTrackingResult(const std::string& placement, const std::string& path, bool ok, const std::string& voucherId,
                          int unseenAds);
    void runCloseReward(ads::Ad& record, const std::string& placement);
    void parse3rdPartyTrackingLinks(ads::Ad& record);
    void fireImpressionLinks(const std::string& placement);
    void fireClickLinks(const std::string& placement);
    bool runUrlHandlers(const std::string& placement, const std::string& command);
    void openUrl(const std::string& url, bool inApp);
    void trackConversion();

    // 0 not decided in this process, 1 request under way, 2 done. Written on the delivery thread.
    std::atomic<uint8_t> conversionState{0};
    std::shared_ptr<ads::Config> config;
    std::map<std::string, ads::Ad> placements;
    std::map<std::string, std::shared_ptr<ads::View>> viewCache;
    StateChangedCallback stateChangedCallback;
    SizeChangedCallback sizeChangedCallback;
    std::vector<UrlHandler> urlHandlers;
    RewardCallback rewardCallback;
    UnseenAdsCallback unseenAdsCallback;
    lang::Ptr<ads::EmbeddedBrowser> browser;
    int64_t lastCloseTime = -1;
    int64_t deactivatedTime = -1;
    lang::Ptr<lang::event::Link> deactivatedLink;
    lang::Ptr<lang::event::Link> activatedLink;
    lang::Ptr<ContentCache> contentCache;
    std::unique_ptr<ads::TrackingEventSender> trackingSender;
    std::deque<PendingFetch> fetchQueue;
    bool fetchInFlight = false;
    // Last: destroyed first, so no answer reaches the members above while they go.
    core::ServiceLifetime m_lifetime{*this};
};

} // namespace kcs
