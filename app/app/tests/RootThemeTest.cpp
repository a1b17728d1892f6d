/*
 * Tests the main view controller's theme loading, background prefetch, orientation masks, page
 * snapping, first-time hint timer and child controllers. Each test builds it through the RootTest
 * fixture for a chosen device. The fixture scripts the shared image loader so that each theme URL
 * answers after a set delay, and puts a channel into the shared model's featured slot. Tests then
 * move the clock forward with run(). A test that builds more than one controller must clear the
 * controller, root, featured channel and loader between builds.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "RootTest.h"
#include "app/app/CHMainViewController.h"
#include "app/core/CHPlumeAds.h"
#include "app/core/CHTheme.h"
#include "host/ui/Image.h"

namespace app_test {
namespace {

using host::base::Color;
using host::base::Url;
using host::ui::Point;

// Idiom, then width and height; the landscape phone is the portrait phone with its sides swapped.
constexpr Device PHONE{host::device::IDIOM_PHONE, 375, 667};
constexpr Device PHONE_LANDSCAPE{host::device::IDIOM_PHONE, 667, 375};
constexpr Device TABLET{host::device::IDIOM_PAD, 1024, 768};
constexpr const char* PORTRAIT_URL = "https://img.test/bg-p.png";
constexpr const char* LANDSCAPE_URL = "https://img.test/bg-l.png";
constexpr const char* LOGO_URL = "https://img.test/logo.png";

// An 8×8 image of one opaque colour: 64 pixels of four RGBA bytes each, so 256 bytes.
std::shared_ptr<const host::ui::Image> solid() {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 64; ++i) pixels.insert(pixels.end(), {200, 20, 20, 255});
    return host::ui::Image::imageWithBitmap(host::ui::Bitmap{8, 8, std::move(pixels)});
}

// Both background URLs are always set; the logo URL is set only when withLogo is true.
std::shared_ptr<CHChannel> featured(bool sponsored, bool withLogo) {
    auto channel = std::make_shared<CHChannel>();
    channel->identifier = "featured";
    auto theme = std::make_shared<CHTheme>();
    theme->isSponsored = sponsored;
    theme->backgroundGradientStartColor = Color{0.5, 0.2, 0.6, 1};
    theme->backgroundGradientEndColor = Color{0, 0, 0, 1};
    theme->navigationBarColor = Color{0.5, 0.2, 0.6, 1};
    theme->backgroundPortraitImageUrl = Url::parse(PORTRAIT_URL);
    theme->backgroundLandscapeImageUrl = Url::parse(LANDSCAPE_URL);
    if (withLogo) theme->logoUrl = Url::parse(LOGO_URL);
    channel->theme = theme;
    return channel;
}

class RootThemeTest : public RootTest {
protected:
    // A typed handle to the built controller, reached for members the base fixture's root does not
    // show.
    std::shared_ptr<CHMainViewController> concrete;
    void make(const Device& device = PHONE) { concrete = build<CHMainViewController>(device); }
    // Drops the handle before RootTest tears down its own state.
    void TearDown() override {
        concrete.reset();
        RootTest::TearDown();
    }
    // Both backgrounds share one delay. With logoLoads false the logo answers with no image after
    // logoMillis.
    void script(int64_t backgroundMillis, int64_t logoMillis, bool logoLoads = true) {
        auto& loader = host::vendor::ImageLoader::shared();
        loader.scriptUrlForTesting(PORTRAIT_URL, {solid(), std::nullopt, backgroundMillis});
        loader.scriptUrlForTesting(LANDSCAPE_URL, {solid(), std::nullopt, backgroundMillis});
        loader.scriptUrlForTesting(LOGO_URL, {logoLoads ? solid() : nullptr, std::nullopt, logoMillis});
    }
    // Every URL the loader was asked for, in order.
    const std::vector<std::string>& loads() { return host::vendor::ImageLoader::shared().loadRecordForTesting(); }
    void setFeatured(std::shared_ptr<CHChannel> channel) {
        CHModel::sharedInstance().contentManager().featuredChannel.set(std::move(channel));
    }
};

// With no featured channel the answer is still asynchronous: it is empty until run(0) delivers
// false, and the status set beforehand is left as it was.
TEST_F(RootThemeTest, NoFeaturedChannelAnswersNoLaterAndLeavesTheStatus) {
    make();
    root->themeLoadStatus = 2;
    std::vector<bool> answers;
    root->showThemeAndForceDataReload(true, [&answers](bool ok) { answers.push_back(ok); });
    EXPECT_TRUE(answers.empty());
    run(0);
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(root->themeLoadStatus, 2);
}

// The status is 1 while loading. Exactly one answer comes, false whenever the logo fails. The
// status follows the part that ends last: with the background at 10 ms and a failing logo at 50 ms
// it is 0, and with the failing logo at 10 ms and the background at 50 ms it is 2.
TEST_F(RootThemeTest, OneCompletionWhicheverPartEndsFirst) {
    const struct {
        bool logo;
        int64_t backgroundMillis;
        int64_t logoMillis;
        bool logoLoads;
        bool expected;
        int64_t status; // the last part's success
    } cases[] = {{false, 10, 0, true, true, 2},   {true, 10, 50, true, true, 2},  {true, 50, 10, true, true, 2},
                 {true, 10, 50, false, false, 0}, {true, 50, 10, false, false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.logo << " " << c.backgroundMillis << " " << c.logoMillis);
        make(PHONE_LANDSCAPE);
        script(c.backgroundMillis, c.logoMillis, c.logoLoads);
        setFeatured(featured(true, c.logo));
        run(0);
        std::vector<bool> answers;
        root->showThemeAndForceDataReload(true, [&answers](bool ok) { answers.push_back(ok); });
        EXPECT_EQ(root->themeLoadStatus, 1);
        run(200);
        EXPECT_EQ(answers, std::vector<bool>{c.expected});
        EXPECT_EQ(root->themeLoadStatus, c.status);
        EXPECT_FALSE(mainView().sponsoredBackgroundView->isHidden());
        // Clears each case's controller, featured channel and loader scripts, so the next case
        // starts from nothing.
        concrete.reset();
        root.reset();
        setFeatured(nullptr);
        host::vendor::ImageLoader::shared().resetForTesting();
    }
}

// In portrait, both the portrait and the landscape backgrounds are requested.
TEST_F(RootThemeTest, PortraitPrefetchesTheLandscapeBackground) {
    make(PHONE);
    script(0, 0);
    setFeatured(featured(true, false));
    run(100);
    EXPECT_NE(std::find(loads().begin(), loads().end(), PORTRAIT_URL), loads().end());
    EXPECT_NE(std::find(loads().begin(), loads().end(), LANDSCAPE_URL), loads().end());
}

// An unsponsored theme requests nothing. A sponsored one, in landscape, requests only the
// landscape URL.
TEST_F(RootThemeTest, LandscapePrefetchesNothing) {
    make(PHONE_LANDSCAPE);
    script(0, 0);
    setFeatured(featured(false, false));
    run(100);
    EXPECT_TRUE(loads().empty());
    setFeatured(featured(true, false));
    run(100);
    EXPECT_EQ(loads(), std::vector<std::string>{LANDSCAPE_URL});
}

// The phone's mask narrows while the player controller is presented. The tablet starts at the
// narrower mask.
TEST_F(RootThemeTest, OrientationMasks) {
    make(PHONE);
    EXPECT_EQ(concrete->supportedInterfaceOrientations(), 26u);
    root->presentViewController(root->avPlayerViewController, false, nullptr);
    run(0);
    EXPECT_EQ(concrete->supportedInterfaceOrientations(), 24u);
    root->dismissViewControllerAnimated(false, nullptr);
    run(0);
    concrete.reset();
    root.reset();
    make(TABLET);
    EXPECT_EQ(concrete->supportedInterfaceOrientations(), 24u);
}

// The offset is rounded to the nearest whole page: 1.4 goes to 1, 1.6 goes to 2, and -0.1 goes to
// 0.
TEST_F(RootThemeTest, SnapGoesToTheNearestPage) {
    make(PHONE_LANDSCAPE);
    auto& scroll = *mainView().contentScrollView;
    const double w = scroll.bounds().size.width;
    const struct {
        double pages;
        double snapped;
    } cases[] = {{1.4, 1}, {1.6, 2}, {-0.1, 0}, {3, 3}};
    for (const auto& c : cases) {
        scroll.setContentOffset(Point{c.pages * w, 0});
        concrete->resetContentScrollViewToPage();
        EXPECT_TRUE(Near(scroll.contentOffset().x, c.snapped * w)) << c.pages;
    }
    // A frame half a unit wide, with an offset that is not a page multiple, to show the offset is
    // left as set.
    scroll.setFrame({{0, 0}, {0.5, 10}});
    scroll.setContentOffset(Point{7, 0});
    concrete->resetContentScrollViewToPage(); // no page width yet: left alone
    EXPECT_EQ(scroll.contentOffset().x, 7);
}

// The hint fires only on page 2 with the flag set. Clearing the flag after a start stops it, and a
// start with the flag off leaves no timer.
TEST_F(RootThemeTest, HintTimerRestartsAndFiresOnlyOnTheFeaturedPageWithTheFlag) {
    make(PHONE);
    CHModel::sharedInstance().showFirstTimeUseAnimation = true;
    root->setCurrentPage(3);
    concrete->startAnimateFirstTimeUseTimer();
    run(4100);
    EXPECT_FALSE(mainView().firstTimeUserCurrentlyAnimating);

    root->setCurrentPage(2);
    concrete->startAnimateFirstTimeUseTimer();
    CHModel::sharedInstance().showFirstTimeUseAnimation = false;
    run(4100);
    EXPECT_FALSE(mainView().firstTimeUserCurrentlyAnimating);
    concrete->startAnimateFirstTimeUseTimer();
    EXPECT_EQ(concrete->animateFirstTimeUseTimer, nullptr);

    CHModel::sharedInstance().showFirstTimeUseAnimation = true;
    // A restart at 3000 ms moves the deadline. Nothing shows 3000 ms after the restart, but it has
    // shown by 4100 ms.
    concrete->startAnimateFirstTimeUseTimer();
    run(3000);
    concrete->startAnimateFirstTimeUseTimer();
    run(3000);
    EXPECT_FALSE(mainView().firstTimeUserCurrentlyAnimating);
    run(1100);
    EXPECT_TRUE(mainView().firstTimeUserCurrentlyAnimating);
    mainView().stopFirstTimeUseAnimation();
}

// Page 1 maps to the TV guide for both roles. Page 3 maps to channels only, and page 2 to the
// featured title cards only.
TEST_F(RootThemeTest, ConcreteChildrenAndTitleCardControllers) {
    make(PHONE);
    EXPECT_TRUE(mainView().infoView()->isHidden());
    EXPECT_TRUE(root->notificationsPromptViewController->view()->isHidden());
    EXPECT_EQ(mainView().tvGuideView(), root->tvGuideViewController->view());
    EXPECT_EQ(root->pageHeadingStrings.size(), 4u);
    EXPECT_EQ(CHPlumeAds::getAdsBaseViewController(), root->avPlayerViewController);
    root->setCurrentPage(1);
    EXPECT_EQ(root->currentChannelsController(), root->tvGuideViewController);
    EXPECT_EQ(root->currentVideoTitleCardController(), root->tvGuideViewController);
    root->setCurrentPage(3);
    EXPECT_EQ(root->currentChannelsController(), root->channelsViewController);
    EXPECT_EQ(root->currentVideoTitleCardController(), nullptr);
    root->setCurrentPage(2);
    EXPECT_EQ(root->currentChannelsController(), nullptr);
    EXPECT_EQ(root->currentVideoTitleCardController(), root->featuredViewController);
    // Clears the process-wide ads base controller that building the main controller set, so later
    // tests do not see it.
    CHPlumeAds::setAdsBaseViewController(nullptr);
}

} // namespace
} // namespace app_test
