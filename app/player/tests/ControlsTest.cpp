/*
 * Exercises the video player's controls view inside a test window sized to a chosen device. Each
 * test calls build(), which also installs a RecordingDelegate. It then sets progress, button modes
 * or visibility, sends control events or drives scripted touches, and checks frames, glyphs and
 * the delegate's recorded callbacks. run() advances the fixture's loop so that touch handling and
 * slide animations finish before the checks.
 */
#include "app/player/CHVideoPlayerControlsView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "PlayerTest.h"

namespace player_test {
namespace {

using host::ui::Point;
using host::ui::Rect;
using host::ui::TouchDriver;

// Records every delegate callback so tests can compare their order and values. Button and slider
// start/finish events go into calls as short strings, each drag step's proportion into moved, the
// last finishing proportion into finished (-1 until a drag ends), and each switch position into
// positions. permitSwitch is the answer given when the view asks whether the autoplay switch may
// show.
struct RecordingDelegate : CHAVPlayerControlsViewDelegate {
    std::vector<std::string> calls;
    std::vector<double> moved;
    double finished = -1;
    std::vector<int> positions;
    bool permitSwitch = true;
    void stopStartButtonPressed() override { calls.push_back("stopStart"); }
    void closeButtonPressed() override { calls.push_back("close"); }
    void nextVideoButtonPressed() override { calls.push_back("next"); }
    void previousVideoButtonPressed() override { calls.push_back("previous"); }
    void sliderStartedToMove() override { calls.push_back("started"); }
    void sliderMovedToProportion(double p) override { moved.push_back(p); }
    void sliderFinishedMovingAtProportion(double p) override {
        calls.push_back("finished");
        finished = p;
    }
    void autoplaySwitchSetToPosition(int position) override { positions.push_back(position); }
    bool shouldPermitAutoplaySwitchToBecomeVisible() override { return permitSwitch; }
};

class ControlsTest : public PlayerTest {
protected:
    // A width of 0 or less means the full device width; a positive width narrows the window, as
    // the narrow-track test does with 93. Each call replaces the view and delegate, so a test may
    // call it once per table case.
    void build(const Device& device, double width = 0) {
        useDevice(device);
        controls = CHVideoPlayerControlsView::create();
        delegate = std::make_shared<RecordingDelegate>();
        controls->delegate = delegate;
        showInWindow(controls, Rect(0, 0, width > 0 ? width : device.width, device.height));
    }
    // The knob's centre in window coordinates.
    Point knobCentre() const {
        return controls->knobView->convertPointToView(
            Point{controls->knobView->bounds().size.width / 2, controls->knobView->bounds().size.height / 2}, nullptr);
    }
    std::shared_ptr<CHVideoPlayerControlsView> controls;
    std::shared_ptr<RecordingDelegate> delegate;
};

// On the 568-wide phone the track is 483 wide. The knob travels the track width minus 8 and its
// centre starts 4 points in, so the knob never leaves the track. Values below 0 and NaN are stored
// as 0, and values above 1 as 1.
TEST_F(ControlsTest, ProgressPlacesTheKnobAndFillAndIsClampedIntoRange) {
    build(PHONE_568);
    const Rect track = controls->progressViewBackground->frame();
    EXPECT_EQ(track, Rect(0, 14, 568 - 85, 16));
    struct Case {
        float given, stored;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {0.5f, 0.5f}, {-0.2f, 0}, {1.7f, 1}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        controls->setProgress(c.given);
        EXPECT_EQ(controls->progress(), c.stored) << c.given;
        // Worked number: for 0.5 the centre is 0 + 0.5 × (483 − 8) + 4 = 241.5; the fill ends at
        // the same x because the track starts at 0.
        const double centre = track.origin.x + c.stored * (track.size.width - 8) + 4;
        EXPECT_TRUE(Near(controls->knobView->center().x, centre)) << c.given;
        // 22 is the track's vertical middle: 14 + 16 / 2.
        EXPECT_TRUE(Near(controls->knobView->center().y, 22)) << c.given;
        EXPECT_TRUE(Near(controls->progressView->frame().size.width, centre)) << c.given;
    }
}

// Per device: bottom and top bar heights, play button x and width u, and the close button and
// preview card frames. On the 480 phone the play button sits at 0. On larger screens it is centred
// half of u off the middle: 568 / 2 − 25 = 259, and 512 − 30 = 482 on the tablet. The preview card
// is right-aligned with its bottom 66 (phone) or 76 (tablet) above the screen's bottom.
TEST_F(ControlsTest, BarsAndButtonsFollowTheScreen) {
    struct Case {
        Device device;
        double bottomHeight, topHeight, playX, u;
        Rect close;
        Rect preview;
    };
    const Case cases[] = {
        {PHONE_480, 77, 35, 0, 50, Rect(8, -7.5, 40, 50), Rect(480 - 210, 320 - 122 - 66, 210, 122)},
        {PHONE_568, 77, 35, 568 / 2.0 - 25, 50, Rect(8, -7.5, 40, 50), Rect(568 - 210, 320 - 122 - 66, 210, 122)},
        {TABLET_1024, 90, 50, 512 - 30, 60, Rect(12, 0, 60, 50), Rect(1024 - 300, 768 - 180 - 76, 300, 180)},
    };
    for (const Case& c : cases) {
        build(c.device);
        const double H = c.device.height;
        EXPECT_EQ(controls->playerControlsBottomContainerView->frame(), Rect(0, H - c.bottomHeight, c.device.width, c.bottomHeight))
            << c.device.name;
        EXPECT_EQ(controls->playerControlsTopContainerView->frame().size.height, c.topHeight) << c.device.name;
        EXPECT_TRUE(Near(controls->stopStartButton->frame().origin.x, c.playX)) << c.device.name;
        EXPECT_EQ(controls->stopStartButton->frame().size.width, c.u) << c.device.name;
        EXPECT_EQ(controls->closeButton->frame(), c.close) << c.device.name;
        EXPECT_EQ(controls->nextVideoPreviewView->frame(), c.preview) << c.device.name;
        // The caption never runs into the icon, the buttons or the switch.
        const Rect caption = controls->autoplayTextLabel->frame();
        const Rect icon = controls->autoplayIconLabel->frame();
        EXPECT_LE(caption.origin.x + caption.size.width, controls->autoPlaySwitch->frame().origin.x) << c.device.name;
        // The 0.01 allowance absorbs floating-point rounding in the laid-out frames.
        EXPECT_GE(icon.origin.x, controls->nextButton->frame().origin.x + controls->nextButton->frame().size.width - 0.01)
            << c.device.name;
    }
}

// Modes 0 and 2 both show the play glyph and 1 the pause glyph. Mode 3 shows the replay glyph at
// 22 points instead of 16, and the last case checks that the size returns to 16 after replay.
TEST_F(ControlsTest, ButtonModesPickGlyphAndSize) {
    build(PHONE_568);
    struct Case {
        int mode;
        const char* key;
        double size;
    };
    const Case cases[] = {{0, "play", 16}, {1, "pause", 16}, {2, "play", 16}, {3, "replay", 22}, {1, "pause", 16}};
    for (const Case& c : cases) {
        controls->setStopStartButtonMode(c.mode, true);
        EXPECT_EQ(controls->startStopButtonMode(), c.mode);
        EXPECT_EQ(controls->stopStartButton->titleForState(host::ui::CONTROL_STATE_NORMAL),
                  CHSymbolFontManager::symbolicCharacterForKey(c.key, "VideoPlayer"));
        EXPECT_EQ(controls->stopStartButton->titleLabel()->font(), host::ui::Font::fontWithName("VideoPlayer", c.size));
    }
    controls->setStopStartButtonMode(3, false);
    // An unrecognised mode (9) clears the title but keeps the font of the previous mode, 22 from
    // replay.
    controls->setStopStartButtonMode(9, false);
    EXPECT_EQ(controls->stopStartButton->titleForState(host::ui::CONTROL_STATE_NORMAL), std::nullopt);
    EXPECT_EQ(controls->stopStartButton->titleLabel()->font().pointSize, 22);
}

TEST_F(ControlsTest, KnobDragClampsAtBothEndsWithoutAJumpAndReportsEachStep) {
    build(PHONE_568);
    controls->setProgress(0.5f);
    // Progress 0.5 puts the knob mid-track, leaving room to move both ways before clamping.
    const Point start = knobCentre();
    // Grab 3 points right of the centre: the knob does not jump to the finger.
    const int64_t touch = TouchDriver::down(Point{start.x + 3, start.y});
    run(10);
    TouchDriver::move(touch, Point{start.x + 3 + 4, start.y});
    run(10);
    // The knob moved by the finger's 4 points and kept the 3-point offset of the grab, within
    // 0.05.
    EXPECT_TRUE(Near(knobCentre().x, start.x + 4, 0.05));
    // A finger far past either end clamps progress to 1 or 0, and the last reported proportion
    // matches.
    TouchDriver::move(touch, Point{2000, start.y});
    run(10);
    EXPECT_EQ(controls->progress(), 1.0f);
    TouchDriver::move(touch, Point{-500, start.y});
    run(10);
    EXPECT_EQ(controls->progress(), 0.0f);
    EXPECT_EQ(delegate->moved.back(), 0.0);
    TouchDriver::up(touch);
    run(1000);
    // The whole drag gives one started and one finished call however many moves it had; the steps
    // went to moved instead.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(delegate->finished, 0.0);
    // Once the touch ends and 1000 ms have run, the knob's transform is back to identity.
    EXPECT_EQ(controls->knobView->transform(), host::ui::AffineTransform{});
}

// With width 93 the track is 93 − 85 = 8 wide, the same as the knob, so the knob has no travel.
// Every proportion reported during and at the end of the drag is 0 whatever progress was set, and
// the knob centre stays a number rather than NaN.
TEST_F(ControlsTest, ATrackNoWiderThanTheKnobKeepsProgressAtZero) {
    build(PHONE_568, 93);
    controls->setProgress(0.7f);
    const Point start = knobCentre();
    const int64_t touch = TouchDriver::down(start);
    run(10);
    TouchDriver::move(touch, Point{start.x + 20, start.y});
    run(10);
    TouchDriver::up(touch);
    run(10);
    ASSERT_FALSE(delegate->moved.empty());
    for (double p : delegate->moved) EXPECT_EQ(p, 0.0);
    EXPECT_EQ(delegate->finished, 0.0);
    EXPECT_FALSE(std::isnan(controls->knobView->center().x));
}

// The view takes a touch only on the close button, the bottom bar and, while shown, the preview
// card. The rest of the screen, including the top bar around the close button, passes touches
// through. (200, 300) lies in the bottom bar, which starts at 320 − 77 = 243.
TEST_F(ControlsTest, OnlyTheBarsAndAVisiblePreviewCatchTouches) {
    build(PHONE_568);
    const Rect preview = controls->nextVideoPreviewView->frame();
    const Point inPreview{preview.origin.x + 5, preview.origin.y + 5};
    EXPECT_FALSE(controls->pointInside(Point{200, 120}));
    EXPECT_FALSE(controls->pointInside(inPreview));
    EXPECT_TRUE(controls->pointInside(Point{20, 10}));  // close button
    EXPECT_FALSE(controls->pointInside(Point{200, 10})); // top bar outside the close button
    EXPECT_TRUE(controls->pointInside(Point{200, 300}));
    // Showing the preview makes its area touchable and hands the seconds on to the card.
    controls->showNextTitlecardPreview("https://cdn.test/t.jpg", 4);
    EXPECT_TRUE(controls->pointInside(inPreview));
    EXPECT_EQ(controls->nextVideoPreviewView->secondsLeft(), 4);
    controls->hideNextTitlecardPreview();
    EXPECT_FALSE(controls->pointInside(inPreview));
}

// Each button event calls its delegate method once, in the order sent.
TEST_F(ControlsTest, ButtonsAndSwitchReportToTheDelegate) {
    build(PHONE_568);
    controls->closeButton->sendActionsForControlEvents(host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    controls->stopStartButton->sendActionsForControlEvents(host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    controls->nextButton->sendActionsForControlEvents(host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    controls->previousButton->sendActionsForControlEvents(host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"close", "stopStart", "next", "previous"}));
    // The switch reports position 0 while autoplay is enabled and 1 while it is disabled.
    controls->setAutoplayEnabled(true);
    controls->autoPlaySwitch->sendActionsForControlEvents(host::ui::CONTROL_EVENT_VALUE_CHANGED);
    controls->setAutoplayEnabled(false);
    controls->autoPlaySwitch->sendActionsForControlEvents(host::ui::CONTROL_EVENT_VALUE_CHANGED);
    EXPECT_EQ(delegate->positions, (std::vector<int>{0, 1}));
}

// showAutoplayControls asks the delegate on every call. A refusal keeps the switch hidden; a later
// permission shows the switch, caption and icon together.
TEST_F(ControlsTest, AutoplayGroupShowsOnlyWhenTheDelegatePermits) {
    build(PHONE_568);
    controls->hideAutoplayControls();
    delegate->permitSwitch = false;
    controls->showAutoplayControls();
    EXPECT_TRUE(controls->autoPlaySwitch->isHidden());
    delegate->permitSwitch = true;
    controls->showAutoplayControls();
    EXPECT_FALSE(controls->autoPlaySwitch->isHidden());
    EXPECT_FALSE(controls->autoplayTextLabel->isHidden());
    EXPECT_FALSE(controls->autoplayIconLabel->isHidden());
}

// On the 480 phone with u = 50, value 3 lays previous, play and next side by side at 0, 50 and
// 100.
TEST_F(ControlsTest, AdjacentButtonsSlideOutAndBackAndMoveThePlayButtonOnTheSmallestScreen) {
    build(PHONE_480);
    controls->setAdjacentVideoButtonVisibility(3);
    EXPECT_FALSE(controls->previousButton->isHidden());
    run(400);
    EXPECT_EQ(controls->stopStartButton->frame().origin.x, 50);
    EXPECT_EQ(controls->previousButton->frame().origin.x, 0);
    EXPECT_EQ(controls->nextButton->frame().origin.x, 100);
    EXPECT_EQ(controls->nextButton->alpha(), 1);
    // The same value runs again and the frames settle where they were.
    controls->setAdjacentVideoButtonVisibility(3);
    // Repeating the same value animates again but ends on the same frames.
    run(400);
    EXPECT_EQ(controls->previousButton->frame().origin.x, 0);
    EXPECT_EQ(controls->nextButton->frame().origin.x, 100);
    // With 1 the previous button slides out and is still visible halfway through the 400 ms. Once
    // it is hidden, the play button moves to 0 and its left border hides.
    controls->setAdjacentVideoButtonVisibility(1);
    run(200);
    EXPECT_FALSE(controls->previousButton->isHidden());
    run(200);
    EXPECT_TRUE(controls->previousButton->isHidden());
    EXPECT_TRUE(controls->stopStartButton->leftBorderView->isHidden());
    EXPECT_EQ(controls->stopStartButton->frame().origin.x, 0);
    EXPECT_EQ(controls->nextButton->frame().origin.x, 50);
    // With 0 the next button hides too, along with the play button's right border.
    controls->setAdjacentVideoButtonVisibility(0);
    run(400);
    EXPECT_TRUE(controls->nextButton->isHidden());
    EXPECT_TRUE(controls->stopStartButton->rightBorderView->isHidden());
}

// A hide of both buttons is reversed 100 ms into its slide. The interrupted hide's completion must
// not hide the buttons that the later show brought back.
TEST_F(ControlsTest, AnInterruptedSlideLeavesTheButtonsForTheNextOne) {
    build(PHONE_568);
    controls->setAdjacentVideoButtonVisibility(3);
    run(400);
    controls->setAdjacentVideoButtonVisibility(0);
    run(100);
    controls->setAdjacentVideoButtonVisibility(3);
    run(400);
    EXPECT_FALSE(controls->previousButton->isHidden());
    EXPECT_FALSE(controls->nextButton->isHidden());
}

// The block given to the controls is the one the preview card runs when its overlay button is
// tapped.
TEST_F(ControlsTest, PreviewTapRunsTheInstalledBlock) {
    build(PHONE_568);
    int taps = 0;
    controls->setNextVideoPreviewSelectedBlock([&] { ++taps; });
    controls->nextVideoPreviewView->didTapOverlayButton();
    EXPECT_EQ(taps, 1);
}

} // namespace
} // namespace player_test
