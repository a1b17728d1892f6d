#include "PlayerControllerTest.h"

#include "app/screens/CHVideoPlayerPresentationAnimator.h"
#include "host/ui/Label.h"
#include "host/ui/ViewDump.h"

#include <filesystem>
#include <fstream>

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

namespace player_test {
namespace {

// Answers every recommendation fetch with four episodes.
struct FourRecommendations : CHRecommendedVideosSource {
    CHVideoList videos;
    void fetchRecommendedVideosForVideoWithId(const std::string&, std::function<void(const CHVideoList&)> onSuccess,
                                              std::function<void(const std::string&)>) override {
        onSuccess(videos);
    }
};

// The presented player on a 568-point phone drawn at a few instants: a PNG kept for a look by eye
// in "screenshots/" beside the bundle, and assertions on the view tree's text dump and a few pixels.
class PlayerScreenshotTest : public PlayerPresentationTest {
protected:
    void SetUp() override {
        PlayerPresentationTest::SetUp();
        b = makeVideo("B");
        b->ageRating = "FI_7";
        playlist = {a, b, c};
        a->adCuePoints.clear();
        b->adCuePoints.clear();
        for (const char* id : {"R1", "R2", "R3", "R4"}) fourRecommendations->videos.push_back(makeVideo(id));
        build(PHONE_568);
        controller->postRecommendationViewController->recommendedVideosSource = fourRecommendations;
    }
    // Renders the screen, keeps the PNG and returns the picture; `dump` holds the text dump.
    host::render::Frame shoot(const std::string& name) {
        window->layoutIfNeeded();
        const std::filesystem::path dir = std::filesystem::path(bundlePath()).parent_path() / "screenshots";
        std::filesystem::create_directories(dir);
        auto frame = host::render::renderScreen();
        std::string error;
        EXPECT_TRUE(frame.writePng((dir / (name + ".png")).string(), error)) << error;
        dump = host::ui::dumpViewTree(*window);
        std::ofstream(dir / (name + ".txt")) << dump;
        return frame;
    }
    static host::ui::Color at(const host::render::Frame& frame, double x, double y) {
        return frame.colorAt(static_cast<int>(x * 2), static_cast<int>(y * 2));
    }
    bool has(const std::string& text) const { return dump.find(text) != std::string::npos; }

    std::shared_ptr<FourRecommendations> fourRecommendations = std::make_shared<FourRecommendations>();
    std::string dump;
};

// How many lines of `dump` hold `text`.
size_t count(const std::string& dump, const std::string& text) {
    size_t found = 0;
    for (size_t at = dump.find(text); at != std::string::npos; at = dump.find(text, at + 1)) ++found;
    return found;
}

TEST_F(PlayerScreenshotTest, TheMiddleEpisodeFromZoomToItsEnd) {
    setScript(b, host::media::MediaScript{.stalls = {{12, 3}}});
    present(b, true);
    run(300);
    shoot("player-zoom");
    // The tile's snapshot covers the screen above the player, which is already opaque beneath it.
    EXPECT_TRUE(snapshotAbovePlayer());
    EXPECT_EQ(view->alpha(), 1);
    EXPECT_TRUE(has("ImageView frame=(12,45,40,40) hidden"));  // no age badge before playback
    run(100);
    settle();

    // The start shows the controls with their timer.
    playTo(2001);
    run(0);
    auto frame = shoot("player-playing");
    EXPECT_TRUE(has("Label frame=(483,14,40,16) text=\"00:02\""));
    EXPECT_TRUE(has("Label frame=(523,14,45,16) text=\"/ 00:40\""));
    EXPECT_TRUE(has("CHAVPlayerView frame=(0,0,568,320)\n"));
    EXPECT_TRUE(has("      ActivityIndicatorView frame=(265.5,141.5,37,37) hidden"));
    const auto& badge = view->avPlayerView->ageRatingImageView;
    EXPECT_FALSE(badge->isHidden());
    EXPECT_GT(badge->presentationAlpha(), 0.9);
    EXPECT_EQ(controls().startStopButtonMode(), 1);
    EXPECT_FALSE(controls().isHidden());
    // The 16:9 picture fills the landscape phone's width.
    const auto video = view->avPlayerView->bounds();
    EXPECT_TRUE(Near(video.width() / video.height(), 568.0 / 320, 0.01));
    // The progress fill is red, the button bar dark.
    const auto fill = at(frame, 5, 243 + 22);
    EXPECT_GT(fill.red, 0.6) << fill.red << " " << fill.green << " " << fill.blue;
    EXPECT_LT(fill.green, 0.4);
    const auto bar = at(frame, 100, 243 + 60);
    EXPECT_LT(std::max({bar.red, bar.green, bar.blue}), 0.35) << bar.red << " " << bar.green << " " << bar.blue;

    // Stalled at 12 s, the controls gone by their timer; a tap shows them over the spinner, with
    // the pause glyph.
    playTo(12000);
    run(500);
    ASSERT_TRUE(controls().isHidden());
    controller->playerViewWasTapped();
    run(300);
    shoot("player-stall");
    EXPECT_TRUE(has("text=\"00:11\""));
    EXPECT_TRUE(has("      ActivityIndicatorView frame=(265.5,141.5,37,37)\n"));
    EXPECT_EQ(controls().startStopButtonMode(), 1);
    EXPECT_FALSE(controls().isHidden());

    // 7 s before the end with autoplay on: the countdown card, controls held.
    playTo(33001);
    run(0);
    shoot("player-countdown");
    EXPECT_TRUE(has("CHNextVideoPreviewView frame=(358,132,210,122)\n"));
    EXPECT_TRUE(has("text=\"Next cartoon in 7 seconds\""));
    EXPECT_TRUE(has("text=\"00:33\""));
    EXPECT_FALSE(controls().isHidden());
    EXPECT_EQ(count(dump, "CHCollectionViewCell"), 4u);  // fetched ahead, still hidden
    EXPECT_TRUE(has("      View frame=(75,35,418,235) hidden\n"));
    dismiss();
    run(500);

    // Played to the end with autoplay off.
    build(PHONE_568);
    controller->postRecommendationViewController->recommendedVideosSource = fourRecommendations;
    present(b, false, false);
    run(400);
    settle();
    playTo(39900);
    run(1000);
    settle();
    run(100);
    shoot("player-end");
    EXPECT_TRUE(has("      View frame=(75,35,418,235)\n"));
    EXPECT_EQ(count(dump, "CHCollectionViewCell"), 4u);
    // Both title cards peek 60 points in from the sides.
    EXPECT_TRUE(has("CHNextTitleView frame=(508,35,417.778,235)\n"));
    EXPECT_TRUE(has("CHNextTitleView frame=(-357.778,35,417.778,235)\n"));
    EXPECT_TRUE(has("View frame=(0,14,483,16) hidden"));
    EXPECT_TRUE(controls().progressViewBackground->isHidden());
    EXPECT_NE(controls().startStopButtonMode(), 0);
    EXPECT_NE(controls().startStopButtonMode(), 1);
}

} // namespace
} // namespace player_test
