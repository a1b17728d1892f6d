#pragma once

#include "app/core/CHAnalyticsHelpers.h"
#include "app/core/CHChannel.h"
#include "app/core/CHVideo.h"
#include "app/player/CHAVPlayerView.h"
#include "app/player/CHPostRecommendViewController.h"
#include "app/player/CHVideoPlayerControlsView.h"
#include "app/player/CHVideoPlayerView.h"
#include "app/screens/CHBadNetworkViewController.h"
#include "host/base/NotificationCenter.h"
#include "host/base/Observable.h"
#include "host/base/RunLoop.h"
#include "host/media/Player.h"
#include "host/media/Time.h"
#include "host/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What the player tells the root view controller. A default method stands for one the delegate
// does not answer.
class CHAVPlayerViewControllerDelegate {
public:
    virtual ~CHAVPlayerViewControllerDelegate() = default;
    // Every change of the originating channel, none included.
    virtual void videoPlayerOriginatingChannelChangedToChannel(const std::shared_ptr<CHChannel>& channel) {
        (void)channel;
    }
    virtual void videoPlayerCloseButtonTapped() {}
    virtual void videoPlayerPostRecommendationVideoSelected(const std::shared_ptr<CHVideo>& video,
                                                            const std::shared_ptr<CHChannel>& channel) {
        (void)video;
        (void)channel;
    }
    // The player is going away; its stopped report has been sent.
    virtual void videoPlayerDismissed() {}
};

// Playback states of the player.
enum CHVideoPlayerState : int {
    CHVideoPlayerStateLoaded = 0,  // an item was (re)loaded and nothing has played since
    CHVideoPlayerStateStarted = 1, // started at a position up to 200 ms
    CHVideoPlayerStatePlaying = 2, // past the first 200 ms
    CHVideoPlayerStateEnded = 3,   // the current item played to its end
};

// The full-screen player: one media player for the life of the controller, whose item changes with
// the video; the playlist with its next and previous videos; the playback states; the pre-roll
// before each new video and the mid-rolls at its cue points; autoplay, the countdown card, the
// title cards and the recommendations at the end; and the player's analytics. The root view
// controller creates one, hands it videos and presents it. Main thread only.
class CHVideoPlayerViewController : public host::ui::ViewController,
                                    public CHAVPlayerControlsViewDelegate,
                                    public CHAVPlayerViewDelegate,
                                    public CHVideoPlayerViewProtocol {
public:
    // The periodic observer's interval, in seconds (in single precision, as it always was).
    static constexpr float TIME_OBSERVER_INTERVAL_SECONDS = 0.1f;
    // Up to this position a start counts as the start of the video.
    static constexpr int64_t STARTED_STATE_MILLIS = 200;
    // The recommendations are fetched when playback passes this position.
    static constexpr int64_t RECOMMENDATIONS_PREFETCH_MILLIS = 5000;
    // The countdown card shows when at most this much is left.
    static constexpr int64_t NEXT_PREVIEW_MILLIS = 8999;
    // The title cards show (autoplay off) when less than this is left.
    static constexpr int64_t TITLE_CARDS_MILLIS = 1000;
    // A mid-roll whose end has not been heard this long after its show, while no mid-roll is on
    // screen, is taken as over: the networks' mid-rolls run for a minute at most, and a lost
    // completion must not hold every later video paused.
    static constexpr double MIDROLL_COMPLETION_BOUND_SECONDS = 120;

    static std::shared_ptr<CHVideoPlayerViewController> create();
    ~CHVideoPlayerViewController() override;
    std::string className() const override { return "CHVideoPlayerViewController"; }

    // "mm:ss" in whole minutes and seconds (75 gives "01:15", 3600 "60:00").
    static std::string minutesAndSecondsStringFromSeconds(int64_t seconds);

    // The root view (loads it).
    std::shared_ptr<CHVideoPlayerView> playerView();

    // What the root view controller calls.
    void setCurrentVideo(std::shared_ptr<CHVideo> video, CHVideoList playlist, std::shared_ptr<CHChannel> channel,
                         bool myHistoryPlaylistInUse);
    void hidePlayerControls();
    // Pauses, marks the start attempt, sets the autoplay switch and starts; `onPlaybackInitiated`
    // (may be null) runs once the start has gone through its ad break.
    void startPlaybackWithAutoplayEnabled(bool autoplayEnabled, std::function<void()> onPlaybackInitiated);
    void pausePlayback();
    // Drops the item, the video, the channel and the playlist (the delegate hears of the channel).
    void clearVideoPlayer();
    // Run when Retry is tapped on the player's network-error overlay; set before the view loads.
    void setRetryButtonTappedAction(std::function<void()> action) { retryButtonTappedAction = std::move(action); }

    const std::shared_ptr<CHVideo>& currentVideo() const { return m_currentVideo; }
    // A different object (by identity) becomes a new video: pre-roll path and counting at its start.
    void setCurrentVideo(std::shared_ptr<CHVideo> video);
    const CHVideoList& videoPlaylist() const { return m_videoPlaylist; }
    void setVideoPlaylist(CHVideoList playlist);
    const std::shared_ptr<CHChannel>& originatingChannel() const { return m_originatingChannel; }
    void setOriginatingChannel(std::shared_ptr<CHChannel> channel);
    int videoPlayerState() const { return m_videoPlayerState; }
    void setVideoPlayerState(int state);
    int64_t footageTime() const { return m_footageTime; }
    void setFootageTime(int64_t millis);

    // Playback.
    void startPlayback();
    void startPlaybackWithRate(float rate, std::function<void()> onPlaybackInitiated);
    void reloadFootage();
    void seekToFootageTime(int64_t millis, std::function<void(bool finished)> completion);
    std::shared_ptr<CHVideo> nextVideoInPlaylist() const;
    std::shared_ptr<CHVideo> previousVideoInPlaylist() const;
    // Direction 1: the previous video; any other: the next. False (nothing changed) when none.
    bool playAdjacentVideo(int direction);
    void updateStopStartButtonState();
    // Whether the player's item is a playable item of the current video; answered on the main queue.
    void isCurrentItemValidAsync(std::function<void(bool valid)> completion);
    void addTimeObserverToPlayer();
    void observeTime(host::media::Time time);
    void videoFinishedPlaying(const host::base::Notification& notification);

    // Ad breaks, autoplay, cards, recommendations and analytics.
    void playAdIfCuedBetweenFootageTime(int64_t previousMillis, int64_t nowMillis);
    void loadPostRecommendationVideosIfBetweenFootageTime(int64_t previousMillis, int64_t nowMillis);
    void showOrHideNextPreviewForFootageTime(int64_t millis);
    void showOrHideNextAndPrevTitlecardsForFootageTime(int64_t millis);
    void updateNextPreviousButtonState();
    void loadPostRecommendationVideo(const std::shared_ptr<CHVideo>& video, int index);
    void sendVideoStoppedPlayingAnalytics();

    // Application activity.
    void applicationWillResignActive();
    void applicationDidBecomeActive();

    // Controls.
    void stopStartButtonPressed() override;
    void closeButtonPressed() override;
    void nextVideoButtonPressed() override;
    void previousVideoButtonPressed() override;
    void sliderStartedToMove() override;
    void sliderMovedToProportion(double proportion) override;
    void sliderFinishedMovingAtProportion(double proportion) override;
    void autoplaySwitchSetToPosition(int position) override;
    bool shouldPermitAutoplaySwitchToBecomeVisible() override;
    // Video surface.
    void playerViewWasTapped() override;
    // Title cards.
    void nextTitleViewCentered() override;
    void previousTitleViewCentered() override;
    void titleViewPlayAnimationComplete() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    uint32_t supportedInterfaceOrientations() const override;

    std::weak_ptr<CHAVPlayerViewControllerDelegate> delegate;
    std::function<void()> retryButtonTappedAction;
    std::shared_ptr<CHBadNetworkViewController> badNetworkViewController;
    std::shared_ptr<CHPostRecommendViewController> postRecommendationViewController;
    std::unique_ptr<CHVideoPlayerAnalyticsHelper> analyticsHelper = std::make_unique<CHVideoPlayerAnalyticsHelper>();
    bool myHistoryPlaylistInUse = false;
    bool currentVideoJustChanged = false;
    bool videoStartAnalyticsPending = false;
    float playRateBeforeSeek = 1.0f;
    bool videoWasPlayingBeforeMidrollAd = true;

    // The one player; its observations are declared after it, so they end first.
    std::shared_ptr<host::media::Player> avPlayer;

private:
    CHVideoPlayerViewController() = default;
    std::weak_ptr<CHVideoPlayerViewController> weakSelf();
    CHVideoPlayerControlsView& controls();
    double currentItemDurationSeconds() const;
    void registerForEndOfCurrentItem();
    void itemStep(bool valid);
    void playStep(float rate, const std::function<void()>& onPlaybackInitiated);
    void prerollPath(uint64_t start, bool valid, std::function<void()> playStep);
    void sendVideoStartAnalytics();
    void showTitleCards();
    void continueAfterEnd();
    void playbackLikelyToKeepUpChanged();
    // Ends the wait for the mid-roll's completion; `resume` restarts playback when the break had
    // paused a playing video.
    void endMidroll(bool resume);
    void checkMidrollBound(uint64_t midroll);

    std::shared_ptr<CHVideo> m_currentVideo;
    CHVideoList m_videoPlaylist;
    std::shared_ptr<CHChannel> m_originatingChannel;
    int m_videoPlayerState = CHVideoPlayerStateLoaded;
    int64_t m_footageTime = 0;
    // Every start and every clear takes a number; an answer for an older number is stale.
    uint64_t m_startNumber = 0;
    // The player's own mid-roll is showing (set at its show; cleared when it completes, when its
    // bound passes with no mid-roll on screen, and when the footage is cleared or reloaded).
    bool m_midrollPending = false;
    // Every mid-roll shown and every end of one takes a number; a completion for an older number
    // is stale.
    uint64_t m_midrollNumber = 0;
    std::shared_ptr<host::base::Timer> m_midrollBoundTimer;
    // The number of the latest slider seek; a slider seek is pending until its completion.
    uint64_t m_sliderSeekNumber = 0;
    bool m_sliderSeekPending = false;

    host::media::TimeObserverToken m_videoPlayerTimeObserver;
    host::base::ObservationToken m_rateObservation;
    host::base::ObservationToken m_likelyToKeepUpObservation;
    host::base::NotificationToken m_endOfItemToken;
    host::base::NotificationToken m_resignActiveToken;
    host::base::NotificationToken m_becomeActiveToken;
};
