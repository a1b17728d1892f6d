#pragma once

#include "app/core/CHChannel.h"
#include "app/core/CHPlume.h"
#include "app/core/CHVideo.h"

#include "host/base/Calendar.h"
#include "host/base/NotificationCenter.h"
#include "host/base/Observable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The player's analytics: fires a video's tracking pixels at the start, the quartiles and 95 %,
// counts starts and completions in the watch history and sends the video events. Owned by the
// player. Main thread only.
class CHVideoPlayerAnalyticsHelper {
public:
    // When the user asked for the video that is starting; cleared by each start-time event.
    std::optional<host::base::Date> timeUserAttemptedToStartVideo;

    // Called every 0.1 s of playback with the previous and the current position. Each of 25, 50,
    // 75 and 95 % of `durationMillis` is passed when previous <= mark < current, in that order;
    // 95 % counts the completion. A duration that is not a positive number passes no mark.
    void handleAnalyticsEventsForFootageTimeBetweenTime(int64_t previousMillis, int64_t currentMillis,
                                                        const std::shared_ptr<CHVideo>& video, double durationMillis,
                                                        const std::shared_ptr<CHChannel>& originatingChannel,
                                                        bool autoplayEnabled);
    // Called when a new video has started: the start time, the first view of the day, the start
    // count with its START pixel, and the first start ever.
    void sendVideoStartAnalyticsAndUpdateStatsForVideo(const std::shared_ptr<CHVideo>& video,
                                                       const std::shared_ptr<CHChannel>& originatingChannel,
                                                       bool autoplayEnabled);
    // Called when the player moves on to another video: changes the wrapper's play context in
    // place to record where the user came from (nothing without a context).
    void updateContextForNewVideo(const std::shared_ptr<CHVideo>& newVideo, const std::shared_ptr<CHChannel>& newChannel,
                                  const std::shared_ptr<CHVideo>& previousVideo,
                                  const std::shared_ptr<CHChannel>& previousChannel, int64_t selectedTileIndex,
                                  bool fromRecommendations, bool autoplayEnabled);
    // Called when a video is about to play: the analytics view becomes that video's (unless a
    // deep link is being opened); a channel without an id reads "unknown".
    void updatePlumeAnalyticsViewForVideo(const std::shared_ptr<CHVideo>& video,
                                          const std::shared_ptr<CHChannel>& originatingChannel);
    // Called when playback ends or is left. An elapsed time that is negative or not a number
    // counts as 0; the proportion is 1 when finished, else elapsed / duration for a positive
    // duration, else 0.
    void sendVideoStoppedPlayingAnalyticsForVideo(const std::shared_ptr<CHVideo>& video,
                                                  const std::shared_ptr<CHChannel>& originatingChannel,
                                                  double videoDurationInSeconds, double videoTimeElapsedInSeconds,
                                                  bool videoFinishedPlaying, bool autoplayEnabled);
    void submitShowAdsSkippedAnalyticsForReason(int64_t reasonMask, int64_t placementType,
                                                const std::shared_ptr<CHVideo>& video,
                                                const std::shared_ptr<CHChannel>& channel, bool autoplayEnabled);
};

// The root view controller's analytics: the analytics view of the displayed page, the play
// context of a tapped tile, the launch event and the targeted channel. While a deep link is being
// opened the view and the targeted channel are left alone. Main thread only.
class CHMainViewAnalyticsHelper {
public:
    // Pages: 1 TV guide, 2 featured, 3 channels, 4 my history.
    static constexpr int64_t PAGE_TV_GUIDE = 1;
    static constexpr int64_t PAGE_FEATURED = 2;
    static constexpr int64_t PAGE_CHANNELS = 3;
    static constexpr int64_t PAGE_MY_HISTORY = 4;

    // The featured page shows its banner.
    bool featuredBannerVisible = false;

    void submitLaunchAnalytics();
    // On the featured page without a channel, a visible banner of the featured channel also fires
    // its impression pixel.
    void updatePlumeAnalyticsViewForDisplayedPage(int64_t page, const std::shared_ptr<CHChannel>& channel,
                                                  const std::shared_ptr<CHVideo>& video);
    // `selectedTileIndex` is 0-based.
    void updatePlumeCurrentContextForChannel(const std::shared_ptr<CHChannel>& channel,
                                             const std::shared_ptr<CHVideo>& video, bool myHistoryPlaylistInUse,
                                             bool playAllEnabled, int64_t selectedTileIndex);
    // Targets `channel`, or the featured channel when null (nothing when there is none either).
    void changeTargetedChannelToChannel(const std::shared_ptr<CHChannel>& channel);
};

// Sends a channel's impression pixel once per visit. A visit ends when the analytics view leaves
// the channel, when a video of the channel starts, and when the app resigns active; a new
// impression URL (new content) also sends again. It observes the view of the facade's analytics
// wrapper as it is when the helper is made; the observations end with the helper. Owned by the
// channel page and the root view controller. Main thread only.
class CHImpressionAnalyticsHelper {
public:
    CHImpressionAnalyticsHelper();
    explicit CHImpressionAnalyticsHelper(std::shared_ptr<CHChannel> channel);
    CHImpressionAnalyticsHelper(const CHImpressionAnalyticsHelper&) = delete;
    CHImpressionAnalyticsHelper& operator=(const CHImpressionAnalyticsHelper&) = delete;

    void setChannel(std::shared_ptr<CHChannel> channel) { this->channel = std::move(channel); }

    // Whether to send now: a channel is set, its view is visible with its theme loaded, no deep
    // link is being opened, and no impression was sent this visit or the impression URL changed.
    bool shouldSendImpressionAnalyticsWhenChannelViewIsVisible(bool visible, bool themeIsLoaded) const;
    // Fires the channel's impression pixel with `source` (a CHChannelImpressionSource) and
    // remembers its URL; nothing without a channel.
    void sendChannelImpressionAnalyticsWithEventSource(int64_t source);
    void applicationWillResignActive() { impressionAnalyticsSentFlag = false; }

    std::shared_ptr<CHChannel> channel;
    std::optional<std::string> lastChannelImpressionSentUrlString;
    bool impressionAnalyticsSentFlag = false;

private:
    void currentViewChanged(const std::shared_ptr<CHPlumeAnalyticsView>& oldView,
                            const std::shared_ptr<CHPlumeAnalyticsView>& newView);

    host::base::ObservationToken m_viewToken;
    host::base::NotificationToken m_resignToken;
};
