#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace host::ui {
class ViewController;
}

class CHChannel;
class CHPlumeConfiguration;
class CHVideo;

// The outcome of an ad-break decision, as bits: CHPlumeAdsResultShow alone, or the reasons
// against an ad.
using CHPlumeAdsResult = uint32_t;
constexpr CHPlumeAdsResult CHPlumeAdsResultShow = 1;               // show; for a completion: shown and closed
constexpr CHPlumeAdsResult CHPlumeAdsResultFirstTimeUser = 2;      // pre-roll: a new user's ad-free videos
constexpr CHPlumeAdsResult CHPlumeAdsResultVideoAdsRatio = 4;      // pre-roll: too few videos since the last
constexpr CHPlumeAdsResult CHPlumeAdsResultVideoNoAds = 8;         // the video has no ads
constexpr CHPlumeAdsResult CHPlumeAdsResultPlacementNotReady = 16; // no ad ready
constexpr CHPlumeAdsResult CHPlumeAdsResultDeepLinkTransition = 32; // pre-roll: a link is being opened
constexpr CHPlumeAdsResult CHPlumeAdsResultShowRefused = 64;       // completion only: not shown

enum CHAdPlacementType : int64_t {
    CHAdPlacementTypePreroll = 0,
    CHAdPlacementTypeMidroll = 1, // and every other value
};

// A placement's app-side refresh state.
enum CHPlumeAdsState : int32_t {
    STATE_NOT_REFRESHABLE = 0, // the SDK last reported visible, expanded, loading or no ad
    STATE_REFRESHABLE = 1,     // the SDK last reported closed or ready: may show, may reload
    STATE_REQUIRE_REFRESH = 2, // a reload waits for the next closed or ready report
    STATE_REFRESHING = 3,      // a reload was asked of the SDK
};

// The SDK ad manager's calls that the ads wrapper makes. States are the SDK's: 0 closed,
// 1 visible, 2 expanded, 3 ready, 4 loading or no ad. Main thread only.
class CHPlumeAdsManager {
public:
    using StateChangedCallback = std::function<void(const std::string& placement, int state)>;

    virtual ~CHPlumeAdsManager() = default;
    virtual void startSession() = 0;
    virtual void addPlacement(const std::string& placement) = 0;
    virtual void setStateChangedCallback(StateChangedCallback callback) = 0;
    virtual void setTargetingParameters(const std::string& placement,
                                        const std::map<std::string, std::string>& parameters) = 0;
    virtual void setTrackingParameters(const std::string& placement,
                                       const std::map<std::string, std::string>& parameters) = 0;
    // Whether the placement's ad was asked to show.
    virtual bool show(const std::string& placement) = 0;
    virtual int getState(const std::string& placement) = 0;
    virtual void refresh(const std::string& placement) = 0;
};

// The app's ads: the pre-roll and mid-roll placements, their targeting, the ad-break decision and
// the show with its completion. Without a manager (the SDK refused the identity) no placement is
// ever ready and nothing is shown. Main thread only; the placement states are also guarded by
// m_mutex, which is never held while the SDK is called.
class CHPlumeAds {
public:
    using Completion = std::function<void(CHPlumeAdsResult result)>;

    static constexpr const char* PREROLL_PLACEMENT = "ChannelInterstitial";
    static constexpr const char* MIDROLL_PLACEMENT = "ChannelMidroll";
    static constexpr const char* AD_FREE_VIDEOS_KEY = "channel.first_time_ad_skip_video_amount";
    static constexpr const char* VIDEO_ADS_RATIO_KEY = "channel.videoAdsRatio";

    // The SDK's manager on the facade's identity, asking the facade's configuration.
    CHPlumeAds();
    // `manager` may be null; `configuration` (may be null) answers the two settings.
    CHPlumeAds(std::unique_ptr<CHPlumeAdsManager> manager, std::shared_ptr<CHPlumeConfiguration> configuration);
    ~CHPlumeAds();
    CHPlumeAds(const CHPlumeAds&) = delete;
    CHPlumeAds& operator=(const CHPlumeAds&) = delete;

    // The ad break: the decision, then the show. `completion` (may be empty) gets the result on
    // the main thread, exactly once: the decision's mask or CHPlumeAdsResultShowRefused posted to
    // the main queue (also when the SDK took the show but the ad failed before it came on
    // screen), or CHPlumeAdsResultShow inside the SDK tick when the shown ad has closed.
    void showAd(CHAdPlacementType type, const std::shared_ptr<CHVideo>& video, const std::shared_ptr<CHChannel>& channel,
                Completion completion);
    // The decision alone; changes nothing.
    CHPlumeAdsResult shouldShowAdOfType(CHAdPlacementType type, const std::shared_ptr<CHVideo>& video) const;
    bool isReadyToShowAdPlacementOfType(CHAdPlacementType type) const;
    bool adIsVisibleWithPlacementType(CHAdPlacementType type) const;
    // The SDK's state of the placement of `type`; 4 (no ad) without a manager.
    int sdkStateOfPlacementType(CHAdPlacementType type) const { return sdkState(placementNameForType(type)); }
    // Targets both placements at the channel ("" for none) and, once the SDK has reported a
    // state, reloads them as their states allow.
    void updateTargetedChannelToChannelWithIdentifier(const std::optional<std::string>& channelId);

    // Whether the SDK was asked to show `placement`; only a refreshable placement is.
    bool showAd(const std::string& placement);
    // Reloads `placement` when allowed, else remembers the request.
    void refresh(const std::string& placement);
    // The SDK's placement-state callback.
    void handleStateChangedForPlacement(const std::string& placement, int state);

    // SDK state 0 (closed) or 3 (ready); none counts as 0.
    static bool isValidAdsState(std::optional<int> state);
    static bool shouldRefreshPlacement(CHPlumeAdsState state);
    static const std::map<CHPlumeAdsState, std::string>& getStateStringDict();
    static std::string getStateString(CHPlumeAdsState state);
    static std::string placementNameForType(CHAdPlacementType type);

    CHPlumeAdsState placementState(const std::string& placement) const;
    void setPlacementStateForTesting(const std::string& placement, CHPlumeAdsState state);
    bool refreshEnabled() const { return m_refresh; }
    int64_t amountOfAdFreeVideosToShowToNewUser() const { return m_amountOfAdFreeVideosToShowToNewUser; }
    void setAmountOfAdFreeVideosToShowToNewUser(int64_t amount) { m_amountOfAdFreeVideosToShowToNewUser = amount; }
    int64_t videoAdsRatio() const { return m_videoAdsRatio; }
    void setVideoAdsRatio(int64_t ratio) { m_videoAdsRatio = ratio; }

    // The leading integer of a configuration text: blanks, an optional sign, digits, saturating;
    // 0 when there are no digits.
    static int64_t leadingInteger(const std::string& text);

    // The view controller ads present over. The app installs the lookup at start-up; while
    // a base view controller is stored (strongly) ads present over it, else over what the SDK
    // finds itself.
    static void installAdsBaseViewControllerLookup();
    static void setAdsBaseViewController(std::shared_ptr<host::ui::ViewController> controller);
    static std::shared_ptr<host::ui::ViewController> getAdsBaseViewController();

private:
    void setUp(std::shared_ptr<CHPlumeConfiguration> configuration);
    int sdkState(const std::string& placement) const;
    // The reload's state change; whether the SDK is to be asked to reload, which the caller does
    // after releasing m_mutex. Requires m_mutex.
    bool takeRefreshLocked(const std::string& placement);

    std::unique_ptr<CHPlumeAdsManager> m_ads;
    mutable std::recursive_mutex m_mutex;
    std::map<std::string, CHPlumeAdsState> m_placementsState; // guarded by m_mutex
    std::map<std::string, int> m_placementsPlumeAdsState;      // guarded by m_mutex
    bool m_refresh = false;                                   // guarded by m_mutex
    Completion m_adsShownResultCompletionPreroll;             // guarded by m_mutex
    Completion m_adsShownResultCompletionMidroll;             // guarded by m_mutex
    // By placement: whether the ad of the last break the SDK took has been on screen.
    std::map<std::string, bool> m_breakOnScreen;              // guarded by m_mutex
    int64_t m_amountOfAdFreeVideosToShowToNewUser = 1;
    int64_t m_videoAdsRatio = 2;
    // Callbacks handed to the SDK and the configuration hold this weakly.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
