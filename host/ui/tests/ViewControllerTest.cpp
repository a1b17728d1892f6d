/*
 * Tests view-controller appearance, presentation, containment, rotation and layout callbacks. Each
 * test drives a shown window of RecordingControllers on the manual clock and compares the shared
 * journal with the expected order. SetUp shows root, runs one loop turn so root's own appearance
 * calls finish, and clears the journal. noteCompletion stamps each completion with milliseconds
 * since the fixture's 1000 ms start. Animated transitions take 300 ms unless a custom animator
 * gives its own duration, and the didAppear and didDisappear calls land on the next loop turn
 * rather than at once.
 */
#include "UiTestFixture.h"

namespace host::ui {
namespace {

using Journal = std::vector<std::string>;

class ViewControllerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        root = std::make_shared<RecordingController>("root", journal);
        modal = std::make_shared<RecordingController>("modal", journal);
        showWindow(root);
        // Without this turn, root's didAppear would show up in the first step of each test.
        run();
        journal->clear();
    }
    std::function<void()> noteCompletion(const std::string& name) {
        return [this, name] { journal->push_back(name + ".completion@" + std::to_string(now() - 1000)); };
    }

    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<RecordingController> root;
    std::shared_ptr<RecordingController> modal;
};

TEST_F(ViewControllerTest, AViewEnteringAWindowAppearsOnTheNextTurn) {
    auto fresh = std::make_shared<RecordingController>("fresh", journal);
    auto other = std::make_shared<Window>(Rect(0, 0, 100, 100));
    other->setRootViewController(fresh);
    run();
    // Setting the root controller loads its view, but nothing appears until the window becomes
    // visible.
    EXPECT_EQ(*journal, (Journal{"fresh.viewDidLoad"})); // the window is not shown yet
    other->makeVisible();
    // willAppear fires inside makeVisible, while didAppear waits for the next run.
    EXPECT_EQ(*journal, (Journal{"fresh.viewDidLoad", "fresh.willAppear"}));
    run();
    EXPECT_EQ(journal->back(), "fresh.didAppear");
    fresh->view()->removeFromSuperview();
    // Removal mirrors appearance: willDisappear fires at once, and didDisappear follows on the
    // next turn.
    EXPECT_EQ(journal->back(), "fresh.willDisappear");
    run();
    EXPECT_EQ(journal->back(), "fresh.didDisappear");
}

TEST_F(ViewControllerTest, PresentAndDismissFullScreenAnimatedAndNot) {
    for (bool animated : {false, true}) {
        journal->clear();
        int64_t start = now() - 1000;
        // An animated transition ends 300 ms after it starts, so its completion is stamped start +
        // 300. An unanimated one finishes on the next turn, at start + 0.
        std::string at = std::to_string(start + (animated ? 300 : 0));
        root->presentViewController(modal, animated, noteCompletion("present"));
        EXPECT_EQ(root->presentedViewController(), modal);
        EXPECT_EQ(modal->presentingViewController(), root);
        EXPECT_EQ(journal->back(), "modal.willAppear(presented)") << animated;
        // At 299 ms the animated presentation has not finished; the final millisecond in the next
        // step ends it.
        run(animated ? 299 : 0);
        if (animated) {
            EXPECT_EQ(journal->back(), "modal.willAppear(presented)");
        }
        run(animated ? 1 : 0);
        Journal expected = {"root.willDisappear", "modal.willAppear(presented)", "root.didDisappear",
                            "modal.didAppear(presented)", "present.completion@" + at};
        // Only the first pass, which is unanimated, loads modal's view; the animated pass reuses
        // it.
        if (!animated) expected.insert(expected.begin(), "modal.viewDidLoad");
        EXPECT_EQ(*journal, expected) << animated;
        EXPECT_EQ(modal->view()->window(), window.get());

        journal->clear();
        start = now() - 1000;
        at = std::to_string(start + (animated ? 300 : 0));
        root->dismissViewControllerAnimated(animated, noteCompletion("dismiss"));
        // Both will-calls of a dismissal fire at once, before any time passes.
        EXPECT_EQ(*journal, (Journal{"modal.willDisappear(dismissed)", "root.willAppear"}));
        run(animated ? 300 : 0);
        EXPECT_EQ(*journal, (Journal{"modal.willDisappear(dismissed)", "root.willAppear",
                                     "modal.didDisappear(dismissed)", "root.didAppear", "dismiss.completion@" + at}))
            << animated;
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(modal->view()->window(), nullptr);
    }
}

TEST_F(ViewControllerTest, CustomStyleLeavesThePresenterOnScreen) {
    modal->setModalPresentationStyle(ModalPresentationStyle::CUSTOM);
    modal->setModalTransitionStyle(ModalTransitionStyle::CROSS_DISSOLVE);
    root->presentViewController(modal, true, noteCompletion("present"));
    run(150);
    // Cross-dissolve is halfway through its 300 ms at 150 ms, so alpha is 0.5.
    EXPECT_NEAR(modal->view()->presentationAlpha(), 0.5, 1e-6);
    run(150);
    // The custom style leaves root on screen, so root gets no appearance calls at all.
    EXPECT_EQ(*journal,
              (Journal{"modal.viewDidLoad", "modal.willAppear(presented)", "modal.didAppear(presented)",
                       "present.completion@300"}));
    journal->clear();
    root->dismissViewControllerAnimated(false, nullptr);
    run();
    EXPECT_EQ(*journal, (Journal{"modal.willDisappear(dismissed)", "modal.didDisappear(dismissed)"}));
}

TEST_F(ViewControllerTest, RefusedPresentationsAndDismissalsNeverComplete) {
    root->presentViewController(modal, true, noteCompletion("first"));
    auto other = std::make_shared<RecordingController>("other", journal);
    // Refused, because the first, animated presentation is still running.
    root->presentViewController(other, false, noteCompletion("during"));
    run(300);
    // Refused, because root is already presenting modal.
    root->presentViewController(other, false, noteCompletion("already"));
    // other was never presented, so this dismissal completes nothing and logs no warning; only two
    // log lines are expected.
    other->dismissViewControllerAnimated(false, noteCompletion("nothing"));
    run(1000);
    Journal completions;
    for (auto& line : *journal) {
        if (line.find("completion") != std::string::npos) completions.push_back(line);
    }
    EXPECT_EQ(completions, (Journal{"first.completion@300"}));
    ASSERT_EQ(logLines.size(), 2u);
    EXPECT_EQ(logLines[0],
              "WARNING Attempt to present RecordingController on RecordingController while a presentation or "
              "dismissal is in progress");
    EXPECT_EQ(logLines[1], "WARNING Attempt to present RecordingController on RecordingController which is "
                           "already presenting");
}

class RecordingAnimator : public ViewControllerAnimatedTransitioning, public ViewControllerTransitioningDelegate {
public:
    std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForPresentedController(
        const std::shared_ptr<ViewController>&, const std::shared_ptr<ViewController>&,
        const std::shared_ptr<ViewController>&) override {
        // Built by aliasing an empty shared_ptr, so the returned pointer owns nothing and the
        // test's own pointer keeps the animator alive.
        return std::shared_ptr<ViewControllerAnimatedTransitioning>(std::shared_ptr<void>(), this);
    }
    std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        const std::shared_ptr<ViewController>&) override {
        return std::shared_ptr<ViewControllerAnimatedTransitioning>(std::shared_ptr<void>(), this);
    }
    // 0.4 seconds becomes the 400 ms after which the tests see each completion.
    double transitionDuration(const Context&) override { return 0.4; }
    void animateTransition(const Context& context) override {
        auto from = context->viewControllerForKey(TransitionKey::FROM);
        // During presentation the from controller already points to what it presents. During
        // dismissal the from controller is the presented one, which presents nothing, so a null
        // result means dismissing.
        bool dismissing = from->presentedViewController() == nullptr;
        seen.push_back(from->className() + (dismissing ? " dismiss" : " present"));
        // The moving view is the incoming one on presentation and the outgoing one on dismissal.
        auto moving = context->viewForKey(dismissing ? TransitionKey::FROM : TransitionKey::TO);
        containerInWindow = context->containerView()->window() != nullptr;
        context->containerView()->addSubview(moving);
        if (!dismissing) moving->setAlpha(0);
        View::animateWithDuration(
            transitionDuration(context), [&] { moving->setAlpha(dismissing ? 0 : 1); },
            [context](bool finished) { context->completeTransition(finished); });
    }
    std::vector<std::string> seen;
    bool containerInWindow = false;
};

TEST_F(ViewControllerTest, CustomAnimatorGetsTheContextAndEndsTheTransition) {
    auto animator = std::make_shared<RecordingAnimator>();
    modal->setModalPresentationStyle(ModalPresentationStyle::CUSTOM);
    modal->setTransitioningDelegate(animator);
    root->presentViewController(modal, true, noteCompletion("present"));
    EXPECT_TRUE(animator->containerInWindow);
    EXPECT_TRUE(ViewController::isTransitionInProgress());
    run(400);
    EXPECT_EQ(journal->back(), "present.completion@400");
    root->dismissViewControllerAnimated(true, noteCompletion("dismiss"));
    EXPECT_TRUE(modal->isBeingDismissed());
    run(400);
    EXPECT_FALSE(modal->isBeingDismissed());
    // The dismissal starts at 400 ms and takes another 400 ms, so its completion is stamped 800.
    EXPECT_EQ(journal->back(), "dismiss.completion@800");
    EXPECT_EQ(animator->seen,
              (std::vector<std::string>{"RecordingController present", "RecordingController dismiss"}));
    EXPECT_EQ(modal->view()->window(), nullptr);
}

TEST_F(ViewControllerTest, StackedPresentationsLeaveTogether) {
    auto top = std::make_shared<RecordingController>("top", journal);
    root->presentViewController(modal, false, nullptr);
    run();
    modal->presentViewController(top, false, nullptr);
    run();
    EXPECT_EQ(window->topViewController(), top);
    journal->clear();
    // Dismissing from root removes modal and top together. Only the leaving top controller and
    // root get appearance calls; modal gets none.
    root->dismissViewControllerAnimated(false, noteCompletion("dismiss"));
    run();
    EXPECT_EQ(*journal, (Journal{"top.willDisappear", "root.willAppear", "top.didDisappear", "root.didAppear",
                                 "dismiss.completion@0"}));
    EXPECT_EQ(modal->presentedViewController(), nullptr);
    EXPECT_EQ(top->view()->window(), nullptr);
    EXPECT_EQ(window->topViewController(), root);
}

TEST_F(ViewControllerTest, ContainmentCallsAndChildrenFollowTheirParent) {
    auto child = std::make_shared<RecordingController>("child", journal);
    // addChildViewController sends willMoveTo(parent) itself, but didMoveTo must be called by
    // hand, as the expected journal shows.
    modal->addChildViewController(child);
    // Asking for modal's view loads it before child's, so modal.viewDidLoad comes before
    // child.viewDidLoad.
    modal->view()->addSubview(child->view());
    child->didMoveToParentViewController(modal.get());
    root->presentViewController(modal, true, nullptr);
    run(300);
    EXPECT_EQ(*journal,
              (Journal{"child.willMoveTo(parent)", "modal.viewDidLoad", "child.viewDidLoad", "child.didMoveTo(parent)",
                       "root.willDisappear", "modal.willAppear(presented)", "child.willAppear", "root.didDisappear",
                       "modal.didAppear(presented)", "child.didAppear"}));
    journal->clear();
    // Removal reverses adding: willMoveTo(null) is called by hand, removeFromParentViewController
    // sends didMoveTo(null), and didDisappear waits for the next turn.
    child->willMoveToParentViewController(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
    run();
    EXPECT_EQ(*journal, (Journal{"child.willMoveTo(null)", "child.willDisappear", "child.didMoveTo(null)",
                                 "child.didDisappear"}));
}

TEST_F(ViewControllerTest, AControllerReleasedInsideItsOwnDidDisappearIsSafe) {
    struct SelfReleasing : RecordingController {
        using RecordingController::RecordingController;
        std::shared_ptr<ViewController>* owner = nullptr;
        // Drops the test's only strong reference while the controller is still inside its own
        // callback.
        void viewDidDisappear(bool) override { owner->reset(); }
    };
    std::shared_ptr<ViewController> owned = std::make_shared<SelfReleasing>("owned", journal);
    static_cast<SelfReleasing&>(*owned).owner = &owned;
    std::weak_ptr<ViewController> weak = owned;
    root->presentViewController(owned, false, nullptr);
    run();
    root->dismissViewControllerAnimated(false, noteCompletion("dismiss"));
    run();
    // Nothing else keeps the controller alive, and the dismissal still completes afterwards.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(journal->back(), "dismiss.completion@0");
}

TEST_F(ViewControllerTest, RotationFollowsTheTopMaskAndReachesChildrenAndPresented) {
    auto child = std::make_shared<RecordingController>("child", journal);
    root->addChildViewController(child);
    root->view()->addSubview(child->view());
    // The child keeps a fixed 375-point width, so its willAnimate line shows w375 while root and
    // modal take the new 667-point width.
    child->view()->setFrame(Rect(0, 0, 375, 100));
    modal->mask = ORIENTATION_MASK_LANDSCAPE; // 24
    root->presentViewController(modal, false, nullptr);
    run();
    journal->clear();
    Application& app = Application::sharedApplication();
    // modal is topmost and allows landscape, so the rotation is accepted and the status bar
    // follows at once.
    app.setDeviceOrientation(host::device::LANDSCAPE_RIGHT);
    EXPECT_EQ(app.statusBarOrientation(), host::device::LANDSCAPE_RIGHT);
    EXPECT_EQ(app.screenBounds(), Rect(0, 0, 667, 375));
    // All willRotate calls come first, then all willAnimate calls, with parents before children
    // and the presented controller last. The didRotate calls wait until the 300 ms rotation is
    // done.
    run(299);
    Journal expected = {"root.willRotate3",       "child.willRotate3",       "modal.willRotate3",
                        "root.willAnimate3 w667", "child.willAnimate3 w375", "modal.willAnimate3 w667"};
    EXPECT_EQ(*journal, expected);
    run(1);
    // The six earlier lines plus three didRotate lines, with modal's last.
    EXPECT_EQ(journal->size(), 9u);
    EXPECT_EQ(journal->back(), "modal.didRotate1");

    // Mask 26 (all but upside down): upside down is refused, portrait is allowed.
    modal->mask = ORIENTATION_MASK_ALL_BUT_UPSIDE_DOWN;
    journal->clear();
    // Upside down is outside the new mask, so the rotation produces no callbacks even after a full
    // 300 ms.
    app.setDeviceOrientation(host::device::PORTRAIT_UPSIDE_DOWN);
    run(300);
    EXPECT_TRUE(journal->empty());
    EXPECT_EQ(app.statusBarOrientation(), host::device::LANDSCAPE_RIGHT);
    app.setDeviceOrientation(host::device::PORTRAIT);
    EXPECT_EQ(app.statusBarOrientation(), host::device::PORTRAIT);
}

TEST_F(ViewControllerTest, AStatusBarChangeLaysOutEveryControllersViewAgain) {
    struct LayingOut : RecordingController {
        using RecordingController::RecordingController;
        void viewWillLayoutSubviews() override { note("layout"); }
    };
    auto laidRoot = std::make_shared<LayingOut>("root", journal);
    auto child = std::make_shared<LayingOut>("child", journal);
    auto presented = std::make_shared<LayingOut>("presented", journal);
    showWindow(laidRoot);
    laidRoot->addChildViewController(child);
    laidRoot->view()->addSubview(child->view());
    presented->setModalPresentationStyle(ModalPresentationStyle::OVER_FULL_SCREEN);
    laidRoot->presentViewController(presented, false, nullptr);
    run();
    journal->clear();

    Application& app = Application::sharedApplication();
    const Journal everyone = {"root.layout", "child.layout", "presented.layout"};
    // Each real change lays out every controller's view once on the next turn, in the order root,
    // child, presented.
    app.setStatusBarHidden(true);
    run();
    EXPECT_EQ(*journal, everyone);
    journal->clear();
    app.setStatusBarHidden(true);
    run();
    EXPECT_TRUE(journal->empty()) << "no change, no layout";
    app.setStatusBarHidden(false);
    run();
    EXPECT_EQ(*journal, everyone);
    journal->clear();
    // Entering the in-call state triggers the same full layout pass.
    app.setInCallForTesting(true);
    run();
    EXPECT_EQ(*journal, everyone);
}

TEST_F(ViewControllerTest, SizeClassesFollowIdiomAndOrientation) {
    // Only a phone in landscape gets a compact vertical size class; a pad is regular in either
    // orientation.
    const struct {
        int32_t idiom;
        int32_t orientation;
        UserInterfaceSizeClass vertical;
    } cases[] = {
        {host::device::IDIOM_PHONE, host::device::PORTRAIT, UserInterfaceSizeClass::REGULAR},
        {host::device::IDIOM_PHONE, host::device::LANDSCAPE_LEFT, UserInterfaceSizeClass::COMPACT},
        {host::device::IDIOM_PAD, host::device::LANDSCAPE_LEFT, UserInterfaceSizeClass::REGULAR},
        {host::device::IDIOM_PAD, host::device::PORTRAIT, UserInterfaceSizeClass::REGULAR},
    };
    for (const auto& c : cases) {
        host::device::setInterfaceIdiom(c.idiom);
        host::device::setStatusBarOrientation(c.orientation);
        // traitCollection is read fresh after each change to the global idiom and orientation.
        EXPECT_EQ(root->traitCollection().verticalSizeClass, c.vertical) << c.idiom << " " << c.orientation;
    }
}

} // namespace
} // namespace host::ui
