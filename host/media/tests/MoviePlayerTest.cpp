/*
 * Tests of the movie player controller over scripted media on the manual main loop. Every
 * notification it posts becomes a short string in `events`, so a test can check the order of load,
 * playback, prepared and finish changes. settle lets the asynchronous load finish. loop.runFor
 * takes milliseconds, so playback time moves by exact amounts.
 */
#include "MediaTestSupport.h"

#include "host/base/NotificationCenter.h"
#include "host/media/MediaNotifications.h"
#include "host/media/MoviePlayerController.h"

#include <string>
#include <vector>

namespace host::media {
namespace {

using host::base::Notification;
using host::base::NotificationCenter;

class MoviePlayerTest : public MediaTest {
protected:
    // A movie player over a scripted URL whose notifications are recorded in `events`.
    std::shared_ptr<MoviePlayerController> moviePlayer(MediaScript script) {
        auto controller =
            MoviePlayerController::create(scripted("https://media.test/movie.mp4", std::move(script)));
        // The raw pointer is the object the observers are registered against. The lambdas capture
        // it rather than the shared pointer, so they don't own the controller.
        auto* raw = controller.get();
        auto& center = NotificationCenter::defaultCenter();
        tokens.push_back(center.addObserver(MOVIE_PLAYER_LOAD_STATE_DID_CHANGE_NOTIFICATION, raw,
                                            [this, raw](const Notification&) {
                                                events.push_back("load " + std::to_string(raw->loadState()));
                                            }));
        tokens.push_back(center.addObserver(
            MOVIE_PLAYER_PLAYBACK_STATE_DID_CHANGE_NOTIFICATION, raw, [this, raw](const Notification&) {
                events.push_back("playback " + std::to_string(int(raw->playbackState())));
            }));
        tokens.push_back(center.addObserver(
            MEDIA_PLAYBACK_IS_PREPARED_TO_PLAY_DID_CHANGE_NOTIFICATION, raw, [this](const Notification& n) {
                auto it = n.userInfo.find(MOVIE_PLAYER_ERROR_KEY);
                events.push_back(it == n.userInfo.end()
                                     ? "prepared"
                                     : "prepared error " +
                                           std::to_string(std::any_cast<MediaError>(it->second).code));
            }));
        tokens.push_back(center.addObserver(
            MOVIE_PLAYER_PLAYBACK_DID_FINISH_NOTIFICATION, raw, [this](const Notification& n) {
                // at() requires the reason key, and any_cast needs the value stored as int64_t.
                // The error key is optional, and its domain and code are appended only when
                // present.
                std::string text = "finish " + std::to_string(std::any_cast<int64_t>(n.userInfo.at(
                                                   MOVIE_PLAYER_PLAYBACK_DID_FINISH_REASON_KEY)));
                auto it = n.userInfo.find(MOVIE_PLAYER_ERROR_KEY);
                if (it != n.userInfo.end()) {
                    auto error = std::any_cast<MediaError>(it->second);
                    text += " " + error.domain + " " + std::to_string(error.code);
                }
                events.push_back(text);
            }));
        return controller;
    }

    void TearDown() override {
        // The observers are dropped while `events` is still alive, before MediaTest's tear-down
        // drains the queues.
        tokens.clear();
        MediaTest::TearDown();
    }

    std::vector<host::base::NotificationToken> tokens;
    std::vector<std::string> events;
};

TEST_F(MoviePlayerTest, PlayPreparesThenLoadsPlaysThroughAndEnds) {
    auto controller = moviePlayer(MediaScript{.durationSeconds = 3, .likelyToKeepUpDelayMillis = 500});
    // The duration reads 0 until the scripted load answers.
    EXPECT_EQ(controller->duration(), 0);
    controller->play();
    // Play on an unprepared controller posts the playback change at once and starts preparing in
    // the background.
    EXPECT_EQ(events, std::vector<std::string>{"playback 1"});
    settle();
    EXPECT_TRUE(controller->isPreparedToPlay());
    EXPECT_EQ(controller->duration(), 3);
    loop.runFor(500);
    // 500 ms of play gives a playback time of 0.5 s.
    EXPECT_EQ(controller->currentPlaybackTime(), 0.5);
    loop.runFor(3000);
    // Playback, then a load change, prepared and a second load change. When the 3 s run out,
    // playback 0 and finish reason 0 follow.
    EXPECT_EQ(events, (std::vector<std::string>{"playback 1", "load 1", "prepared", "load 3", "playback 0",
                                                "finish 0"}));
    // After the end the time stays at the duration rather than returning to 0.
    EXPECT_EQ(controller->currentPlaybackTime(), 3);
}

TEST_F(MoviePlayerTest, PauseResumeInterruptionAndStallChangeTheStates) {
    auto controller = moviePlayer(MediaScript{.durationSeconds = 40, .stalls = {{2, 1}}});
    controller->prepareToPlay();
    settle();
    controller->play();
    loop.runFor(1000);
    controller->pause();
    loop.runFor(1000);
    // 1 s played and 1 s paused leaves the time at 1.
    EXPECT_EQ(controller->currentPlaybackTime(), 1);
    controller->play();
    loop.runFor(2000); // stalls at 2 s for 1 s
    // 1 s more of play reaches 2 s, then the scripted stall holds the time there.
    EXPECT_EQ(controller->currentPlaybackTime(), 2);
    loop.runFor(1000);
    controller->interruptForTesting();
    // The sequence traces the calls: prepareToPlay gives load 1, prepared and load 3. play, pause
    // and play give playback 1, 2 and 1. The stall gives load 5 and then load 3 as it clears. The
    // interruption gives playback 3.
    EXPECT_EQ(events, (std::vector<std::string>{"load 1", "prepared", "load 3", "playback 1", "playback 2",
                                                "playback 1", "load 5", "load 3", "playback 3"}));
    loop.runFor(1000);
    // The interruption stops the time at 3, even after another second of the loop.
    EXPECT_EQ(controller->currentPlaybackTime(), 3);
}

TEST_F(MoviePlayerTest, FinishReasons) {
    struct Case {
        const char* name;
        MediaScript script;
        std::function<void(MoviePlayerController&)> act;
        std::string finish;
    };
    // Each case plays for 1 s, acts, then runs 10 s. The finish reason, and for errors the domain
    // and code, are read from the last event.
    const Case cases[] = {
        {"ended", MediaScript{.durationSeconds = 5}, [](MoviePlayerController&) {}, "finish 0"},
        {"user exited", MediaScript{}, [](MoviePlayerController& c) { c.userExitForTesting(); }, "finish 2"},
        {"no network", MediaScript{}, [](MoviePlayerController& c) { c.failWithNetworkErrorForTesting(); },
         "finish 1 MediaPlayerErrorDomain -1009"},
        {"playback error",
         MediaScript{.failAtSeconds = 2.0,
                     .playbackError = MediaError{FOUNDATION_ERROR_DOMAIN, -11819, "reset"}},
         [](MoviePlayerController&) {}, "finish 1 AVFoundationErrorDomain -11819"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // Events and observers of the previous case are dropped, so the last event belongs to this
        // case's controller.
        tokens.clear();
        auto controller = moviePlayer(c.script);
        controller->play();
        settle();
        loop.runFor(1000);
        c.act(*controller);
        loop.runFor(10000);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), c.finish);
        EXPECT_EQ(controller->playbackState(), MoviePlaybackState::STOPPED);
    }
}

TEST_F(MoviePlayerTest, ContentThatCannotBePreparedReportsTheErrorThenFinishes) {
    auto controller = moviePlayer(MediaScript{.unplayable = true});
    controller->prepareToPlay();
    settle();
    EXPECT_EQ(events,
              (std::vector<std::string>{"prepared error -11828", "finish 1 AVFoundationErrorDomain -11828"}));
    EXPECT_FALSE(controller->isPreparedToPlay());
    // The load state stays unknown, since no load change is posted on failure.
    EXPECT_EQ(controller->loadState(), MOVIE_LOAD_STATE_UNKNOWN);
}

TEST_F(MoviePlayerTest, InitialPlaybackTimeIsWherePreparingStarts) {
    auto controller = moviePlayer(MediaScript{.durationSeconds = 40});
    controller->setInitialPlaybackTime(30);
    // The initial time shows before preparing and is where play starts: 30 + 2 = 32 after two
    // seconds.
    EXPECT_EQ(controller->currentPlaybackTime(), 30);
    controller->play();
    settle();
    EXPECT_EQ(controller->currentPlaybackTime(), 30);
    loop.runFor(2000);
    EXPECT_EQ(controller->currentPlaybackTime(), 32);
    controller->stop();
    // Stop returns the time to the initial 30, not to 0.
    EXPECT_EQ(controller->currentPlaybackTime(), 30);
    EXPECT_EQ(controller->playbackState(), MoviePlaybackState::STOPPED);
}

TEST_F(MoviePlayerTest, ControlStyleAndFullScreenAreKept) {
    // A controller with no URL still keeps its control style and full-screen flag.
    auto controller = MoviePlayerController::create(std::nullopt);
    EXPECT_EQ(controller->controlStyle(), MovieControlStyle::DEFAULT);
    controller->setControlStyle(MovieControlStyle::FULLSCREEN);
    controller->setFullscreen(true);
    EXPECT_EQ(controller->controlStyle(), MovieControlStyle::FULLSCREEN);
    EXPECT_TRUE(controller->isFullscreen());
}

} // namespace
} // namespace host::media
