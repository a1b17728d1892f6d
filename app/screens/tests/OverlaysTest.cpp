/*
 * Tests for two full-screen screens: the bad-network overlay and the forced-update screen. For the
 * overlay, a BadNetworkTest fixture places the controller over a plain root controller, sizes it
 * to the root's bounds and hides it, so each test starts from the hidden state that show() expects
 * to change. The tests then check the tablet layout, the fade timing of show() and
 * hideWithCompletionHandler(), how the two interleave, and the retry and cancel actions. The
 * forced-update tests check the store link that is built from the bundle name, and the phone
 * layout.
 */
#include "app/screens/CHBadNetworkViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScreensTest.h"
#include "testsupport/TempDir.h"

namespace screens_test {
namespace {

using host::ui::Point;
using host::ui::Rect;

// Landscape tablet. Every expected frame in the geometry test is measured against its 1024 x 768
// screen.
const Device TABLET{host::device::IDIOM_PAD, 1024, 768};

class BadNetworkTest : public ScreensTest {
protected:
    // The overlay must be a child controller of root and its view a subview, so that show() can
    // bring it to the front of root's subviews. The setHidden(true) call comes after layout, so
    // the frames are already fixed when the tests start.
    void build(const Device& device) {
        useDevice(device);
        root = std::make_shared<host::ui::ViewController>();
        showInWindow(root);
        overlay = std::make_shared<CHBadNetworkViewController>();
        root->addChildViewController(overlay);
        root->view()->addSubview(overlay->view());
        overlay->view()->setFrame(root->view()->bounds());
        overlay->view()->layoutIfNeeded();
        overlay->view()->setHidden(true);
    }
    std::shared_ptr<host::ui::ViewController> root;
    std::shared_ptr<CHBadNetworkViewController> overlay;
};

TEST_F(BadNetworkTest, TabletGeometry) {
    build(TABLET);
    // The frame's centre, (382 + 130, 334 + 50), is the screen centre (512, 384).
    EXPECT_EQ(overlay->badNetworkErrorImageView->frame(), Rect(382, 334, 260, 100));
    EXPECT_TRUE(overlay->badNetworkErrorImageView->image());
    EXPECT_TRUE(Near(overlay->retryButton->center().x, 512));
    // 567.6 and the label's 200.4 add up to 768, so the button and the label sit at mirrored
    // heights about the middle of the screen.
    EXPECT_TRUE(Near(overlay->retryButton->center().y, 567.6));
    EXPECT_EQ(overlay->retryButton->frame().height(), 43);
    // The tappable frame is exactly as wide as the visible part of the button.
    EXPECT_EQ(overlay->retryButton->frame().width(), overlay->retryButton->visibleButtonView()->bounds().width());
    EXPECT_TRUE(Near(overlay->errorMessageLabel->center().x, 512));
    EXPECT_TRUE(Near(overlay->errorMessageLabel->center().y, 200.4));
    // The label is 964 wide, which is 1024 minus 30 points on each side.
    EXPECT_EQ(overlay->errorMessageLabel->frame().size, (host::ui::Size{964, 80}));
    EXPECT_EQ(overlay->retryButton->dumpText(), "Try again");
    EXPECT_FALSE(overlay->retryButton->iconLabel()->text().empty());
}

TEST_F(BadNetworkTest, ShowFadesInAndComesToTheFront) {
    build(TABLET);
    // The cover is a full-screen view added after the overlay, so show() has to move the overlay
    // back above it.
    auto cover = std::make_shared<host::ui::View>(root->view()->bounds());
    root->view()->addSubview(cover);
    overlay->show();
    EXPECT_FALSE(overlay->view()->isHidden());
    EXPECT_EQ(root->view()->subviews().back(), overlay->view());
    run(125);
    // About half opaque after 125 ms, which puts the whole fade at about 250 ms. The flag is still
    // set at this point.
    EXPECT_TRUE(Near(overlay->view()->presentationAlpha(), 0.5, 0.05));
    EXPECT_TRUE(overlay->showAnimationInProgress);
    run(130);
    EXPECT_FALSE(overlay->showAnimationInProgress);
    // The model alpha is 1 once the fade ends. The checks so far establish only that the overlay
    // is not hidden.
    EXPECT_EQ(overlay->view()->alpha(), 1);

    // Shown again while visible: stays visible.
    overlay->show();
    // A second show() on a visible overlay must not hide it again or leave it part-faded.
    run(300);
    EXPECT_FALSE(overlay->view()->isHidden());
    EXPECT_EQ(overlay->view()->presentationAlpha(), 1);
}

TEST_F(BadNetworkTest, ShowDuringAHideLeavesTheOverlayVisible) {
    build(TABLET);
    overlay->show();
    run(300);
    int hidden = 0;
    // The hide starts from a fully shown overlay, and the show() 100 ms later interrupts it.
    overlay->hideWithCompletionHandler([&hidden] { ++hidden; });
    run(100);
    overlay->show();
    run(400);
    EXPECT_EQ(hidden, 1);  // the cut-short hide still calls its block
    EXPECT_FALSE(overlay->view()->isHidden());
    EXPECT_EQ(overlay->view()->presentationAlpha(), 1);
    EXPECT_FALSE(overlay->hideAnimationInProgress);
    // Both progress flags must be cleared even though the hide never finished on its own, or later
    // show and hide calls would see stale state.
    EXPECT_FALSE(overlay->showAnimationInProgress);
}

TEST_F(BadNetworkTest, TwoQuickHidesRunOnlyTheFirstBlock) {
    build(TABLET);
    overlay->show();
    run(300);
    std::vector<int> calls;
    overlay->hideWithCompletionHandler([&calls] { calls.push_back(1); });
    // The second hide is issued while the first is still running. Its block must never run.
    overlay->hideWithCompletionHandler([&calls] { calls.push_back(2); });
    run(300);
    EXPECT_EQ(calls, (std::vector<int>{1}));
    EXPECT_TRUE(overlay->view()->isHidden());
    // The overlay ends hidden with its alpha put back to 1, so the next show() begins from a known
    // alpha.
    EXPECT_EQ(overlay->view()->alpha(), 1);
    // A hide with a null block on an overlay that is already hidden. The test passes as long as
    // this does not crash.
    overlay->hideWithCompletionHandler(nullptr);
    run(300);
}

TEST_F(BadNetworkTest, RetryRunsTheBlockWhenSetAndNeverHidesTheOverlay) {
    build(TABLET);
    overlay->show();
    run(300);
    const Point retry = overlay->retryButton->center();
    // The tap still lands on the button (tap returns true) while no retry action is set.
    EXPECT_TRUE(host::ui::TouchDriver::tap(retry));  // no block: nothing
    int retries = 0;
    overlay->setRetryButtonTappedAction([&retries] { ++retries; });
    EXPECT_TRUE(host::ui::TouchDriver::tap(retry));
    EXPECT_EQ(retries, 1);
    // A retry only runs the action. The overlay stays on screen until it is hidden explicitly.
    EXPECT_FALSE(overlay->view()->isHidden());

    int cancels = 0;
    // A cancel with no action set must do nothing. It is called before the action is assigned, so
    // it adds nothing to the count.
    overlay->cancelButtonTapped();
    overlay->cancelButtonTappedAction = [&cancels] { ++cancels; };
    overlay->cancelButtonTapped();
    EXPECT_EQ(cancels, 1);
}

TEST_F(BadNetworkTest, ActionButtonLabelFillsIt) {
    auto button = CHBadNetworkActionButton::initWithFrame(Rect(0, 0, 200, 60));
    button->layoutIfNeeded();
    // The label fills the 200 x 60 button exactly.
    EXPECT_EQ(button->buttonLabel->frame(), Rect(0, 0, 200, 60));
    EXPECT_EQ(button->buttonLabel->font().fontName, "KomikaTitle");
    EXPECT_EQ(button->layer()->cornerRadius(), 10);
    EXPECT_TRUE(button->layer()->masksToBounds());
}

class ForcedUpdateTest : public ScreensTest {};

TEST_F(ForcedUpdateTest, UpdateOpensTheStorePageOfTheBundleName) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        const char* link;
    };
    for (const Case& c : {Case{"Tessel", "itms-apps://store.invalid/app/Tessel"},
                          Case{"My Tessel", "itms-apps://store.invalid/app/My%20Tessel"},
                          Case{"A/B?c", "itms-apps://store.invalid/app/A%2FB%3Fc"}}) {
        // The first case writes no Info.json and expects the bundle already in place to supply
        // that name. Each later case rewrites the same file and installs a new main bundle, which
        // then stays for the following cases.
        if (std::string(c.name) != "Tessel") {
            dir.write("Info.json", std::string(R"({"CFBundleName": ")") + c.name + "\"}");
            host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(dir.path()));
        }
        // The opened-URL list is cleared for each case, so exactly one URL is expected per tap.
        host::ui::Application::sharedApplication().clearOpenedURLs();
        auto screen = std::make_shared<CHForcedUpdateViewController>();
        showInWindow(screen);
        EXPECT_TRUE(host::ui::TouchDriver::tap(screen->updateButton->center())) << c.name;
        // A space, slash or question mark in the name must come out percent-encoded in the link.
        EXPECT_EQ(host::ui::Application::sharedApplication().openedURLs(), (std::vector<std::string>{c.link}));
    }
}

TEST_F(ForcedUpdateTest, LayoutOnAPhone) {
    auto screen = std::make_shared<CHForcedUpdateViewController>();
    showInWindow(screen);
    EXPECT_EQ(screen->messageLabel->frame(), Rect(0, 50, 375, 80));
    // A 160 x 180 image centred on a 375 x 667 screen: (375 - 160) / 2 = 107.5 and (667 - 180) / 2
    // = 243.5.
    EXPECT_EQ(screen->centerImageView->frame(), Rect(107.5, 243.5, 160, 180));
    const Rect button = screen->updateButton->frame();
    // The top of the button sits 100 points above the bottom of the screen.
    EXPECT_EQ(button.origin.y, 667 - 100);
    EXPECT_EQ(button.height(), 36);
    EXPECT_TRUE(Near(button.midX(), 187.5));
    EXPECT_EQ(screen->supportedInterfaceOrientations(), 26u);
    EXPECT_EQ(screen->preferredInterfaceOrientationForPresentation(), 1);
}

} // namespace
} // namespace screens_test
