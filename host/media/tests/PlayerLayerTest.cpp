/*
 * Tests of the player layer's placeholder drawing and of the movie player's view. A recording
 * canvas turns each fill and text call into one line. A test can then check the black bounds, the
 * fitted picture rectangle, and the caption with the item's path and its elapsed and total times.
 */
#include "MediaTestSupport.h"

#include "host/media/MoviePlayerController.h"
#include "host/media/PlayerItem.h"
#include "host/media/PlayerLayer.h"
#include "host/ui/Canvas.h"

#include <string>
#include <vector>

namespace host::media {
namespace {

// Records what is drawn, one line per call.
class RecordingCanvas : public host::ui::Canvas {
public:
    void fillRect(const host::ui::Rect& r, const host::base::Color& c) override {
        // Fills are told apart by the red component alone: 0 is recorded as black, anything else
        // as the picture.
        calls.push_back("fill " + rect(r) + (c.red == 0 ? " black" : " picture"));
    }
    void drawText(const host::ui::AttributedString& text, const host::ui::Rect& r, host::ui::TextAlignment,
                  int, host::ui::LineBreakMode) override {
        // Only the first run of the attributed string is recorded.
        calls.push_back("text " + rect(r) + " " + text.at(0).text);
    }
    static std::string rect(const host::ui::Rect& r) {
        // Coordinates are truncated, so the 16.8-point caption height shows as 16 and y = 375.6
        // shows as 375.
        auto n = [](double v) { return std::to_string(static_cast<int>(v)); };
        return n(r.origin.x) + "," + n(r.origin.y) + " " + n(r.size.width) + "x" + n(r.size.height);
    }
    std::vector<std::string> calls;
};

using PlayerLayerTest = MediaTest;

TEST_F(PlayerLayerTest, DrawsBlackWithThePictureHoldingTheNameAndTimes) {
    auto item = PlayerItem::playerItemWithURL(
        scripted("https://media.test/ep/intro.mp4", MediaScript{.durationSeconds = 40}));
    auto player = Player::playerWithItem(item);
    settle();
    player->play();
    // 12 s of play makes the caption read 00:12 against the 40 s duration.
    loop.runFor(12000);

    auto layer = PlayerLayer::playerLayerWithPlayer(player);
    EXPECT_STREQ(layer->kind(), "PlayerLayer");
    EXPECT_EQ(layer->videoGravity(), VideoGravity::RESIZE_ASPECT);
    RecordingCanvas canvas;
    // At 1024x768 the fitted picture is 1024x576, placed at y = (768 − 576) / 2 = 96. The caption
    // is centred in it at 96 + (576 − 16.8) / 2 = 375.6.
    layer->drawPlaceholder(canvas, {1024, 768});
    // The built-in text measurer gives the caption one line of 16.8 points, centred in the picture.
    EXPECT_EQ(canvas.calls, (std::vector<std::string>{"fill 0,0 1024x768 black", "fill 0,96 1024x576 picture",
                                                      "text 0,375 1024x16 ep/intro.mp4\n00:12 / 00:40"}));

    layer->setVideoGravity(VideoGravity::RESIZE);
    // With RESIZE the picture fills the whole bounds instead of keeping its aspect.
    EXPECT_EQ(RecordingCanvas::rect(layer->videoRect({1024, 768})), "0,0 1024x768");
    layer->setPlayer(nullptr);
    canvas.calls.clear();
    layer->drawPlaceholder(canvas, {100, 50});
    // Without a player only the black background is drawn, with no picture and no caption.
    EXPECT_EQ(canvas.calls, std::vector<std::string>{"fill 0,0 100x50 black"});
}

TEST_F(PlayerLayerTest, MoviePlayerViewShowsItsPlayer) {
    auto controller = MoviePlayerController::create(
        scripted("https://media.test/movie.mp4", MediaScript{.durationSeconds = 90}));
    auto view = controller->view();
    // view() hands back the same view on every call, and its layer shows the controller's player.
    EXPECT_EQ(view, controller->view());
    EXPECT_EQ(view->playerLayer().player(), controller->player());
    // Before the item is loaded the view has no text.
    EXPECT_EQ(view->dumpText(), "");
    controller->play();
    settle();
    loop.runFor(5000);
    // The caption is the URL path without its leading slash, and 90 s is shown as 01:30.
    EXPECT_EQ(view->dumpText(), "movie.mp4\n00:05 / 01:30");
    EXPECT_FALSE(controller->player()->allowsExternalPlayback());
}

} // namespace
} // namespace host::media
