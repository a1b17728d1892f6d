/*
 * Turns player, main-view and channel-view events into analytics: progress pixels and completion
 * counts from playback positions, start timing and first-view events, the wrapper's current view
 * and play context, the launch source, the targeted channel and channel impressions. The helpers
 * get the analytics wrapper from CHPlume and the pending link payload from CHDeepLinkManager.
 * View, targeting and impression updates are skipped while a link's screens are being opened, so
 * the screens passed on the way leave no trace. Starts and completions are counted in the shared
 * model's watch history, and the count it returns decides the "first time" events. The impression
 * helper observes the wrapper's current view and clears its sent flag when the user leaves its
 * channel or starts a video there.
 */
#include "app/core/CHAnalyticsHelpers.h"

#include "app/core/CHApplicationLaunchState.h"
#include "app/core/CHDeepLinkManager.h"
#include "app/core/CHModel.h"

#include <cmath>
#include <limits>

namespace {

// The progress steps of a video's progress pixels.
constexpr int64_t STEP_Q25 = 1;
constexpr int64_t STEP_Q50 = 2;
constexpr int64_t STEP_Q75 = 3;
constexpr int64_t STEP_END = 4;
// Playback past this share of the video counts as watched to the end (credits need not run).
constexpr double COMPLETION_SHARE = 0.95;

// A null channel gives none.
std::optional<std::string> identifierOf(const std::shared_ptr<CHChannel>& channel) {
    return channel ? channel->identifier : std::nullopt;
}

// Two nones are not the same text, so a missing identifier never matches anything, itself
// included.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a && b && *a == *b; }

std::shared_ptr<CHPlumeAnalytics> analytics() { return CHPlume::sharedInstance().plumeAnalytics(); }

std::shared_ptr<CHOpenFromExternalLinkProtocol> linkPayload() {
    return CHDeepLinkManager::sharedInstance().linkPayload();
}

// Whether the screens of a link are being opened: the screens passed on the way do not count.
bool linkTransitionInProgress() {
    auto payload = linkPayload();
    return payload && payload->openLinkViewTransitionInProgress();
}

// Whole seconds of `seconds`, truncated; 0 for a negative or non-finite time.
int64_t wholeSeconds(double seconds) {
    // For example, -3.2 and NaN give 0, and 12.9 gives 12.
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    // Far beyond any video; keeps the conversion defined.
    constexpr double LIMIT = 9.0e18;
    // Converting a double at or above 2^63 to int64_t is undefined, so the value is capped at
    // 9.0e18, which is just below the int64_t maximum.
    return seconds >= LIMIT ? static_cast<int64_t>(LIMIT) : static_cast<int64_t>(seconds);
}

} // namespace

// Fires each mark that playback crossed between the two reported positions; a forward seek past
// several marks fires all of them, and a backward move fires none.
void CHVideoPlayerAnalyticsHelper::handleAnalyticsEventsForFootageTimeBetweenTime(
    int64_t previousMillis, int64_t currentMillis, const std::shared_ptr<CHVideo>& video, double durationMillis,
    const std::shared_ptr<CHChannel>& originatingChannel, bool autoplayEnabled) {
    // An unknown length has no quartiles: nothing is counted for it.
    if (!video || !std::isfinite(durationMillis) || durationMillis <= 0) return;
    // A mark counts when previous <= mark < current, so it fires once per crossing: with a
    // duration of 100000 ms the 25 % mark is 25000, passed by 24000 to 26000 and by 25000 to
    // 26000, but not again by 26000 to 27000.
    auto passes = [&](double share) {
        double mark = share * durationMillis;
        return static_cast<double>(previousMillis) <= mark && static_cast<double>(currentMillis) > mark;
    };
    if (passes(0.25)) video->submitChannelProgressAnalyticsEventForInterval(STEP_Q25);
    if (passes(0.5)) video->submitChannelProgressAnalyticsEventForInterval(STEP_Q50);
    if (passes(0.75)) video->submitChannelProgressAnalyticsEventForInterval(STEP_Q75);
    // The completion is counted before the END pixels fire. The history returns 0 for a video that
    // was never started, so such a video never gets the first-completion event.
    if (passes(COMPLETION_SHARE)) {
        int32_t completions =
            CHModel::sharedInstance().videoHistoryManager().increaseNumberOfTimesWatchedUntilEndVideoWithId(
                video->identifier.value_or(""));
        video->submitChannelAnalyticsEvent(CHEventType::END);
        video->submitChannelProgressAnalyticsEventForInterval(STEP_END);
        // Only the very first completion of a video sends the first-time event.
        if (completions == 1) {
            analytics()->submitPlumeAnalyticsFirstTimeCompletedForVideo(video, identifierOf(originatingChannel),
                                                                        autoplayEnabled);
        }
    }
}

void CHVideoPlayerAnalyticsHelper::sendVideoStartAnalyticsAndUpdateStatsForVideo(
    const std::shared_ptr<CHVideo>& video, const std::shared_ptr<CHChannel>& originatingChannel, bool autoplayEnabled) {
    if (!video) return;
    auto wrapper = analytics();
    auto channelId = identifierOf(originatingChannel);
    host::base::Date now = host::base::Date::now();
    // The wait since the user asked for the video is rounded to whole seconds, half away from
    // zero: 1499 ms gives 1 and 1500 ms gives 2. Clearing it means only the first start after an
    // attempt reports a start time.
    if (timeUserAttemptedToStartVideo) {
        double waitedMillis = std::fabs(static_cast<double>(now.millisSince1970() -
                                                            timeUserAttemptedToStartVideo->millisSince1970()));
        wrapper->submitPlumeAnalyticsStartTime(std::llround(waitedMillis / 1000.0), video, channelId, autoplayEnabled);
        timeUserAttemptedToStartVideo.reset();
    }
    CHVideoHistoryManager& history = CHModel::sharedInstance().videoHistoryManager();
    // This has to run before the start is counted, because counting sets the record's time to now
    // and would always make the latest watch today. A history with no dated record answers the
    // distant past, so its first start counts as the day's first view.
    if (history.lastTimeAnyVideoWasWatched() < host::base::Calendar::current().startOfDay(now)) {
        wrapper->submitPlumeAnalyticsFirstViewForTheDayForVideo(video, channelId, autoplayEnabled);
    }
    // A video without an identifier is counted under the empty id.
    int32_t starts = history.increaseNumberOfTimesStartedWatchingVideoWithId(video->identifier.value_or(""));
    video->submitChannelAnalyticsEvent(CHEventType::START);
    if (starts == 1) wrapper->submitPlumeAnalyticsFirstTimeStartedForVideo(video, channelId, autoplayEnabled);
}

void CHVideoPlayerAnalyticsHelper::updateContextForNewVideo(const std::shared_ptr<CHVideo>&,
                                                            const std::shared_ptr<CHChannel>&,
                                                            const std::shared_ptr<CHVideo>& previousVideo,
                                                            const std::shared_ptr<CHChannel>& previousChannel,
                                                            int64_t selectedTileIndex, bool fromRecommendations,
                                                            bool autoplayEnabled) {
    auto wrapper = analytics();
    auto context = wrapper->currentContext();
    // Without a context there is nothing to update. A play-all context is left alone unless the
    // new video came from recommendations.
    if (!context) return;
    if (!fromRecommendations && context->playAll) return;
    // A recommendations context goes back to the channels base.
    if (context->recommendations) context->baseContext = CHPlumeAnalyticsBaseContextChannels;
    context->channelIdentifier = identifierOf(previousChannel);
    context->videoIdentifier = previousVideo ? previousVideo->identifier : std::nullopt;
    context->recommendations = fromRecommendations;
    context->playAll = autoplayEnabled;
    // The panel index is 1-based, so tile 2 gives 3; under play all it is 0.
    context->panelIndex = context->playAll ? 0 : selectedTileIndex + 1;
    wrapper->setCurrentContext(context);
}

void CHVideoPlayerAnalyticsHelper::updatePlumeAnalyticsViewForVideo(
    const std::shared_ptr<CHVideo>& video, const std::shared_ptr<CHChannel>& originatingChannel) {
    if (linkTransitionInProgress()) return;
    auto wrapper = analytics();
    auto view = std::make_shared<CHPlumeAnalyticsView>();
    const auto& current = wrapper->currentView.get();
    // The view keeps the base context of the current view and falls back to channels when there is
    // no current view.
    view->baseContext = current ? current->baseContext : CHPlumeAnalyticsBaseContextChannels;
    view->videoIdentifier = video ? video->identifier : std::nullopt;
    auto channelId = identifierOf(originatingChannel);
    // A view without an originating channel is reported under "unknown".
    view->channelIdentifier = channelId ? channelId : std::optional<std::string>("unknown");
    wrapper->setCurrentView(view);
}

void CHVideoPlayerAnalyticsHelper::sendVideoStoppedPlayingAnalyticsForVideo(
    const std::shared_ptr<CHVideo>& video, const std::shared_ptr<CHChannel>& originatingChannel,
    double videoDurationInSeconds, double videoTimeElapsedInSeconds, bool videoFinishedPlaying, bool autoplayEnabled) {
    // A negative or non-finite elapsed time counts as 0 seconds watched.
    double elapsed =
        std::isfinite(videoTimeElapsedInSeconds) && videoTimeElapsedInSeconds > 0 ? videoTimeElapsedInSeconds : 0;
    double proportion = 0;
    // A finished video reports 1 whatever the elapsed time; otherwise the share is elapsed /
    // duration, such as 30 of 120 s giving 0.25, and it is not capped at 1. An unknown duration
    // gives 0.
    if (videoFinishedPlaying) {
        proportion = 1.0;
    } else if (std::isfinite(videoDurationInSeconds) && videoDurationInSeconds > 0) {
        proportion = elapsed / videoDurationInSeconds;
    }
    if (!std::isfinite(proportion)) proportion = 0;
    analytics()->submitPlumeAnalyticsVideoWatchedDuration(wholeSeconds(elapsed), video, proportion, autoplayEnabled,
                                                          identifierOf(originatingChannel));
}

void CHVideoPlayerAnalyticsHelper::submitShowAdsSkippedAnalyticsForReason(int64_t reasonMask, int64_t placementType,
                                                                          const std::shared_ptr<CHVideo>& video,
                                                                          const std::shared_ptr<CHChannel>& channel,
                                                                          bool autoplayEnabled) {
    analytics()->submitShowAdSkippedForReason(static_cast<CHPlumeAdsResult>(reasonMask), placementType, video,
                                              identifierOf(channel), autoplayEnabled);
}

void CHMainViewAnalyticsHelper::submitLaunchAnalytics() {
    auto payload = linkPayload();
    int64_t source = CHAppLaunchSourceHomescreen;
    if (payload) {
        // Any payload whose source is not a deep link is reported as a push-notification launch;
        // without a payload the launch counts as from the home screen.
        source = payload->analyticsLaunchSource() == CHLinkSourceDeepLink ? CHAppLaunchSourceDeepLink
                                                                           : CHAppLaunchSourcePushNotification;
    }
    int64_t launchType =
        CHApplicationLaunchState::currentAppWasResumed() ? CHAppLaunchTypeResume : CHAppLaunchTypeFresh;
    std::optional<std::string> link;
    // The source is a deep link only when a payload exists, so dereferencing the payload here is
    // guarded; the URL is sent only for deep-link launches that carry a link.
    if (source == CHAppLaunchSourceDeepLink && payload->link()) link = payload->link()->absoluteString();
    analytics()->submitPlumeAnalyticsAppOpenedFromSource(source, launchType, link);
}

void CHMainViewAnalyticsHelper::updatePlumeAnalyticsViewForDisplayedPage(int64_t page,
                                                                        const std::shared_ptr<CHChannel>& channel,
                                                                        const std::shared_ptr<CHVideo>& video) {
    if (linkTransitionInProgress()) return;
    auto view = std::make_shared<CHPlumeAnalyticsView>();
    switch (page) {
    case PAGE_TV_GUIDE:
        view->baseContext = CHPlumeAnalyticsBaseContextTVGuide;
        view->channelIdentifier = identifierOf(channel);
        break;
    case PAGE_FEATURED:
        view->baseContext = CHPlumeAnalyticsBaseContextChannels;
        if (channel) {
            view->channelIdentifier = channel->identifier;
        } else {
            // On the featured page with no channel selected, the view is named "featured", and the
            // featured banner's impression fires only while the banner is visible.
            view->channelIdentifier = "featured";
            auto featured = CHModel::sharedInstance().contentManager().featuredChannel.get();
            if (featured && featured->channelBanner && featuredBannerVisible) {
                featured->channelBanner->submitImpressionAnalyticsEvent();
            }
        }
        break;
    case PAGE_CHANNELS:
        view->baseContext = CHPlumeAnalyticsBaseContextChannels;
        view->channelIdentifier = identifierOf(channel);
        break;
    case PAGE_MY_HISTORY:
        view->baseContext = CHPlumeAnalyticsBaseContextHistory;
        break;
    // An unknown page is reported under the channels base with no channel.
    default:
        view->baseContext = CHPlumeAnalyticsBaseContextChannels;
        break;
    }
    view->videoIdentifier = video ? video->identifier : std::nullopt;
    analytics()->setCurrentView(view);
}

void CHMainViewAnalyticsHelper::updatePlumeCurrentContextForChannel(const std::shared_ptr<CHChannel>& channel,
                                                                    const std::shared_ptr<CHVideo>& video,
                                                                    bool myHistoryPlaylistInUse, bool playAllEnabled,
                                                                    int64_t selectedTileIndex) {
    auto context = std::make_shared<CHPlumeAnalyticsContext>();
    auto payload = linkPayload();
    // Outside a link transition the base is history or channels, depending on the playlist in use.
    // Inside one, a link not from a deep link counts as a notification, and a deep link also
    // records its URL.
    if (!payload || !payload->openLinkViewTransitionInProgress()) {
        context->baseContext =
            myHistoryPlaylistInUse ? CHPlumeAnalyticsBaseContextHistory : CHPlumeAnalyticsBaseContextChannels;
    } else if (payload->analyticsLaunchSource() != CHLinkSourceDeepLink) {
        context->baseContext = CHPlumeAnalyticsBaseContextNotification;
    } else {
        context->baseContext = CHPlumeAnalyticsBaseContextDeepLink;
        context->deepLinkUrl = payload->link();
    }
    // The history playlist is reported without a channel, and play all without a video.
    if (!myHistoryPlaylistInUse) context->channelIdentifier = identifierOf(channel);
    if (!playAllEnabled && video) context->videoIdentifier = video->identifier;
    context->recommendations = false;
    // Unlike updateContextForNewVideo, the panel index stays tile + 1 here even under play all.
    context->panelIndex = selectedTileIndex + 1;
    context->playAll = playAllEnabled;
    analytics()->setCurrentContext(context);
}

void CHMainViewAnalyticsHelper::changeTargetedChannelToChannel(const std::shared_ptr<CHChannel>& channel) {
    if (linkTransitionInProgress()) return;
    CHModel& model = CHModel::sharedInstance();
    // A null channel targets the featured channel instead; when that is missing too, the target is
    // left unchanged.
    auto target = channel ? channel : model.contentManager().featuredChannel.get();
    if (!target) return;
    model.setTargetedChannelIdentifier(target->identifier, target->specialAds);
}

CHImpressionAnalyticsHelper::CHImpressionAnalyticsHelper() {
    // Both observers capture this, and their tokens are kept in the helper's members.
    m_viewToken = analytics()->currentView.observe(
        [this](const std::shared_ptr<CHPlumeAnalyticsView>& oldView,
               const std::shared_ptr<CHPlumeAnalyticsView>& newView) { currentViewChanged(oldView, newView); });
    m_resignToken = host::base::NotificationCenter::defaultCenter().addObserver(
        host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION, nullptr,
        [this](const host::base::Notification&) { applicationWillResignActive(); });
}

CHImpressionAnalyticsHelper::CHImpressionAnalyticsHelper(std::shared_ptr<CHChannel> channel)
    : CHImpressionAnalyticsHelper() {
    setChannel(std::move(channel));
}

void CHImpressionAnalyticsHelper::currentViewChanged(const std::shared_ptr<CHPlumeAnalyticsView>& oldView,
                                                     const std::shared_ptr<CHPlumeAnalyticsView>& newView) {
    // Without a channel of its own, or without a previous view, there is nothing to reset.
    if (!channel || !oldView) return;
    const auto& oldChannel = oldView->channelIdentifier;
    const auto& newChannel = newView ? newView->channelIdentifier : std::nullopt;
    // The user left the channel when the old view showed this helper's channel and the new view
    // shows another channel or none.
    bool leftChannel = !sameText(oldChannel, newChannel) && sameText(oldChannel, channel->identifier);
    // Reading newView is sound here, because a matching channel means the new view exists; a video
    // appearing within the same channel also clears the flag.
    bool startedVideo = sameText(oldChannel, newChannel) && !oldView->videoIdentifier && newView->videoIdentifier;
    if (leftChannel || startedVideo) impressionAnalyticsSentFlag = false;
}

namespace {

// None when the channel has no impression event or the event has no URL.
std::optional<std::string> impressionUrlOf(const CHChannel& channel) {
    auto event = channel.eventForType(CHEventType::IMPRESSION);
    if (!event || !event->url) return std::nullopt;
    return event->url->absoluteString();
}

} // namespace

bool CHImpressionAnalyticsHelper::shouldSendImpressionAnalyticsWhenChannelViewIsVisible(bool visible,
                                                                                      bool themeIsLoaded) const {
    if (!channel) return false;
    if (!visible || !themeIsLoaded || linkTransitionInProgress()) return false;
    // The impression is sent when it has not been sent since the last reset, or when the channel's
    // impression URL differs from the last one sent. A channel without an impression URL therefore
    // qualifies every time it is visible with its theme loaded.
    return !impressionAnalyticsSentFlag || !sameText(impressionUrlOf(*channel), lastChannelImpressionSentUrlString);
}

void CHImpressionAnalyticsHelper::sendChannelImpressionAnalyticsWithEventSource(int64_t source) {
    if (!channel) return;
    // Storing the URL and setting the flag stop further sends until the view changes or the URL
    // does.
    channel->submitChannelImpressionAnalyticsEventWithSource(source);
    lastChannelImpressionSentUrlString = impressionUrlOf(*channel);
    impressionAnalyticsSentFlag = true;
}
