/*
 * Tests for the animator that presents and dismisses a video player controller. The fixture builds
 * a root controller with two tiles and a player controller whose transitioning delegate is the
 * animator, and counts the completions of present and dismiss. The animator decides how to animate
 * by calling sourceViewBlock at each transition, together with animateSourceViewWithVideoPlayer.
 * With no usable source view it plays a 300 ms fade. When zooming is requested it grows a snapshot
 * image view taken from the tile. Otherwise it scales the player view itself out of the tile.
 * videoPlayerIsOpenAndWasOpenedWithAnAnimation is set only when an animated presentation
 * completes, and it is cleared when the dismissal completes.
 */
#include "app/screens/CHVideoPlayerPresentationAnimator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScreensTest.h"
#include "host/ui/Label.h"

namespace screens_test {
namespace {

using host::ui::AffineTransform;
using host::ui::Point;
using host::ui::Rect;
using host::ui::View;

class PresentationAnimatorTest : public ScreensTest {
protected:
    // A root screen holding two tiles, a player controller and the animator between them.
    void build(const Device& device) {
        useDevice(device);
        root = std::make_shared<host::ui::ViewController>();
        showInWindow(root);
        // tileA is 200 x 112.5 with its centre at (200, 156.25). The red background gives its
        // snapshot content.
        tileA = std::make_shared<View>(Rect(100, 100, 200, 112.5));
        // tileB's centre is (480, 345), and its 90-point height sets the 90 / 768 scale in the
        // tablet tests.
        tileB = std::make_shared<View>(Rect(400, 300, 160, 90));
        tileA->setBackgroundColor(host::base::Color{1, 0, 0, 1});
        root->view()->addSubview(tileA);
        root->view()->addSubview(tileB);
        player = std::make_shared<host::ui::ViewController>();
        // Custom presentation style, so that the transition goes through the animator set as the
        // transitioning delegate.
        player->setModalPresentationStyle(host::ui::ModalPresentationStyle::CUSTOM);
        animator = std::make_shared<CHVideoPlayerPresentationAnimator>();
        player->setTransitioningDelegate(animator);
    }
    void present(bool animated = true) {
        root->presentViewController(player, animated, [this] { ++presentations; });
    }
    void dismiss() {
        root->dismissViewControllerAnimated(true, [this] { ++dismissals; });
    }
    // The snapshot image view the zoom animates, while it is in the container.
    std::shared_ptr<host::ui::ImageView> snapshot() const {
        // The snapshot lives in the transition container, which is the player view's superview.
        // The method returns null when the player is not in a container or the container holds no
        // image view.
        auto container = player->view()->superview();
        if (!container) return nullptr;
        for (const auto& view : container->subviews()) {
            if (auto image = std::dynamic_pointer_cast<host::ui::ImageView>(view)) return image;
        }
        return nullptr;
    }

    std::shared_ptr<host::ui::ViewController> root;
    std::shared_ptr<host::ui::ViewController> player;
    std::shared_ptr<View> tileA;
    std::shared_ptr<View> tileB;
    std::shared_ptr<CHVideoPlayerPresentationAnimator> animator;
    int presentations = 0;
    int dismissals = 0;
};

// Landscape phone: 375 is the screen height that the phone scale factors use.
const Device PHONE{host::device::IDIOM_PHONE, 667, 375};
const Device TABLET{host::device::IDIOM_PAD, 1024, 768};

TEST_F(PresentationAnimatorTest, WithoutASourceViewThePlayerFadesInAndOutIn300Ms) {
    // No block, a block without a view, and a view of zero height (nothing to scale from).
    for (int variant = 0; variant < 3; ++variant) {
        // The fixture is rebuilt on each pass, and the counters are reset at the end of the pass.
        // Both are needed for the counts of 1 to hold for every variant.
        build(PHONE);
        if (variant == 1) animator->sourceViewBlock = [] { return nullptr; };
        if (variant == 2) {
            auto flat = std::make_shared<View>(Rect(10, 10, 100, 0));
            root->view()->addSubview(flat);
            animator->sourceViewBlock = [flat] { return flat; };
            animator->animateSourceViewWithVideoPlayer = true;
        }
        present();
        EXPECT_EQ(animator->transitionDuration(nullptr), 0.3);
        EXPECT_EQ(snapshot(), nullptr) << variant;
        // The fade starts from alpha 0, with the player already at full-screen size.
        EXPECT_EQ(player->view()->presentationAlpha(), 0);
        EXPECT_EQ(player->view()->frame(), root->view()->bounds());
        run(150);
        EXPECT_TRUE(Near(player->view()->presentationAlpha(), 0.5, 0.05)) << variant;
        // Halfway through, the flag is still down. It goes up only in the completion.
        EXPECT_FALSE(animator->videoPlayerIsOpenAndWasOpenedWithAnAnimation);
        run(160);
        EXPECT_EQ(presentations, 1);
        EXPECT_TRUE(animator->videoPlayerIsOpenAndWasOpenedWithAnAnimation);
        EXPECT_TRUE(player->view()->transform().isIdentity());

        dismiss();
        run(150);
        EXPECT_TRUE(Near(player->view()->presentationAlpha(), 0.5, 0.05));
        run(160);
        EXPECT_EQ(dismissals, 1);
        EXPECT_FALSE(animator->videoPlayerIsOpenAndWasOpenedWithAnAnimation);
        // After the fade-out, the model alpha is put back to 1 for the next presentation.
        EXPECT_EQ(player->view()->alpha(), 1);
        presentations = dismissals = 0;
    }
}

TEST_F(PresentationAnimatorTest, TabletTileSnapshotGrowsToTheScreenHeightAndFadesOverTheLast200Ms) {
    build(TABLET);
    animator->sourceViewBlock = [this] { return tileA; };
    animator->animateSourceViewWithVideoPlayer = true;
    present();
    EXPECT_EQ(animator->transitionDuration(nullptr), 0.4);
    auto z = snapshot();
    ASSERT_TRUE(z);
    ASSERT_TRUE(z->image());
    // The snapshot starts exactly over the tile: same size, same centre, same frame.
    EXPECT_EQ(z->bounds().size, tileA->bounds().size);
    EXPECT_EQ(z->center(), tileA->center());
    EXPECT_EQ(z->presentationFrame(), tileA->frame());
    // Scale 768 / 112.5, then the tile's centre (200, 156.25) moves to the screen's (512, 384).
    const double scale = 768 / 112.5;
    const AffineTransform target =
        AffineTransform::makeScale(scale, scale).concat(AffineTransform::makeTranslation(312, 227.75));
    EXPECT_EQ(z->transform(), target);
    EXPECT_EQ(z->layer()->animations().at("transform").durationMillis, 400);

    run(190);
    EXPECT_EQ(z->presentationAlpha(), 1);
    // The player stays transparent until the snapshot starts fading at 200 ms.
    EXPECT_EQ(player->view()->alpha(), 0);
    run(20);
    EXPECT_EQ(player->view()->alpha(), 1);  // uncovered beneath the snapshot
    EXPECT_LT(z->presentationAlpha(), 1);
    run(100);
    // About halfway through the 200 ms fade, at 310 ms.
    EXPECT_TRUE(Near(z->presentationAlpha(), 0.5, 0.1));
    run(100);
    // At 410 ms the snapshot has been removed from the container.
    EXPECT_EQ(snapshot(), nullptr);
    EXPECT_EQ(player->view()->frame(), root->view()->bounds());
    EXPECT_EQ(presentations, 1);
    EXPECT_TRUE(animator->videoPlayerIsOpenAndWasOpenedWithAnAnimation);
}

TEST_F(PresentationAnimatorTest, PhoneSnapshotReachesOnePointOneTimesTheScreenHeight) {
    build(PHONE);
    animator->sourceViewBlock = [this] { return tileA; };
    animator->animateSourceViewWithVideoPlayer = true;
    present();
    auto z = snapshot();
    ASSERT_TRUE(z);
    run(400);
    // 1.1 * 375 / 112.5, about 3.67. On a phone the snapshot overshoots the screen height by 10%.
    EXPECT_TRUE(Near(z->presentationTransform().a, 1.1 * 375 / 112.5));
    EXPECT_TRUE(Near(z->presentationTransform().d, 1.1 * 375 / 112.5));
}

TEST_F(PresentationAnimatorTest, PlayAllGrowsThePlayerFromTheButton) {
    build(TABLET);
    animator->sourceViewBlock = [this] { return tileB; };
    present();
    // Without animateSourceViewWithVideoPlayer no snapshot is made, and the player view itself
    // grows from the tile.
    EXPECT_EQ(snapshot(), nullptr);
    auto& p = player->view();
    EXPECT_EQ(p->presentationCenter(), tileB->center());
    // The starting scale is the tile height over the screen height, 90 / 768, about 0.117.
    EXPECT_TRUE(Near(p->presentationTransform().a, 90.0 / 768));
    run(400);
    EXPECT_EQ(p->presentationAlpha(), 1);
    EXPECT_TRUE(p->presentationTransform().isIdentity());
    EXPECT_EQ(p->frame(), root->view()->bounds());
}

TEST_F(PresentationAnimatorTest, DismissalShrinksIntoTheCurrentTileAndFadesOverTheLast300Ms) {
    build(TABLET);
    animator->sourceViewBlock = [this] { return tileA; };
    animator->animateSourceViewWithVideoPlayer = true;
    present();
    run(400);
    ASSERT_TRUE(animator->videoPlayerIsOpenAndWasOpenedWithAnAnimation);

    // Autoplay moved on: the player closes into another tile.
    animator->sourceViewBlock = [this] { return tileB; };
    dismiss();
    auto& p = player->view();
    EXPECT_EQ(p->center(), tileB->center());
    EXPECT_TRUE(Near(p->transform().a, 90.0 / 768));
    // The fade covers the last 300 ms of 400, so at 90 ms the player is still fully opaque.
    run(90);
    EXPECT_EQ(p->presentationAlpha(), 1);
    run(160);
    // At 250 ms the fade, which started at 100 ms, is halfway through.
    EXPECT_TRUE(Near(p->presentationAlpha(), 0.5, 0.1));
    // The flag stays up until the dismissal completes.
    EXPECT_TRUE(animator->videoPlayerIsOpenAndWasOpenedWithAnAnimation);
    run(160);
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(p->isHidden());
    EXPECT_EQ(p->alpha(), 1);
    // After the dismissal, the player is hidden with its alpha and transform put back, ready to be
    // presented again.
    EXPECT_TRUE(p->transform().isIdentity());
    EXPECT_FALSE(animator->videoPlayerIsOpenAndWasOpenedWithAnAnimation);
}

TEST_F(PresentationAnimatorTest, PresentationWithoutAnimationLeavesTheFlagDown) {
    build(PHONE);
    animator->sourceViewBlock = [this] { return tileA; };
    present(false);
    run(500);
    EXPECT_EQ(presentations, 1);
    // A presentation without animation completes but leaves the flag down.
    EXPECT_FALSE(animator->videoPlayerIsOpenAndWasOpenedWithAnAnimation);
}

TEST_F(PresentationAnimatorTest, FixUpsApplyOnlyBeforeSystemEight) {
    const Rect rect(10, 20, 30, 40);
    CHVideoPlayerPresentationAnimator subject;
    // The version check must compare numbers: "10.0" is not below "8.0", although it would be as
    // plain text.
    host::device::setSystemVersion("12");
    EXPECT_FALSE(CHSystemVersionIsBelow("8.0"));
    EXPECT_TRUE(subject.effectiveIdentityTransform().isIdentity());
    // From version 8 on, both the transform and the rectangle conversion leave their input
    // unchanged.
    EXPECT_EQ(CHVideoPlayerPresentationAnimator::translateToContainerViewCoordinates(rect), rect);

    host::device::setSystemVersion("7.10");
    EXPECT_TRUE(CHSystemVersionIsBelow("8.0"));
    EXPECT_TRUE(Near(subject.effectiveIdentityTransform().b, 1));
    subject.presentingViewOrientation = 4;
    EXPECT_TRUE(Near(subject.effectiveIdentityTransform().b, -1));
    const Rect turned = CHVideoPlayerPresentationAnimator::translateToContainerViewCoordinates(rect);
    // The rectangle is turned a quarter turn. Width and height swap, the new y is the old x (10),
    // and the new x is 375 - (20 + 40) = 315.
    EXPECT_EQ(turned, Rect(375 - 60, 10, 40, 30));
    host::device::setSystemVersion("10.0");
    EXPECT_FALSE(CHSystemVersionIsBelow("8.0"));
}

} // namespace
} // namespace screens_test
