/*
 * Drives the player view on a manual clock and checks what it does. Each test builds it on a
 * chosen screen with build, shows or drags the next and previous title cards, runs the clock a set
 * number of milliseconds, then checks frames, presentation values and the delegate's calls.
 * RecordingDelegate stamps each call with the uptime, so the gaps between calls can be checked to
 * the millisecond. sliceCentre and dragBy turn a card's resting frame into a finger path through
 * TouchDriver. Tests that loop over cases clear the driver with TouchDriver::resetForTesting
 * before the next case reuses it.
 */
#include "app/player/CHVideoPlayerView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlayerTest.h"
#include "host/base/Clock.h"

namespace player_test {
namespace {

using host::ui::Point;
using host::ui::Rect;
using host::ui::Size;
using host::ui::TouchDriver;

// Both URLs are scripted on the shared image loader in SetUp, so every card shown with either of
// them gets the same scripted answer.
constexpr const char* NEXT_URL = "https://cdn.test/next-card.jpg";
constexpr const char* PREVIOUS_URL = "https://cdn.test/previous-card.jpg";

// Every call with the uptime it came at.
struct RecordingDelegate : CHVideoPlayerViewProtocol {
    // Parallel vectors: at[i] is the uptime of calls[i]. Tests subtract entries to check delays,
    // such as the 3000 ms between centring and completion.
    std::vector<std::string> calls;
    std::vector<int64_t> at;
    void record(const char* call) {
        calls.emplace_back(call);
        at.push_back(host::base::uptimeMillis());
    }
    void nextTitleViewCentered() override { record("nextCentered"); }
    void previousTitleViewCentered() override { record("previousCentered"); }
    void titleViewPlayAnimationComplete() override { record("complete"); }
};

// Counts taps that reach the video surface's delegate; it is used to show which touches pass
// through the cards and controls to the surface.
struct TapCounter : CHAVPlayerViewDelegate {
    int taps = 0;
    void playerViewWasTapped() override { ++taps; }
};

class PlayerViewTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // The image loader answers are scripted before any card is shown, because cards start
        // loading their images as soon as they are shown.
        for (const char* url : {NEXT_URL, PREVIOUS_URL})
            host::vendor::ImageLoader::shared().scriptUrlForTesting(url,
                                                                    {nullptr, std::string("offline"), 0});
    }

    // A player view filling `device`'s landscape screen, with a hidden recommendation view.
    void build(const Device& device) {
        // The device is switched before the view is created, so the view's first layout already
        // uses this screen's sizes.
        useDevice(device);
        view = CHVideoPlayerView::create();
        delegate = std::make_shared<RecordingDelegate>();
        // Only the test fixture's shared pointer owns the delegate; TheViewDoesNotKeepItsDelegate
        // relies on the view not holding it.
        view->delegate = delegate;
        recommendations = std::make_shared<host::ui::View>();
        recommendations->setHidden(true);
        // The recommendation view is added before the window shows the view, so it takes part in
        // the first layout and ends up as the top subview.
        view->setPostRecommendationView(recommendations);
        showInWindow(view, Rect(0, 0, device.width, device.height));
    }

    // The middle of the slice of `card` that shows at its edge, in window coordinates.
    Point sliceCentre(const CHNextTitleView& card) const {
        // Only a slice of each card rests on screen. Its middle is halfway between the on-screen
        // edge of the card and the screen edge. On the 568-point phone the next card rests at x
        // 508, so the slice centre is (508 + 568) / 2 = 538. The previous card's right edge rests
        // at 60, so its slice centre is (−357.8 + 417.8) / 2 = 30.
        const Rect frame = card.frame();
        const double W = view->bounds().size.width;
        const double x =
            frame.origin.x < 0 ? (frame.origin.x + frame.size.width) / 2 : (frame.origin.x + W) / 2;
        return Point{x, frame.origin.y + frame.size.height / 2};
    }

    // Drags the finger `dx` points sideways from `from` and lifts it; returns the card's frame
    // just before the lift.
    Rect dragBy(const CHNextTitleView& card, double dx) {
        const Point from = sliceCentre(card);
        // The finger moves in two equal steps, with a 16 ms frame run after each, so the pan
        // gesture sees movement spread over time rather than one jump.
        const int64_t finger = TouchDriver::down(from);
        EXPECT_NE(finger, 0);
        run(16);
        TouchDriver::move(finger, Point{from.x + dx / 2, from.y});
        run(16);
        TouchDriver::move(finger, Point{from.x + dx, from.y});
        run(16);
        // The frame is read before the finger lifts, because the release can start a play or
        // spring-back animation that moves the card right away.
        const Rect beforeLift = card.frame();
        TouchDriver::up(finger);
        run(0);
        return beforeLift;
    }

    // Rebuilt by each call to build, so tests that loop over devices or sides get a fresh view,
    // delegate and recommendation view every time.
    std::shared_ptr<CHVideoPlayerView> view;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<host::ui::View> recommendations;
};

TEST_F(PlayerViewTest, BuildsItsTreeBottomToTop) {
    build(PHONE_568);
    const auto& subviews = view->subviews();
    // The order runs from bottom to top: the video surface, then both cards, then the controls,
    // the buffering spinner and the recommendation view. The recommendation view is added last, by
    // build.
    ASSERT_EQ(subviews.size(), 6u);
    EXPECT_EQ(subviews[0], view->avPlayerView);
    EXPECT_EQ(subviews[1], view->nextTitleView);
    EXPECT_EQ(subviews[2], view->previousTitleView);
    EXPECT_EQ(subviews[3], view->videoPlayerControlsView);
    EXPECT_EQ(subviews[4], view->videoBufferingInProgressView);
    EXPECT_EQ(subviews[5], recommendations);
    EXPECT_EQ(view->nextTitleView->viewAlignment(), CHNextTitleView::ALIGNMENT_RIGHT);
    EXPECT_EQ(view->previousTitleView->viewAlignment(), CHNextTitleView::ALIGNMENT_LEFT);
    EXPECT_TRUE(view->nextTitleView->isHidden());
    EXPECT_TRUE(view->previousTitleView->isHidden());
    EXPECT_EQ(view->videoBufferingInProgressView->style(), host::ui::ActivityIndicatorStyle::WHITE_LARGE);
    EXPECT_TRUE(view->videoBufferingInProgressView->hidesWhenStopped());
    EXPECT_EQ(view->backgroundColor(), (host::base::Color{0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0, 1}));

    // The spinner hides when stopped, so starting and stopping it is checked through its hidden
    // flag alone.
    view->startAnimatingVideoBufferingInProgressView();
    EXPECT_FALSE(view->videoBufferingInProgressView->isHidden());
    view->stopAnimatingVideoBufferingInProgressView();
    EXPECT_TRUE(view->videoBufferingInProgressView->isHidden());
}

// Each overlay setter replaces the view it held and puts the new one at the top of the subview
// stack.
TEST_F(PlayerViewTest, ReplacedOverlaysLeaveAndTheNewOnesGoOnTop) {
    build(PHONE_568);
    auto network = std::make_shared<host::ui::View>();
    view->setBadNetworkView(network);
    EXPECT_EQ(view->subviews().back(), network);

    auto otherRecommendations = std::make_shared<host::ui::View>();
    view->setPostRecommendationView(otherRecommendations);
    EXPECT_EQ(recommendations->superview(), nullptr);
    EXPECT_EQ(view->subviews().back(), otherRecommendations);
    // Setting the same recommendation view again leaves it on top and does not remove it.
    view->setPostRecommendationView(otherRecommendations);
    EXPECT_EQ(view->subviews().back(), otherRecommendations);

    auto otherNetwork = std::make_shared<host::ui::View>();
    view->setBadNetworkView(otherNetwork);
    EXPECT_EQ(network->superview(), nullptr);
    EXPECT_EQ(view->badNetworkView(), otherNetwork);

    // The recommendation view belongs to its controller: the player view only shows it.
    std::weak_ptr<host::ui::View> gone = otherRecommendations;
    otherRecommendations->removeFromSuperview();
    otherRecommendations.reset();
    EXPECT_TRUE(gone.expired());
    // After the recommendation view is destroyed, the accessor returns null and the visibility
    // check reports false.
    EXPECT_EQ(view->postRecommendationView(), nullptr);
    EXPECT_FALSE(view->postRecommendationViewIsVisible());
}

TEST_F(PlayerViewTest, LayoutAndCardPlacementFollowTheScreen) {
    struct Case {
        Device device;
        Rect recommendations;
        Size card;
        double cardY, slice;
    };
    // The recommendation view is inset 75 points on each side on phones and 125 on the tablet: 568
    // − 150 = 418, 480 − 150 = 330 and 1024 − 250 = 774. Card heights are 235 and 518, and each
    // width is its height × 16 / 9, for example 417.8 on the phones.
    const Case cases[] = {
        {PHONE_480, Rect(75, 35, 330, 235), Size{235 * 16 / 9.0, 235}, 35, 50},
        {PHONE_568, Rect(75, 35, 418, 235), Size{235 * 16 / 9.0, 235}, 35, 60},
        {TABLET_1024, Rect(125, 50, 774, 608), Size{518 * 16 / 9.0, 518}, 140, 45},
    };
    for (const Case& c : cases) {
        build(c.device);
        const Rect bounds = view->bounds();
        EXPECT_EQ(view->avPlayerView->frame(), bounds) << c.device.name;
        EXPECT_EQ(view->videoPlayerControlsView->frame(), bounds) << c.device.name;
        EXPECT_EQ(recommendations->frame(), c.recommendations) << c.device.name;
        EXPECT_EQ(view->videoBufferingInProgressView->center(),
                  (Point{c.device.width / 2, c.device.height / 2}))
            << c.device.name;
        // The card size depends on the device alone, not on whether a card is showing; it is read
        // here before either card is shown.
        const Size card = view->nextAndPreviousTitleCardSize();
        EXPECT_TRUE(Near(card.width, c.card.width)) << c.device.name;
        EXPECT_EQ(card.height, c.card.height) << c.device.name;

        // The next card's left edge rests at width − slice; the previous card's right edge rests
        // at slice, so its origin is slice − card width.
        view->showNextTitleViewOnRightWithImageUrl(NEXT_URL, 1);
        view->showPrevTitleViewOnLeftWithImageUrl(PREVIOUS_URL, 1);
        for (const auto& shown : {view->nextTitleView, view->previousTitleView}) {
            const bool next = shown == view->nextTitleView;
            const Rect frame = shown->frame();
            EXPECT_FALSE(shown->isHidden()) << c.device.name;
            EXPECT_TRUE(Near(frame.origin.x, next ? c.device.width - c.slice : c.slice - c.card.width))
                << c.device.name;
            EXPECT_EQ(frame.origin.y, c.cardY) << c.device.name;
            EXPECT_TRUE(Near(frame.size.width, c.card.width)) << c.device.name;
            EXPECT_EQ(frame.size.height, c.card.height) << c.device.name;
            // The image nudge starts offset by the slice width and travels 10 points less than it:
            // 60 and 50 on the 568-point phone.
            EXPECT_EQ(shown->animationStartOffset(), c.slice) << c.device.name;
            EXPECT_EQ(shown->animationRange(), c.slice - 10) << c.device.name;
        }
        auto network = std::make_shared<host::ui::View>();
        // A network overlay added after the first layout fills the bounds only once layoutIfNeeded
        // runs again.
        view->setBadNetworkView(network);
        view->layoutIfNeeded();
        EXPECT_EQ(network->frame(), bounds) << c.device.name;
    }
}

TEST_F(PlayerViewTest, ShowingACardNeedsAURLAndLeavesAVisibleCardAlone) {
    build(PHONE_568);
    // An empty URL leaves the card hidden.
    view->showNextTitleViewOnRightWithImageUrl("", 0);
    EXPECT_TRUE(view->nextTitleView->isHidden());

    view->showNextTitleViewOnRightWithImageUrl(NEXT_URL, 1);
    Rect moved = view->nextTitleView->frame();
    moved.origin.x = 300;
    view->nextTitleView->setFrame(moved);
    // A card that is already visible keeps its frame, even when asked to show again with another
    // URL through the side-based call.
    view->showTitleViewOnSide(CHVideoPlayerView::SIDE_NEXT, PREVIOUS_URL, 0);
    EXPECT_EQ(view->nextTitleView->frame(), moved);

    view->hideNextTitleView();
    EXPECT_TRUE(view->nextTitleView->isHidden());
    view->showNextTitleViewOnRightWithImageUrl(NEXT_URL, 1);
    // Once hidden, showing the card again puts it back at its rest position, 568 − 60 = 508, no
    // matter where it was moved before.
    EXPECT_EQ(view->nextTitleView->frame().origin.x, 568 - 60);
}

TEST_F(PlayerViewTest, TheNextCardSlidesInAtOnceAndThePreviousOneASecondLater) {
    build(PHONE_568);
    // The last argument is 0 for both cards here. Even so, the next card's image starts sliding
    // within 300 ms, while the previous one waits until after 1.1 s.
    view->showNextTitleViewOnRightWithImageUrl(NEXT_URL, 0);
    view->showPrevTitleViewOnLeftWithImageUrl(PREVIOUS_URL, 0);
    auto imageX = [](const CHNextTitleView& card) {
        return card.animatingImageView->presentationFrame().origin.x;
    };
    // Both images start offset by the slice width, 60 points, toward the screen edge.
    EXPECT_TRUE(Near(imageX(*view->nextTitleView), 60));
    EXPECT_TRUE(Near(imageX(*view->previousTitleView), -60));
    run(300);
    EXPECT_LT(imageX(*view->nextTitleView), 59);
    EXPECT_TRUE(Near(imageX(*view->previousTitleView), -60));
    run(1000); // 1.3 s: the previous card's slide began at 1.1 s
    EXPECT_GT(imageX(*view->previousTitleView), -59);
}

TEST_F(PlayerViewTest, ANextCardDraggedToTheCentrePlaysAndEndsHiddenAndReset) {
    build(PHONE_568);
    recommendations->setHidden(false);
    view->showNextTitleViewOnRightWithImageUrl(NEXT_URL, 1);
    view->showPrevTitleViewOnLeftWithImageUrl(PREVIOUS_URL, 1);
    auto card = view->nextTitleView;
    const Point grab = sliceCentre(*card);
    // The drag lasts 0.3 s and ends at x 300. That is left of two thirds of the width, 378.7, so
    // the release plays the card.
    ASSERT_TRUE(TouchDriver::drag(grab, Point{300, grab.y}, 0.3));
    // The release time is the reference for the 500 ms delay before nextCentered.
    const int64_t released = host::base::uptimeMillis();
    EXPECT_TRUE(card->playAnimationInProgress);
    EXPECT_TRUE(card->interactionInProgress);
    // The view records the card's rest position, (508, 35), when the card is grabbed.
    EXPECT_EQ(view->nextTitleViewOriginalPosition, (Point{568 - 60, 35}));
    EXPECT_EQ(view->subviews().back(), card); // grabbed cards come to the front

    // While it plays, the controller's hide calls leave it alone.
    view->hideNextTitleView();
    EXPECT_FALSE(card->isHidden());

    // The centring animation takes 500 ms: nothing is reported at 499 ms, and the call arrives at
    // 500.
    run(499);
    EXPECT_TRUE(delegate->calls.empty());
    run(1);
    ASSERT_EQ(delegate->calls, std::vector<std::string>{"nextCentered"});
    EXPECT_EQ(delegate->at[0] - released, 500);
    // 284 is half of the 568-point width. When the card is centred the previous card is hidden.
    EXPECT_EQ(card->center().x, 284);
    EXPECT_TRUE(view->previousTitleView->isHidden());

    run(1000); // the zoom waits a second
    EXPECT_TRUE(Near(card->presentationAlpha(), 1));
    run(1000); // half way
    EXPECT_TRUE(Near(card->presentationAlpha(), 0.5, 0.02));
    // Halfway through the zoom the card is at half opacity and scaled 3 times, and its centre
    // stays at 284.
    EXPECT_TRUE(Near(card->presentationTransform().a, 3, 0.05));
    EXPECT_TRUE(Near(card->presentationCenter().x, 284));
    EXPECT_TRUE(Near(recommendations->presentationAlpha(), 1));
    EXPECT_TRUE(recommendations->isHidden()); // the cross-fade back to the video ran meanwhile
    view->hideNextTitleView();
    EXPECT_FALSE(card->isHidden());

    // The zoom lasts 2000 ms after the one-second wait. Completion therefore comes 3000 ms after
    // nextCentered.
    run(999);
    EXPECT_EQ(delegate->calls.size(), 1u);
    run(1);
    ASSERT_EQ(delegate->calls, (std::vector<std::string>{"nextCentered", "complete"}));
    EXPECT_EQ(delegate->at[1] - delegate->at[0], 3000);
    // On completion the card is hidden, its opacity and transform are reset, and both flags are
    // cleared, so it can be shown again from a clean state.
    EXPECT_TRUE(card->isHidden());
    EXPECT_EQ(card->alpha(), 1);
    EXPECT_TRUE(card->transform().isIdentity());
    EXPECT_FALSE(card->playAnimationInProgress);
    EXPECT_FALSE(card->interactionInProgress);
}

TEST_F(PlayerViewTest, ReleaseThresholdsDecidePlayOrSpringBack) {
    // On the 480-point phone the next card rests at x 430 and the previous card's right edge at
    // 50; two thirds of the width is 320, one third 160.
    struct Case {
        int side;
        double dx;
        bool plays;
    };
    const Case cases[] = {
        {CHVideoPlayerView::SIDE_NEXT, -110, true},  // x exactly 2W/3
        {CHVideoPlayerView::SIDE_NEXT, -109, false}, // 2W/3 + 1
        {CHVideoPlayerView::SIDE_PREVIOUS, 110, true},
        {CHVideoPlayerView::SIDE_PREVIOUS, 109, false},
    };
    for (const Case& c : cases) {
        build(PHONE_480);
        view->showNextTitleViewOnRightWithImageUrl(NEXT_URL, 1);
        view->showPrevTitleViewOnLeftWithImageUrl(PREVIOUS_URL, 1);
        const bool next = c.side == CHVideoPlayerView::SIDE_NEXT;
        auto card = next ? view->nextTitleView : view->previousTitleView;
        const Rect start = card->frame();
        const Rect released = dragBy(*card, c.dx);
        // Until release the card follows the finger exactly, to within 1e-9.
        EXPECT_TRUE(Near(released.origin.x, start.origin.x + c.dx, 1e-9)) << c.dx;
        EXPECT_EQ(card->playAnimationInProgress, c.plays) << c.dx;
        run(500);
        if (c.plays) {
            EXPECT_EQ(delegate->calls, std::vector<std::string>{next ? "nextCentered" : "previousCentered"})
                << c.dx;
            // 240 is half of the 480-point width.
            EXPECT_TRUE(Near(card->center().x, 240)) << c.dx;
        } else {
            EXPECT_TRUE(delegate->calls.empty()) << c.dx;
            // A spring-back returns both the model frame and the presentation frame to the rest
            // position within 500 ms.
            EXPECT_EQ(card->frame().origin, start.origin) << c.dx;
            EXPECT_EQ(card->presentationFrame().origin, start.origin) << c.dx;
            EXPECT_FALSE(card->interactionInProgress) << c.dx;
            // The nudge starts again where the card rests.
            run(1600);
            // After 1600 ms the image nudge is running again. Its offset is about 40 points in
            // size, inside the 480 phone's 50-point slice, for either side.
            EXPECT_TRUE(Near(std::fabs(card->animatingImageView->presentationFrame().origin.x), 40, 1))
                << c.dx;
        }
        // The next case rebuilds the view, so stale touches from this one must not carry over.
        TouchDriver::resetForTesting();
    }
}

TEST_F(PlayerViewTest, DraggedCardsStopAtTheScreenEdges) {
    build(PHONE_568);
    view->showNextTitleViewOnRightWithImageUrl(NEXT_URL, 1);
    view->showPrevTitleViewOnLeftWithImageUrl(PREVIOUS_URL, 1);

    // The finger moves 20 points first and then jumps far past the left edge. The card's origin is
    // clamped at 0, not −400 plus the offset.
    Point grab = sliceCentre(*view->nextTitleView);
    int64_t finger = TouchDriver::down(grab);
    TouchDriver::move(finger, Point{grab.x - 20, grab.y});
    TouchDriver::move(finger, Point{-400, grab.y});
    EXPECT_EQ(view->nextTitleView->frame().origin.x, 0);
    // Once clamped, moving back moves the card at once: no slack is kept.
    TouchDriver::move(finger, Point{-390, grab.y});
    // From the clamped position at 0, a 10-point move back puts the card at 10.
    EXPECT_EQ(view->nextTitleView->frame().origin.x, 10);
    // A drag the system cancels returns the card to its edge and lets go of it.
    TouchDriver::cancelAll();
    run(0);
    EXPECT_FALSE(view->nextTitleView->playAnimationInProgress);
    run(500);
    // A cancelled drag springs the card back to 508 within 500 ms and does not play it.
    EXPECT_EQ(view->nextTitleView->frame().origin.x, 568 - 60);
    EXPECT_FALSE(view->nextTitleView->interactionInProgress);

    TouchDriver::resetForTesting();
    grab = sliceCentre(*view->previousTitleView);
    finger = TouchDriver::down(grab);
    TouchDriver::move(finger, Point{grab.x + 20, grab.y});
    TouchDriver::move(finger, Point{1200, grab.y});
    const Rect frame = view->previousTitleView->frame();
    // The previous card is clamped so its right edge sits on the screen's right edge. A release
    // there is past one third of the width, so the card plays.
    EXPECT_TRUE(Near(frame.origin.x + frame.size.width, 568, 1e-9));
    TouchDriver::up(finger);
    run(0);
    EXPECT_TRUE(view->previousTitleView->playAnimationInProgress);
}

TEST_F(PlayerViewTest, ACardReleasedWhileTheOtherIsHeldSpringsBack) {
    for (int side : {CHVideoPlayerView::SIDE_NEXT, CHVideoPlayerView::SIDE_PREVIOUS}) {
        build(PHONE_480);
        view->showNextTitleViewOnRightWithImageUrl(NEXT_URL, 1);
        view->showPrevTitleViewOnLeftWithImageUrl(PREVIOUS_URL, 1);
        const bool next = side == CHVideoPlayerView::SIDE_NEXT;
        auto card = next ? view->nextTitleView : view->previousTitleView;
        auto other = next ? view->previousTitleView : view->nextTitleView;
        // The other card is marked as held by setting its flag directly, without a real second
        // finger.
        other->interactionInProgress = true; // the other finger holds it
        dragBy(*card, next ? -200 : 200);
        // The −200 or +200 drag crosses the threshold: on the 480 phone the next card goes to 230,
        // left of 320. It still springs back because the other card is held.
        EXPECT_FALSE(card->playAnimationInProgress) << side;
        run(500);
        EXPECT_TRUE(delegate->calls.empty()) << side;
        other->interactionInProgress = false; // let go without moving past the threshold
        TouchDriver::resetForTesting();
        // The same drag plays once the other card is free.
        dragBy(*card, next ? -200 : 200);
        EXPECT_TRUE(card->playAnimationInProgress) << side;
    }
}

TEST_F(PlayerViewTest, RecommendationsCrossFadeWithTheVideoSurface) {
    build(PHONE_568);
    auto& surface = *view->avPlayerView;
    auto& controls = *view->videoPlayerControlsView;
    // The fade is 400 ms. At 200 ms the recommendations and the surface are both at about half
    // opacity. When it ends the surface is hidden with its alpha back at 1, and the auto-play
    // switch is hidden from the start.
    view->showPostRecommendationViewAnimated(true);
    EXPECT_TRUE(view->postRecommendationViewIsVisible());
    EXPECT_TRUE(controls.autoPlaySwitch->isHidden());
    run(200);
    EXPECT_TRUE(Near(recommendations->presentationAlpha(), 0.5, 0.02));
    EXPECT_TRUE(Near(surface.presentationAlpha(), 0.5, 0.02));
    run(200);
    EXPECT_TRUE(surface.isHidden());
    EXPECT_EQ(surface.alpha(), 1);

    // Back from a surface that is hidden: it fades in from nothing.
    controls.hideProgressBar();
    view->hidePostRecommendationViewAnimated(true);
    EXPECT_FALSE(surface.isHidden());
    EXPECT_FALSE(controls.autoPlaySwitch->isHidden());
    EXPECT_TRUE(Near(surface.presentationAlpha(), 0));
    run(200);
    EXPECT_TRUE(Near(surface.presentationAlpha(), 0.5, 0.02));
    // The progress bar was hidden before the fade back, and it stays hidden until the fade ends,
    // when it is shown again.
    EXPECT_TRUE(controls.progressView->isHidden());
    run(200);
    EXPECT_TRUE(recommendations->isHidden());
    EXPECT_EQ(recommendations->alpha(), 1);
    EXPECT_FALSE(controls.progressView->isHidden());

    // A fade cut short by the opposite one leaves nothing behind from the first.
    view->showPostRecommendationViewAnimated(true);
    // The hide fade starts 100 ms into the show fade. After the clock runs on, the end state is
    // that of the hide alone: a fully opaque, visible surface and hidden recommendations.
    run(100);
    view->hidePostRecommendationViewAnimated(true);
    run(1000);
    EXPECT_FALSE(surface.isHidden());
    EXPECT_EQ(surface.alpha(), 1);
    EXPECT_TRUE(recommendations->isHidden());

    // Without animation both changes take effect at once.
    view->showPostRecommendationViewAnimated(false);
    EXPECT_FALSE(recommendations->isHidden());
    EXPECT_TRUE(surface.isHidden());
    view->hidePostRecommendationViewAnimated(false);
    EXPECT_TRUE(recommendations->isHidden());
    EXPECT_FALSE(surface.isHidden());
}

TEST_F(PlayerViewTest, ControlsFadeInAndHideAfterFiveSeconds) {
    build(PHONE_568);
    auto& controls = *view->videoPlayerControlsView;
    view->hidePlayerControlsAnimated(false);
    EXPECT_TRUE(controls.isHidden());

    // The fade-in takes 200 ms; the 5-second countdown is armed only once it has ended.
    view->showPlayerControlsWithTimer(true);
    EXPECT_FALSE(controls.isHidden());
    run(100);
    EXPECT_TRUE(Near(controls.presentationAlpha(), 0.5, 0.02));
    run(100); // faded in: the countdown starts now
    ASSERT_TRUE(view->controlsDisappearTimer());
    // The countdown started at 200 ms, so at 200 + 4999 ms the controls are still fully visible.
    run(4999);
    EXPECT_FALSE(controls.isHidden());
    EXPECT_TRUE(Near(controls.presentationAlpha(), 1));
    // The timer fired at 5000 ms after arming and was cleared. 100 ms into the 200 ms fade-out,
    // the opacity is about 0.5.
    run(101);
    EXPECT_TRUE(Near(controls.presentationAlpha(), 0.5, 0.02));
    EXPECT_EQ(view->controlsDisappearTimer(), nullptr);
    run(100);
    EXPECT_TRUE(controls.isHidden());
    EXPECT_EQ(controls.alpha(), 1);
}

TEST_F(PlayerViewTest, OnlyAForcedRestartExtendsTheCountdown) {
    build(PHONE_568);
    auto& controls = *view->videoPlayerControlsView;
    // The second call, without a forced restart, does not move the deadline: the timer still fires
    // 5000 ms after the first call.
    view->startControlsDisappearTimerForcedRestart(false);
    run(3000);
    view->startControlsDisappearTimerForcedRestart(false);
    run(2000);
    EXPECT_EQ(view->controlsDisappearTimer(), nullptr); // fired at 5 s
    run(200);
    EXPECT_TRUE(controls.isHidden());

    // Hidden controls arm nothing.
    view->startControlsDisappearTimerForcedRestart(true);
    EXPECT_EQ(view->controlsDisappearTimer(), nullptr);

    // Showing with false arms no timer, even after the fade-in ends.
    view->showPlayerControlsWithTimer(false);
    run(200);
    EXPECT_EQ(view->controlsDisappearTimer(), nullptr);
    view->startControlsDisappearTimerForcedRestart(false);
    run(3000);
    // A forced restart counts 5000 ms from now, at 3000, so the controls fade from 8000 and are
    // hidden by 8200. That is why the 4999 and 201 runs straddle it.
    view->startControlsDisappearTimerForcedRestart(true);
    run(4999);
    EXPECT_FALSE(controls.isHidden());
    EXPECT_TRUE(Near(controls.presentationAlpha(), 1));
    run(201);
    EXPECT_TRUE(controls.isHidden());

    // Showing without a timer stops a running one.
    view->showPlayerControlsWithTimer(true);
    run(1000);
    // Showing without a timer while the countdown is running stops it, and the controls stay up
    // through 10 s.
    view->showPlayerControlsWithTimer(false);
    EXPECT_EQ(view->controlsDisappearTimer(), nullptr);
    run(10000);
    EXPECT_FALSE(controls.isHidden());
}

TEST_F(PlayerViewTest, TheCountdownToTheNextVideoKeepsTheControls) {
    build(PHONE_568);
    auto& controls = *view->videoPlayerControlsView;
    // While the next-video preview counts down, the countdown does not hide the controls: the
    // timer is absent or invalid after 5 s.
    controls.showNextTitlecardPreview(NEXT_URL, 4);
    view->startControlsDisappearTimerForcedRestart(true);
    run(5000);
    EXPECT_FALSE(controls.isHidden());
    EXPECT_TRUE(Near(controls.presentationAlpha(), 1));
    const auto& timer = view->controlsDisappearTimer();
    EXPECT_TRUE(!timer || !timer->isValid());
    run(10000);
    EXPECT_FALSE(controls.isHidden());
}

TEST_F(PlayerViewTest, TapsOutsideTheBarsReachACardAndTheSurface) {
    build(PHONE_568);
    auto surfaceTaps = std::make_shared<TapCounter>();
    view->avPlayerView->delegate = surfaceTaps;
    view->showNextTitleViewOnRightWithImageUrl(NEXT_URL, 1);
    auto& controls = *view->videoPlayerControlsView;
    const Rect preview = controls.nextVideoPreviewView->frame();
    const Point inPreview{preview.origin.x + 10, preview.origin.y + 10};

    // The visible slice of a card is hit ahead of the controls.
    EXPECT_EQ(window->hitTest(sliceCentre(*view->nextTitleView)), view->nextTitleView);
    EXPECT_TRUE(TouchDriver::tap(Point{200, 150}));
    EXPECT_TRUE(TouchDriver::tap(inPreview)); // the hidden preview catches nothing
    run(0);
    EXPECT_EQ(surfaceTaps->taps, 2);

    // Once shown, the preview catches touches inside its frame, while a tap elsewhere still
    // reaches the surface.
    controls.showNextTitlecardPreview(NEXT_URL, 4);
    auto hit = window->hitTest(inPreview);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->isDescendantOfView(controls.nextVideoPreviewView.get()));
    EXPECT_TRUE(TouchDriver::tap(Point{200, 150}));
    run(0);
    EXPECT_EQ(surfaceTaps->taps, 3);
}

TEST_F(PlayerViewTest, ADestroyedViewLeavesNothingRunning) {
    build(PHONE_568);
    view->showNextTitleViewOnRightWithImageUrl(NEXT_URL, 0);
    view->showPrevTitleViewOnLeftWithImageUrl(PREVIOUS_URL, 1);
    // The age rating image, a running card nudge and an armed timer are all set up before the view
    // is destroyed.
    view->avPlayerView->showAgeRatingImage(nullptr);
    view->showPlayerControlsWithTimer(true);
    run(1500);
    ASSERT_TRUE(view->controlsDisappearTimer());
    // A strong copy of the timer outlives the view, so its validity can be checked afterwards.
    const std::shared_ptr<host::base::Timer> timer = view->controlsDisappearTimer();

    std::weak_ptr<CHVideoPlayerView> gone = view;
    std::weak_ptr<CHNextTitleView> card = view->previousTitleView;
    view->removeFromSuperview();
    view.reset();
    EXPECT_TRUE(gone.expired());
    // Destroying the view invalidates its countdown timer.
    EXPECT_FALSE(timer->isValid());
    run(10000);
    // After 10 s of running, nothing is left holding the previous card, and no delegate call is
    // made.
    EXPECT_TRUE(card.expired());
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(PlayerViewTest, TheViewDoesNotKeepItsDelegate) {
    build(PHONE_568);
    std::weak_ptr<RecordingDelegate> held = delegate;
    // The delegate is released before any card plays; the play then runs to the end with no one to
    // report to.
    delegate.reset();
    EXPECT_TRUE(held.expired());
    view->showNextTitleViewOnRightWithImageUrl(NEXT_URL, 1);
    // A 300-point drag takes the 568 phone's next card to 208, past the 378.7 threshold. After
    // 4000 ms the 3500 ms of centring, waiting and zooming are over and the card is hidden.
    dragBy(*view->nextTitleView, -300);
    run(4000); // plays through with no one to tell
    EXPECT_TRUE(view->nextTitleView->isHidden());
}

} // namespace
} // namespace player_test
