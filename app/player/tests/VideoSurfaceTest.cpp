/*
 * Tests the player view: the 16:9 fit of its video layer, the badge frame for each device idiom, a
 * new layer for each player, taps passed on to the delegate, and the age badge's timeline of
 * fade-in, hold, fade-out and hide. run(n) moves the clock on by n milliseconds, and presentation
 * alpha shows the value mid-fade while the model alpha does not. The lifetime test checks that a
 * pending fade keeps neither the view nor its badge. The LeakSanitizer hook at the end silences
 * reports from the text libraries.
 */
#include "app/player/CHAVPlayerView.h"

#include <gtest/gtest.h>

#include "PlayerTest.h"
#include "host/ui/Image.h"

namespace player_test {
namespace {

using host::ui::Point;
using host::ui::Rect;

// Delegate that counts how many taps reached it.
struct TapCounter : CHAVPlayerViewDelegate {
    int taps = 0;
    void playerViewWasTapped() override { ++taps; }
};

class VideoSurfaceTest : public PlayerTest {};

TEST_F(VideoSurfaceTest, VideoFrameIsACentredSixteenByNineFitInSinglePrecision) {
    struct Case {
        double width, height;
        double x, y, frameWidth, frameHeight;
    };
    // Worked cases: 1024x768 is limited by width, so the height is 1024 / 16 * 9 = 576 and y =
    // (768 - 576) / 2 = 96. 1136x568 is limited by height, so the width is 568 * 16 / 9 ≈ 1009.78
    // and x ≈ (1136 - 1009.78) / 2 ≈ 63.11. 1600x900 is already 16:9 and fills the view.
    const Case cases[] = {
        {1024, 768, 0, 96, 1024, 576},
        {1136, 568, 63.11, 0, 1009.78, 568},
        {1600, 900, 0, 0, 1600, 900},
    };
    for (const Case& c : cases) {
        auto view = CHAVPlayerView::create(Rect(0, 0, c.width, c.height));
        view->setPlayer(host::media::Player::create());
        view->layoutIfNeeded();
        const Rect frame = view->videoPlayerLayer->frame();
        EXPECT_TRUE(Near(frame.origin.x, c.x)) << c.width << "x" << c.height;
        EXPECT_TRUE(Near(frame.origin.y, c.y)) << c.width << "x" << c.height;
        EXPECT_TRUE(Near(frame.size.width, c.frameWidth)) << c.width << "x" << c.height;
        EXPECT_TRUE(Near(frame.size.height, c.frameHeight)) << c.width << "x" << c.height;
        // The layer's own frame does the fitting, so RESIZE gravity fills that frame exactly.
        EXPECT_EQ(view->videoPlayerLayer->videoGravity(), host::media::VideoGravity::RESIZE);
        EXPECT_EQ(view->surfaceButton->frame(), view->bounds());
    }
}

TEST_F(VideoSurfaceTest, BadgeSitsAtTheIdiomsFixedFrame) {
    for (const Device& device : {PHONE_480, PHONE_568, TABLET_1024}) {
        useDevice(device);
        auto view = CHAVPlayerView::create(Rect(0, 0, device.width, device.height));
        view->layoutIfNeeded();
        // The badge frame depends only on the idiom, not the screen size: a 40-point square at
        // (12, 45) on phones and a 60-point square at (20, 110) on tablets.
        const Rect expected = device.idiom == host::device::IDIOM_PHONE ? Rect(12, 45, 40, 40) : Rect(20, 110, 60, 60);
        EXPECT_EQ(view->ageRatingImageView->frame(), expected) << device.name;
    }
}

TEST_F(VideoSurfaceTest, EachPlayerGetsANewLayerAtTheBottom) {
    auto view = CHAVPlayerView::create(Rect(0, 0, 568, 320));
    auto first = host::media::Player::create();
    auto second = host::media::Player::create();
    view->setPlayer(first);
    auto firstLayer = view->videoPlayerLayer;
    view->setPlayer(second);
    // Each setPlayer makes a new layer and takes the old one out of the layer tree instead of
    // reusing it.
    EXPECT_NE(view->videoPlayerLayer, firstLayer);
    EXPECT_EQ(firstLayer->superlayer(), nullptr);
    ASSERT_FALSE(view->layer()->sublayers().empty());
    // As the first sublayer, the video layer is drawn beneath everything else in the view.
    EXPECT_EQ(view->layer()->sublayers().front(), view->videoPlayerLayer);
    EXPECT_EQ(view->player(), second);
    EXPECT_EQ(view->backgroundColor(), (host::base::Color{0, 0, 0, 1}));
}

TEST_F(VideoSurfaceTest, TapsReachTheDelegateOnceEachAndOnlyWhileItLives) {
    auto view = CHAVPlayerView::create();
    showInWindow(view, Rect(0, 0, 568, 320));
    auto counter = std::make_shared<TapCounter>();
    view->delegate = counter;
    // tap returns true when the touch was handled; both the centre and a point near the corner
    // land on the surface button that covers the bounds.
    EXPECT_TRUE(host::ui::TouchDriver::tap(Point{300, 200}));
    EXPECT_TRUE(host::ui::TouchDriver::tap(Point{20, 20}));
    run(0);
    EXPECT_EQ(counter->taps, 2);
    // After the counter is released, the tap below must still be handled without reaching it;
    // there is nothing left to count.
    counter.reset();
    EXPECT_TRUE(host::ui::TouchDriver::tap(Point{300, 200}));
    run(0);
}

TEST_F(VideoSurfaceTest, BadgeFadesInHoldsFadesOutThenHidesAtFullAlpha) {
    auto view = CHAVPlayerView::create();
    showInWindow(view, Rect(0, 0, 568, 320));
    auto badge = view->ageRatingImageView;
    view->showAgeRatingImage(host::ui::Image::imageNamed("age_rate_7"));
    EXPECT_FALSE(badge->isHidden());
    // The model alpha is 1 from the start; only the presentation alpha animates, starting from 0.
    EXPECT_EQ(badge->alpha(), 1);
    EXPECT_TRUE(Near(badge->presentationAlpha(), 0));
    run(100);
    // 0.1 s into the 0.25 s fade-in; the 0.3 tolerance accepts any easing curve.
    EXPECT_TRUE(Near(badge->presentationAlpha(), 0.5, 0.3));
    run(150);  // 0.25 s: faded in, holding
    EXPECT_TRUE(Near(badge->presentationAlpha(), 1));
    run(2900); // 3.15 s
    EXPECT_TRUE(Near(badge->presentationAlpha(), 1));
    EXPECT_FALSE(badge->isHidden());
    run(300);  // 3.45 s: fading out
    const double fading = badge->presentationAlpha();
    EXPECT_GT(fading, 0.0);
    EXPECT_LT(fading, 1.0);
    run(400);  // 3.85 s: done
    // The fade-out is over by 3.85 s. The model alpha is back at 1, so the next show does not have
    // to reset it.
    EXPECT_TRUE(badge->isHidden());
    EXPECT_EQ(badge->alpha(), 1);
}

TEST_F(VideoSurfaceTest, ASecondBadgeDuringTheFirstsHoldStaysForItsOwnTimeline) {
    auto view = CHAVPlayerView::create();
    showInWindow(view, Rect(0, 0, 568, 320));
    auto badge = view->ageRatingImageView;
    view->showAgeRatingImage(host::ui::Image::imageNamed("age_rate_3"));
    run(2000);
    auto second = host::ui::Image::imageNamed("age_rate_7");
    // A second show at 2 s restarts the whole timeline from that moment; the first badge's end,
    // due by 3.85 s, must not hide the second one.
    view->showAgeRatingImage(second);
    run(2000); // past the first badge's end
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(badge->image(), second);
    EXPECT_TRUE(Near(badge->presentationAlpha(), 1));
    // Hidden by 6 s, about 4 s after the second show.
    run(2000);
    EXPECT_TRUE(badge->isHidden());
}

TEST_F(VideoSurfaceTest, NilBadgeRunsTheSameFades) {
    auto view = CHAVPlayerView::create();
    showInWindow(view, Rect(0, 0, 568, 320));
    // A null image still runs the fade-in, hold and hide within 3.8 s.
    view->showAgeRatingImage(nullptr);
    EXPECT_FALSE(view->ageRatingImageView->isHidden());
    run(3800);
    EXPECT_TRUE(view->ageRatingImageView->isHidden());
}

TEST_F(VideoSurfaceTest, ADestroyedViewWithAFadingBadgeLeavesNothingBehind) {
    auto view = CHAVPlayerView::create();
    showInWindow(view, Rect(0, 0, 568, 320));
    view->showAgeRatingImage(nullptr);
    run(1000);
    std::weak_ptr<CHAVPlayerView> weakView = view;
    std::weak_ptr<host::ui::ImageView> weakBadge = view->ageRatingImageView;
    view->removeFromSuperview();
    view.reset();
    // The fade's steps hold neither the view nor its badge, and still end without them.
    EXPECT_TRUE(weakView.expired());
    EXPECT_TRUE(weakBadge.expired());
    // Moving the clock 10 s further lets the fade's pending steps fire after their view is gone.
    run(10000);
    EXPECT_TRUE(weakBadge.expired());
}

TEST_F(VideoSurfaceTest, ShowAndHideFadeTheSurfaceAndReportFinished) {
    auto view = CHAVPlayerView::create();
    showInWindow(view, Rect(0, 0, 568, 320));
    std::vector<bool> results;
    // The completions capture results by reference; results outlives the last run, so the captures
    // stay valid.
    view->hideWithAnimation(true, [&](bool finished) { results.push_back(finished); });
    run(250);
    // After 250 ms the hide is done: the view is hidden at alpha 0.
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->alpha(), 0);
    view->showWithAnimation(true, [&](bool finished) { results.push_back(finished); });
    // Show un-hides the view at once so that its fade-in can be seen.
    EXPECT_FALSE(view->isHidden());
    run(250);
    EXPECT_EQ(view->alpha(), 1);
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    // Non-animated calls take effect at once and accept a null completion.
    view->hideWithAnimation(false, nullptr);
    EXPECT_TRUE(view->isHidden());
    view->showWithAnimation(false, nullptr);
    EXPECT_FALSE(view->isHidden());
}

} // namespace
} // namespace player_test

// LeakSanitizer suppressions for this test binary: leaks reported with stacks through these
// libraries are ignored.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\n";
}
