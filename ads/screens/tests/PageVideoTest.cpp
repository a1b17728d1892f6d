/*
 * Drives a web view controller running the "kavel" rich media standard through its page bridge and
 * checks how videos the page asks for are played and reported. SetUp loads and presents a page,
 * waits out the presentation transition and clears the delegate journal, so each test sees only
 * what its own bridge calls produce. bridge() sends a "js-call:" navigation, asserts that the
 * global and main queues drain, then waits one transition so a player opened by the call is on
 * screen before the test inspects it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AdScreenFixture.h"
#include "VTRVideoPlayerController.h"
#include "VTRWebViewController.h"
#include "host/base/Dispatch.h"
#include "host/media/TestCatalogue.h"

namespace kcs::ads {
namespace {

using host::web::NavigationType;

// The transition length waited after present() and after every bridge call.
constexpr int64_t TRANSITION_MILLIS = 400;

// A "kavel" page whose bridge asks for videos.
class PageVideoTest : public AdScreenTest {
protected:
    void SetUp() override {
        AdScreenTest::SetUp();
        // Every video the player opens lasts 20 seconds, so the first test reaches the end after
        // 400 + 4600 + 15000 milliseconds, with one more transition for the report.
        host::media::TestCatalogue::shared().setDefault(host::media::MediaScript{.durationSeconds = 20});
        controller = VTRWebViewController::initWithDelegate(delegate, false);
        controller->setRichMediaStandard("kavel");
        controller->loadHTML("<p>ad</p>", std::nullopt);
        run(10);
        controller->present();
        run(TRANSITION_MILLIS);
        // Clearing here keeps the load and presentation reports out of the journals the tests
        // compare.
        delegate->journal.clear();
    }
    void TearDown() override {
        controller.reset();
        // The queues must drain after the controller is released; only then is the catalogue
        // reset.
        ASSERT_TRUE(host::base::drainGlobalAndMainQueues());
        host::media::TestCatalogue::shared().resetForTesting();
        AdScreenTest::TearDown();
    }
    void bridge(const std::string& command) {
        // The command reaches the controller as a navigation to a "js-call:" URL of type OTHER,
        // with a FrameInfo of {true, "null"}.
        controller->webView()->simulateNavigationForTesting("js-call:" + command, NavigationType::OTHER, false,
                                                            host::web::FrameInfo{true, "null"});
        ASSERT_TRUE(host::base::drainGlobalAndMainQueues());
        run(TRANSITION_MILLIS);
    }

    std::shared_ptr<RecordingScreenDelegate> delegate = std::make_shared<RecordingScreenDelegate>();
    std::shared_ptr<VTRWebViewController> controller;
};

TEST_F(PageVideoTest, APageVideoPlaysOnceAndReportsStartLinkAndEnd) {
    // Arguments arrive percent-encoded, and the journal later shows them decoded: "L%201" is
    // reported as the link id "L 1".
    bridge("playVideo?url=https%3A%2F%2Fcdn.example%2Fv.mp4&id=v1&link=https%3A%2F%2Fshop.example&linkId=L%201");
    auto player = controller->videoPlayerForTesting();
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->overlay()->linkButton()->isHidden());
    EXPECT_EQ(delegate->journal, (std::vector<std::string>{"videoStarted"}));
    // A second request while the first plays is ignored.
    bridge("playVideo?url=https%3A%2F%2Fcdn.example%2Fother.mp4&id=v2");
    EXPECT_EQ(controller->videoPlayerForTesting(), player);

    // Together with the transition already waited inside bridge(), this puts the tap five seconds
    // into the video.
    run(5000 - TRANSITION_MILLIS);
    player->overlay()->linkTapped();
    EXPECT_EQ(delegate->journal,
              (std::vector<std::string>{"videoStarted", "link https://shop.example", "track click|L 1"}));
    run(15000);
    run(TRANSITION_MILLIS);
    // The end report carries the request's id v1 and, after the full 20 seconds, the value
    // 100.000000.
    EXPECT_EQ(delegate->journal.back(), "videoEnded v1 100.000000");

    // Once it ended, the page may play another, here without a link.
    bridge("playVideo?url=http%3A%2F%2Fcdn.example%2Fnext.mp4");
    ASSERT_NE(controller->videoPlayerForTesting(), player);
    EXPECT_TRUE(controller->videoPlayerForTesting()->overlay()->linkButton()->isHidden());
}

TEST_F(PageVideoTest, OnlyWebVideosArePlayed) {
    // A relative path, a file URL, an empty URL and a javascript URL must each open no player and
    // journal nothing.
    for (const char* url : {"%2Fclip.mp4", "file%3A%2F%2F%2Fclip.mp4", "", "javascript%3Aalert(1)"}) {
        bridge(std::string("playVideo?url=") + url + "&id=x");
        EXPECT_FALSE(controller->videoPlayerForTesting()) << url;
    }
    EXPECT_TRUE(delegate->journal.empty());
}

} // namespace
} // namespace kcs::ads
