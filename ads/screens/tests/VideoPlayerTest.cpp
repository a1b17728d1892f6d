/*
 * Tests the video ad screen controller, the VideoPlayer bridge over it, and its overlay, all
 * against a manual clock and a scripted media catalogue. Each controller test puts a MediaScript
 * into TestCatalogue under CLIP, loads and presents the clip, and advances time with run(). It
 * then compares the delegate's journal of reports with the expected order. settle() drains the
 * global and main queues between steps so that asynchronous load and end callbacks land before the
 * next check. Overlay tests build an AdsVideoOverlay on a 480 x 320 frame and read its controls'
 * visibility, text and frames directly, without any player.
 */
#include "VideoPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AdScreenFixture.h"
#include "AdsVideoOverlay.h"
#include "VTRVideoPlayerController.h"
#include "VideoPlayerImpl.h"
#include "ads/AdsPresentation.h"
#include "host/base/Dispatch.h"
#include "host/device/Device.h"
#include "host/media/TestCatalogue.h"
#include "lang/Log.h"

namespace kcs::ads {
namespace {

using host::media::MediaScript;
using host::media::TestCatalogue;
using host::ui::Rect;

// Length of one presentation or dismissal transition. Tests take it off playback times because the
// clock for the clip starts with the presentation: 400 ms of transition plus run(10000 - 400) is
// 10 s of playback.
constexpr int64_t TRANSITION_MILLIS = 400;
// The key under which TestCatalogue holds the scripted media, so loading this URL reads the script
// and never the network.
const char* const CLIP = "https://cdn.example/clip.mp4";

// Writes every report of the video screen as one line.
class RecordingPlayerDelegate : public VTRVideoPlayerControllerDelegate {
public:
    // The percentage is cut to an int before it is written, so 99.9 would be journaled as "ended
    // 99"; a failed end reads as "ended failed 30".
    void onVideoEnded(bool failed, float percent) override {
        journal.push_back(std::string("ended ") + (failed ? "failed " : "") + std::to_string(static_cast<int>(percent)));
    }
    void onVideoTrackEvent(const std::string& event) override { journal.push_back(event); }
    void onCustomControlClicked(const std::string& control, float percent) override {
        journal.push_back("control " + control + " " + std::to_string(static_cast<int>(percent)));
    }
    void onEndCardReady(bool ok) override { journal.push_back(ok ? "endCardReady" : "endCardFailed"); }
    void onEndCardClick(const std::string& url) override { journal.push_back("endCardClick " + url); }
    void onEndCardTrackEvent(const std::string& type, const std::string& id) override {
        journal.push_back("endCardTrack " + type + " " + id);
    }
    std::vector<std::string> journal;
};

// Fixture that owns one controller and one recording delegate; the delegate outlives the
// controller because TearDown drops the controller first.
class VideoPlayerTest : public AdScreenTest {
protected:
    void SetUp() override {
        AdScreenTest::SetUp();
        // Reset before each test as well as after, so a script set by an earlier suite cannot
        // change this test's clip.
        TestCatalogue::shared().resetForTesting();
    }
    void TearDown() override {
        // The controller goes before the drain so that any work it queued runs with it gone, and
        // then the catalogue is reset under no live load.
        controller.reset();
        settle();
        TestCatalogue::shared().resetForTesting();
        AdScreenTest::TearDown();
    }
    // ASSERT_TRUE in a helper that returns void only ends the helper; the calling test goes on,
    // with the failure recorded.
    static void settle() { ASSERT_TRUE(host::base::drainGlobalAndMainQueues()); }

    // A controller loaded with a scripted clip of `script` and set up with `properties`.
    void loaded(MediaScript script = {}, const std::string& properties = "") {
        // The script must be in the catalogue before load, since load looks the clip up by URL.
        TestCatalogue::shared().set(CLIP, std::move(script));
        controller = VTRVideoPlayerController::initWithDelegate(&delegate);
        // setMode takes the properties JSON that sets thresholds and overlay options; a later
        // setMode replaces these settings, as OneAdsThresholdNeverReachesTheNext shows.
        controller->setMode(2, properties);
        ASSERT_TRUE(controller->load(CLIP));
        // The first drain delivers the queued load, run() lets the manual clock reach the script's
        // load delay, and the second drain delivers the completion to the delegate.
        settle();
        run();
        settle();
    }
    void presented() {
        // present() reports nothing at once; "Impression" and "start" arrive only once the
        // transition runs.
        controller->present();
        run(TRANSITION_MILLIS);
    }
    std::vector<std::string>& journal() { return delegate.journal; }
    // Takes the lines by value, so the fixture's journal is untouched; std::remove followed by
    // erase drops every copy of `line`, not just the first.
    static std::vector<std::string> without(std::vector<std::string> lines, const std::string& line) {
        lines.erase(std::remove(lines.begin(), lines.end(), line), lines.end());
        return lines;
    }

    RecordingPlayerDelegate delegate;
    std::shared_ptr<VTRVideoPlayerController> controller;
};

// With the default script the clip runs 40 s here, so the quartile events fire every 10 s of
// playback, and "ended" waits for the dismissal transition after "complete".
TEST_F(VideoPlayerTest, AFortySecondVideoFiresEveryEventAndReportsOnlyAfterItLeft) {
    loaded();
    presented();
    EXPECT_EQ(journal(), (std::vector<std::string>{"Impression", "start"}));
    run(10000 - TRANSITION_MILLIS); // playback started with the presentation
    EXPECT_EQ(journal().back(), "firstQuartile");
    run(10000);
    EXPECT_EQ(journal().back(), "midpoint");
    run(10000);
    EXPECT_EQ(journal().back(), "thirdQuartile");
    run(10000);
    EXPECT_EQ(journal().back(), "complete");
    run(TRANSITION_MILLIS);
    EXPECT_EQ(journal(), (std::vector<std::string>{"Impression", "start", "firstQuartile", "midpoint",
                                                   "thirdQuartile", "complete", "ended 100"}));
    // After the end the controller goes back to load state 0 and releases its player, so it holds
    // no media once it has left the screen.
    EXPECT_EQ(controller->loadState(), 0);
    EXPECT_FALSE(controller->player());
}

// Skipping at 20 s of the 40 s clip is 50 %: with no properties no "complete" is sent, while a
// threshold of -1 or of 50 counts the skip as complete.
TEST_F(VideoPlayerTest, ASkipFiresCompleteOnlyFromTheThreshold) {
    const struct {
        const char* properties;
        bool complete;
    } cases[] = {
        {"", false},
        {R"({"videoCompletePercentage":-1})", true},
        {R"({"videoCompletePercentage":50})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.properties);
        delegate.journal.clear();
        loaded({}, c.properties);
        presented();
        // 400 ms of transition plus 19.6 s gives 20 s of playback, the 50 % point.
        run(20000 - TRANSITION_MILLIS);
        controller->overlay()->skipTapped();
        run(TRANSITION_MILLIS);
        std::vector<std::string> expected{"Impression", "start", "firstQuartile", "midpoint", "skip"};
        if (c.complete) expected.push_back("complete");
        // The end percentage is the one reached, 50, whether or not "complete" fired.
        expected.push_back("ended 50");
        EXPECT_EQ(journal(), expected);
    }
}

// A second setMode replaces every setting the first one made: the threshold falls back to 96 and
// the end card's auto-hide to 0, even though the new properties name neither.
TEST_F(VideoPlayerTest, OneAdsThresholdNeverReachesTheNext) {
    loaded({}, R"({"videoCompletePercentage":-1,"autoHideSeconds":4})");
    EXPECT_EQ(controller->videoCompletionThreshold(), -1);
    EXPECT_EQ(controller->autoHideEndCard(), 4);
    controller->setMode(2, R"({"userClosable":true})");
    EXPECT_EQ(controller->videoCompletionThreshold(), 96);
    EXPECT_EQ(controller->autoHideEndCard(), 0);
}

// present() without a load fails on a later turn, not inside the call: the journal stays empty
// until the transition time has run.
TEST_F(VideoPlayerTest, PresentWithoutLoadAndASecondLoadAreRefused) {
    controller = VTRVideoPlayerController::initWithDelegate(&delegate);
    controller->present();
    EXPECT_TRUE(journal().empty()) << "the end comes after the show that asked";
    run(TRANSITION_MILLIS);
    EXPECT_EQ(env.log().messages(lang::log::ERROR, "Ads/VideoPlayer"), (std::vector<std::string>{"Show without load"}));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(journal(), (std::vector<std::string>{"Error", "ended failed 0"}));

    // A string that is not a URL is refused. A valid URL is taken once and then refused both while
    // loading (state 1) and once loaded (state 2).
    EXPECT_FALSE(controller->load("no url"));
    TestCatalogue::shared().set(CLIP, {});
    EXPECT_TRUE(controller->load(CLIP));
    EXPECT_FALSE(controller->load(CLIP)); // loading
    settle();
    run();
    // In these tests state 1 means pending, 2 means loaded, 3 means the asset was unplayable and 0
    // means the clip has ended.
    EXPECT_EQ(controller->loadState(), 2);
    EXPECT_FALSE(controller->load(CLIP)); // loaded
}

// The sanitizer build reports the asset as leaked at exit if the pending load's completion holds it.
TEST_F(VideoPlayerTest, AControllerGoneDuringALoadThatNeverEndsLeavesNothingBehind) {
    MediaScript script;
    script.loadDelayMillis = 3'600'000; // the manual clock never gets there
    TestCatalogue::shared().set(CLIP, script);
    controller = VTRVideoPlayerController::initWithDelegate(&delegate);
    ASSERT_TRUE(controller->load(CLIP));
    settle();
    run();
    EXPECT_EQ(controller->loadState(), 1);
    // Dropping the controller while its load can never finish must send no report to the delegate.
    controller.reset();
    settle();
    EXPECT_TRUE(journal().empty());
}

TEST_F(VideoPlayerTest, AFailedItemEndsAsAnErrorWithThePercentageReached) {
    MediaScript script;
    script.failAtSeconds = 12;
    // The script fails playback at 12 s of the 40 s clip, which is 30 %.
    loaded(script);
    presented();
    run(13000);
    run(TRANSITION_MILLIS);
    // "firstQuartile" is taken out so that the check holds whether or not it was journaled before
    // the failure.
    EXPECT_EQ(without(journal(), "firstQuartile"),
              (std::vector<std::string>{"Impression", "start", "Error", "ended failed 30"}));
    EXPECT_EQ(platformLines.size(), 1u);
    // rfind with position 0 only matches at the start, so this checks that the single platform
    // line begins with the prefix.
    EXPECT_EQ(platformLines[0].rfind("video failed to play to end: ", 0), 0u) << platformLines[0];
}

TEST_F(VideoPlayerTest, AnUnplayableAssetFailsTheLoad) {
    MediaScript script;
    script.unplayable = true;
    loaded(script);
    // An unplayable asset ends the load in state 3 and writes one platform line that begins with
    // "status = ".
    EXPECT_EQ(controller->loadState(), 3);
    ASSERT_EQ(platformLines.size(), 1u);
    EXPECT_EQ(platformLines[0].rfind("status = ", 0), 0u);
    // A show after the failed load logs "Show without load" at once, but its failure reports come
    // only after run().
    controller->present();
    EXPECT_EQ(env.log().messages(lang::log::ERROR, "Ads/VideoPlayer"), (std::vector<std::string>{"Show without load"}));
    run();
    EXPECT_EQ(journal(), (std::vector<std::string>{"Error", "ended failed 0"}));
}

// Whoever waits on the ad hears it end, as after a load that failed on screen: "Error", then a
// failed end at 0 %, on a later turn than the show. Each case loads and presents at once, as the
// video ad view does.
TEST_F(VideoPlayerTest, AShowThatCannotStartEndsAsAFailedVideo) {
    // Handed out by the root provider in the NO_SCREEN case: a view controller with no window
    // gives the show nothing to present on.
    auto orphan = std::make_shared<host::ui::ViewController>(); // in no window
    // Presented on the root in the PRESENTATION_UNDER_WAY case, so the root is busy when the show
    // begins.
    auto sliding = std::make_shared<host::ui::ViewController>();
    enum Setup { NONE, NO_SCREEN, PRESENTATION_UNDER_WAY, LAST_SHOW_LEAVING };
    const struct {
        const char* name;
        const char* url;
        Setup setup;
        bool loads;
        std::vector<std::string> errors;
    } cases[] = {
        {"unusable URL", "clip one.mp4", NONE, false,
         {"Failed to create an NSURL for the given resource", "Show without load"}},
        {"missing file", "/no/such/clip.mp4", NONE, true, {}}, // fails on screen
        {"no screen to present on", CLIP, NO_SCREEN, true, {"Show without a screen to present on"}},
        {"a presentation under way", CLIP, PRESENTATION_UNDER_WAY, true, {"Show without a screen to present on"}},
        {"the last show still leaving", CLIP, LAST_SHOW_LEAVING, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestCatalogue::shared().set(CLIP, {});
        controller = VTRVideoPlayerController::initWithDelegate(&delegate);
        controller->setMode(2, "");
        // This case shows the clip once and dismisses it without running the transition, so the
        // next load happens while the last show is still leaving; that load is refused and nothing
        // is logged.
        if (c.setup == LAST_SHOW_LEAVING) {
            ASSERT_TRUE(controller->load(CLIP));
            settle();
            run();
            presented();
            controller->dismiss();
        }
        if (c.setup == NO_SCREEN) setRootViewControllerProvider([orphan] { return orphan; });
        if (c.setup == PRESENTATION_UNDER_WAY) root->presentViewController(sliding, true, nullptr);
        // The log and journal are cleared after the setup so that only the show under test is
        // checked.
        env.log().clear();
        delegate.journal.clear();

        EXPECT_EQ(controller->load(c.url), c.loads);
        controller->present();
        // Every failure in the table is reported on a later turn, never from inside present().
        EXPECT_TRUE(journal().empty());
        settle();
        // Two transition periods give room for any presentation that starts and for the dismissal
        // after it, before the journal is read.
        run(TRANSITION_MILLIS);
        run(TRANSITION_MILLIS);
        EXPECT_EQ(journal(), (std::vector<std::string>{"Error", "ended failed 0"}));
        EXPECT_EQ(env.log().messages(lang::log::ERROR, "Ads/VideoPlayer"), c.errors);
        EXPECT_NE(root->presentedViewController(), controller);
        // Each failed show must leave no player behind.
        EXPECT_FALSE(controller->player()) << "nothing plays unseen";

        // The provider, any presentation left on the root and its transition are undone, so the
        // next case starts with a free screen.
        setRootViewControllerProvider(nullptr);
        if (root->presentedViewController()) root->dismissViewControllerAnimated(false, nullptr);
        run(TRANSITION_MILLIS);
    }
}

// An unclosable ad starts with its skip controls hidden; a stall or an interruption must reveal
// the skip button without any tap.
TEST_F(VideoPlayerTest, AStallOrAnInterruptionShowsTheSkipButtonOfAnUnclosableAd) {
    for (bool stall : {true, false}) {
        SCOPED_TRACE(stall ? "stall" : "interruption");
        MediaScript script;
        if (stall) script.stalls = {{5, 3}};
        loaded(script, R"({"userClosable":false})");
        presented();
        run(2000);
        auto overlay = controller->overlay();
        EXPECT_TRUE(overlay->skipButton()->isHidden());
        EXPECT_TRUE(overlay->skipLabel()->isHidden());
        if (stall)
            run(4000);
        else
            controller->player()->interruptForTesting();
        EXPECT_FALSE(overlay->skipButton()->isHidden());
        // The skip ends the show so that the next loaded() call starts on a free screen.
        overlay->skipTapped();
        run(TRANSITION_MILLIS);
    }
}

TEST_F(VideoPlayerTest, ResigningPausesAndBecomingActiveResumes) {
    auto& application = host::ui::Application::sharedApplication();
    // The application is made active before the load so that the later resign is a real change of
    // state.
    application.becomeActiveForTesting();
    loaded();
    presented();
    // 5 s of playback is 12.5 % of 40 s; the 10 s spent resigned must not move it, and 5 s more
    // after resuming brings it to 25 %.
    run(5000 - TRANSITION_MILLIS);
    application.resignActiveForTesting();
    EXPECT_FALSE(controller->isPlaying());
    run(10000);
    EXPECT_NEAR(controller->percentCompleted(), 12.5, 0.1);
    application.becomeActiveForTesting();
    EXPECT_TRUE(controller->isPlaying());
    run(5000);
    EXPECT_NEAR(controller->percentCompleted(), 25, 0.1);
}

TEST_F(VideoPlayerTest, TheLinkReportsTheCurrentPercentage) {
    loaded();
    presented();
    // 8 s of the 40 s clip gives 20 %, which the link report carries as "control link 20".
    run(8000 - TRANSITION_MILLIS);
    controller->overlay()->linkTapped();
    EXPECT_EQ(journal().back(), "control link 20");
}

TEST_F(VideoPlayerTest, AnEndDuringTheTransitionWaitsForIt) {
    // A 0.1 s clip ends before the 400 ms presentation is over; its "ended" report must still wait
    // for the dismissal that follows. No quartile events appear in the expected journal.
    loaded({.durationSeconds = 0.1});
    controller->present(); // the clip ends before the presentation is over
    run(TRANSITION_MILLIS);
    run(TRANSITION_MILLIS);
    EXPECT_EQ(journal(), (std::vector<std::string>{"Impression", "start", "complete", "ended 100"}));
}

TEST_F(VideoPlayerTest, AnEndCardShowsAfterTheVideoAndTheReportWaitsForItsClose) {
    loaded();
    // The end card loads apart from the clip; run(10) is enough for its readiness report, which
    // comes before any playback events.
    controller->loadEndCard("https://ad.example/end-card", "");
    run(10);
    EXPECT_EQ(journal(), (std::vector<std::string>{"endCardReady"}));
    presented();
    // After the 40 s clip and a transition the end card is shown and the video view is hidden, and
    // the last report is "complete", not "ended".
    run(40000 - TRANSITION_MILLIS);
    run(TRANSITION_MILLIS);
    auto endCard = controller->endCard();
    ASSERT_TRUE(endCard);
    EXPECT_TRUE(endCard->visible());
    EXPECT_TRUE(controller->view()->isHidden());
    EXPECT_EQ(journal().back(), "complete");
    // A link in the end card goes to the delegate decoded.
    controller->onWebViewLinkClicked("https://shop.example/a%20b");
    EXPECT_EQ(journal().back(), "endCardClick https://shop.example/a b");
    controller->onKavelTrackEvent("impression", "7");
    EXPECT_EQ(journal().back(), "endCardTrack impression 7");

    // Only closing the end card lets the controller leave; after both transitions "ended 100"
    // arrives, and "complete" has still been sent only once.
    endCard->dismissAnimated(true);
    run(TRANSITION_MILLIS);
    run(TRANSITION_MILLIS);
    EXPECT_EQ(journal().back(), "ended 100");
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "complete"), 1);
    EXPECT_FALSE(root->presentedViewController());
}

// The bridge.

class RecordingListener : public VideoPlayer::Listener {
public:
    void onVideoEnded(VideoPlayer&, bool, float) override { journal.push_back("ended"); }
    void onVideoTrackEvent(VideoPlayer&, const std::string& event) override { journal.push_back(event); }
    void onCustomControlClicked(VideoPlayer&, const std::string& control, float) override { journal.push_back(control); }
    void onEndCardReady(VideoPlayer&, bool) override { journal.push_back("endCardReady"); }
    void onEndCardClick(VideoPlayer&, const std::string&) override {}
    void onEndCardTrackEvent(VideoPlayer&, const std::string&, const std::string&) override {}
    std::vector<std::string> journal;
};

// Destroying the VideoPlayer handle while its screen is still up must cut the listener off: 45 s
// more, past the clip's end, adds no reports.
TEST_F(VideoPlayerTest, AHandleDestroyedDuringPlaybackHearsNothingMore) {
    TestCatalogue::shared().set(CLIP, {});
    RecordingListener listener;
    auto player = lang::makePtr<VideoPlayer>();
    player->setListener(&listener);
    player->setMode(2, "");
    ASSERT_TRUE(player->load(CLIP));
    settle();
    run();
    player->present();
    run(TRANSITION_MILLIS);
    EXPECT_EQ(listener.journal, (std::vector<std::string>{"Impression", "start"}));
    // A weak_ptr, so that the test itself does not keep the controller alive while it checks that
    // the screen lasts.
    std::weak_ptr<VTRVideoPlayerController> screen = player->implForTesting().controller;
    player = nullptr;
    ASSERT_FALSE(screen.expired()); // still on show
    run(45000);
    EXPECT_EQ(listener.journal, (std::vector<std::string>{"Impression", "start"}));
}

TEST(VideoPlayerParseTest, TextThatIsNoDocumentGivesNothing) {
    // The platform log sink is silenced for the malformed inputs and set back to nullptr at the
    // end.
    host::base::setPlatformLogSink([](const std::string&) {});
    EXPECT_TRUE(VideoPlayer::parseVast("").empty());
    EXPECT_TRUE(VideoPlayer::parseVast("not xml at all").empty());
    const auto pairs = VideoPlayer::parseVast(
        "<VAST><Ad><InLine><Impression>https://p/i</Impression></InLine></Ad></VAST>");
    // The parse gives a multimap from element name to element text, so repeated elements can each
    // keep their own value.
    EXPECT_EQ(pairs, (std::multimap<std::string, std::string>{{"Impression", "https://p/i"}}));
    host::base::setPlatformLogSink(nullptr);
}

// The overlay.

class VideoOverlayTest : public AdScreenTest {
protected:
    // A fresh overlay on a 480 x 320 frame per test; the frame widths in the tables below are
    // derived from this 480.
    void SetUp() override {
        AdScreenTest::SetUp();
        overlay = std::make_shared<AdsVideoOverlay>();
        overlay->setFrame(Rect(0, 0, 480, 320));
    }
    std::shared_ptr<AdsVideoOverlay> overlay;
};

TEST_F(VideoOverlayTest, PropertiesSetTheControls) {
    const struct {
        const char* properties;
        double duration;
        bool skipShown;
        std::string countdown; // "" when hidden
        bool linkShown;
        bool adsLabelShown;
        bool closeImages;
        double progressWidth;
    } cases[] = {
        {"", 30, true, "", true, false, false, 480 - 105},
        {R"({"minViewTimeSeconds":5})", 30, false, "5", true, false, false, 375},
        {R"({"minViewTimeSeconds":30})", 12, false, "12", true, false, false, 375},
        {R"({"userClosable":false,"minViewTimeSeconds":5})", 30, false, "", true, false, false, 375},
        {R"({"showAdsLabel":false})", 30, true, "", true, true, false, 375},
        {R"({"rewardable":true})", 30, true, "", true, false, true, 375},
        {R"({"linkDisabled":true})", 30, true, "", false, false, false, 480 - 30},
        // A wrong type stops the reading; what came before it stays.
        {R"({"minViewTimeSeconds":3,"linkDisabled":"yes","showAdsLabel":1})", 30, false, "3", true, false, false, 375},
        {"not json", 30, true, "", true, false, false, 375},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.properties);
        // The same overlay is used for every case, so each setProperties and onStart must replace
        // what the last case set.
        overlay->setProperties(c.properties);
        overlay->onStart(c.duration);
        overlay->onUpdate(0, c.duration);
        EXPECT_EQ(!overlay->skipButton()->isHidden(), c.skipShown);
        EXPECT_EQ(overlay->skipLabel()->isHidden() ? "" : overlay->skipLabel()->text(), c.countdown);
        EXPECT_EQ(!overlay->linkButton()->isHidden(), c.linkShown);
        EXPECT_EQ(!overlay->adsLabel()->isHidden(), c.adsLabelShown);
        EXPECT_EQ(overlay->skipButton()->imageForState(0)->name().find("ads_close") != std::string::npos,
                  c.closeImages);
        EXPECT_EQ(overlay->progressView()->frame().width(), c.progressWidth);
    }
}

// The minimum view time of 5 s counts down from onUpdate times. At 1 s the label reads 4 and at
// 4.4 s it reads 1, from 0.6 left; at 4.6 s, with 0.4 left, the label hides and the skip button
// appears.
TEST_F(VideoOverlayTest, TheCountdownRunsDownToTheSkipButtonAndAStallEndsIt) {
    overlay->setProperties(R"({"minViewTimeSeconds":5})");
    overlay->onStart(30);
    overlay->onUpdate(1, 30);
    EXPECT_EQ(overlay->skipLabel()->text(), "4");
    overlay->onUpdate(4.4, 30);
    EXPECT_EQ(overlay->skipLabel()->text(), "1");
    overlay->onUpdate(4.6, 30);
    EXPECT_TRUE(overlay->skipLabel()->isHidden());
    EXPECT_FALSE(overlay->skipButton()->isHidden());

    // For an unclosable ad onStart hides the skip button, and only enableSkipButton, the call a
    // stall leads to, shows it again.
    overlay->setProperties(R"({"userClosable":false})");
    overlay->onStart(30);
    EXPECT_TRUE(overlay->skipButton()->isHidden());
    overlay->enableSkipButton();
    EXPECT_FALSE(overlay->skipButton()->isHidden());
}

TEST_F(VideoOverlayTest, TheTimeLabelShowsTheTimeLeft) {
    const struct {
        double current;
        double duration;
        const char* text;
    } cases[] = {{0, 75, "1:15"}, {30, 20, "0:00"}, {0, 3600 + 61, "1:01"}, {0, NAN, "0:00"}};
    for (const auto& c : cases) {
        overlay->onUpdate(c.current, c.duration);
        EXPECT_EQ(overlay->progressView()->label()->text(), c.text) << c.duration;
    }
}

TEST_F(VideoOverlayTest, SizesFollowTheIdiom) {
    const struct {
        bool pad;
        Rect skip;
        Rect countdown;
        Rect link;
        Rect adsLabel;
        Rect progress;
        Rect timeLabel;
    } cases[] = {
        {false, {445, 0, 35, 39}, {445, 15, 20, 20}, {410, 270, 65, 50}, {0, 302, 480, 20}, {15, 320, 375, 41},
         {0, 0, 40, 24}},
        {true, {427, 0, 53, 59}, {427, 23, 30, 30}, {375, 245, 98, 75}, {0, 294, 480, 26}, {23, 320, 322, 62},
         {0, 0, 60, 36}},
    };
    // Frames are set for the idiom in force when an overlay is built, so each case resets the
    // cached profile and utils, sets the idiom, and builds a new overlay; the pad's sizes come out
    // about half again as large.
    for (const auto& c : cases) {
        AdsUtils::resetForTesting();
        host::device::resetProfileForTesting();
        if (c.pad) host::device::setInterfaceIdiom(host::device::IDIOM_PAD);
        auto o = std::make_shared<AdsVideoOverlay>();
        o->setFrame(Rect(0, 0, 480, 320));
        EXPECT_EQ(o->skipButton()->frame(), c.skip) << c.pad;
        EXPECT_EQ(o->skipLabel()->frame(), c.countdown) << c.pad;
        EXPECT_EQ(o->linkButton()->frame(), c.link) << c.pad;
        EXPECT_EQ(o->adsLabel()->frame(), c.adsLabel) << c.pad;
        EXPECT_EQ(o->progressView()->frame(), c.progress) << c.pad;
        EXPECT_EQ(o->progressView()->label()->frame(), c.timeLabel) << c.pad;
    }
}

// Records what a label draws.
class RecordingCanvas : public host::ui::Canvas {
public:
    void drawImage(const host::ui::Image& image, const Rect& rect, host::ui::BlendMode, double) override {
        drawn.push_back(image.name() + " " + std::to_string(static_cast<int>(rect.origin.x)) + "," +
                        std::to_string(static_cast<int>(rect.origin.y)));
    }
    void drawText(const host::ui::AttributedString&, const Rect&, host::ui::TextAlignment, int,
                  host::ui::LineBreakMode) override {
        drawn.push_back("text");
    }
    std::vector<std::string> drawn;
};

TEST_F(VideoOverlayTest, TheCountdownSitsOnItsPatternTiles) {
    overlay->setProperties(R"({"minViewTimeSeconds":5})");
    auto label = std::dynamic_pointer_cast<PatternLabel>(overlay->skipLabel());
    ASSERT_TRUE(label);
    ASSERT_TRUE(label->pattern());
    RecordingCanvas canvas;
    // A 20 x 20 label under 8 x 8 tiles needs three tiles a side, at 0, 8 and 16: nine images, the
    // ninth at 16,16, and then the text as the tenth draw.
    label->drawRect(canvas, label->bounds()); // 20 x 20 on the phone, 8 x 8 tiles
    ASSERT_EQ(canvas.drawn.size(), 10u);
    EXPECT_NE(canvas.drawn[0].find("ads_skip_empty_dim"), std::string::npos);
    EXPECT_NE(canvas.drawn[8].find(" 16,16"), std::string::npos);
    EXPECT_EQ(canvas.drawn.back(), "text");
}

TEST_F(VideoOverlayTest, ATapSlidesTheProgressBarInAndTheNextOut) {
    overlay->setProperties("");
    // A tap that is not to show hides the progress bar. A tap that is to show slides it in, to y =
    // 320 - 41 on the phone.
    overlay->onTap(false);
    EXPECT_TRUE(overlay->progressView()->isHidden());
    overlay->onTap(true);
    EXPECT_FALSE(overlay->progressView()->isHidden());
    EXPECT_EQ(overlay->progressView()->frame().origin.y, 320 - 41);
    run(600);
    // A second tap slides the bar down to y = 320 at once, but it stays visible until the 600 ms
    // slide ends, and only then hides.
    overlay->onTap(true);
    EXPECT_EQ(overlay->progressView()->frame().origin.y, 320);
    EXPECT_FALSE(overlay->progressView()->isHidden());
    run(600);
    EXPECT_TRUE(overlay->progressView()->isHidden());
}

} // namespace
} // namespace kcs::ads
