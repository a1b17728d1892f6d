/*
 * Tests view animations on the fixture's clock, which run() advances in milliseconds. Model values
 * change as soon as the animation block runs, while presentation values interpolate over the
 * duration and delay. Completions fire at the end with true, or on the next turn when nothing
 * changed, the duration is zero or the animations were removed (false). Springs, cross-dissolve
 * transitions, and completions that release the view they animate are covered too.
 */
#include "UiTestFixture.h"

namespace host::ui {
namespace {

class AnimationTest : public UiTest {
protected:
    std::shared_ptr<View> view = std::make_shared<View>(Rect(0, 0, 100, 100));
    // Each entry is the clock value when the completion ran, paired with its finished flag.
    std::vector<std::pair<int64_t, bool>> completions; // (time, finished)
    View::Completion record() {
        // The completion writes into this fixture, so it has to run before the fixture is
        // destroyed.
        return [this](bool finished) { completions.emplace_back(now(), finished); };
    }
};

TEST_F(AnimationTest, ModelChangesAtOnceAndTheCompletionComesAtTheEnd) {
    int64_t start = now();
    View::animateWithDuration(0.4, [&] { view->setAlpha(0); }, record());
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(view->presentationAlpha(), 1);
    EXPECT_TRUE(completions.empty());
    // 399 ms into a 0.4 s animation is still short of its end, so there is no completion yet.
    run(399);
    EXPECT_TRUE(completions.empty());
    run(1);
    ASSERT_EQ(completions.size(), 1u);
    // Duration 0.4 s becomes 400 ms on the clock.
    EXPECT_EQ(completions[0], std::make_pair(start + 400, true));
    EXPECT_EQ(view->presentationAlpha(), 0);
    // A finished animation is removed from the layer.
    EXPECT_TRUE(view->layer()->animations().empty());
}

TEST_F(AnimationTest, PresentationValueHalfWayAndAfterADelay) {
    // One second of linear motion from centre x 50 to 150, after a 0.5 s delay. At 250 ms the
    // delay is still running; at 1000 ms the motion is half done, giving x 100 and frame minX 100
    // - 50 = 50; at 1500 ms it is over.
    View::animateWithDuration(
        1.0, 0.5, ANIMATION_CURVE_LINEAR, [&] { view->setCenter({150, 50}); }, record());
    run(250);
    EXPECT_EQ(view->presentationCenter(), (Point{50, 50})); // still in its delay
    run(750);                                               // half-way through the movement
    EXPECT_NEAR(view->presentationCenter().x, 100, 1e-9);
    EXPECT_NEAR(view->presentationFrame().minX(), 50, 1e-9);
    run(500);
    EXPECT_EQ(completions.size(), 1u);
    EXPECT_EQ(view->presentationCenter(), (Point{150, 50}));
}

TEST_F(AnimationTest, EaseInOutIsSymmetricAboutTheMiddle) {
    // No curve is given here; the midpoint and three-quarter checks below rely on an ease-in-out
    // curve.
    View::animateWithDuration(1.0, [&] { view->setAlpha(0); });
    run(500);
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-6);
    run(250);
    // Past three quarters of the time, more than three quarters of the change is done: the curve
    // slows at the end.
    EXPECT_LT(view->presentationAlpha(), 0.25);
}

TEST_F(AnimationTest, RemovingAnimationsCompletesWithFalseOnTheNextTurnAndNeverAgain) {
    View::animateWithDuration(0.4, [&] { view->setFrame(Rect(10, 10, 50, 50)); }, record());
    run(100);
    // Removing the animations snaps the presentation to the model value, and the completion is
    // held back to the next turn.
    view->layer()->removeAllAnimations();
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(view->presentationFrame(), Rect(10, 10, 50, 50));
    run(0);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_FALSE(completions[0].second);
    // A removed animation completes only once, with false.
    run(1000);
    EXPECT_EQ(completions.size(), 1u);
}

TEST_F(AnimationTest, NoChangeOrNoDurationCompletesOnTheNextTurn) {
    // Setting alpha to the value it already has creates no animation, so this completion also runs
    // on the next turn with finished true.
    View::animateWithDuration(0.4, [&] { view->setAlpha(1); }, record());
    View::animateWithDuration(0, [&] { view->setAlpha(0.5); }, record());
    EXPECT_TRUE(completions.empty());
    run(0);
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_TRUE(completions[0].second);
    // run(0) does not advance the clock, so this completion runs at the same time the animations
    // were started.
    EXPECT_EQ(completions[0].first, now());
    EXPECT_EQ(view->presentationAlpha(), 0.5);
}

TEST_F(AnimationTest, SpringSettlesOnItsTargetAndCrossDissolveTimesItsCompletion) {
    // Spring overload: after 250 of 500 ms the centre is past the start, and at the end it lands
    // exactly on the target.
    View::animateWithDuration(0.5, 0, 0.6, 0, 0, [&] { view->setCenter({100, 50}); }, record());
    run(250);
    EXPECT_GT(view->presentationCenter().x, 50);
    run(250);
    EXPECT_EQ(view->presentationCenter(), (Point{100, 50}));

    View::transitionWithView(view, 0.3, ANIMATION_TRANSITION_CROSS_DISSOLVE, [&] { view->setAlpha(0.2); },
                             record());
    EXPECT_EQ(view->presentationAlpha(), 0.2); // the change itself is not animated
    // A cross-dissolve adds a single "transition" animation to the layer in place of animating
    // each property.
    EXPECT_EQ(view->layer()->animationKeys(), (std::vector<std::string>{"transition"}));
    run(300);
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_TRUE(completions[1].second);
}

TEST_F(AnimationTest, ACompletionMayDropTheAnimatedView) {
    auto weak = std::weak_ptr<View>(view);
    // The completion drops the fixture's last reference to the view; running it must not touch the
    // view afterwards.
    View::animateWithDuration(0.1, [&] { view->setAlpha(0); }, [this](bool) { view.reset(); });
    run(100);
    EXPECT_TRUE(weak.expired());
}

TEST_F(AnimationTest, AnAnimationDroppedWithTheLoopFreesTheViewItsCompletionHolds) {
    auto weak = std::weak_ptr<View>(view);
    View::animateWithDuration(0.1, [&] { view->setAlpha(0); }, [held = view](bool) { held->setAlpha(1); });
    view.reset();
    // Discarding the run loop's pending work destroys the unfinished animation, which releases its
    // completion and the view it captured.
    host::base::MainRunLoop::shared().resetForTesting();
    EXPECT_TRUE(weak.expired());
}

} // namespace
} // namespace host::ui
