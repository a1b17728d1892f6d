/*
 * Tests the main root's life from load to teardown. They check that the loading spinner runs until
 * both the featured channel and the channel list are in, and that an appearance reloads the theme
 * only once a featured channel exists. They also check that activation notifications stop reaching
 * the root after it is freed, and that the info screen opens and closes by its buttons with
 * analytics following. The fixture scripts the featured logo's image so no network load is needed,
 * and adds helpers that tap a view at its on-screen centre and read the spinner and info screen.
 */
#include <gtest/gtest.h>

#include "RootTest.h"
#include "app/app/CHMainViewController.h"
#include "host/ui/Image.h"
#include "host/ui/TouchDriver.h"

namespace app_test {
namespace {

using host::ui::Point;

// Used only as the key the image loader is scripted under in SetUp.
constexpr const char* FIXTURE_LOGO = "https://images.example.invalid/logo-featured.png";

// The root with its activations counted through a counter that outlives it.
class ActivationRoot : public CHMainViewController {
public:
    // The count lives behind a shared_ptr so a test can keep a copy and read it after the root
    // itself has been released.
    void performPostLoadStartupTasks() override { ++*activations; }
    std::shared_ptr<int> activations = std::make_shared<int>(0);
};

class RootLifecycleTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        // The fixture's featured logo answers from here, not from the network.
        std::vector<uint8_t> pixels(16 * 4, 255);
        // 16 * 4 bytes of 255 are the 4 × 4 bitmap's pixels at four bytes each.
        host::vendor::ImageLoader::shared().scriptUrlForTesting(
            FIXTURE_LOGO, {host::ui::Image::imageWithBitmap(host::ui::Bitmap{4, 4, pixels}), std::nullopt, 0});
    }
    void TearDown() override {
        // Drops this fixture's own reference first, so the base teardown's release of the root is
        // not left holding a second owner.
        concrete.reset();
        RootTest::TearDown();
    }
    static void post(const char* name) { host::base::NotificationCenter::defaultCenter().post(name); }
    host::ui::ActivityIndicatorView& spinner() { return *mainView().loadingIndicatorView; }
    // Taps `button` where it shows, through the window's hit test.
    void tap(host::ui::View& button) {
        // The bounds' centre is converted into window coordinates; for a 44 × 44 button this is
        // local point (22, 22) mapped to wherever the button sits.
        host::ui::TouchDriver::tap(
            button.convertPointToView(Point{button.bounds().width() / 2, button.bounds().height() / 2}, nullptr));
    }
    bool infoShown() { return !root->infoViewController->view()->isHidden(); }

    // The same root as `root`, typed as the concrete class so tests can reach its timer.
    std::shared_ptr<CHMainViewController> concrete;
};

TEST_F(RootLifecycleTest, LoadingIndicatorRunsUntilBothFeaturedChannelAndListAreIn) {
    concrete = build<CHMainViewController>();
    EXPECT_TRUE(spinner().isAnimating());
    EXPECT_FALSE(spinner().isHidden());
    auto& content = CHModel::sharedInstance().contentManager();
    // Each retrieval is issued separately so the spinner can be seen still running after only the
    // first has landed.
    content.retrieveFeaturedChannelWithCompletion(nullptr);
    run(0);
    ASSERT_TRUE(content.featuredChannel.get());
    EXPECT_TRUE(spinner().isAnimating()); // the list is still missing
    content.retrieveChannelsWithCompletion(nullptr);
    run(0);
    EXPECT_FALSE(spinner().isAnimating());
    EXPECT_TRUE(spinner().isHidden());

    // A later appearance with everything loaded leaves it off and reloads the theme.
    root->themeLoadStatus = 0;
    root->viewWillAppear(false);
    EXPECT_FALSE(spinner().isAnimating());
    EXPECT_EQ(root->themeLoadStatus, 1);
    run(10);
    EXPECT_EQ(root->themeLoadStatus, 2);
}

TEST_F(RootLifecycleTest, AppearanceWithoutAFeaturedChannelLeavesTheThemeAlone) {
    concrete = build<CHMainViewController>();
    root->viewWillAppear(false);
    EXPECT_TRUE(spinner().isAnimating());
    run(10);
    EXPECT_EQ(root->themeLoadStatus, 0);
    // With no featured channel there is nothing to load, so no tracking pixel is sent either.
    EXPECT_TRUE(client->pixels.empty());
}

TEST_F(RootLifecycleTest, ActivationNotificationsReachTheRootOnlyWhileItLives) {
    auto counted = build<ActivationRoot>();
    concrete = counted;
    // Copied out so the count can still be read after every owner of the root is gone.
    auto activations = counted->activations;
    post(host::base::APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION);
    EXPECT_EQ(*activations, 1);

    CHModel::sharedInstance().showFirstTimeUseAnimation = true;
    // First-time-use hints are put in motion here so the resign notification can be seen stopping
    // them.
    root->setCurrentPage(2);
    mainView().animateFirstTimeUse();
    root->startAnimateZibbsEyesLogoAndFirstTimeUseTimer();
    ASSERT_TRUE(mainView().firstTimeUserCurrentlyAnimating);
    ASSERT_TRUE(mainView().titleBarLogoImageView->isAnimatingZibbsEyes);
    post(host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION);
    run(0);
    EXPECT_FALSE(mainView().firstTimeUserCurrentlyAnimating);
    EXPECT_TRUE(mainView().canScrollIndicatorView->isHidden());
    EXPECT_FALSE(mainView().titleBarLogoImageView->isAnimatingZibbsEyes);

    // The observations end with the root: nothing reaches a root that is gone.
    counted.reset();
    concrete.reset();
    root.reset();
    window.reset();
    run(0);
    post(host::base::APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION);
    post(host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION);
    // Still 1: the second activation post found no observer left.
    EXPECT_EQ(*activations, 1);
}

TEST_F(RootLifecycleTest, InfoAndCloseButtonsOpenAndCloseTheInfoScreen) {
    concrete = build<CHMainViewController>();
    loadContent();
    root->setCurrentPage(3);
    CHModel::sharedInstance().showFirstTimeUseAnimation = true;
    root->infoViewController->setSelectedIndex(2);
    auto& openButton = *mainView().openInfoViewButton;
    auto& closeButton = *mainView().closeButton;
    ASSERT_FALSE(infoShown());

    tap(openButton);
    EXPECT_EQ(root->infoViewController->selectedIndex(), 0);
    EXPECT_TRUE(infoShown());
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateInfo);
    run(200);
    // This tap lands 200 ms into the opening zoom, and the info screen is still up 250 ms later.
    tap(closeButton); // neither button takes touches while it zooms
    run(250);
    EXPECT_TRUE(infoShown());
    EXPECT_TRUE(openButton.isHidden());
    EXPECT_FALSE(closeButton.isHidden());
    auto view = CHPlume::sharedInstance().plumeAnalytics()->currentView.get();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->baseContext, CHPlumeAnalyticsBaseContextInfo); // told that it appeared
    EXPECT_TRUE(view->infoPage.has_value());

    // Cleared here so its return after closing shows the close path restarts the hint timer.
    concrete->animateFirstTimeUseTimer.reset();
    tap(closeButton);
    run(200);
    tap(openButton);
    run(250);
    EXPECT_FALSE(infoShown());
    EXPECT_FALSE(openButton.isHidden());
    EXPECT_TRUE(closeButton.isHidden());
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateChannels);
    view = CHPlume::sharedInstance().plumeAnalytics()->currentView.get();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->baseContext, CHPlumeAnalyticsBaseContextChannels);
    EXPECT_FALSE(view->infoPage.has_value());
    EXPECT_TRUE(concrete->animateFirstTimeUseTimer); // the hint timer runs again
}

} // namespace
} // namespace app_test
