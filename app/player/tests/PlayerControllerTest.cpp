/*
 * Tests of the video player controller, each driven through the PlayerControllerTest fixture: a
 * manual clock, scripted media, a recording fake for the ad manager, and listeners that record
 * analytics events and fired pixels. Most tests clear the `a` video's cue points so that only the
 * pre-roll break can show. They then advance time with playTo, run or settle, and close breaks
 * with closeAd. Checks read the player's rate, its media time, the controller's state, the overlay
 * labels, and the recorded shows, analytics lines and pixels.
 */
#include "PlayerControllerTest.h"

#include "host/media/MediaNotifications.h"
#include "host/media/PlayerItem.h"

namespace player_test {
namespace {

class PlayerCoreTest : public PlayerControllerTest {};

TEST_F(PlayerCoreTest, MinutesAndSecondsAreWholeUnits) {
    // The minutes are never folded into hours and may go past two digits. For example, 75 gives 1
    // minute and 15 seconds, so "01:15"; 3600 stays "60:00"; 6000 becomes "100:00".
    const std::pair<int64_t, const char*> cases[] = {{0, "00:00"}, {59, "00:59"}, {75, "01:15"}, {3600, "60:00"},
                                                     {6000, "100:00"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(CHVideoPlayerViewController::minutesAndSecondsStringFromSeconds(seconds), text);
    }
}

TEST_F(PlayerCoreTest, LoadingTheViewSetsUpThePlayerTheOverlayAndTheLandscapeOnlyScreen) {
    EXPECT_TRUE(controller->avPlayer);
    EXPECT_FALSE(controller->avPlayer->allowsExternalPlayback());
    EXPECT_EQ(view->avPlayerView->player(), controller->avPlayer);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateLoaded);
    EXPECT_EQ(controls().startStopButtonMode(), 0);
    ASSERT_TRUE(controller->badNetworkViewController);
    EXPECT_EQ(view->badNetworkView(), controller->badNetworkViewController->view());
    EXPECT_TRUE(view->badNetworkView()->isHidden());
    EXPECT_EQ(controller->badNetworkViewController->parentViewController(), controller);
    EXPECT_EQ(view->postRecommendationView(), controller->postRecommendationViewController->view());
    // Expected mask value checked as a raw unsigned number.
    EXPECT_EQ(controller->supportedInterfaceOrientations(), 24u);
    EXPECT_TRUE(host::ui::Application::sharedApplication().isStatusBarHidden());
    EXPECT_EQ(controller->playRateBeforeSeek, 1.0f);
    EXPECT_TRUE(controller->videoWasPlayingBeforeMidrollAd);

    // The retry block set before the view loads reaches the overlay.
    auto other = CHVideoPlayerViewController::create();
    int retries = 0;
    other->setRetryButtonTappedAction([&] { ++retries; });
    // Asking for the view loads it, which is where the overlay must pick up the retry action
    // stored earlier.
    other->view();
    other->badNetworkViewController->retryButtonTapped();
    EXPECT_EQ(retries, 1);
}

TEST_F(PlayerCoreTest, TheChannelAndPlaylistSettersTellTheDelegateAndTheControls) {
    // The final true marks the history playlist as in use; the channel change reaches the delegate
    // as "channel home".
    controller->setCurrentVideo(a, playlist, channel, true);
    EXPECT_TRUE(controller->myHistoryPlaylistInUse);
    EXPECT_TRUE(controller->shouldPermitAutoplaySwitchToBecomeVisible());
    EXPECT_EQ(delegate->calls, Strings{"channel home"});
    controller->clearVideoPlayer();
    EXPECT_EQ(delegate->calls, (Strings{"channel home", "channel <none>"}));
    EXPECT_EQ(controller->currentVideo(), nullptr);
    EXPECT_FALSE(controller->avPlayer->currentItem().get());
    EXPECT_FALSE(controller->shouldPermitAutoplaySwitchToBecomeVisible());
}

TEST_F(PlayerCoreTest, NextAndPreviousSkipEntriesWithoutAStreamAndNeedTheVideoInThePlaylist) {
    auto d = makeVideo("D");
    auto copyOfC = makeVideo("C");
    auto anonymous = makeVideo("X");
    // Without an identifier, the video is not found even though the same object sits in the
    // playlist.
    anonymous->identifier.reset();
    struct Case {
        const char* name;
        std::shared_ptr<CHVideo> current;
        CHVideoList playlist;
        std::shared_ptr<CHVideo> next, previous;
    };
    // B has no stream, so it is skipped in both directions. Lookup goes by identifier, so copyOfC
    // matches c. For example, c in {a, b, c, d} has d as next and, past B, a as previous.
    const Case cases[] = {
        {"middle, skipping B", c, {a, b, c, d}, d, a},
        {"found by its identifier", copyOfC, {a, b, c, d}, d, a},
        {"first", a, {a, b, c}, c, nullptr},
        {"last", c, {a, b, c}, nullptr, a},
        {"not in the playlist", d, {a, b, c}, nullptr, nullptr},
        {"only entries without a stream besides it", a, {b, a, b}, nullptr, nullptr},
        {"no identifier", anonymous, {anonymous, a, c}, nullptr, nullptr},
        {"empty playlist", a, {}, nullptr, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        controller->setCurrentVideo(k.current, k.playlist, channel, false);
        EXPECT_EQ(controller->nextVideoInPlaylist(), k.next);
        EXPECT_EQ(controller->previousVideoInPlaylist(), k.previous);
    }
    // Nothing to move to changes nothing.
    controller->setCurrentVideo(d, {a, b, c}, channel, false);
    // D is not in the playlist, so neither index moves and the current video stays D.
    EXPECT_FALSE(controller->playAdjacentVideo(0));
    EXPECT_FALSE(controller->playAdjacentVideo(1));
    EXPECT_EQ(controller->currentVideo(), d);
}

TEST_F(PlayerCoreTest, TheSameVideoObjectContinuesWhileAnEqualNewObjectIsANewVideo) {
    // Clearing the cue points leaves the pre-roll as the only break.
    a->adCuePoints.clear();
    startThroughPreroll(a);
    playTo(3001);
    controller->pausePlayback();
    // Set again unchanged and started: no pre-roll, no counting, on from where it stood.
    start(a);
    EXPECT_EQ(rate(), 1);
    EXPECT_EQ(record->shows, Strings{PRE});
    EXPECT_EQ(counter(), 0);
    EXPECT_EQ(mediaMillis(), 3001);
    EXPECT_EQ(starts(a), 1);

    // Another object of the same episode: a new video, though the still valid item keeps its place.
    auto again = makeVideo("A");
    start(again);
    EXPECT_EQ(record->shows, (Strings{PRE, PRE}));
    EXPECT_EQ(counter(), 1);
    EXPECT_EQ(mediaMillis(), 3001);
    closeAd(PRE);
    EXPECT_EQ(rate(), 1);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStatePlaying);
}

TEST_F(PlayerCoreTest, TheStartedStateLastsTheFirstTwoHundredMillisecondsAndReportsOnce) {
    a->adCuePoints.clear();
    startThroughPreroll(a);
    playTo(101);
    // 101 ms reached by play, plus 49 ms more, gives 150 ms of footage, still inside the first 200
    // ms.
    run(49);
    controller->pausePlayback();
    run(0);
    EXPECT_EQ(controller->footageTime(), 150);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateStarted);
    // Mode 2 is what the controls show while in the Started state.
    EXPECT_EQ(controls().startStopButtonMode(), 2);
    controller->stopStartButtonPressed();
    settle();
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateStarted);
    EXPECT_EQ(starts(a), 1);
    EXPECT_EQ(pixels("/pixel/A/start"), 1u);

    // A tick from exactly 200 ms on leaves the state as it is.
    controller->pausePlayback();
    // Footage at exactly 200 ms; the seek to 300 ms then produces a tick that must not leave
    // Started.
    controller->setFootageTime(200);
    controller->avPlayer->seekToTime(host::media::Time::make(300, 1000));
    run(0);
    EXPECT_EQ(controller->footageTime(), 300);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateStarted);
    // 300 ms rounds down to 00:00; every fixture video is 40 s long, hence "/ 00:40".
    EXPECT_EQ(controls().elapsedTimeLabel->text(), "00:00");
    EXPECT_EQ(controls().totalTimeLabel->text(), "/ 00:40");
}

TEST_F(PlayerCoreTest, BufferingShowsTheSpinnerOnlyOnceStartedAndSendsThePendingStart) {
    a->adCuePoints.clear();
    setScript(a, host::media::MediaScript{.likelyToKeepUpDelayMillis = 2000});
    // The placements are never reported ready, so no pre-roll blocks play.
    useAds(false);
    start(a);
    EXPECT_EQ(rate(), 1);
    EXPECT_TRUE(view->videoBufferingInProgressView->isAnimating());
    // The start is held as pending until the item is likely to keep up, here after 2000 ms.
    EXPECT_EQ(starts(a), 0);
    EXPECT_TRUE(controller->videoStartAnalyticsPending);
    run(2000);
    EXPECT_FALSE(view->videoBufferingInProgressView->isAnimating());
    EXPECT_EQ(starts(a), 1);
    EXPECT_FALSE(controller->videoStartAnalyticsPending);
}

TEST_F(PlayerCoreTest, TheEndOfAnItemThatIsNoLongerCurrentIsIgnored) {
    a->adCuePoints.clear();
    startThroughPreroll(a);
    playTo(10001);
    auto old = controller->avPlayer->currentItem().get();
    // B has no stream, so next goes from A to C.
    controller->nextVideoButtonPressed();
    EXPECT_EQ(controller->currentVideo(), c);
    // The stale item's end is delivered both through the notification center and by a direct call;
    // neither may end C.
    host::base::NotificationCenter::defaultCenter().post(host::media::PLAYER_ITEM_DID_PLAY_TO_END_TIME_NOTIFICATION, old);
    controller->videoFinishedPlaying(
        host::base::Notification{host::media::PLAYER_ITEM_DID_PLAY_TO_END_TIME_NOTIFICATION, old, {}});
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateLoaded);
    // 10 s of a 40 s episode gives 0.25.
    EXPECT_EQ(services->with("viewed"), Strings{"viewed A 10 0.25 autoplay"});
    settle();
    closeAd(PRE);
    // The current item's end is handled once.
    runUntil([&] { return controller->videoPlayerState() == CHVideoPlayerStateEnded; });
    // A second end notification for the already-ended current item must add no second "viewed C"
    // line.
    host::base::NotificationCenter::defaultCenter().post(host::media::PLAYER_ITEM_DID_PLAY_TO_END_TIME_NOTIFICATION,
                                                         controller->avPlayer->currentItem().get());
    EXPECT_EQ(services->with("viewed"), (Strings{"viewed A 10 0.25 autoplay", "viewed C 40 1.00 autoplay"}));
}

TEST_F(PlayerCoreTest, ASeekWithoutAKnownDurationAnswersNoLater) {
    std::vector<bool> answers;
    // There is no current video, so no duration is known.
    controller->seekToFootageTime(1000, [&](bool finished) { answers.push_back(finished); });
    // The answer never comes synchronously; it arrives with false on the next run of the loop.
    EXPECT_TRUE(answers.empty());
    run(0);
    EXPECT_EQ(answers, std::vector<bool>{false});
}

TEST_F(PlayerCoreTest, TheSliderWithoutAFiniteDurationLeavesTheLabelsAndStillResumes) {
    useAds(false);
    struct Case {
        const char* name;
        host::media::MediaScript script;
    };
    const Case cases[] = {
        {"duration not known yet", host::media::MediaScript{.loadDelayMillis = 60000}},
        {"live", host::media::MediaScript{.durationSeconds = std::numeric_limits<double>::infinity()}},
    };
    // Makes the slow asset give up on becoming playable after 50 ms instead of waiting out its 60
    // s load; TearDown sets this back to 0.
    host::media::Asset::setPlayableWaitMillisForTesting(50);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Picks the media name from the case name's first letter: "live" or "slow".
        auto video = makeVideo(k.name[0] == 'l' ? "live" : "slow", true, k.script);
        controller->setCurrentVideo(video, {video}, channel, false);
        controller->reloadFootage();
        controller->avPlayer->play();
        controller->sliderStartedToMove();
        EXPECT_EQ(controller->playRateBeforeSeek, 1.0f);
        controller->sliderMovedToProportion(0.5);
        EXPECT_EQ(controls().elapsedTimeLabel->text(), "00:00");
        EXPECT_EQ(controls().progress(), 0.0f);
        // Finishing the drag pauses until the seek resolves; after settle, play resumes at the
        // rate saved at the start of the drag.
        controller->sliderFinishedMovingAtProportion(0.5);
        EXPECT_EQ(rate(), 0);
        settle();
        EXPECT_EQ(rate(), 1);
        EXPECT_EQ(controls().elapsedTimeLabel->text(), "00:00");
    }
}

TEST_F(PlayerCoreTest, TwoDragsInOneTurnLeaveAPlayingVideoPlayingAtTheLastPlace) {
    a->adCuePoints.clear();
    startThroughPreroll(a);
    playTo(5001);
    controller->sliderStartedToMove();
    controller->sliderMovedToProportion(0.25);
    // 0.25 × 40 s = 10 s.
    EXPECT_EQ(controls().elapsedTimeLabel->text(), "00:10");
    controller->sliderFinishedMovingAtProportion(0.25);
    controller->sliderStartedToMove();
    // The second drag has no move and lands at 0.3 × 40 s = 12 s, which is 12000 ms.
    controller->sliderFinishedMovingAtProportion(0.3);
    settle();
    EXPECT_EQ(mediaMillis(), 12000);
    EXPECT_EQ(rate(), 1);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStatePlaying);
    // A drag of a paused video leaves it paused.
    controller->pausePlayback();
    controller->sliderStartedToMove();
    controller->sliderFinishedMovingAtProportion(0.1);
    settle();
    // 0.1 × 40 s = 4000 ms; the paused video stays at rate 0.
    EXPECT_EQ(mediaMillis(), 4000);
    EXPECT_EQ(rate(), 0);
}

TEST_F(PlayerCoreTest, TwoNextPressesDuringALoadStartOnlyTheLastVideoOnce) {
    auto d = makeVideo("D");
    const host::media::MediaScript slow{.loadDelayMillis = 2000};
    setScript(c, slow);
    setScript(d, slow);
    playlist = {a, b, c, d};
    a->adCuePoints.clear();
    startThroughPreroll(a);
    playTo(10001);
    controller->nextVideoButtonPressed();
    // The first press selects C (past B); the second selects D while C is still in its 2000 ms
    // load.
    controller->nextVideoButtonPressed();
    EXPECT_EQ(controller->currentVideo(), d);
    run(2000);
    settle();
    // One PRE for A and one for D; C never gets a break, a start, or a "viewed" line.
    EXPECT_EQ(record->shows, (Strings{PRE, PRE}));
    EXPECT_EQ(counter(), 1);
    closeAd(PRE);
    EXPECT_EQ(rate(), 1);
    EXPECT_EQ(starts(c), 0);
    EXPECT_EQ(starts(d), 1);
    EXPECT_EQ(services->with("viewed"), Strings{"viewed A 10 0.25 autoplay"});
    EXPECT_TRUE(controls().nextVideoPreviewView->isHidden());

    // A superseded start still runs its block, once.
    int first = 0, second = 0;
    // Two starts in a row: the first is superseded, yet each block must run exactly once.
    controller->startPlaybackWithAutoplayEnabled(true, [&] { ++first; });
    controller->startPlaybackWithAutoplayEnabled(true, [&] { ++second; });
    settle();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(PlayerCoreTest, ALoadDropsAStaleCountdownCard) {
    a->adCuePoints.clear();
    startThroughPreroll(a);
    // At 32 s of 40 the countdown card is on screen.
    playTo(32001);
    ASSERT_FALSE(controls().nextVideoPreviewView->isHidden());
    controller->previousTitleViewCentered(); // A is first: nothing to load
    controller->setCurrentVideo(c, playlist, channel, false);
    controller->reloadFootage();
    EXPECT_TRUE(controls().nextVideoPreviewView->isHidden());
}

TEST_F(PlayerCoreTest, TheCountdownCardStartsTheNextVideo) {
    a->adCuePoints.clear();
    startThroughPreroll(a);
    playTo(32001);
    controls().nextVideoPreviewView->didTapOverlayButton();
    EXPECT_EQ(controller->currentVideo(), c);
    // 32 s of 40 gives 0.80.
    EXPECT_EQ(services->with("viewed"), Strings{"viewed A 32 0.80 autoplay"});
    settle();
    EXPECT_EQ(record->shows, (Strings{PRE, PRE}));
}

TEST_F(PlayerCoreTest, ActivityPausesAndBringsBackTheEndScreen) {
    a->adCuePoints.clear();
    // Autoplay is off, so the end screen is expected after the video ends.
    startThroughPreroll(a, false);
    playTo(3001);
    post(host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION);
    EXPECT_EQ(rate(), 0);
    post(host::base::APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION);
    EXPECT_EQ(rate(), 0);
    EXPECT_FALSE(controls().isHidden());
    EXPECT_TRUE(view->nextTitleView->isHidden());

    controller->startPlayback();
    settle();
    runUntil([&] { return controller->videoPlayerState() == CHVideoPlayerStateEnded; });
    post(host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION);
    // Resigning active at the end hides the end screen, and becoming active shows it again along
    // with the controls, with no disappear timer running.
    EXPECT_TRUE(view->nextTitleView->isHidden());
    post(host::base::APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION);
    EXPECT_FALSE(view->nextTitleView->isHidden());
    EXPECT_FALSE(controls().isHidden());
    EXPECT_FALSE(view->controlsDisappearTimer() && view->controlsDisappearTimer()->isValid());
}

TEST_F(PlayerCoreTest, AReleasedControllerGetsNoLateAnswers) {
    // Keeps the fetch's answers for after the release.
    struct KeptFetch : CHRecommendedVideosSource {
        // The success callback is kept so it can be answered after the controller is gone.
        std::function<void(const CHVideoList&)> success;
        void fetchRecommendedVideosForVideoWithId(const std::string&, std::function<void(const CHVideoList&)> onSuccess,
                                                  std::function<void(const std::string&)>) override {
            success = std::move(onSuccess);
        }
    };
    auto fetch = std::make_shared<KeptFetch>();
    controller->postRecommendationViewController->recommendedVideosSource = fetch;
    startThroughPreroll(a);
    playTo(5001);
    ASSERT_TRUE(fetch->success);
    // A break pending, and a seek of the slider pending.
    controller->playAdIfCuedBetweenFootageTime(14000, 15000);
    controller->sliderStartedToMove();
    controller->sliderFinishedMovingAtProportion(0.1);
    auto item = controller->avPlayer->currentItem().get();
    std::weak_ptr<CHVideoPlayerViewController> weak = controller;
    window.reset();
    view.reset();
    controller.reset();
    // Proves that no pending break, seek or fetch holds the controller alive.
    EXPECT_TRUE(weak.expired());

    run(100);
    // The mid-roll then shows and closes, the fetch answers, activity changes and the end arrives;
    // none of these may produce a "viewed" line.
    report(MID, 1);
    report(MID, 0);
    fetch->success({c});
    post(host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION);
    post(host::base::APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION);
    host::base::NotificationCenter::defaultCenter().post(host::media::PLAYER_ITEM_DID_PLAY_TO_END_TIME_NOTIFICATION, item);
    run(1000);
    EXPECT_TRUE(services->with("viewed").empty());
}

TEST_F(PlayerCoreTest, APendingPrerollDoesNotKeepTheControllerAlive) {
    start(a);
    ASSERT_EQ(record->shows, Strings{PRE});
    std::weak_ptr<CHVideoPlayerViewController> weak = controller;
    window.reset();
    view.reset();
    // Releasing while the pre-roll is still showing must free the controller.
    controller.reset();
    EXPECT_TRUE(weak.expired());
    // The break ends into nothing.
    closeAd(PRE);
    // Closing the orphaned break reports no skip.
    EXPECT_TRUE(services->with("skipped").empty());
}

} // namespace
} // namespace player_test
