#include "PlayerControllerTest.h"

namespace player_test {
namespace {

class PlayerBreaksTest : public PlayerControllerTest {
protected:
    void runUntil(const std::function<bool()>& condition) {
        ASSERT_TRUE(host::base::MainRunLoop::shared().runUntil(condition, 200000));
    }
};

TEST_F(PlayerBreaksTest, APlaylistWithAutoplayRunsItsBreaksCuesAndReportsIntoTheNextVideo) {
    start(a);
    // The pre-roll holds the video at its start.
    EXPECT_EQ(record->shows, Strings{PRE});
    EXPECT_EQ(counter(), 1);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateLoaded);
    run(2000);
    EXPECT_EQ(rate(), 0);
    EXPECT_EQ(mediaMillis(), 0);
    EXPECT_EQ(pixels("/pixel/A/start"), 0u);

    closeAd(PRE);
    EXPECT_EQ(counter(), 0);
    EXPECT_EQ(rate(), 1);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateStarted);
    EXPECT_EQ(pixels("/pixel/A/start"), 1u);
    EXPECT_EQ(starts(a), 1);
    EXPECT_EQ(controls().startStopButtonMode(), 1);
    EXPECT_FALSE(view->avPlayerView->ageRatingImageView->isHidden());

    playTo(201);
    EXPECT_EQ(mediaMillis(), 201);
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStatePlaying);

    playTo(4901);
    EXPECT_TRUE(recommendations->fetches.empty());
    playTo(5001);
    EXPECT_EQ(recommendations->fetches, Strings{"A"});

    playTo(9901);
    EXPECT_EQ(pixels("progress?event=Q25"), 0u);
    playTo(10001);
    EXPECT_EQ(pixels("progress?event=Q25"), 1u);

    // The first cue point: paused under the mid-roll until it closes.
    playTo(15001);
    EXPECT_EQ(record->shows, (Strings{PRE, MID}));
    EXPECT_EQ(rate(), 0);
    run(3000);
    EXPECT_EQ(mediaMillis(), 15001);
    closeAd(MID);
    EXPECT_EQ(rate(), 1);
    playTo(20001);
    EXPECT_EQ(pixels("progress?event=Q50"), 1u);

    playTo(30001);
    EXPECT_EQ(record->shows, (Strings{PRE, MID, MID}));
    EXPECT_EQ(pixels("progress?event=Q75"), 1u);
    EXPECT_TRUE(controls().nextVideoPreviewView->isHidden());
    closeAd(MID);

    // The countdown to the next video with a stream (C; B has none).
    playTo(31001);
    EXPECT_FALSE(controls().nextVideoPreviewView->isHidden());
    EXPECT_EQ(controls().nextVideoPreviewView->secondsLeft(), 9);
    EXPECT_EQ(controls().nextVideoPreviewView->titlecardImageUrl(), "http://127.0.0.1:9/thumb/C-small.jpg");

    playTo(37901);
    EXPECT_EQ(pixels("/pixel/A/end"), 0u);
    playTo(38001);
    EXPECT_EQ(pixels("/pixel/A/end"), 1u);
    EXPECT_EQ(services->with("completed"), Strings{"completed A"});
    EXPECT_EQ(CHModel::sharedInstance().videoHistoryManager().userHistoryForVideoId("A")->numberOfTimesWatchedUntilEnd, 1);

    // The end: one finished report, then C with its own pre-roll.
    EXPECT_TRUE(services->with("viewed").empty());
    runUntil([&] { return controller->currentVideo() == c; });
    EXPECT_EQ(services->with("viewed"), Strings{"viewed A 40 1.00 autoplay"});
    EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateLoaded);
    settle();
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
        ASSERT_TRUE(server.waitForRequests(path, 1, 10000)) << path;
        EXPECT_EQ(server.requests(path).size(), 1u) << path;
    }
}

} // namespace
} // namespace player_test
