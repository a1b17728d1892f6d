/*
 * Wraps an ad manager with two placements, pre-roll and mid-roll: it decides whether a break may
 * be shown and reports each break's outcome once, through a stored completion. The manager reports
 * SDK states to handleStateChangedForPlacement, which stores the raw state and notes whether the
 * break came on screen. It also steps the wrapper's own per-placement refresh state between not
 * refreshable, refreshable, require refresh and refreshing. Refresh requests from targeting
 * changes go through the same state machine in takeRefreshLocked. m_mutex guards the maps and
 * completions, and calls into the manager that may report back are made outside it.
 */
#include "app/core/CHPlumeAds.h"

#include "app/core/CHChannel.h"
#include "app/core/CHDeepLinkManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "app/core/CHVideo.h"
#include "app/core/CHVideoHistoryManager.h"
#include "CHPlumeAdsInternal.h"

#include "ads/AdsPresentation.h"
#include "host/base/RunLoop.h"

#include <limits>

namespace {

// The SDK's placement states.
constexpr int SDK_STATE_CLOSED = 0;
constexpr int SDK_STATE_VISIBLE = 1;
constexpr int SDK_STATE_EXPANDED = 2;
constexpr int SDK_STATE_READY = 3;
// Returned by sdkState when there is no manager, so a missing SDK reads as having no ad.
constexpr int SDK_STATE_NO_AD = 4;

// Sent as "group" in both the targeting and the tracking parameters.
constexpr const char* GROUP = "zibbstv";
// The targeting of both placements until the model names a channel.
constexpr const char* FIRST_CHANNEL = "featured";

// The channel is empty when no channel id is known.
std::map<std::string, std::string> targeting(const std::string& channel) {
    return {{"group", GROUP}, {"channel", channel}};
}

// Posts instead of calling, so the completion always runs on the main run loop on a later turn; an
// empty completion posts nothing.
void postCompletion(const CHPlumeAds::Completion& completion, CHPlumeAdsResult result) {
    if (!completion) return;
    host::base::MainRunLoop::shared().post([completion, result] { completion(result); });
}

// Process-wide controller slot that starts null and is never destroyed.
std::shared_ptr<host::ui::ViewController>& adsBaseViewController() {
    static auto* controller = new std::shared_ptr<host::ui::ViewController>;
    return *controller;
}

} // namespace

// Takes the identity from the facade and sets up with the facade's configuration. The facade
// builds this on the main run loop, which makeCHPlumeAdsProductionManager requires.
CHPlumeAds::CHPlumeAds() {
    auto wrapper = CHPlume::sharedInstance().plumeIdentityWrapper();
    auto identity = wrapper ? wrapper->plumeIdentity() : nullptr;
    try {
        m_ads = makeCHPlumeAdsProductionManager(identity);
    } catch (...) {
        // The SDK refuses a null identity: without a manager no ad is ever ready, and the app runs on.
        m_ads.reset();
    }
    setUp(CHPlume::sharedInstance().plumeConfiguration());
}

// Either argument may be null: with no manager every placement reads as having no ad, and with no
// configuration the default limits stay.
CHPlumeAds::CHPlumeAds(std::unique_ptr<CHPlumeAdsManager> manager, std::shared_ptr<CHPlumeConfiguration> configuration)
    : m_ads(std::move(manager)) {
    setUp(std::move(configuration));
}

CHPlumeAds::~CHPlumeAds() = default;

// Both placements start not refreshable; the first closed or ready report makes them refreshable.
// The configuration callbacks have no error handler, so a failed fetch keeps the defaults.
void CHPlumeAds::setUp(std::shared_ptr<CHPlumeConfiguration> configuration) {
    {
        std::lock_guard lock(m_mutex);
        m_placementsState[PREROLL_PLACEMENT] = STATE_NOT_REFRESHABLE;
        m_placementsState[MIDROLL_PLACEMENT] = STATE_NOT_REFRESHABLE;
    }
    std::weak_ptr<bool> alive = m_alive;
    if (m_ads) {
        m_ads->startSession();
        m_ads->addPlacement(PREROLL_PLACEMENT);
        m_ads->addPlacement(MIDROLL_PLACEMENT);
        // Held weakly: the manager belongs to this wrapper, and a strong hold would keep both alive.
        m_ads->setStateChangedCallback([this, alive](const std::string& placement, int state) {
            if (alive.expired()) return;
            handleStateChangedForPlacement(placement, state);
        });
        m_ads->setTargetingParameters(PREROLL_PLACEMENT, targeting(FIRST_CHANNEL));
        m_ads->setTargetingParameters(MIDROLL_PLACEMENT, targeting(FIRST_CHANNEL));
    }
    // The defaults are set before the fetches, so a configuration that answers synchronously
    // overwrites them instead of being overwritten.
    m_amountOfAdFreeVideosToShowToNewUser = 1;
    m_videoAdsRatio = 2;
    if (!configuration) return;
    configuration->fetchValueForKey(
        AD_FREE_VIDEOS_KEY,
        [this, alive](const std::string&, const std::string& value) {
            if (!alive.expired()) m_amountOfAdFreeVideosToShowToNewUser = leadingInteger(value);
        },
        nullptr);
    configuration->fetchValueForKey(
        VIDEO_ADS_RATIO_KEY,
        [this, alive](const std::string&, const std::string& value) {
            if (!alive.expired()) m_videoAdsRatio = leadingInteger(value);
        },
        nullptr);
}

// Skips leading ASCII whitespace and takes one optional sign. It then reads digits up to the first
// non-digit and clamps at the int64 limits instead of overflowing. Example: "  -12abc" gives -12,
// and "x5" or "" gives 0.
int64_t CHPlumeAds::leadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            // Negative values are built downward so the minimum itself can be reached; the check
            // catches value * 10 - digit going below the minimum before it is computed.
            if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::numeric_limits<int64_t>::min();
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::numeric_limits<int64_t>::max();
            value = value * 10 + digit;
        }
    }
    return value;
}

// Any type other than pre-roll maps to the mid-roll placement.
std::string CHPlumeAds::placementNameForType(CHAdPlacementType type) {
    return type == CHAdPlacementTypePreroll ? PREROLL_PLACEMENT : MIDROLL_PLACEMENT;
}

int CHPlumeAds::sdkState(const std::string& placement) const {
    return m_ads ? m_ads->getState(placement) : SDK_STATE_NO_AD;
}

bool CHPlumeAds::isReadyToShowAdPlacementOfType(CHAdPlacementType type) const {
    return sdkState(placementNameForType(type)) == SDK_STATE_READY;
}

bool CHPlumeAds::adIsVisibleWithPlacementType(CHAdPlacementType type) const {
    return sdkState(placementNameForType(type)) == SDK_STATE_VISIBLE;
}

// Collects every reason against showing as bits in one mask and returns CHPlumeAdsResultShow only
// when no reason applies. The readiness and ads-permitted checks apply to both placements; a null
// video counts as one without ads. The first-time-user, deep-link and ratio checks apply only to
// pre-roll. Example: with a ratio of 2 and one video watched since the last pre-roll, 1 < 2 sets
// VideoAdsRatio.
CHPlumeAdsResult CHPlumeAds::shouldShowAdOfType(CHAdPlacementType type, const std::shared_ptr<CHVideo>& video) const {
    CHPlumeAdsResult mask = 0;
    if (!isReadyToShowAdPlacementOfType(type)) mask |= CHPlumeAdsResultPlacementNotReady;
    if (!video || !video->adsPermitted) mask |= CHPlumeAdsResultVideoNoAds;
    if (type == CHAdPlacementTypePreroll) {
        CHModel& model = CHModel::sharedInstance();
        if (model.videoHistoryManager().totalNumberOfVideosWatched() < m_amountOfAdFreeVideosToShowToNewUser) {
            mask |= CHPlumeAdsResultFirstTimeUser;
        }
        const auto& payload = CHDeepLinkManager::sharedInstance().linkPayload();
        if (payload && payload->openLinkViewTransitionInProgress()) mask |= CHPlumeAdsResultDeepLinkTransition;
        if (model.videosConsecutivelyWatchedUninterruptedByPrerollAds < m_videoAdsRatio) {
            mask |= CHPlumeAdsResultVideoAdsRatio;
        }
    }
    return mask == 0 ? CHPlumeAdsResultShow : mask;
}

void CHPlumeAds::showAd(CHAdPlacementType type, const std::shared_ptr<CHVideo>& video,
                        const std::shared_ptr<CHChannel>& channel, Completion completion) {
    const CHPlumeAdsResult mask = shouldShowAdOfType(type, video);
    // Any reason bit means the mask lacks the Show bit; the completion receives the full mask on
    // the main run loop.
    if ((mask & CHPlumeAdsResultShow) == 0) {
        postCompletion(completion, mask);
        return;
    }
    const std::string placement = placementNameForType(type);
    {
        // The completion is stored before show(), because the manager may report states that take
        // it while show() is still running. Clearing the on-screen mark keeps an earlier break's
        // mark from blocking a failure report for this one.
        std::lock_guard lock(m_mutex);
        (type == CHAdPlacementTypePreroll ? m_adsShownResultCompletionPreroll : m_adsShownResultCompletionMidroll) =
            completion;
        m_breakOnScreen[placement] = false;
    }
    if (showAd(placement)) {
        if (m_ads) {
            // Tracking is set only after the manager accepted the show. The video is non-null
            // here, because a null video sets VideoNoAds and returns above.
            m_ads->setTrackingParameters(placement, {{"videoId", video->identifier.value_or("")},
                                                     {"videoName", video->title.value_or("")},
                                                     {"group", GROUP},
                                                     {"channel", channel ? channel->identifier.value_or("") : ""}});
        }
        return;
    }
    Completion refused;
    {
        // Refused: the break ends here, also when the SDK shows the ad later as a pending show.
        // Taken out rather than copied: a failure the SDK reported meanwhile has ended it already.
        std::lock_guard lock(m_mutex);
        refused = std::exchange(
            type == CHAdPlacementTypePreroll ? m_adsShownResultCompletionPreroll : m_adsShownResultCompletionMidroll,
            nullptr);
    }
    postCompletion(refused, CHPlumeAdsResultShowRefused);
}

// Shows only when the wrapper state is refreshable and a manager exists; a placement that is
// refreshing, waiting for a refresh, or not yet reported is refused.
bool CHPlumeAds::showAd(const std::string& placement) {
    {
        std::lock_guard lock(m_mutex);
        auto it = m_placementsState.find(placement);
        if (it == m_placementsState.end() || it->second != STATE_REFRESHABLE || !m_ads) return false;
    }
    // Asked outside the lock: the SDK reports states back under locks of its own.
    return m_ads->show(placement);
}

// Under the lock, it records that a report arrived, which lets targeting changes refresh, stores
// the raw state, and takes out the break's completion on close, or on no ad before the break was
// on screen. The closed completion runs directly on the callback's thread; the refused one is
// posted. The manager refresh and both completions run after the lock is released.
void CHPlumeAds::handleStateChangedForPlacement(const std::string& placement, int state) {
    Completion closed;
    Completion failed;
    bool reload = false;
    {
        std::lock_guard lock(m_mutex);
        m_refresh = true;
        m_placementsPlumeAdsState[placement] = state;
        // Taken out, so each break completes once.
        auto takeCompletion = [&]() -> Completion {
            if (placement == PREROLL_PLACEMENT) return std::exchange(m_adsShownResultCompletionPreroll, nullptr);
            if (placement == MIDROLL_PLACEMENT) return std::exchange(m_adsShownResultCompletionMidroll, nullptr);
            return nullptr;
        };
        if (state == SDK_STATE_VISIBLE || state == SDK_STATE_EXPANDED) m_breakOnScreen[placement] = true;
        if (state == SDK_STATE_CLOSED) closed = takeCompletion();
        // An ad that fails before it ever came on screen never closes: its break ends here, as a
        // refused one does. (A close that reloads at once reports no ad just before closed, after
        // the ad was on screen.)
        if (state == SDK_STATE_NO_AD && !m_breakOnScreen[placement]) failed = takeCompletion();
        CHPlumeAdsState& current = m_placementsState[placement];
        // Only closed and ready count as idle. Example: refreshable, then visible (1) makes it not
        // refreshable, then closed (0) makes it refreshable again.
        if (isValidAdsState(state)) {
            // A refresh requested while the placement was busy starts now that it is idle.
            if (current == STATE_REQUIRE_REFRESH) {
                reload = takeRefreshLocked(placement);
            } else {
                current = STATE_REFRESHABLE;
            }
        } else if (current == STATE_REFRESHABLE) {
            current = STATE_NOT_REFRESHABLE;
        }
    }
    // m_ads is non-null here, because takeRefreshLocked returns true only when a manager exists.
    if (reload) m_ads->refresh(placement);
    if (closed) closed(CHPlumeAdsResultShow);
    postCompletion(failed, CHPlumeAdsResultShowRefused);
}

// Refreshes at once if the placement is idle; otherwise the placement waits for the next idle
// report.
void CHPlumeAds::refresh(const std::string& placement) {
    bool reload = false;
    {
        std::lock_guard lock(m_mutex);
        reload = takeRefreshLocked(placement);
    }
    // Asked outside the lock: the SDK reports states back under locks of its own.
    if (reload) m_ads->refresh(placement);
}

// The caller holds m_mutex. A placement that was never reported counts as closed. If the SDK state
// is idle and the wrapper state is refreshable or require refresh, the state moves to refreshing.
// Otherwise it becomes require refresh, and the next idle report starts the refresh. Example: a
// refreshable placement whose ad is visible becomes require refresh and reloads when it closes.
bool CHPlumeAds::takeRefreshLocked(const std::string& placement) {
    auto reported = m_placementsPlumeAdsState.find(placement);
    const std::optional<int> sdk =
        reported == m_placementsPlumeAdsState.end() ? std::nullopt : std::optional<int>(reported->second);
    CHPlumeAdsState& current = m_placementsState[placement];
    if (isValidAdsState(sdk) && shouldRefreshPlacement(current)) {
        current = STATE_REFRESHING;
        return m_ads != nullptr;
    }
    current = STATE_REQUIRE_REFRESH;
    return false;
}

// An absent id targets an empty channel. Placements are refreshed only after the manager has
// reported at least one state.
void CHPlumeAds::updateTargetedChannelToChannelWithIdentifier(const std::optional<std::string>& channelId) {
    const auto parameters = targeting(channelId.value_or(""));
    if (m_ads) {
        m_ads->setTargetingParameters(PREROLL_PLACEMENT, parameters);
        m_ads->setTargetingParameters(MIDROLL_PLACEMENT, parameters);
    }
    bool reported = false;
    {
        std::lock_guard lock(m_mutex);
        reported = m_refresh;
    }
    if (reported) {
        refresh(PREROLL_PLACEMENT);
        refresh(MIDROLL_PLACEMENT);
    }
}

// A missing state counts as closed.
bool CHPlumeAds::isValidAdsState(std::optional<int> state) {
    const int value = state.value_or(SDK_STATE_CLOSED);
    return value == SDK_STATE_CLOSED || value == SDK_STATE_READY;
}

bool CHPlumeAds::shouldRefreshPlacement(CHPlumeAdsState state) {
    return state == STATE_REFRESHABLE || state == STATE_REQUIRE_REFRESH;
}

// Names of the wrapper's refresh states, built once and never destroyed.
const std::map<CHPlumeAdsState, std::string>& CHPlumeAds::getStateStringDict() {
    static const auto* names = new std::map<CHPlumeAdsState, std::string>{
        {STATE_NOT_REFRESHABLE, "STATE_NOT_REFRESHABLE"},
        {STATE_REFRESHABLE, "STATE_REFRESHABLE"},
        {STATE_REQUIRE_REFRESH, "STATE_REQUIRE_REFRESH"},
        {STATE_REFRESHING, "STATE_REFRESHING"},
    };
    return *names;
}

// A state missing from the table gives an empty string.
std::string CHPlumeAds::getStateString(CHPlumeAdsState state) {
    const auto& names = getStateStringDict();
    auto it = names.find(state);
    return it == names.end() ? "" : it->second;
}

// A placement that was never set up reads as not refreshable.
CHPlumeAdsState CHPlumeAds::placementState(const std::string& placement) const {
    std::lock_guard lock(m_mutex);
    auto it = m_placementsState.find(placement);
    return it == m_placementsState.end() ? STATE_NOT_REFRESHABLE : it->second;
}

void CHPlumeAds::setPlacementStateForTesting(const std::string& placement, CHPlumeAdsState state) {
    std::lock_guard lock(m_mutex);
    m_placementsState[placement] = state;
}

// The provider reads the slot on each call, so a later setAdsBaseViewController takes effect
// without reinstalling it.
void CHPlumeAds::installAdsBaseViewControllerLookup() {
    // Null lets the ads find their controller themselves.
    kcs::ads::setRootViewControllerProvider([] { return adsBaseViewController(); });
}

void CHPlumeAds::setAdsBaseViewController(std::shared_ptr<host::ui::ViewController> controller) {
    adsBaseViewController() = std::move(controller);
}

std::shared_ptr<host::ui::ViewController> CHPlumeAds::getAdsBaseViewController() { return adsBaseViewController(); }
