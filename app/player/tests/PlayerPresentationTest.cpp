#include "PlayerControllerTest.h"

#include "app/screens/CHVideoPlayerPresentationAnimator.h"
#include "host/ui/Label.h"

namespace player_test {
namespace {

using host::ui::Rect;
using host::ui::View;

// Stands between the presented player and the animator only to note when the transition starts
// and when it completes; the animator does all the work.
class NotingTransitions : public host::ui::ViewControllerTransitioningDelegate,
                          public host::ui::ViewControllerAnimatedTransitioning {
public:
    class Context : public host::ui::ViewControllerContextTransitioning {
    public:
        Context(host::ui::ViewControllerAnimatedTransitioning::Context inner, std::function<void()> onComplete)
            : m_inner(std::move(inner)), m_onComplete(std::move(onComplete)) {}
        std::shared_ptr<View> containerView() const override { return m_inner->containerView(); }
        std::shared_ptr<host::ui::ViewController> viewControllerForKey(host::ui::TransitionKey key) const override {
            return m_inner->viewControllerForKey(key);
        }
        std::shared_ptr<View> viewForKey(host::ui::TransitionKey key) const override { return m_inner->viewForKey(key); }
        bool isAnimated() const override { return m_inner->isAnimated(); }
        bool transitionWasCancelled() const override { return m_inner->transitionWasCancelled(); }
        void completeTransition(bool didComplete) override {
            m_onComplete();
            m_inner->completeTransition(didComplete);
        }

    private:
        host::ui::ViewControllerAnimatedTransitioning::Context m_inner;
        std::function<void()> m_onComplete;
    };

    explicit NotingTransitions(std::shared_ptr<CHVideoPlayerPresentationAnimator> animator) : animator(std::move(animator)) {}

    std::shared_ptr<host::ui::ViewControllerAnimatedTransitioning> animationControllerForPresentedController(
        const std::shared_ptr<host::ui::ViewController>& presented,
        const std::shared_ptr<host::ui::ViewController>& presenting,
        const std::shared_ptr<host::ui::ViewController>& source) override {
        presenting_ = true;
        return animator->animationControllerForPresentedController(presented, presenting, source) ? self() : nullptr;
    }
    std::shared_ptr<host::ui::ViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        const std::shared_ptr<host::ui::ViewController>& dismissed) override {
        presenting_ = false;
        return animator->animationControllerForDismissedController(dismissed) ? self() : nullptr;
    }
    double transitionDuration(const host::ui::ViewControllerAnimatedTransitioning::Context& context) override {
        return animator->transitionDuration(context);
    }
    void animateTransition(const host::ui::ViewControllerAnimatedTransitioning::Context& context) override {
        if (onStart) onStart(presenting_, context);
        animator->animateTransition(std::make_shared<Context>(context, [this] {
            if (onComplete) onComplete(presenting_);
        }));
        if (onStarted) onStarted(presenting_, context);
    }

    std::shared_ptr<NotingTransitions> self() { return selfRef.lock(); }

    std::shared_ptr<CHVideoPlayerPresentationAnimator> animator;
    std::weak_ptr<NotingTransitions> selfRef;
    std::function<void(bool, const host::ui::ViewControllerAnimatedTransitioning::Context&)> onStart, onStarted;
    std::function<void(bool)> onComplete;

private:
    bool presenting_ = true;
};

// The player presented from a root screen holding one tile per video, as the root view controller
// presents it: the video, playlist and channel set; the custom style with the animator; the controls
// hidden; presented animated, and playback started in the presentation's completion. Dismissed with
// a pause, animated only when the animator says the player was opened with an animation, and cleared
// in the dismissal's completion.
class PlayerPresentationTest : public PlayerControllerTest {
protected:
    void SetUp() override {
        PlayerControllerTest::SetUp();
        // Placements are not ready unless a test says so.
        useAds(false);
        window.reset();
        controller.reset();
        view.reset();
    }
    void TearDown() override {
        root.reset();
        tiles.clear();
        transitions.reset();
        animator.reset();
        PlayerControllerTest::TearDown();
    }

    // A root screen on `device` with a tile for each of A, B and C, and a fresh player.
    void build(const Device& device) {
        useDevice(device);
        root = std::make_shared<host::ui::ViewController>();
        window = std::make_shared<host::ui::Window>(host::ui::Application::sharedApplication().screenBounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        double x = 20;
        for (const auto& video : {a, b, c}) {
            auto tile = std::make_shared<View>(Rect(x, 100, 240, 135));
            root->view()->addSubview(tile);
            tiles[*video->identifier] = tile;
            x += 260;
        }
        run(0);
        controller = CHVideoPlayerViewController::create();
        controller->delegate = delegate;
        view = controller->playerView();
        controller->postRecommendationViewController->recommendedVideosSource = recommendations;
        animator = std::make_shared<CHVideoPlayerPresentationAnimator>();
        transitions = std::make_shared<NotingTransitions>(animator);
        transitions->selfRef = transitions;
    }

    void present(const std::shared_ptr<CHVideo>& video, bool zoom, bool autoplay = true) {
        controller->setCurrentVideo(video, playlist, channel, false);
        controller->setModalPresentationStyle(host::ui::ModalPresentationStyle::CUSTOM);
        controller->setTransitioningDelegate(transitions);
        animator->animateSourceViewWithVideoPlayer = true;
        if (zoom) {
            std::weak_ptr<CHVideoPlayerViewController> weak = controller;
            animator->sourceViewBlock = [this, weak]() -> std::shared_ptr<View> {
                auto player = weak.lock();
                auto current = player ? player->currentVideo() : nullptr;
                if (!current || !current->identifier) return nullptr;
                auto it = tiles.find(*current->identifier);
                return it == tiles.end() ? nullptr : it->second;
            };
        }
        controller->hidePlayerControls();
        std::weak_ptr<CHVideoPlayerViewController> weak = controller;
        root->presentViewController(controller, true, [this, weak, autoplay] {
            note("completion");
            ++presentations;
            if (auto player = weak.lock()) player->startPlaybackWithAutoplayEnabled(autoplay, nullptr);
        });
    }
    void dismiss(bool animatedDismissal) {
        controller->pausePlayback();
        std::weak_ptr<CHVideoPlayerViewController> weak = controller;
        root->dismissViewControllerAnimated(animatedDismissal, [this, weak] {
            ++dismissals;
            if (auto player = weak.lock()) player->clearVideoPlayer();
        });
    }
    void dismiss() { dismiss(animator->videoPlayerIsOpenAndWasOpenedWithAnAnimation); }

    // Notes a step with what must hold at it: whether anything plays yet and the animator's flag.
    void note(const std::string& step) {
        steps.push_back(step);
        if (rate() > 0) playedBefore.push_back(step);
        flags.push_back(animator->videoPlayerIsOpenAndWasOpenedWithAnAnimation);
    }
    std::shared_ptr<host::ui::ImageView> snapshot() const {
        auto container = view->superview();
        if (!container) return nullptr;
        for (const auto& sub : container->subviews()) {
            if (auto image = std::dynamic_pointer_cast<host::ui::ImageView>(sub)) return image;
        }
        return nullptr;
    }
    // Whether the snapshot lies above the player view in their container.
    bool snapshotAbovePlayer() const {
        auto container = view->superview();
        auto z = snapshot();
        if (!container || !z) return false;
        const auto& subs = container->subviews();
        auto zAt = std::find(subs.begin(), subs.end(), z);
        auto pAt = std::find(subs.begin(), subs.end(), view);
        return zAt != subs.end() && pAt != subs.end() && zAt > pAt;
    }

    std::shared_ptr<host::ui::ViewController> root;
    std::map<std::string, std::shared_ptr<View>> tiles;
    std::shared_ptr<CHVideoPlayerPresentationAnimator> animator;
    std::shared_ptr<NotingTransitions> transitions;
    Strings steps, playedBefore;
    std::vector<bool> flags;
    int presentations = 0;
    int dismissals = 0;
};

TEST_F(PlayerPresentationTest, ThePlayerAppearsBeforeItsCompletionAndPlaysOnlyAfterIt) {
    struct Case {
        const char* name;
        bool zoom;
        double seconds;
    };
    for (const Case k : {Case{"tablet tile zooms", true, 0.4}, Case{"no source fades", false, 0.3}}) {
        SCOPED_TRACE(k.name);
        build(TABLET_1024);
        steps.clear();
        playedBefore.clear();
        flags.clear();
        services->calls.clear();
        presentations = 0;
        bool statusBarHiddenAtStart = false, visibleAtCompletion = false;
        double alphaAtStart = -1;
        bool hiddenAtStart = true, addedAtStart = false;
        transitions->onStart = [&](bool presenting, const auto&) {
            if (!presenting) return;
            statusBarHiddenAtStart = host::ui::Application::sharedApplication().isStatusBarHidden();
            note(statusBarHiddenAtStart ? "will-appear" : "transition before will-appear");
        };
        transitions->onStarted = [&](bool presenting, const auto& context) {
            if (!presenting) return;
            addedAtStart = view->superview() == context->containerView();
            hiddenAtStart = view->isHidden();
            alphaAtStart = view->presentationAlpha();
            note("player added");
        };
        transitions->onComplete = [&](bool presenting) {
            if (!presenting) return;
            visibleAtCompletion = controller->isVisible();
            note("complete");
        };
        present(b, k.zoom);
        EXPECT_TRUE(addedAtStart);
        EXPECT_FALSE(hiddenAtStart);
        EXPECT_EQ(alphaAtStart, 0);
        if (k.zoom) {
            EXPECT_TRUE(snapshotAbovePlayer());
            run(190);
            EXPECT_EQ(view->alpha(), 0);
            run(20);
            EXPECT_EQ(view->alpha(), 1);
            EXPECT_TRUE(snapshot());
            run(k.seconds * 1000 - 210);
        } else {
            EXPECT_EQ(snapshot(), nullptr);
            run(k.seconds * 1000);
        }
        EXPECT_EQ(snapshot(), nullptr);
        EXPECT_FALSE(visibleAtCompletion);
        EXPECT_EQ(rate(), 0);
        run(0);
        EXPECT_TRUE(controller->isVisible());
        EXPECT_EQ(presentations, 1);
        // The item check answers on a later turn: the pre-roll is asked for (not ready, so skipped)
        // and the video plays.
        EXPECT_EQ(rate(), 0);
        settle();
        EXPECT_EQ(rate(), 1);
        EXPECT_EQ(services->with("skipped"), Strings{"skipped Other pre-roll B"});
        EXPECT_EQ(steps, (Strings{"will-appear", "player added", "complete", "completion"}));
        EXPECT_TRUE(playedBefore.empty());
        EXPECT_EQ(flags, (std::vector<bool>{false, false, true, true}));
        run(1000);
        EXPECT_EQ(presentations, 1);

        dismiss();
        run(500);
        EXPECT_EQ(dismissals, 1);
        EXPECT_FALSE(animator->videoPlayerIsOpenAndWasOpenedWithAnAnimation);
        EXPECT_EQ(controller->currentVideo(), nullptr);
        dismissals = 0;
        root.reset();
        window.reset();
        run(0);
    }
}

TEST_F(PlayerPresentationTest, ClosingAfterAutoplayMovedOnZoomsIntoTheCurrentVideosTile) {
    build(TABLET_1024);
    a->adCuePoints.clear();
    present(a, true);
    run(400);
    settle();
    ASSERT_EQ(rate(), 1);
    runUntil([&] { return controller->currentVideo() == c; });
    settle();
    ASSERT_EQ(rate(), 1);
    dismiss();
    // The player shrinks into C's tile, not A's.
    EXPECT_EQ(view->center(), tiles["C"]->center());
    EXPECT_NE(view->center(), tiles["A"]->center());
    run(400);
    run(200);
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(animator->videoPlayerIsOpenAndWasOpenedWithAnAnimation);
}

TEST_F(PlayerPresentationTest, DismissingWithAStartPendingPlaysNothingAfterwards) {
    for (const bool preroll : {true, false}) {
        SCOPED_TRACE(preroll ? "pre-roll up" : "item check pending");
        build(PHONE_568);
        if (preroll) useAds(true);
        present(a, true);
        // The completion starts the item check; its answer waits for the next turns.
        run(400);
        ASSERT_EQ(presentations, 1);
        if (preroll) {
            settle();
            ASSERT_EQ(record->shows, Strings{PRE});
            report(PRE, 1);
        }
        // A forced update dismisses at once, without animation.
        dismiss(false);
        run(0);
        if (preroll) {
            report(PRE, 0);
            report(PRE, 3);
        }
        settle();
        run(2000);
        EXPECT_EQ(dismissals, 1);
        EXPECT_EQ(rate(), 0);
        EXPECT_EQ(starts(a), 0);
        EXPECT_EQ(pixels("/A/start"), 0u);
        EXPECT_EQ(controller->currentVideo(), nullptr);
        EXPECT_EQ(controller->videoPlayerState(), CHVideoPlayerStateLoaded);
        dismissals = presentations = 0;
        root.reset();
        window.reset();
        run(0);
    }
}

} // namespace
} // namespace player_test
