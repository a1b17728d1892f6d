/*
 * Tests the next-title card on the player fixture: its default flags and animation numbers, where
 * its glyph sits for each edge, and the timelines of its nudge loop and slide-in. Positions are
 * read from the image view's presentation frame while run(n) moves the clock on by n milliseconds,
 * as the running totals in the comments show. Each timeline test builds its card with makeCard,
 * which parks it at rest first. The last tests check that stopping leaves the image over the card
 * and that a looping card is still freed.
 */
#include "app/player/CHNextTitleView.h"

#include <gtest/gtest.h>

#include "PlayerTest.h"
#include "app/screens/CHSharedControls.h"

namespace player_test {
namespace {

using host::ui::Rect;

class TitleCardTest : public PlayerTest {
protected:
    // A card of 200 x 112 points showing a 50-point slice at the screen's edge.
    std::shared_ptr<CHNextTitleView> makeCard(int alignment) {
        auto card = CHNextTitleView::initWithAlignment(alignment);
        // A right-edge card starts at x = 518, so its left 50 points show in a 568-point window. A
        // left-edge card starts at -150, so its right 50 points (150 to 200) show.
        const double x = alignment == CHNextTitleView::ALIGNMENT_RIGHT ? 568 - 50 : -150;
        showInWindow(card, Rect(x, 100, 200, 112));
        // Stopping and then forcing layout drops anything showInWindow started and puts the image
        // at rest, so each timeline starts from offset 0.
        card->stopAnimation();
        card->setNeedsLayout();
        card->layoutIfNeeded();
        return card;
    }
    // The presentation frame is the on-screen position during an animation, not the model frame,
    // which jumps to the end value at once.
    double imageX(const CHNextTitleView& card) const { return card.animatingImageView->presentationFrame().origin.x; }
};

TEST_F(TitleCardTest, FlagsReadFalseUntilSetAndDefaultsHold) {
    auto card = CHNextTitleView::initWithAlignment(CHNextTitleView::ALIGNMENT_LEFT);
    EXPECT_FALSE(card->playAnimationInProgress);
    EXPECT_FALSE(card->interactionInProgress);
    EXPECT_EQ(card->animationRange(), 40);
    EXPECT_EQ(card->animationStartOffset(), 50);
    EXPECT_EQ(card->viewAlignment(), 1);
    EXPECT_FALSE(card->animatingImageView->isUserInteractionEnabled());
}

TEST_F(TitleCardTest, GlyphSitsInTheVisibleSliceOfEitherEdge) {
    for (int alignment : {CHNextTitleView::ALIGNMENT_RIGHT, CHNextTitleView::ALIGNMENT_LEFT}) {
        auto card = makeCard(alignment);
        const Rect label = card->nextIconLabel->frame();
        EXPECT_EQ(label.size.width, label.size.height);
        // A right-edge card puts the glyph 10 points into its visible left slice. A left-edge card
        // ends it 10 points before the card's right edge, inside the slice from 150 to 200. Both
        // are centred on y = 56, half of 112.
        if (alignment == CHNextTitleView::ALIGNMENT_RIGHT) {
            EXPECT_EQ(label.origin.x, 10);
        } else {
            EXPECT_TRUE(Near(label.origin.x + label.size.width, 200 - 10));
        }
        EXPECT_TRUE(Near(label.origin.y + label.size.height / 2, 56));
        // The symbol key depends on the alignment as an int: any non-zero value picks "previous".
        EXPECT_EQ(card->nextIconLabel->attributedText().at(0).text,
                  CHSymbolFontManager::symbolicCharacterForKey(alignment ? "previous" : "next", "VideoPlayer"));
    }
}

TEST_F(TitleCardTest, NudgeLoopRunsOutAndBackWithTheSignOfTheEdge) {
    for (int alignment : {CHNextTitleView::ALIGNMENT_RIGHT, CHNextTitleView::ALIGNMENT_LEFT}) {
        auto card = makeCard(alignment);
        // The right-edge card's image moves out to +40 and the left-edge card's to -40.
        const double sign = alignment == CHNextTitleView::ALIGNMENT_RIGHT ? 1 : -1;
        card->startAnimationFromPosition(1, 0);
        run(90);
        EXPECT_TRUE(Near(imageX(*card), 0));
        run(1520); // 1.61 s: out by the range
        EXPECT_TRUE(Near(imageX(*card), sign * 40));
        run(1600); // 3.21 s: back at rest
        EXPECT_TRUE(Near(imageX(*card), 0));
        // At 4.91 s; the 1-point tolerance allows for the next cycle starting one main-queue hop
        // late.
        run(1700); // the next cycle, after one main-queue hop
        EXPECT_TRUE(Near(imageX(*card), sign * 40, 1));
        card->stopAnimation();
        // run(0) lets the stop take effect before the model frame is compared.
        run(0);
        EXPECT_EQ(card->animatingImageView->frame(), card->bounds());
    }
}

TEST_F(TitleCardTest, SlideInStartsAfterItsDelayFromFullyHidden) {
    auto card = makeCard(CHNextTitleView::ALIGNMENT_RIGHT);
    card->startAnimationFromPosition(0, 1.0);
    // The slide-in starts with the image pushed out by the 50-point start offset. It stays there
    // for the 1 s delay: still 50 at 1.09 s and moving by 1.29 s.
    EXPECT_TRUE(Near(imageX(*card), 50));
    run(1090);
    EXPECT_TRUE(Near(imageX(*card), 50));
    run(200);
    EXPECT_LT(imageX(*card), 50);
    run(1320); // 2.61 s: at rest, the nudge about to start
    EXPECT_TRUE(Near(imageX(*card), 0));
    run(1620); // out: 10 points of the 50-point slice stay visible
    EXPECT_TRUE(Near(imageX(*card), 40));
}

TEST_F(TitleCardTest, StoppingTheSlideInLeavesTheImageOverTheCardAndStartsNoNudge) {
    auto card = makeCard(CHNextTitleView::ALIGNMENT_RIGHT);
    card->startAnimationFromPosition(0, 0);
    run(700);
    // Stopped at 0.7 s, partway through the slide-in; the 5 s that follow would cover a nudge if
    // one had started.
    card->stopAnimation();
    run(5000);
    EXPECT_EQ(card->animatingImageView->frame(), card->bounds());
    EXPECT_TRUE(Near(imageX(*card), 0));
}

TEST_F(TitleCardTest, ADestroyedLoopingCardEndsItsLoop) {
    auto card = makeCard(CHNextTitleView::ALIGNMENT_LEFT);
    card->startAnimationFromPosition(1, 0);
    run(2000);
    card->removeFromSuperview();
    std::weak_ptr<CHNextTitleView> gone = card;
    card.reset();
    run(10000);
    // The weak pointer expires within 10 s of run time, so the loop's pending steps do not keep a
    // removed card alive.
    EXPECT_TRUE(gone.expired());
}

} // namespace
} // namespace player_test
