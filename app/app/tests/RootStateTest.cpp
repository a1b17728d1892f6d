/*
 * Tests the root controller's page and screen state, covering each of these: its starting child
 * controllers; the order in which its screen rules override each other; how a scroll offset rounds
 * to a page; what happens with zero-width pages; how scrolling drives the title bar and the
 * sponsored background; and how a title tap or a swipe sets the current page. Each test starts
 * from a `CHMainViewControllerCommon` built by `RootTest` with the info screen hidden. It then
 * moves the content scroll view with `scrollTo` or calls the scroll-delegate methods directly.
 * After that it reads `mainChildViewControllerState` and `currentPage` back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "RootTest.h"

// Fontconfig keeps its font lists for the life of the process (pango's font map holds them and
// is never freed): not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this newline-separated list of `leak:` patterns and drops any report
    // whose stack matches one of these libraries.
    return "leak:libfontconfig.so\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\n";
}

namespace app_test {
namespace {

using host::ui::Point;

// Fixture whose root is the common main controller itself, so no subclass behaviour takes part.
class RootStateTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        build<CHMainViewControllerCommon>();
        // The concrete controller hides the info screen; the base leaves it to the caller.
        root->infoViewController->view()->setHidden(true);
    }
    // Pages may be fractional: the x offset is pages times the scroll view's width, so 1.5 leaves
    // the view halfway between the second and third pages.
    void scrollTo(double pages) { mainView().contentScrollView->setContentOffset(Point{pages * pageWidth(), 0}); }
};

TEST_F(RootStateTest, ChildrenInOrderWithTheChannelPageOutside) {
    std::vector<std::string> names;
    for (const auto& child : root->childViewControllers()) names.push_back(child->className());
    // Child order as added by the controller; the channel page and notification prompt are not
    // among them.
    EXPECT_EQ(names, (std::vector<std::string>{"CHTitleBarViewController", "CHChannelsViewController",
                                               "CHFeaturedViewController", "CHMyHistoryViewController",
                                               "CHInfoViewController", "CHBadNetworkViewController"}));
    // The channel page starts hidden and detached; `EachRuleWinsOverTheRulesAfterIt` attaches it
    // to make it the active screen.
    EXPECT_TRUE(root->channelViewController->view()->isHidden());
    EXPECT_EQ(root->channelViewController->parentViewController(), nullptr);
    EXPECT_TRUE(root->badNetworkViewController->view()->isHidden());
    EXPECT_EQ(mainView().badNetworkView(), root->badNetworkViewController->view());
    EXPECT_EQ(root->themeLoadStatus, 0);
    EXPECT_EQ(root->currentPage(), 0);
}

// Each step switches on one more condition and expects the state to follow it. This shows the
// order of precedence: player, bad network, forced update, notification prompt, channel page,
// info, then the scroll page.
TEST_F(RootStateTest, EachRuleWinsOverTheRulesAfterIt) {
    scrollTo(1);
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateFeatured);
    root->infoViewController->view()->setHidden(false);
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateInfo);
    root->addChildViewController(root->channelViewController);
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateChannelPage);
    root->notificationsPromptViewController = std::make_shared<CHNotificationsViewController>();
    root->notificationsPromptViewController->view()->setHidden(false);
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateNotificationPrompt);
    root->forcedUpdateVC = std::make_shared<CHForcedUpdateViewController>();
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateForcedUpdate);
    root->badNetworkViewController->view()->setHidden(false);
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateBadNetwork);
    // Presenting takes effect only after the run loop turns, so `run(0)` comes before the state is
    // read.
    root->presentViewController(root->avPlayerViewController, false, nullptr);
    run(0);
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStatePlayer);
    EXPECT_TRUE(root->isVideoPlayerOpen());
    // Undoes only the child and the forced update here; `RootTest::TearDown` dismisses the player
    // still presented.
    root->channelViewController->removeFromParentViewController();
    root->forcedUpdateVC.reset();
}

TEST_F(RootStateTest, PageRuleRoundsToTheNearestPage) {
    const struct {
        double pages;
        int64_t state;
    } cases[] = {{0, 1}, {0.4, 1}, {0.6, 2}, {1.5, 3}, {2.49, 3}, {3, 4}, {3.4, 4}, {3.6, 0}, {-0.4, 1}, {-0.6, 0}};
    for (const auto& c : cases) {
        scrollTo(c.pages);
        EXPECT_EQ(root->mainChildViewControllerState(), c.state) << c.pages;
    }
}

TEST_F(RootStateTest, ZeroWidthPagesGiveNoPageAndNoScrollIndex) {
    root->navigationBarViewController->setScrollIndex(1);
    const double alpha = mainView().sponsoredBackgroundView->alpha();
    // A zero width and a half-point width both count as no page, even with a nonzero offset.
    for (double width : {0.0, 0.5}) {
        auto& scroll = *mainView().contentScrollView;
        scroll.setFrame({{0, 0}, {width, 100}});
        scroll.setContentOffset(Point{10, 0});
        EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateNone) << width;
        // With no page, the scroll callback leaves the title bar index and the background alpha
        // where they were.
        root->scrollViewDidScroll(scroll);
        EXPECT_EQ(root->navigationBarViewController->scrollIndex(), 1) << width;
        EXPECT_EQ(mainView().sponsoredBackgroundView->alpha(), alpha) << width;
    }
}

TEST_F(RootStateTest, ScrollingMovesTheTitleBarAndFadesTheSponsoredBackground) {
    const struct {
        double pages;
        double alpha;
    } cases[] = {{1, 1}, {0.5, 0.5}, {1.75, 0.25}, {0, 0}, {2, 0}};
    for (const auto& c : cases) {
        scrollTo(c.pages);
        root->scrollViewDidScroll(*mainView().contentScrollView);
        EXPECT_TRUE(Near(root->navigationBarViewController->scrollIndex(), c.pages)) << c.pages;
        EXPECT_TRUE(Near(mainView().sponsoredBackgroundView->alpha(), c.alpha)) << c.pages;
    }
}

TEST_F(RootStateTest, TitleTapMovesThePagesAndSetsThePageOnlyWhenFinished) {
    // Pages are 1-based: page 2 rests at one page width, while title indexes are 0-based.
    root->setCurrentPage(2);
    EXPECT_TRUE(Near(mainView().contentScrollView->contentOffset().x, pageWidth()));
    CHModel::sharedInstance().showFirstTimeUseAnimation = true;

    root->titleButtonTappedAtIndex(1); // the page shown: nothing
    EXPECT_TRUE(CHModel::sharedInstance().showFirstTimeUseAnimation);

    // Tapping another title clears the first-time-use flag at once but moves the page only through
    // an animation.
    root->titleButtonTappedAtIndex(2);
    EXPECT_FALSE(CHModel::sharedInstance().showFirstTimeUseAnimation);
    // Partway through, the page is still 2; once the animation finishes, it becomes 3 and the
    // content rests at two widths.
    run(200);
    EXPECT_EQ(root->currentPage(), 2);
    run(250);
    EXPECT_EQ(root->currentPage(), 3);
    EXPECT_TRUE(Near(mainView().contentScrollView->contentOffset().x, 2 * pageWidth()));
}

TEST_F(RootStateTest, InterruptedTitleTapLeavesThePage) {
    root->setCurrentPage(2);
    root->titleButtonTappedAtIndex(3);
    run(100);
    // Cancelling the scroll animation means its completion never reports finished, so the page is
    // not changed.
    mainView().contentScrollView->layer()->removeAllAnimations();
    run(400);
    EXPECT_EQ(root->currentPage(), 2);
}

TEST_F(RootStateTest, SwipeEndTakesThePageFromTheState) {
    root->setCurrentPage(2);
    const struct {
        double pages;
        int64_t page;
    } cases[] = {{1, 2}, {0, 1}, {2, 3}, {3, 4}, {3.7, 4}};
    for (const auto& c : cases) {
        scrollTo(c.pages);
        root->scrollViewDidEndDecelerating(*mainView().contentScrollView);
        EXPECT_EQ(root->currentPage(), c.page) << c.pages;
    }
    // A drag's end takes the page only when the content rests there; a moving one waits for the
    // end of its deceleration.
    scrollTo(1);
    // Dragging stopped with deceleration still to come: the page waits and stays 4.
    root->scrollViewDidEndDragging(*mainView().contentScrollView, true);
    EXPECT_EQ(root->currentPage(), 4);
    // Dragging stopped at rest at one width: the page becomes 2 at once.
    root->scrollViewDidEndDragging(*mainView().contentScrollView, false);
    EXPECT_EQ(root->currentPage(), 2);
    CHModel::sharedInstance().showFirstTimeUseAnimation = true;
    root->scrollViewWillBeginDragging(*mainView().contentScrollView);
    EXPECT_FALSE(CHModel::sharedInstance().showFirstTimeUseAnimation);
}

} // namespace
} // namespace app_test
