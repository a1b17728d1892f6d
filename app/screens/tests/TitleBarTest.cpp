/*
 * Tests the title bar controller: how its heading buttons are laid out on phone and tablet, how a
 * fractional scroll index sets the selection, the strip offset and the themed band, and how taps,
 * rotation and the shadow view behave. TitleBarTest::build puts a bar of `width` x 40 with the
 * four headings into a window, and the layout numbers assume buttons 107 wide. LogoTest moves time
 * forward with run and counts blink cycles by sampling isAnimating, to check the logo's repeating
 * chain of blinks.
 */
#include "app/screens/CHTitleBarViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScreensTest.h"

namespace screens_test {
namespace {

using host::ui::Point;
using host::ui::Rect;

// The layout numbers below assume exactly these four headings.
const std::vector<std::string> HEADINGS = {"TV Guide", "Featured", "Channels", "My Videos"};

class TitleBarTest : public ScreensTest {
protected:
    // A title bar of the four headings, `width` x 40, inside a window.
    void build(const Device& device, double width) {
        useDevice(device);
        root = std::make_shared<host::ui::ViewController>();
        showInWindow(root);
        bar = std::make_shared<CHTitleBarViewController>();
        root->addChildViewController(bar);
        bar->view()->setFrame(Rect(0, 0, width, 40));
        root->view()->addSubview(bar->view());
        bar->setTitleButtonLabels(HEADINGS);
        bar->view()->layoutIfNeeded();
    }
    CHTitleBarView& view() { return bar->titleBarView(); }

    std::shared_ptr<host::ui::ViewController> root;
    std::shared_ptr<CHTitleBarViewController> bar;
};

TEST_F(TitleBarTest, PhoneButtonsSitAtHalfTheFreeWidthApart) {
    struct Case {
        double width;
        double spacing;
    };
    // At 375 wide the spacing is 27, so one page of (375 - 107) / 2 = 134 equals a button plus a
    // gap; at 320 the spacing is -0.5 and the buttons overlap slightly.
    for (const Case& c : {Case{320, -0.5}, Case{375, 27}}) {
        build(Device{host::device::IDIOM_PHONE, c.width, 568}, c.width);
        EXPECT_EQ(view().buttonSpacing(), c.spacing) << c.width;
        EXPECT_EQ(view().titleScrollViewPageSize(), (c.width - 107) / 2);
        for (size_t i = 0; i < 4; ++i) {
            // Button i starts i + 1 pages in, so at 375 wide the first button is at 134 and the
            // second at 268.
            EXPECT_EQ(view().titleButtons[i]->frame(), Rect((i + 1) * (c.width - 107) / 2, 0, 107, 40)) << i;
            EXPECT_EQ(view().titleButtons[i]->accessibilityLabel(), HEADINGS[i]);
        }
        // At 375 wide this is 268 + 428 + 81 = 777.
        EXPECT_EQ(view().titleButtonScrollView->contentSize().width, (c.width - 107) + 4 * 107 + 3 * c.spacing);
    }
}

TEST_F(TitleBarTest, TabletSpreadsButtonsBetweenMarginsAndNeverDividesByZero) {
    build(Device{host::device::IDIOM_PAD, 1024, 768}, 1024);
    // The tablet keeps 15 on each side and spreads the rest: (1024 - 30 - 428) / 3 ≈ 188.67
    // between buttons.
    EXPECT_EQ(view().buttonSpacing(), (1024 - 30 - 4 * 107) / 3.0);
    EXPECT_EQ(view().titleButtons[0]->frame().origin.x, 15);
    EXPECT_TRUE(Near(view().titleButtons[3]->frame().maxX(), 1024 - 15));
    bar->setScrollIndex(2);
    EXPECT_EQ(view().titleButtonScrollView->contentOffset().x, 0);  // the tablet strip does not move

    // With zero or one heading the spacing is 0 and any button sits at the 15 margin; the content
    // width is both margins plus the buttons, 30 or 137.
    for (size_t count : {0u, 1u}) {
        bar->setTitleButtonLabels(std::vector<std::string>(HEADINGS.begin(), HEADINGS.begin() + count));
        bar->view()->layoutIfNeeded();
        EXPECT_EQ(view().buttonSpacing(), 0) << count;
        for (const auto& button : view().titleButtons) EXPECT_EQ(button->frame(), Rect(15, 0, 107, 40));
        EXPECT_EQ(view().titleButtonScrollView->contentSize().width, 30 + count * 107.0);
    }
}

TEST_F(TitleBarTest, ScrollIndexMovesTheStripTheBandAndTheHighlight) {
    build(Device{host::device::IDIOM_PHONE, 375, 667}, 375);
    EXPECT_EQ(bar->selectedItemIndex(), 0);
    // The band stays hidden until a themed colour is set.
    EXPECT_TRUE(view().themedBackgroundView->isHidden());
    bar->setThemedBackgroundColor(host::base::Color{0, 0.5, 0, 1});
    EXPECT_FALSE(view().themedBackgroundView->isHidden());

    struct Case {
        double scrollIndex;
        int64_t selected;
        double bandAlpha;
    };
    for (const Case& c : {Case{1.49, 1, 0.51}, Case{1.5, 2, 0.5}, Case{0, 0, 0}, Case{1, 1, 1}, Case{3, 3, -1}}) {
        bar->setScrollIndex(c.scrollIndex);
        EXPECT_EQ(bar->selectedItemIndex(), c.selected) << c.scrollIndex;
        // Each index moves the strip by one page, 107 + 27 = 134.
        EXPECT_TRUE(Near(view().titleButtonScrollView->contentOffset().x, (107 + 27) * c.scrollIndex));
        EXPECT_TRUE(Near(view().themedBackgroundView->alpha(), std::max(0.0, c.bandAlpha)));
        for (size_t i = 0; i < 4; ++i) {
            const auto& button = *view().titleButtons[i];
            const bool selected = static_cast<int64_t>(i) == c.selected;
            EXPECT_EQ(button.buttonHighlighted, selected);
            // Only the selected button is highlighted, at 20 points and full alpha; the others use
            // 16 points at 0.6.
            EXPECT_EQ(button.customFontFriendlyLabel->font().pointSize, selected ? 20 : 16);
            EXPECT_EQ(button.customFontFriendlyLabel->font().fontName, "ComicNeue-Bold");
            EXPECT_EQ(button.customFontFriendlyLabel->alpha(), selected ? 1.0 : 0.6);
        }
    }
    // Clearing the colour hides the band and resets it to transparent.
    bar->setThemedBackgroundColor(std::nullopt);
    EXPECT_TRUE(view().themedBackgroundView->isHidden());
    EXPECT_EQ(view().themedBackgroundView->backgroundColor(), (host::base::Color{0, 0, 0, 0}));
}

TEST_F(TitleBarTest, TapHighlightsAtOnceAndReportsTheIndex) {
    build(Device{host::device::IDIOM_PAD, 1024, 768}, 1024);
    std::vector<int64_t> tapped;
    bar->titleBarButtonTappedBlock = [&tapped](int64_t index) { tapped.push_back(index); };
    const Rect third = view().titleButtons[2]->frame();
    // Tapping the middle of the third button reports index 2 and selects it at once.
    ASSERT_TRUE(host::ui::TouchDriver::tap(Point{third.midX(), third.midY()}));
    EXPECT_EQ(tapped, (std::vector<int64_t>{2}));
    EXPECT_EQ(bar->selectedItemIndex(), 2);
    EXPECT_TRUE(view().titleButtons[2]->buttonHighlighted);

    // With no block set, a tap still changes the selection.
    bar->titleBarButtonTappedBlock = nullptr;
    ASSERT_TRUE(host::ui::TouchDriver::tap(Point{view().titleButtons[0]->frame().midX(), 20}));
    EXPECT_EQ(bar->selectedItemIndex(), 0);
}

TEST_F(TitleBarTest, RotationKeepsTheCentredButton) {
    build(Device{host::device::IDIOM_PHONE, 375, 667}, 375);
    bar->setScrollIndex(2);
    // Gives the selected button's centre in screen terms: its midX minus the strip offset.
    auto centredX = [this] {
        const Rect button = view().titleButtons[2]->frame();
        return button.midX() - view().titleButtonScrollView->contentOffset().x;
    };
    EXPECT_TRUE(Near(centredX(), 375 / 2.0));
    // The rotation callbacks come first, then the new 667 width and layout, then the animate call,
    // after which the selected button is centred again.
    bar->willRotateToInterfaceOrientation(host::device::LANDSCAPE_LEFT, 0.3);
    bar->view()->setFrame(Rect(0, 0, 667, 40));
    bar->view()->layoutSubviews();
    bar->willAnimateRotationToInterfaceOrientation(host::device::LANDSCAPE_LEFT, 0.3);
    EXPECT_TRUE(Near(centredX(), 667 / 2.0));
}

TEST_F(TitleBarTest, ShadowLineOverGradient) {
    auto shadow = CHTitleBarShadowView::create();
    shadow->setFrame(Rect(0, 64, 375, 10));
    shadow->layoutIfNeeded();
    EXPECT_EQ(shadow->topLineView->frame(), Rect(0, 0, 375, 1));
    EXPECT_EQ(shadow->gradientView->frame(), Rect(0, 1, 375, 9));
    EXPECT_EQ(shadow->gradientLayer->frame(), Rect(0, 0, 375, 9));
}

class LogoTest : public ScreensTest {
protected:
    // Counts cycle starts over `seconds`, looking every 100 ms.
    int cycleStarts(CHAnimatedZibbsTVLogo& logo, int seconds) {
        int starts = 0;
        bool was = logo.logoImageView->isAnimating();
        for (int step = 0; step < seconds * 10; ++step) {
            run(100);
            const bool now = logo.logoImageView->isAnimating();
            if (now && !was) ++starts;
            was = now;
        }
        return starts;
    }
};

TEST_F(LogoTest, BlinksEvery32SecondsWithOneChainAfterAStopAndStart) {
    auto logo = CHAnimatedZibbsTVLogo::create();
    logo->delayInSeconds = 30.0;
    EXPECT_TRUE(logo->isAnimationCompleted);
    ASSERT_TRUE(logo->logoImageView->image());
    logo->startAnimatingZibbsEyesLogo();
    EXPECT_TRUE(logo->logoImageView->isAnimating());
    // One blink plays seven frames over 1.5 seconds, once per cycle.
    EXPECT_EQ(logo->logoImageView->animationImages().size(), 7u);
    EXPECT_EQ(logo->logoImageView->animationDuration(), 1.5);
    EXPECT_EQ(logo->logoImageView->animationRepeatCount(), 1);

    // Inside the first cycle: stop and start again continue the same chain.
    run(1000);
    logo->stopAnimateZibbsEyesLogo();
    logo->startAnimatingZibbsEyesLogo();
    EXPECT_FALSE(logo->isAnimationCompleted);
    // Ten minutes from the start: cycles begin at 32, 64, ..., 576 s.
    EXPECT_EQ(cycleStarts(*logo, 599), 18);

    logo->stopAnimateZibbsEyesLogo();
    // After a stop nothing starts again for 64 seconds, two full periods.
    EXPECT_EQ(cycleStarts(*logo, 64), 0);
    EXPECT_TRUE(logo->isAnimationCompleted);
    EXPECT_FALSE(logo->isAnimatingZibbsEyes);
}

// The chain holds no strong reference: once the last owner lets go, the logo is freed even though
// its blinks were still scheduled.
TEST_F(LogoTest, DestroyedLogoEndsItsChain) {
    auto logo = CHAnimatedZibbsTVLogo::create();
    logo->startAnimatingZibbsEyesLogo();
    std::weak_ptr<CHAnimatedZibbsTVLogo> weak = logo;
    logo.reset();
    run(10000);
    EXPECT_TRUE(weak.expired());
}

} // namespace
} // namespace screens_test
