/*
 * Drives the player view controller through whole videos on the fixture's scripted media, ad
 * placements and service records, with run(), playTo() and settle() advancing time. The tests
 * check when pre-rolls and mid-rolls show, how footage pauses under them and resumes after, and
 * the countdown and title cards near the end. They also cover the recommendations after it,
 * replay, stalls, interruptions, and the viewed, skipped, completed and pixel reports. Two further
 * fixtures swap in the app's own paths: recommendations fetched from the loopback server, and
 * pre-rolls shown by the ad SDK's manager.
 */
#include "PlayerControllerTest.h"

#include "app/core/CHRequestQueryBuilder.h"

namespace player_test {
namespace {

class PlayerBreaksTest : public PlayerControllerTest {};

// A plays for 40 s and its mid-rolls come at 15 s and 30 s, as the reports and shows below bear
// out.
TEST_F(PlayerBreaksTest, APlaylistWithAutoplayRunsItsBreaksCuesAndReportsIntoTheNextVideo) {
    start(a);
    // The pre-roll holds the video at its start.
    EXPECT_EQ(record->shows, Strings{PRE});
    // counter() is 1 while the pre-roll is up and 0 once it closes.
    EXPECT_EQ(counter(), 1);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateLoaded);
    // Two seconds under the pre-roll: nothing plays, and the start pixel is held back until the ad
    // closes.
    run(2000);
    EXPECT_EQ(rate(), 0);
    EXPECT_EQ(mediaMillis(), 0);
    EXPECT_EQ(pixels("/pixel/A/start"), 0u);

    closeAd(PRE);
    EXPECT_EQ(counter(), 0);
    // Closing the pre-roll is what starts the video: rate 1, one start pixel and report, and the
    // pause glyph (mode 1).
    EXPECT_EQ(rate(), 1);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateStarted);
    EXPECT_EQ(pixels("/pixel/A/start"), 1u);
    EXPECT_EQ(starts(a), 1);
    EXPECT_EQ(controls().startStopButtonMode(), 1);
    EXPECT_FALSE(view->avPlayerView->ageRatingImageView->isHidden());

    // The state moves from Started to Playing once footage has run, checked here at 201 ms.
    playTo(201);
    EXPECT_EQ(mediaMillis(), 201);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStatePlaying);

    // The recommendations fetch fires on crossing 5 s: none at 4901 ms, one at 5001 ms.
    playTo(4901);
    EXPECT_TRUE(recommendations->fetches.empty());
    playTo(5001);
    EXPECT_EQ(recommendations->fetches, Strings{"A"});

    // The quartile pixels work the same way: Q25 arrives between 9901 and 10001 ms, a quarter of
    // 40 s.
    playTo(9901);
    EXPECT_EQ(pixels("progress?event=Q25"), 0u);
    playTo(10001);
    EXPECT_EQ(pixels("progress?event=Q25"), 1u);

    // The first cue point: paused under the mid-roll until it closes.
    playTo(15001);
    // The mid-roll pauses footage; 3 s under it leave the position at 15001.
    EXPECT_EQ(record->shows, (Strings{PRE, MID}));
    EXPECT_EQ(rate(), 0);
    run(3000);
    EXPECT_EQ(mediaMillis(), 15001);
    closeAd(MID);
    EXPECT_EQ(rate(), 1);
    playTo(20001);
    EXPECT_EQ(pixels("progress?event=Q50"), 1u);

    playTo(30001);
    // The second cue and the 75% pixel come together at 30001 ms; the countdown stays hidden under
    // the break.
    EXPECT_EQ(record->shows, (Strings{PRE, MID, MID}));
    EXPECT_EQ(pixels("progress?event=Q75"), 1u);
    EXPECT_TRUE(controls().nextVideoPreviewView->isHidden());
    closeAd(MID);

    // The countdown to the next video with a stream (C; B has none).
    playTo(31001);
    // 40000 − 31001 = 8999 ms left, rounded to 9 seconds, and the card shows C's thumbnail.
    EXPECT_FALSE(controls().nextVideoPreviewView->isHidden());
    EXPECT_EQ(controls().nextVideoPreviewView->secondsLeft(), 9);
    EXPECT_EQ(controls().nextVideoPreviewView->titlecardImageUrl(), "http://127.0.0.1:9/thumb/C-small.jpg");

    // The end pixel fires between 37901 and 38001 ms, along with the completed report and a
    // history count of 1.
    playTo(37901);
    EXPECT_EQ(pixels("/pixel/A/end"), 0u);
    playTo(38001);
    EXPECT_EQ(pixels("/pixel/A/end"), 1u);
    EXPECT_EQ(services->with("completed"), Strings{"completed A"});
    EXPECT_EQ(CHModel::sharedInstance().videoHistoryManager().userHistoryForVideoId("A")->numberOfTimesWatchedUntilEnd, 1);

    // The end: one finished report, then C with its own pre-roll.
    EXPECT_TRUE(services->with("viewed").empty());
    runUntil([&] { return controller->currentVideo() == c; });
    // The viewed report waits for the switch to C and carries 40 s, proportion 1.00 and the
    // autoplay flag.
    EXPECT_EQ(services->with("viewed"), Strings{"viewed A 40 1.00 autoplay"});
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateLoaded);
    settle();
    // C gets its own pre-roll and counter; A's start count stays 1 and nothing was skipped.
    EXPECT_EQ(record->shows, (Strings{PRE, MID, MID, PRE}));
    EXPECT_EQ(counter(), 1);
    EXPECT_EQ(rate(), 0);
    closeAd(PRE);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateStarted);
    EXPECT_EQ(starts(c), 1);
    EXPECT_EQ(starts(a), 1);
    EXPECT_TRUE(services->with("skipped").empty());

    // Each pixel reached the loopback cloud once.
    for (const char* path : {"/pixel/A/start", "/pixel/A/end", "/pixel/C/start"}) {
        // waitForRequests waits for the server to receive each pixel; after that, exactly one
        // request must be on record.
        ASSERT_TRUE(server.waitForRequests(path, 1)) << path;
        EXPECT_EQ(server.requests(path).size(), 1u) << path;
    }
}

// With no cues and autoplay off, the end brings cards instead of a countdown.
TEST_F(PlayerBreaksTest, WithoutAutoplayTheEndOffersRecommendationsCardsAndAReplayThatIsANewStart) {
    a->adCuePoints.clear();
    startThroughPreroll(a, false);
    playTo(38901);
    EXPECT_TRUE(view->nextTitleView->isHidden());
    // The last second shows the cards (39.001 s leaves 999 ms).
    playTo(39001);
    // The cards appear only once less than 1000 ms remain: 40000 − 39001 = 999.
    EXPECT_FALSE(view->nextTitleView->isHidden());
    runUntil([&] { return controller->videoPlayerState() == CHVideoPlayerStateEnded; });
    EXPECT_EQ(services->with("viewed"), Strings{"viewed A 40 1.00 manual"});
    // At the end: replay glyph (mode 3), autoplay off and recommendations visible. There is no
    // previous card because A is first, the progress track is hidden and the controls stay
    // visible.
    EXPECT_EQ(controls().startStopButtonMode(), 3);
    EXPECT_FALSE(controls().autoplayEnabled());
    EXPECT_TRUE(view->postRecommendationViewIsVisible());
    EXPECT_FALSE(view->nextTitleView->isHidden());
    EXPECT_TRUE(view->previousTitleView->isHidden()); // A is first: no previous card
    EXPECT_TRUE(controls().progressViewBackground->isHidden());
    EXPECT_FALSE(controls().isHidden());
    EXPECT_EQ(controller->currentVideo(), a);

    // Replay: back to the start, a new start report, no pre-roll.
    controller->stopStartButtonPressed();
    // Replay seeks to 0 and counts as a fresh start, with a second start pixel and report but no
    // second pre-roll.
    settle();
    EXPECT_EQ(mediaMillis(), 0);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateStarted);
    EXPECT_EQ(rate(), 1);
    EXPECT_EQ(starts(a), 2);
    EXPECT_EQ(pixels("/pixel/A/start"), 2u);
    EXPECT_EQ(record->shows, Strings{PRE});
    // The replay's end is heard again.
    runUntil([&] { return controller->videoPlayerState() == CHVideoPlayerStateEnded; });
    EXPECT_EQ(services->with("viewed").size(), 2u);
}

// C is the playlist's last video, so an end under autoplay switches autoplay off and offers only
// the previous card. The viewed report still carries the autoplay flag.
TEST_F(PlayerBreaksTest, TheLastVideoEndingWithAutoplayOnTurnsItOffAndOffersThePreviousCard) {
    startThroughPreroll(c);
    runUntil([&] { return controller->videoPlayerState() == CHVideoPlayerStateEnded; });
    EXPECT_EQ(controller->currentVideo(), c);
    EXPECT_FALSE(controls().autoplayEnabled());
    EXPECT_TRUE(view->postRecommendationViewIsVisible());
    EXPECT_TRUE(view->nextTitleView->isHidden());
    EXPECT_FALSE(view->previousTitleView->isHidden());
    EXPECT_EQ(services->with("viewed"), Strings{"viewed C 40 1.00 autoplay"});
}

TEST_F(PlayerBreaksTest, AStallShowsOnlyThroughLikelyToKeepUpAndDelaysTheEnd) {
    a->adCuePoints.clear();
    // The script stalls playback at 12 s for 3 s. Without ads the pre-roll is reported skipped at
    // once and footage starts.
    setScript(a, host::media::MediaScript{.stalls = {{12, 3}}});
    useAds(false);
    start(a, false);
    EXPECT_EQ(services->with("skipped"), Strings{"skipped Other pre-roll A"});
    EXPECT_EQ(rate(), 1);
    const int64_t startedAt = host::base::uptimeMillis();
    playTo(12000);
    EXPECT_TRUE(view->videoBufferingInProgressView->isAnimating());
    // Twice, 1400 ms apart during the stall: the position holds, the spinner runs, and the pause
    // glyph and Playing state are unchanged.
    for (int i = 0; i < 2; ++i) {
        run(1400);
        EXPECT_EQ(mediaMillis(), 12000);
        EXPECT_TRUE(view->videoBufferingInProgressView->isAnimating());
        EXPECT_EQ(controls().startStopButtonMode(), 1);
        EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStatePlaying);
    }
    // The rate stands through the stall: a tap on the hidden controls shows them and arms the
    // auto-hide as while playing.
    ASSERT_TRUE(controls().isHidden());
    controller->playerViewWasTapped();
    EXPECT_FALSE(controls().isHidden());
    // 300 ms more carries past the 3 s stall, so footage moves on and the spinner stops.
    run(300);
    ASSERT_TRUE(view->controlsDisappearTimer());
    EXPECT_TRUE(view->controlsDisappearTimer()->isValid());
    EXPECT_FALSE(view->videoBufferingInProgressView->isAnimating());
    EXPECT_GT(mediaMillis(), 12000);
    runUntil([&] { return controller->videoPlayerState() == CHVideoPlayerStateEnded; });
    // 40 s of footage plus the 3 s stall gives 43000 ms of clock between start and end.
    EXPECT_EQ(host::base::uptimeMillis() - startedAt, 43000);
    EXPECT_EQ(pixels("/pixel/A/start"), 1u);
    EXPECT_EQ(starts(a), 1);
    EXPECT_EQ(services->with("viewed"), Strings{"viewed A 40 1.00 manual"});
    EXPECT_EQ(services->with("skipped").size(), 1u);
}

TEST_F(PlayerBreaksTest, AnInterruptionShowsPlayAndAPressResumesWithoutANewStart) {
    a->adCuePoints.clear();
    useAds(false);
    start(a);
    playTo(25001);
    // An interruption at 25001 ms holds the position and shows the play glyph (mode 2), but the
    // state stays Playing and no spinner shows.
    controller->avPlayer->interruptForTesting();
    run(2000);
    EXPECT_EQ(mediaMillis(), 25001);
    EXPECT_EQ(controls().startStopButtonMode(), 2);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStatePlaying);
    EXPECT_FALSE(view->videoBufferingInProgressView->isAnimating());

    // Resuming after the interruption is not a new start: no ad, no second start pixel or report,
    // and only the skip from the start.
    controller->stopStartButtonPressed();
    settle();
    EXPECT_EQ(rate(), 1);
    EXPECT_EQ(controls().startStopButtonMode(), 1);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStatePlaying);
    EXPECT_TRUE(record->shows.empty());
    EXPECT_EQ(services->with("skipped").size(), 1u);
    EXPECT_EQ(pixels("/pixel/A/start"), 1u);
    EXPECT_EQ(starts(a), 1);
    // A press while playing pauses.
    controller->stopStartButtonPressed();
    EXPECT_EQ(rate(), 0);
}

// preroll picks the case: 0 is an ad ready and shown, 1 is ads not ready, 2 is no ad wrapper at
// all. Each case first resets the model's consecutive count and the service calls. Only a shown
// pre-roll holds back the completion block until it closes, and it leaves counter() at 0. The
// other two start at once, leave counter() at 1 and report a skip with the video's id.
TEST_F(PlayerBreaksTest, PrerollOutcomesDriveTheCounterAndTheSkipReport) {
    struct Case {
        const char* id;
        int preroll; // 0 shown, 1 not ready, 2 no wrapper yet
        int counter;
        Strings skipped;
    };
    const Case cases[] = {
        {"shown", 0, 0, {}},
        {"not-ready", 1, 1, {"skipped Other pre-roll not-ready"}},
        {"no-wrapper", 2, 1, {"skipped Other pre-roll no-wrapper"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        useAds(k.preroll != 1);
        if (k.preroll == 2) CHPlume::sharedInstance().setPlumeAds(nullptr);
        CHModel::sharedInstance().videosConsecutivelyWatchedUninterruptedByPrerollAds = 0;
        services->calls.clear();
        auto video = makeVideo(k.id);
        bool started = false;
        controller->setCurrentVideo(video, {video}, channel, false);
        controller->startPlaybackWithAutoplayEnabled(true, [&] { started = true; });
        settle();
        if (k.preroll == 0) {
            EXPECT_FALSE(started);
            closeAd(PRE);
        }
        EXPECT_TRUE(started);
        EXPECT_EQ(rate(), 1);
        EXPECT_EQ(counter(), k.counter);
        EXPECT_EQ(services->with("skipped"), k.skipped);
        EXPECT_EQ(starts(video), 1);
    }
}

// Slider proportion 0.8 of 40 s is 32000 ms, past both cues. Only one mid-roll shows and the other
// is reported skipped; the three quartile pixels passed over fire once between them.
TEST_F(PlayerBreaksTest, ASeekAcrossBothCuesWhilePlayingShowsOneBreakAndResumesAfterIt) {
    startThroughPreroll(a);
    playTo(5001);
    controller->sliderStartedToMove();
    controller->sliderFinishedMovingAtProportion(0.8);
    settle();
    EXPECT_EQ(mediaMillis(), 32000);
    EXPECT_EQ(record->shows, (Strings{PRE, MID}));
    EXPECT_EQ(services->with("skipped"), Strings{"skipped Other mid-roll A"});
    EXPECT_EQ(rate(), 0);
    EXPECT_EQ(pixels("progress?event=Q25") + pixels("progress?event=Q50") + pixels("progress?event=Q75"), 3u);
    run(2000);
    EXPECT_EQ(mediaMillis(), 32000);
    // Playback resumes only on the close, and the cue already passed does not fire again at 33001
    // ms.
    closeAd(MID);
    EXPECT_EQ(rate(), 1);
    playTo(33001);
    EXPECT_EQ(record->shows, (Strings{PRE, MID}));
}

// Paused, then a seek to 0.5 (20000 ms) across the 15 s cue: the break still shows, but closing it
// leaves playback paused with the play glyph.
TEST_F(PlayerBreaksTest, ASeekOverACueWhilePausedStaysPausedAfterTheBreak) {
    startThroughPreroll(a);
    playTo(5001);
    controller->pausePlayback();
    controller->sliderStartedToMove();
    controller->sliderFinishedMovingAtProportion(0.5);
    settle();
    EXPECT_EQ(record->shows, (Strings{PRE, MID}));
    closeAd(MID);
    run(1000);
    EXPECT_EQ(rate(), 0);
    EXPECT_EQ(mediaMillis(), 20000);
    EXPECT_EQ(controls().startStopButtonMode(), 2);
}

TEST_F(PlayerBreaksTest, NothingPlaysUnderTheMidrollWhateverTheVisibleReportsTiming) {
    // The video's only cue is at 15 s and the seek lands at 20000 ms. In one pass the mid-roll
    // reports itself on screen before the seek completes, in the other after. Either way nothing
    // plays under the break, and the controller remembers that footage was playing, so the close
    // resumes it.
    for (bool visibleFirst : {false, true}) {
        SCOPED_TRACE(visibleFirst ? "visible before the seek completes" : "visible after the seek completes");
        auto video = makeVideo(visibleFirst ? "V1" : "V0");
        video->adCuePoints = {15000};
        startThroughPreroll(video);
        playTo(5001);
        controller->sliderStartedToMove();
        controller->sliderFinishedMovingAtProportion(0.5);
        run(0); // the seek's tick starts the break; its completion is still to come
        EXPECT_EQ(record->shows.back(), MID);
        if (visibleFirst) report(MID, 1);
        settle();
        run(1000);
        EXPECT_EQ(rate(), 0);
        EXPECT_EQ(mediaMillis(), 20000);
        EXPECT_TRUE(controller->videoWasPlayingBeforeMidrollAd);
        closeAd(MID);
        EXPECT_EQ(rate(), 1);
    }
}

// A start is requested while paused, and before it takes effect a cue between 14000 and 15000 ms
// fires. The state says Playing, but the rate stays 0 until the mid-roll closes.
TEST_F(PlayerBreaksTest, AStartInFlightWhenACueFiresWaitsForTheBreak) {
    startThroughPreroll(a);
    playTo(5001);
    controller->pausePlayback();
    controller->startPlayback();
    controller->playAdIfCuedBetweenFootageTime(14000, 15000);
    settle();
    run(500);
    EXPECT_EQ(rate(), 0);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStatePlaying);
    closeAd(MID);
    EXPECT_EQ(rate(), 1);
}

TEST_F(PlayerBreaksTest, AMidrollThatNeverEndsIsDroppedWithItsFootage) {
    // Cleared: the next video plays after its pre-roll.
    startThroughPreroll(a);
    playTo(15001);
    ASSERT_EQ(record->shows, (Strings{PRE, MID}));
    EXPECT_EQ(rate(), 0);
    controller->clearVideoPlayer();
    startThroughPreroll(c);
    EXPECT_EQ(rate(), 1);
    // The old break's late close restarts nothing.
    controller->pausePlayback();
    // The old break's close arrives while C is paused and does not restart it.
    closeAd(MID);
    EXPECT_EQ(rate(), 0);

    // Reloaded for the next video of the playlist.
    startThroughPreroll(a);
    playTo(15001);
    ASSERT_EQ(record->shows.back(), MID);
    EXPECT_EQ(rate(), 0);
    // Skipping to the next video under a mid-roll also drops it; C starts after its pre-roll.
    controller->nextVideoButtonPressed();
    settle();
    closeAd(PRE);
    EXPECT_EQ(controller->currentVideo(), c);
    EXPECT_EQ(rate(), 1);
}

TEST_F(PlayerBreaksTest, AMidrollWhoseEndIsNeverHeardIsGivenUpAfterItsBoundUnlessOnScreen) {
    // The controller's limit, in milliseconds, on waiting for a mid-roll's close.
    const auto bound = static_cast<int64_t>(CHVideoPlayerViewController::MIDROLL_COMPLETION_BOUND_SECONDS * 1000);
    startThroughPreroll(a);
    playTo(15001);
    ASSERT_EQ(record->shows, (Strings{PRE, MID}));
    report(MID, 1); // on screen
    // While the break is reported on screen (1), it is held past the bound.
    run(bound + 1000);
    settle();
    EXPECT_EQ(rate(), 0);
    // Reported gone (4) without a close, the break is abandoned after the bound and playback
    // resumes. The 15 s cue does not fire again at 15501.
    report(MID, 4); // gone, and its close never came
    run(bound);
    settle();
    EXPECT_EQ(rate(), 1);
    playTo(15501);
    EXPECT_EQ(record->shows, (Strings{PRE, MID}));

    // Paused before the break: given up, it stays paused; the next cue has its own break.
    report(MID, 3);
    controller->pausePlayback();
    // Playback was paused before this break, so abandoning it leaves playback paused; checking the
    // same range again starts a new break.
    controller->playAdIfCuedBetweenFootageTime(29000, 30000);
    ASSERT_EQ(record->shows, (Strings{PRE, MID, MID}));
    run(bound + 1000);
    settle();
    EXPECT_EQ(rate(), 0);
    controller->playAdIfCuedBetweenFootageTime(29000, 30000);
    EXPECT_EQ(record->shows, (Strings{PRE, MID, MID, MID}));
}

TEST_F(PlayerBreaksTest, CuesAreCheckedInOrderAndRefusedOnesAreReported) {
    // The cues are stored out of order. The range 500–2500 takes 1000 and 2000 and, with the
    // mid-roll in state 4, reports each one as skipped.
    a->adCuePoints = {3000, 1000, 50000, 2000};
    startThroughPreroll(a);
    controller->pausePlayback();
    report(MID, 4);
    controller->playAdIfCuedBetweenFootageTime(500, 2500);
    EXPECT_EQ(services->with("skipped"), (Strings{"skipped Other mid-roll A", "skipped Other mid-roll A"}));
    // Backwards and outside the video: nothing.
    controller->playAdIfCuedBetweenFootageTime(2500, 500);
    // A backward range yields nothing, and so does a range holding no cue, since 50000 lies past
    // 45000.
    controller->playAdIfCuedBetweenFootageTime(40000, 45000);
    EXPECT_EQ(services->with("skipped").size(), 2u);
    // A video that allows no ads.
    report(MID, 3);
    // With adsPermitted off, a cue is refused with its own reason and no break is shown, so shows
    // holds only the first pre-roll.
    a->adsPermitted = false;
    controller->playAdIfCuedBetweenFootageTime(2500, 3000);
    EXPECT_EQ(services->with("skipped").back(), "skipped VideoNoAds mid-roll A");
    EXPECT_EQ(record->shows, Strings{PRE});
}

// Seconds left are rounded: with 500 ms left, 0.5 + 0.5 gives 1; with 400 ms, 0.4 + 0.5 gives 0.
// The countdown appears only with autoplay and under 9000 ms left. The cards appear only without
// autoplay and under 1000 ms, not at exactly 1000.
TEST_F(PlayerBreaksTest, CountdownAndTitleCardThresholds) {
    a->adCuePoints.clear();
    startThroughPreroll(a);
    controller->pausePlayback();
    struct Case {
        bool autoplay;
        int64_t at;
        bool countdown;
        int seconds;
        bool cards;
    };
    const Case cases[] = {
        {true, 31000, false, 0, false}, // 9000 ms left
        {true, 31001, true, 9, false},  // 8999 ms left: 8.999 + 0.5
        {true, 39500, true, 1, false},  {true, 39600, true, 0, false},
        {false, 31001, false, 0, false}, {false, 39000, false, 0, false}, // 1000 ms left exactly
        {false, 39200, false, 0, true},                                    // 800 ms left
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.at) + (k.autoplay ? " autoplay" : ""));
        controls().setAutoplayEnabled(k.autoplay);
        controller->showOrHideNextPreviewForFootageTime(k.at);
        controller->showOrHideNextAndPrevTitlecardsForFootageTime(k.at);
        EXPECT_EQ(!controls().nextVideoPreviewView->isHidden(), k.countdown);
        if (k.countdown) {
            EXPECT_EQ(controls().nextVideoPreviewView->secondsLeft(), k.seconds);
        }
        EXPECT_EQ(!view->nextTitleView->isHidden(), k.cards);
    }
    // Without a next video there is no countdown.
    playlist = {b, a};
    // With playlist {b, a}, A is last, so there is no countdown even with 1000 ms left.
    controller->setCurrentVideo(a, playlist, channel, false);
    controls().setAutoplayEnabled(true);
    controller->showOrHideNextPreviewForFootageTime(39000);
    EXPECT_TRUE(controls().nextVideoPreviewView->isHidden());
}

// The fetch is tied to crossing 5 s, not to the video: after a seek back to 0.075 × 40 s = 3000
// ms, playing past 5 s fetches again.
TEST_F(PlayerBreaksTest, RecommendationsAreFetchedEachTimeFiveSecondsIsCrossed) {
    a->adCuePoints.clear();
    startThroughPreroll(a);
    playTo(5001);
    EXPECT_EQ(recommendations->fetches, Strings{"A"});
    controller->sliderStartedToMove();
    controller->sliderFinishedMovingAtProportion(0.075);
    settle();
    EXPECT_EQ(mediaMillis(), 3000);
    EXPECT_EQ(rate(), 1);
    playTo(5101);
    EXPECT_EQ(recommendations->fetches, (Strings{"A", "A"}));
}

TEST_F(PlayerBreaksTest, LeavingAVideoEarlyReportsItOnlyPastTheFirstTwoHundredMilliseconds) {
    a->adCuePoints.clear();
    startThroughPreroll(a);
    // Leaving A at 101 ms, under 200 ms, reports nothing, and C still starts behind a pre-roll.
    playTo(101);
    controller->nextVideoButtonPressed();
    EXPECT_TRUE(services->with("viewed").empty());
    EXPECT_EQ(controller->currentVideo(), c);
    settle();
    closeAd(PRE);
    playTo(10001);
    // Leaving C at 10001 ms reports 10 s and 10001 / 40000 ≈ 0.25, with the autoplay flag it was
    // started with.
    controller->previousVideoButtonPressed();
    EXPECT_EQ(services->with("viewed"), Strings{"viewed C 10 0.25 autoplay"});
    EXPECT_EQ(controller->currentVideo(), a);
}

TEST_F(PlayerBreaksTest, ClosingReportsTheStopOnceAndNotAgainAfterTheEnd) {
    a->adCuePoints.clear();
    startThroughPreroll(a, false);
    playTo(10001);
    // Close pauses. The viewed report goes out when the view disappears, with the manual flag
    // because autoplay was off, and the delegate hears of the dismissal.
    controller->closeButtonPressed();
    EXPECT_EQ(rate(), 0);
    controller->viewWillDisappear(false);
    EXPECT_EQ(services->with("viewed"), Strings{"viewed A 10 0.25 manual"});
    EXPECT_EQ(delegate->calls.back(), "dismissed");

    // After a later end, disappearing adds no stop report; the only new report is the end's 40 s
    // one.
    controller->startPlayback();
    settle();
    runUntil([&] { return controller->videoPlayerState() == CHVideoPlayerStateEnded; });
    controller->viewWillDisappear(false);
    EXPECT_EQ(services->with("viewed"), (Strings{"viewed A 10 0.25 manual", "viewed A 40 1.00 manual"}));

    // Without a delegate nothing is reported.
    controller->delegate.reset();
    // With the delegate removed, a replay and a later disappearance add no report, and "close"
    // appears once among the delegate's calls.
    controller->stopStartButtonPressed();
    settle();
    playTo(5001);
    controller->viewWillDisappear(false);
    EXPECT_EQ(services->with("viewed").size(), 2u);
    EXPECT_EQ(std::count(delegate->calls.begin(), delegate->calls.end(), "close"), 1);
}

TEST_F(PlayerBreaksTest, AChosenRecommendationOrDraggedCardStartsANewVideoWithItsPreroll) {
    a->adCuePoints.clear();
    startThroughPreroll(a, false);
    runUntil([&] { return controller->videoPlayerState() == CHVideoPlayerStateEnded; });
    delegate->calls.clear();
    auto picked = makeVideo("R");
    // Choosing a recommendation after the end tells the delegate the channel (none) and the video,
    // and makes the picked video current outside the history playlist. It then starts behind a new
    // pre-roll.
    controller->postRecommendationViewController->selectedBlock(picked, 2);
    EXPECT_EQ(delegate->calls, (Strings{"channel <none>", "selected R"}));
    EXPECT_EQ(controller->currentVideo(), picked);
    EXPECT_FALSE(controller->myHistoryPlaylistInUse);
    settle();
    EXPECT_EQ(record->shows, (Strings{PRE, PRE}));
    closeAd(PRE);
    EXPECT_EQ(rate(), 1);
    EXPECT_EQ(starts(picked), 1);

    // A title card brought to the centre loads its video; the end of its animation starts it.
    controller->setCurrentVideo(a, playlist, channel, false);
    // Centring the next title card loads C without playing it; only the end of its play animation
    // starts it, again behind a pre-roll.
    controller->nextTitleViewCentered();
    EXPECT_EQ(controller->currentVideo(), c);
    EXPECT_EQ(rate(), 0);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateLoaded);
    controller->titleViewPlayAnimationComplete();
    settle();
    EXPECT_EQ(record->shows, (Strings{PRE, PRE, PRE}));
    closeAd(PRE);
    EXPECT_EQ(starts(c), 1);
}

// The player's recommendations as the app makes them: asked of the app model's content manager,
// whose client talks to the loopback cloud.
class PlayerRecommendationsTest : public PlayerControllerTest {
protected:
    // The loopback path that answers a video's recommendations request.
    static std::string recommendationsPath(const std::string& videoId) {
        return "/channel/2/apps/Zibbstv/zibbstv/recommendations/videos/" + videoId + "/select";
    }

    bool holdsRecommendations() const override { return false; }
    // Runs the loop until `condition` holds; the loopback's answers come from the network
    // session's thread in real time.
    bool settleUntil(const std::function<bool()>& condition) { return env.runUntil(condition); }
    CHPostRecommendViewController& recommended() { return *controller->postRecommendationViewController; }
    // Ids of the videos the recommendations controller holds, in its order.
    Strings shownIds() {
        Strings ids;
        for (const auto& video : recommended().recommendedVideos) ids.push_back(RecordingServices::id(video));
        return ids;
    }
    // Plays `video` to its end, past the fetch at 5 s, waits for the fetch's answer, and then makes
    // `context` the current one.
    void playToTheEndOf(const std::shared_ptr<CHVideo>& video, bool autoplay,
                        std::shared_ptr<CHPlumeAnalyticsContext> context) {
        video->adCuePoints.clear();
        startThroughPreroll(video, autoplay);
        playTo(5001);
        // The answer comes on the network thread in real time, so this waits for it before letting
        // the video end.
        ASSERT_TRUE(settleUntil([&] { return !shownIds().empty(); }));
        runUntil([&] { return controller->videoPlayerState() == CHVideoPlayerStateEnded; });
        EXPECT_TRUE(view->postRecommendationViewIsVisible());
        // The context is set after the end, so the choice that follows is reported against it.
        services->analytics->setCurrentContext(std::move(context));
    }
    // Selects tile `item` of section 0, as a tap on the collection view would.
    void choose(int64_t item) { recommended().didSelectItemAtIndexPath(*recommended().postRecCollectionView, {0, item}); }
};

// The server answers with two videos. Exactly one POST must arrive, carrying the session token
// header and the body built by the query builder.
TEST_F(PlayerRecommendationsTest, TheServicesRecommendationsShowAndAChoiceIsReportedAsOne) {
    cloud::ScriptedAnswer answer;
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = R"({"data":[)"
                  R"({"id":"R1","renditions":[{"url":"http://127.0.0.1:9/media/R1.mp4"}]},)"
                  R"({"id":"R2","renditions":[{"url":"http://127.0.0.1:9/media/R2.mp4"}]}]})";
    const std::string path = recommendationsPath("A");
    server.script(path, {answer});
    playToTheEndOf(a, false, std::make_shared<CHPlumeAnalyticsContext>());
    EXPECT_EQ(shownIds(), (Strings{"R1", "R2"}));
    const auto requests = server.requests(path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("X-Access-Token"), "scripted");
    EXPECT_EQ(requests[0].body, CHRequestQueryBuilder::buildGetVideoRecomendationRequest());

    // Choosing the second tile (index 1) plays R2 and sets a recommendations context naming the
    // ended video A. Its panel index is 2, one more than the tile index.
    choose(1);
    EXPECT_EQ(RecordingServices::id(controller->currentVideo()), "R2");
    const auto context = services->analytics->currentContext();
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->recommendations);
    EXPECT_EQ(context->videoIdentifier, "A");
    EXPECT_EQ(context->panelIndex, 2);
}

// A play-all run ends on the playlist's last video with autoplay on, which turns it off; the
// recommendations fail and the featured videos show instead. A tile chosen there is reported as a
// recommendation, so the play-all context gives way to it.
TEST_F(PlayerRecommendationsTest, AFeaturedTileShownForFailedRecommendationsIsReportedAsOneAfterPlayAll) {
    // A 503 fails the fetch. The featured channel {C, A} is shown without the current C, which
    // leaves A.
    cloud::ScriptedAnswer answer;
    answer.status = 503;
    const std::string path = recommendationsPath("C");
    server.script(path, {answer});
    auto featured = std::make_shared<CHChannel>();
    featured->identifier = "featured";
    featured->videos = {c, a};
    CHModel::sharedInstance().contentManager().featuredChannel.set(featured);
    auto playAll = std::make_shared<CHPlumeAnalyticsContext>();
    playAll->channelIdentifier = "home";
    playAll->playAll = true;
    playToTheEndOf(c, true, playAll);
    EXPECT_FALSE(controls().autoplayEnabled());
    EXPECT_EQ(shownIds(), Strings{"A"});
    EXPECT_EQ(server.requests(path).size(), 1u);

    // Tile index 0 gives panel 1; the play-all flag is dropped but the channel id stays.
    choose(0);
    EXPECT_EQ(controller->currentVideo(), a);
    const auto context = services->analytics->currentContext();
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->recommendations);
    EXPECT_FALSE(context->playAll);
    EXPECT_EQ(context->videoIdentifier, "C");
    EXPECT_EQ(context->channelIdentifier, "home");
    EXPECT_EQ(context->panelIndex, 1);
}

// The pre-roll as the app shows it: the SDK's own ad manager asks the loopback cloud for the ad
// and shows it on the ad screens over the player.
class PlayerSdkPrerollTest : public PlayerControllerTest {
protected:
    // A fresh wrapper over the SDK's manager, with `ad` as every pre-roll answer and no mid-roll;
    // waits until the pre-roll is ready.
    void useSdkAds(const std::string& ad) {
        // Every pre-roll request gets `ad`, and mid-rolls get a rotation entry named never to
        // fill.
        server.setAdRotation(PRE, {ad});
        server.setAdRotation(MID, {"no-fill-never"});
        // Signed in for real: the ad service answers only a session it handed out.
        CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(
            std::make_shared<LoopbackSession>(server.baseUrl(), server.issueSessionAccessToken("Zibbstv", "account-1"))));
        ads = std::make_shared<CHPlumeAds>();
        // The ratio and ad-free count are both set to 0 before the wrapper is installed on the
        // shared instance.
        ads->setVideoAdsRatio(0);
        ads->setAmountOfAdFreeVideosToShowToNewUser(0);
        CHPlume::sharedInstance().setPlumeAds(ads);
        ASSERT_TRUE(env.runUntil([&] { return preroll() == 3; }));
    }
    // The SDK's state for the pre-roll placement: 3 once it is ready, as the wait above uses, and
    // 0 after the break has closed.
    int preroll() const { return ads->sdkStateOfPlacementType(CHAdPlacementTypePreroll); }
    // Runs the SDK's update and the main loop in steps of 20 ms of manual time until `condition`
    // holds; the loopback's answers come in real time meanwhile.
    [[nodiscard]] bool stepUntil(const std::function<bool()>& condition) {
        return env.runUntil([&] {
            run(20);
            return condition();
        });
    }
};

TEST_F(PlayerSdkPrerollTest, APrerollWhoseCreativeCannotBeOpenedClosesAndTheEpisodePlays) {
    const struct {
        const char* name;
        const char* creative;
    } cases[] = {
        {"missing file", "missing.mp4"},
        {"unusable URL", "clip one.mp4"},
    };
    // Each case serves a creative that cannot play: a file the server lacks, or a URL containing a
    // space. The video id takes its suffix from the creative's first letter.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useSdkAds(std::string(R"({"type":"ad","adId":"broken","adType":"interstitial","contentType":"video",)") +
                  R"("content":"{base}/creatives/)" + c.creative + R"(","cacheable":false,"nextAvailableSeconds":0})");
        CHModel::sharedInstance().videosConsecutivelyWatchedUninterruptedByPrerollAds = 0;
        services->calls.clear();
        auto video = makeVideo(std::string("broken-") + (c.creative[0] == 'm' ? "missing" : "url"));
        bool started = false;
        controller->setCurrentVideo(video, {video}, channel, false);
        controller->startPlaybackWithAutoplayEnabled(true, [&] { started = true; });
        ASSERT_TRUE(stepUntil([&] { return started; }));
        // Shown, then closed: the break ended as after any shown ad.
        EXPECT_EQ(preroll(), 0);
        EXPECT_EQ(counter(), 0);
        EXPECT_TRUE(services->with("skipped").empty());
        ASSERT_TRUE(stepUntil([&] { return mediaMillis() >= 1000; }));
        EXPECT_EQ(rate(), 1);
        EXPECT_EQ(starts(video), 1);
        // No ad screen is left presented, and clearing the player lets the next case start from an
        // empty player.
        EXPECT_FALSE(controller->presentedViewController()) << "no ad screen is left over the player";
        controller->clearVideoPlayer();
    }
}

} // namespace
} // namespace player_test
