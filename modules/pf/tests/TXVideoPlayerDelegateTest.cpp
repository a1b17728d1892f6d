/*
 * Drives TXVideoPlayerDelegate, a full-window movie player built on the platform movie controller,
 * through media scripted in the test catalogue. Each test plays a URL, drains the queues, advances
 * the main run loop by a set number of milliseconds, then reads what the observer heard as lines
 * plus a count of time reports. The fixture writes button and badge images into a temporary main
 * bundle, shows a 480 by 320 window with its root controller, and creates the player for the
 * recording observer. Tear-down destroys the player before draining and resets the catalogue, so
 * scripts do not carry over between tests.
 */
#include "host/TXVideoPlayerDelegate.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/base/Bundle.h"
#include "host/base/Dispatch.h"
#include "host/base/Url.h"
#include "host/device/Device.h"
#include "host/media/MediaError.h"
#include "host/media/MediaNotifications.h"
#include "host/media/MediaSource.h"
#include "host/media/TestCatalogue.h"
#include "host/ui/Application.h"
#include "host/ui/TouchDriver.h"
#include "host/ui/Window.h"
#include "testsupport/UiEnvironment.h"

namespace pf {
namespace {

using host::media::MediaError;
using host::media::MediaScript;
using host::media::MoviePlaybackState;
using host::ui::Rect;

// Encodes a width by height RGBA image with every byte 0x80, using libpng's simplified API. The
// first write, with a null buffer, only reports the needed size. The second write fills the
// string, and the resize trims it to the length actually written.
std::string encodePng(int width, int height) {
    png_image image;
    // The simplified API needs a zeroed png_image with its version field set before any write.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0x80);
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// Uses %g so whole seconds print without decimals, which gives "paused 1" and "finished 6 1.5 40"
// instead of six-place fixed values.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Writes every observer call but the playback time as one line; counts the playback times.
class RecordingObserver : public VideoPlayerImplBase {
public:
    void onPlaybackStarted() override { lines.push_back("started"); }
    // Time reports come every 100 ms, so they are counted and the latest value kept rather than
    // logged as lines.
    void onPlaybackTime(float seconds) override {
        ++timeReports;
        lastTime = seconds;
    }
    void onPlaybackPaused(float seconds) override { lines.push_back("paused " + number(seconds)); }
    void onPlaybackResumed(float seconds) override { lines.push_back("resumed " + number(seconds)); }
    void onPlaybackFinished(int code, float seconds, float durationSeconds) override {
        lines.push_back("finished " + std::to_string(code) + " " + number(seconds) + " " + number(durationSeconds));
    }
    void onCloseButtonPressed() override { lines.push_back("close"); }
    void onExtraButtonPressed(const std::string& buttonId) override { lines.push_back("button " + buttonId); }

    std::vector<std::string> lines;
    int timeReports = 0;
    float lastTime = -1;
};

// The root controller; records the touches that reach it.
class RootController : public host::ui::ViewController {
public:
    // Counts the touches that reach the root, which shows whether the player's backing view took
    // them instead.
    void touchesBegan(const host::ui::Touches&) override { ++touches; }
    int touches = 0;
};

constexpr const char* MOVIE = "https://media.test/movie.mp4";

class TXVideoPlayerDelegateTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        // The fetch hook is cleared both here and in tear-down, so none survives from one test
        // into the next.
        host::media::setHttpFetch(nullptr);
        // The version starts at or above 6.0, the lowest version the support test accepts for
        // extra buttons; that test lowers it itself.
        host::device::setSystemVersion("7.1");
        // The image sizes matter: buttons using "buy" get 60 by 30 frames and layers using "badge"
        // get 100 by 50, as the frame checks below expect.
        bundle.write("close.png", encodePng(40, 40));
        bundle.write("close-down.png", encodePng(40, 40));
        bundle.write("buy.png", encodePng(60, 30));
        bundle.write("badge.png", encodePng(100, 50));
        bundle.write("intro.mp4", "not read: the catalogue answers for it");
        env.useMainBundle(bundle.path());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // The player is created only after the window has its root controller and is visible; its
        // backing view takes the window's 480 by 320 size.
        player = TXVideoPlayerDelegate::initWithObserver(&observer);
    }
    void TearDown() override {
        // Releasing the player first lets settle() drain whatever its destruction leaves queued
        // before the catalogue is reset.
        player.reset();
        settle();
        host::media::TestCatalogue::shared().resetForTesting();
        host::media::setHttpFetch(nullptr);
    }

    // Lets loads on the global queues and their answers on the main queue finish.
    void settle() { ASSERT_TRUE(host::base::drainGlobalAndMainQueues()); }
    // Advances the main loop by the given time, then drains the queues, so callbacks due within
    // that span have arrived when the test reads them.
    void run(int64_t millis) {
        loop.runFor(millis);
        settle();
    }
    void script(const std::string& url, MediaScript script) {
        host::media::TestCatalogue::shared().set(url, std::move(script));
    }
    // Starts MOVIE (40 s) and lets it load and start playing.
    void startMovie(float startPos = 0) {
        // A 40 s duration keeps the movie playing through every check a test makes after starting
        // it.
        script(MOVIE, MediaScript{.durationSeconds = 40});
        player->playMovieAtURL(MOVIE, &observer, false, startPos);
        settle();
    }
    std::shared_ptr<host::ui::View> playerView() { return player->player()->view(); }

    host::base::ManualClock& clock = env.manualClock(0);
    host::base::MainRunLoop& loop = host::base::MainRunLoop::shared();
    host::ui::Application& app = host::ui::Application::sharedApplication();
    testsupport::TempDir bundle;
    std::shared_ptr<host::ui::Window> window = std::make_shared<host::ui::Window>(Rect(0, 0, 480, 320));
    std::shared_ptr<RootController> root = std::make_shared<RootController>();
    RecordingObserver observer;
    std::shared_ptr<TXVideoPlayerDelegate> player;
};

TEST_F(TXVideoPlayerDelegateTest, ConstructionBuildsTheBackingViewWithSpinnerAndCloseButton) {
    const auto& under = *player->underView();
    // The backing view matches the 480 by 320 window, is hidden, and is outside the hierarchy
    // until shown. The spinner sits at its centre, (240, 160).
    EXPECT_EQ(under.frame(), Rect(0, 0, 480, 320));
    EXPECT_EQ(under.backgroundColor(), (host::ui::Color{0, 0.1, 0, 1}));
    EXPECT_EQ(under.autoresizingMask(), host::ui::FLEXIBLE_WIDTH | host::ui::FLEXIBLE_HEIGHT);
    EXPECT_TRUE(player->isUnderViewHidden());
    EXPECT_EQ(under.superview(), nullptr);
    EXPECT_EQ(player->activityIndicator()->style(), host::ui::ActivityIndicatorStyle::WHITE_LARGE);
    EXPECT_EQ(player->activityIndicator()->center(), (host::ui::Point{240, 160}));
    EXPECT_EQ(player->activityIndicator()->superview().get(), &under);

    // No image name: the title "x" in the title font at 32.
    const auto& close = player->closeButton();
    // The button is 64 square, 10 from the top and right edges: 480 - 10 - 64 = 406.
    EXPECT_EQ(close->frame(), Rect(406, 10, 64, 64));
    EXPECT_EQ(close->superview().get(), &under);
    EXPECT_EQ(close->currentTitle(), "x");
    EXPECT_EQ(close->titleLabel()->font().pointSize, 32);
    EXPECT_EQ(close->currentImage(), nullptr);

    RecordingObserver withImages;
    withImages.closeButtonImageName = "close";
    withImages.closeButtonPressedImageName = "close-down";
    // Image names on the observer replace the title: the normal and highlighted states use the
    // named bundle images, and the button has no title.
    auto other = TXVideoPlayerDelegate::initWithObserver(&withImages);
    ASSERT_TRUE(other->closeButton()->imageForState(host::ui::CONTROL_STATE_NORMAL));
    EXPECT_NE(other->closeButton()->imageForState(host::ui::CONTROL_STATE_NORMAL)->name().find("close.png"),
              std::string::npos);
    EXPECT_NE(other->closeButton()->imageForState(host::ui::CONTROL_STATE_HIGHLIGHTED)->name().find("close-down.png"),
              std::string::npos);
    EXPECT_EQ(other->closeButton()->currentTitle(), std::nullopt);
}

TEST_F(TXVideoPlayerDelegateTest, AMovieThatLoadsStartsOnceAndReportsPausesResumesAndItsTime) {
    startMovie();
    // The observer hears a resume at the start position, 0, before started.
    EXPECT_EQ(observer.lines, (std::vector<std::string>{"resumed 0", "started"}));
    // Once the movie has loaded, the backing view is visible, the spinner has stopped, no load
    // timer remains, and the player view fills the backing view.
    EXPECT_FALSE(player->isUnderViewHidden());
    EXPECT_FALSE(player->activityIndicator()->isAnimating());
    EXPECT_EQ(player->loadTimer(), nullptr);
    EXPECT_EQ(playerView()->superview(), player->underView());
    EXPECT_EQ(playerView()->frame(), Rect(0, 0, 480, 320));
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_EQ(app.statusBarStyle(), 1);
    EXPECT_EQ(player->player()->controlStyle(), host::media::MovieControlStyle::NONE);

    run(1000);
    // One report per 100 ms: 1000 ms gives 10 reports ending at 1.0 s, and 500 ms after resuming
    // adds 5 more, 15 in all.
    EXPECT_EQ(observer.timeReports, 10);
    EXPECT_FLOAT_EQ(observer.lastTime, 1.0f);
    player->pause();
    EXPECT_TRUE(player->isPaused());
    run(1000);
    // While paused the count stays at 10; the pause and resume lines both carry the position, 1 s.
    EXPECT_EQ(observer.timeReports, 10); // no reports while paused
    player->resume();
    run(500);
    EXPECT_EQ(observer.lines, (std::vector<std::string>{"resumed 0", "started", "paused 1", "resumed 1"}));
    EXPECT_EQ(observer.timeReports, 15);
}

TEST_F(TXVideoPlayerDelegateTest, AMovieThatNeverLoadsIsStartedAgainAfter20SecondsAndFailsAfter40More) {
    script(MOVIE, MediaScript{.loadDelayMillis = 1'000'000});
    player->playMovieAtURL(MOVIE, &observer, true, 0);
    settle();
    EXPECT_TRUE(player->activityIndicator()->isAnimating());
    // With the third argument true the controls are fullscreen; the earlier start passed false and
    // got none.
    EXPECT_EQ(player->player()->controlStyle(), host::media::MovieControlStyle::FULLSCREEN);
    const auto first = player->player();
    ASSERT_TRUE(player->loadTimer());
    // The first attempt waits 20000 ms for the movie to load.
    EXPECT_EQ(player->loadTimer()->intervalMillis(), 20000);

    run(19999);
    EXPECT_EQ(player->player(), first);
    run(1);
    // At exactly 20000 ms a new player replaces the first one, the retry count becomes 1, and the
    // next wait is 40000 ms. Nothing has been reported yet.
    EXPECT_NE(player->player(), first);
    EXPECT_EQ(player->playbackRetries(), 1);
    ASSERT_TRUE(player->loadTimer());
    EXPECT_EQ(player->loadTimer()->intervalMillis(), 40000);
    EXPECT_TRUE(observer.lines.empty());

    run(40000);
    // When the retry also times out the movie ends with code 4 at position 0 and duration 0, and
    // no later report follows, however long the loop runs.
    EXPECT_EQ(observer.lines, std::vector<std::string>{"finished 4 0 0"});
    EXPECT_EQ(player->player(), nullptr);
    run(200000);
    EXPECT_EQ(observer.lines.size(), 1u);

    // Without firstAttempt the count stays: the next start has the long timer and no retry.
    player->playMovieAtURL(MOVIE, &observer, false, 0);
    // The retry count survives the failure, so this start already waits 40000 ms; firstAttempt()
    // resets the count and the next start waits 20000 ms again.
    EXPECT_EQ(player->loadTimer()->intervalMillis(), 40000);
    player->firstAttempt();
    player->playMovieAtURL(MOVIE, &observer, false, 0);
    EXPECT_EQ(player->loadTimer()->intervalMillis(), 20000);
}

TEST_F(TXVideoPlayerDelegateTest, AFileUrlPlaysTheBundleResourceAndAMissingOneFailsAtOnce) {
    // "file:" followed by a bare name resolves to that file in the main bundle, and that is the
    // URL the catalogue is scripted under.
    const std::string fileUrl = "file://" + bundle.file("intro.mp4");
    script(fileUrl, MediaScript{.durationSeconds = 12});
    player->playMovieAtURL("file:intro.mp4", &observer, false, 0);
    settle();
    ASSERT_TRUE(player->player());
    EXPECT_EQ(player->player()->contentURL()->absoluteString(), fileUrl);
    EXPECT_EQ(observer.lines, (std::vector<std::string>{"resumed 0", "started"}));

    observer.lines.clear();
    // A missing name, a path leaving the bundle through "..", and an absolute path all fail during
    // the call itself. There is no player and no load timer, and each reports code 6 once the loop
    // runs.
    for (const char* missing : {"file:outro.mp4", "file:../intro.mp4", "file:///etc/intro.mp4"}) {
        player->playMovieAtURL(missing, &observer, false, 0);
        EXPECT_EQ(player->player(), nullptr) << missing;
        EXPECT_EQ(player->loadTimer(), nullptr) << missing;
    }
    run(100000);
    EXPECT_EQ(observer.lines, std::vector<std::string>(3, "finished 6 0 0"));
}

TEST_F(TXVideoPlayerDelegateTest, PlaybackBeginsAtTheStartPosition) {
    // A start at 30 s is reported as "resumed 30", and 2 s of playing moves the reported time to
    // 32.
    startMovie(30);
    EXPECT_EQ(observer.lines, (std::vector<std::string>{"resumed 30", "started"}));
    run(2000);
    EXPECT_FLOAT_EQ(observer.lastTime, 32.0f);
}

TEST_F(TXVideoPlayerDelegateTest, FinishReasonsGiveTheirCodes) {
    struct Case {
        const char* name;
        MediaScript script;
        std::function<void(host::media::MoviePlayerController&)> act;
        std::string finished;
    };
    // Each case pairs a way of ending with its line: a natural end is code 0 at 2 of 2 s, a user
    // exit is 2, a network failure is 4, and a playback error is 6 at the scripted 1.5 s.
    const Case cases[] = {
        {"ended", MediaScript{.durationSeconds = 2}, nullptr, "finished 0 2 2"},
        {"user exited", MediaScript{.durationSeconds = 40},
         [](host::media::MoviePlayerController& c) { c.userExitForTesting(); }, "finished 2 1 40"},
        {"no network", MediaScript{.durationSeconds = 40},
         [](host::media::MoviePlayerController& c) { c.failWithNetworkErrorForTesting(); }, "finished 4 1 40"},
        {"playback error", MediaScript{.durationSeconds = 40, .failAtSeconds = 1.5}, nullptr, "finished 6 1.5 40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        observer.lines.clear();
        // The retry count is reset so that every case starts with the 20000 ms load wait.
        player->firstAttempt();
        script(MOVIE, c.script);
        player->playMovieAtURL(MOVIE, &observer, false, 0);
        settle();
        run(1000);
        if (c.act) c.act(*player->player());
        run(5000);
        ASSERT_FALSE(observer.lines.empty());
        EXPECT_EQ(observer.lines.back(), c.finished);
        EXPECT_EQ(player->player(), nullptr);
        EXPECT_EQ(player->cueTimer(), nullptr);
        EXPECT_EQ(player->loadTimer(), nullptr);
        // Every ending releases the player and both timers, and hides the status bar.
        EXPECT_TRUE(app.isStatusBarHidden());
    }
    // Errors while loading end the start once: its load timer does not start the movie again.
    observer.lines.clear();
    player->firstAttempt();
    // A load error ends this start once: the load timer is already gone after settling, so no
    // retry later reports a second time.
    script(MOVIE, MediaScript{.loadError = MediaError{"NSURLErrorDomain", -1100, "gone"}});
    player->playMovieAtURL(MOVIE, &observer, false, 0);
    settle();
    EXPECT_EQ(player->loadTimer(), nullptr);
    run(100000);
    EXPECT_EQ(observer.lines, std::vector<std::string>{"finished 6 0 0"});
}

TEST_F(TXVideoPlayerDelegateTest, ClosingTheVideoReportsCode2AndClosingThePlayerReportsNothing) {
    startMovie();
    player->showThePlayer();
    run(3000);
    observer.lines.clear();
    player->closeVideo();
    // closeVideo reports code 2 with the position reached, 3 s, and the scripted 40 s duration,
    // then releases the player and cue timer.
    EXPECT_EQ(observer.lines, std::vector<std::string>{"finished 2 3 40"});
    EXPECT_EQ(player->player(), nullptr);
    EXPECT_EQ(player->cueTimer(), nullptr);

    observer.lines.clear();
    startMovie();
    player->showThePlayer();
    // closePlayer releases the player and hides the status bar without any report; the backing
    // view leaves the hierarchy once the loop runs.
    player->closePlayer();
    EXPECT_EQ(player->player(), nullptr);
    EXPECT_TRUE(app.isStatusBarHidden());
    run(1000);
    EXPECT_EQ(player->underView()->superview(), nullptr); // hidden
    EXPECT_EQ(observer.lines, (std::vector<std::string>{"resumed 0", "started"}));

    startMovie();
    player->showThePlayer();
    observer.lines.clear();
    // The close button reports only "close" and releases the player; no finish line follows, even
    // after a long run.
    player->closeButton()->sendActionsForControlEvents(host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    EXPECT_EQ(observer.lines, std::vector<std::string>{"close"});
    EXPECT_EQ(player->player(), nullptr);
    run(100000);
    EXPECT_EQ(observer.lines.size(), 1u);
}

TEST_F(TXVideoPlayerDelegateTest, HidingShrinksTheBackingViewToItsCentreWhileItFades) {
    player->showThePlayer();
    EXPECT_EQ(player->underView()->superview(), root->view());
    // Showing puts the backing view on top of everything else in the root view.
    EXPECT_EQ(root->view()->subviews().back(), player->underView());
    EXPECT_TRUE(app.isStatusBarHidden()); // nothing plays yet
    EXPECT_FALSE(player->isUnderViewHidden());

    // The backing view takes every touch that nothing on it wants.
    ASSERT_TRUE(host::ui::TouchDriver::tap({100, 200}));
    // The tap at (100, 200) lands on the backing view and never reaches the root controller.
    EXPECT_EQ(root->touches, 0);

    player->hideThePlayer();
    EXPECT_TRUE(player->isUnderViewHidden());
    run(150);
    // After 150 ms the frame is narrower than 480 but wider than 1, and the alpha is below 1.
    // After 350 ms in all the view is out of the hierarchy with its full frame restored.
    const Rect midway = player->underView()->presentationFrame();
    EXPECT_LT(midway.width(), 480);
    EXPECT_GT(midway.width(), 1);
    EXPECT_LT(player->underView()->presentationAlpha(), 1);
    run(200);
    EXPECT_EQ(player->underView()->superview(), nullptr);
    EXPECT_EQ(player->underView()->frame(), Rect(0, 0, 480, 320));
    player->hideThePlayer(); // already hidden: nothing

    player->showThePlayer();
    // Showing again starts at full alpha.
    EXPECT_EQ(player->underView()->alpha(), 1);
    EXPECT_EQ(player->underView()->superview(), root->view());
}

TEST_F(TXVideoPlayerDelegateTest, ExtraLayersSitInTheirGridCellAndFadeAfterTheirDuration) {
    // For a 100 by 50 badge, column x is 10, (480 - 100) / 2 = 190 or 480 - 100 - 10 = 370. The
    // middle row y is (320 - 50) / 2 = 135 and the bottom row is 320 - 50 = 270. Position 42 is
    // expected to get the same frame as position 2.
    const std::pair<int, Rect> cells[] = {
        {0, Rect(10, 135, 100, 50)},  {1, Rect(190, 135, 100, 50)}, {2, Rect(370, 135, 100, 50)},
        {4, Rect(190, 68, 100, 50)},  {6, Rect(10, 270, 100, 50)},  {8, Rect(370, 270, 100, 50)},
        {42, Rect(370, 135, 100, 50)},
    };
    for (const auto& [position, frame] : cells) player->addExtraLayer("badge", "not shown", position, 3);
    for (size_t i = 0; i < std::size(cells); ++i) {
        EXPECT_EQ(player->extraLayers()[i]->frame(), cells[i].second) << cells[i].first;
    }

    startMovie();
    for (const auto& layer : player->extraLayers()) {
        // Starting the movie puts every layer on the player view at full alpha, each with a timer
        // of the 3 s passed to addExtraLayer.
        EXPECT_EQ(layer->superview(), playerView());
        EXPECT_EQ(layer->alpha(), 1);
        ASSERT_TRUE(layer->disappearTimer());
        EXPECT_EQ(layer->disappearTimer()->intervalMillis(), 3000);
    }
    run(3000);
    // The extra 600 ms after the 3 s timers lets the fade reach zero, and each timer is gone by
    // then.
    run(600);
    for (const auto& layer : player->extraLayers()) {
        EXPECT_EQ(layer->presentationAlpha(), 0);
        EXPECT_EQ(layer->disappearTimer(), nullptr);
    }
}

TEST_F(TXVideoPlayerDelegateTest, AnExtraButtonWaits8SecondsTheFirstTimeAnd5EveryLaterTime) {
    auto button = std::make_shared<ExtraButton>();
    button->startTimer();
    EXPECT_EQ(button->disappearTimer()->intervalMillis(), 8000);
    button->startTimer();
    EXPECT_EQ(button->disappearTimer()->intervalMillis(), 5000);
    // setVisibility with the flag false keeps the running timer; hiding cancels it and sets alpha
    // 0; switchVisibilityWithTimer(true) shows the button with another 5000 ms timer.
    button->setVisibility(1, false); // leaves the timer alone
    EXPECT_TRUE(button->disappearTimer());
    button->setVisibility(0, true); // hidden cancels
    EXPECT_EQ(button->disappearTimer(), nullptr);
    EXPECT_EQ(button->alpha(), 0);
    button->switchVisibilityWithTimer(true);
    EXPECT_EQ(button->alpha(), 1);
    EXPECT_EQ(button->disappearTimer()->intervalMillis(), 5000);

    // A destroyed overlay's timer never fires into it.
    std::weak_ptr<host::base::Timer> timer = button->disappearTimer();
    button.reset();
    // After the button is destroyed its timer is either released or no longer valid, and running
    // 10 s afterwards must not reach the destroyed button.
    EXPECT_FALSE(timer.lock() && timer.lock()->isValid());
    run(10000);
}

TEST_F(TXVideoPlayerDelegateTest, ExtraButtonsShowAtTheStartAndTapsToggleThem) {
    player->addExtraButtonWithIdentifier("buy", "buy", 0);
    player->addExtraButtonWithIdentifier("more", "buy", 1);
    player->addExtraButtonWithIdentifier("skip", "buy", 9);
    // For 60 by 30 images, y is (320 - 30) / 2 = 145, and x is 10, (480 - 60) / 2 = 210 or 480 -
    // 60 - 10 = 410 for positions 0, 1 and 9.
    EXPECT_EQ(player->extraButtons()[0]->frame(), Rect(10, 145, 60, 30));
    EXPECT_EQ(player->extraButtons()[1]->frame(), Rect(210, 145, 60, 30));
    EXPECT_EQ(player->extraButtons()[2]->frame(), Rect(410, 145, 60, 30));
    player->showThePlayer();
    startMovie();
    const auto& buy = player->extraButtons()[0];
    EXPECT_EQ(buy->superview(), playerView());
    // The player view gets two gesture recognizers once buttons are supported; the first showing
    // waits 8000 ms.
    EXPECT_EQ(playerView()->gestureRecognizers().size(), 2u);
    ASSERT_TRUE(buy->disappearTimer());
    EXPECT_EQ(buy->disappearTimer()->intervalMillis(), 8000);

    // A tap inside the first button's frame reports its identifier to the observer.
    ASSERT_TRUE(host::ui::TouchDriver::tap({40, 160}));
    EXPECT_EQ(observer.lines.back(), "button buy");

    // 8600 ms covers the 8000 ms timer plus the fade, so the button has faded out before the next
    // tap.
    run(8600);
    EXPECT_EQ(buy->presentationAlpha(), 0);
    // A tap while playing shows them again, for 5 s.
    ASSERT_TRUE(host::ui::TouchDriver::tap({240, 280}));
    run(400);
    EXPECT_EQ(buy->alpha(), 1);
    EXPECT_EQ(buy->disappearTimer()->intervalMillis(), 5000);

    // Paused: the timers stop, and a tap toggles without one.
    player->pause();
    // Pausing cancels the button timers, so taps then toggle visibility without starting a new
    // one.
    EXPECT_EQ(buy->disappearTimer(), nullptr);
    ASSERT_TRUE(host::ui::TouchDriver::tap({240, 280}));
    run(400);
    EXPECT_EQ(buy->alpha(), 0);
    ASSERT_TRUE(host::ui::TouchDriver::tap({240, 280}));
    run(400);
    EXPECT_EQ(buy->alpha(), 1);
    run(20000);
    EXPECT_EQ(buy->presentationAlpha(), 1); // stays until the movie plays again
    player->resume();
    run(5600);
    EXPECT_EQ(buy->presentationAlpha(), 0);

    // A double tap is no tap.
    ASSERT_TRUE(host::ui::TouchDriver::doubleTap({240, 280}));
    run(400);
    EXPECT_EQ(buy->alpha(), 0);
}

TEST_F(TXVideoPlayerDelegateTest, SystemsBefore6GetNoExtraButtonsAndNoTapRecognizers) {
    // Versions below 6 and an unparsable version all count as unsupported.
    for (const char* version : {"5.1.1", "5.9", "not a number"}) {
        host::device::setSystemVersion(version);
        EXPECT_FALSE(player->supportExtraButton()) << version;
    }
    host::device::setSystemVersion("6.0");
    EXPECT_TRUE(player->supportExtraButton());

    host::device::setSystemVersion("5.1.1");
    player->addExtraButtonWithIdentifier("buy", "buy", 0);
    player->addExtraLayer("badge", "", 4, 3);
    startMovie();
    // On such a system the player view gets no recognizers and the button is never added, while
    // layers still go onto the player view.
    EXPECT_TRUE(playerView()->gestureRecognizers().empty());
    EXPECT_EQ(player->extraButtons()[0]->superview(), nullptr);
    EXPECT_EQ(player->extraLayers()[0]->superview(), playerView());
}

TEST_F(TXVideoPlayerDelegateTest, APreparingErrorOfTheCurrentPlayerClosesItWithCode4) {
    startMovie();
    observer.lines.clear();
    // A notification whose object is not the current player is ignored even with an error
    // attached, and the current player's notification without an error is ignored too.
    host::base::Notification other{host::media::MEDIA_PLAYBACK_IS_PREPARED_TO_PLAY_DID_CHANGE_NOTIFICATION,
                                   std::make_shared<int>(0), {{host::media::MOVIE_PLAYER_ERROR_KEY, MediaError{}}}};
    player->moviePlaybackIsPreparedToPlayDidChangeNotification(other);
    host::base::Notification ready{host::media::MEDIA_PLAYBACK_IS_PREPARED_TO_PLAY_DID_CHANGE_NOTIFICATION,
                                   player->player(), {}};
    player->moviePlaybackIsPreparedToPlayDidChangeNotification(ready);
    EXPECT_TRUE(observer.lines.empty());
    host::base::Notification failed = ready;
    failed.userInfo[host::media::MOVIE_PLAYER_ERROR_KEY] = MediaError{};
    // Only the current player's notification with an error ends the movie, with code 4 at 0 and 0,
    // and releases the player.
    player->moviePlaybackIsPreparedToPlayDidChangeNotification(failed);
    EXPECT_EQ(observer.lines, std::vector<std::string>{"finished 4 0 0"});
    EXPECT_EQ(player->player(), nullptr);
}

TEST_F(TXVideoPlayerDelegateTest, BecomingActiveKeepsTheMovieThatIsPlaying) {
    startMovie();
    const auto current = player->player();
    // Becoming active keeps the player that is already playing and adds no new report.
    app.becomeActiveForTesting();
    settle();
    EXPECT_EQ(player->player(), current);
    EXPECT_EQ(observer.lines, (std::vector<std::string>{"resumed 0", "started"}));
}

TEST_F(TXVideoPlayerDelegateTest, DestructionCancelsEveryTimerSoNoneFiresIntoIt) {
    player->addExtraButtonWithIdentifier("buy", "buy", 0);
    player->addExtraLayer("badge", "", 4, 3);
    startMovie();
    // The cue timer, a button timer, a layer timer and a second player's load timer are held as
    // weak references, so the test sees whether destruction leaves any of them valid.
    std::vector<std::weak_ptr<host::base::Timer>> timers{player->cueTimer(), player->extraButtons()[0]->disappearTimer(),
                                                         player->extraLayers()[0]->disappearTimer()};
    auto loading = TXVideoPlayerDelegate::initWithObserver(&observer);
    script("https://media.test/slow.mp4", MediaScript{.loadDelayMillis = 1'000'000});
    loading->playMovieAtURL("https://media.test/slow.mp4", &observer, false, 0);
    timers.push_back(loading->loadTimer());
    observer.lines.clear();
    // The counters are reset here, so any report or time tick after destruction would show.
    observer.timeReports = 0;

    player.reset();
    loading.reset();
    for (const auto& timer : timers) {
        auto locked = timer.lock();
        EXPECT_FALSE(locked && locked->isValid());
    }
    run(100000);
    EXPECT_TRUE(observer.lines.empty());
    EXPECT_EQ(observer.timeReports, 0);
}

} // namespace
} // namespace pf
