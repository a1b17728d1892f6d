/*
 * Tests of a scroll view three window-widths wide and exactly one window high, so it can scroll
 * only sideways. It covers drags that follow the finger, paging snaps, half-pace pulls past the
 * ends, display links held back during a drag, animated offsets and the order of delegate calls.
 * The fixture puts a fresh scroll view on a shown window before each test and gives it a recording
 * delegate. Each test then drives fingers through TouchDriver and runs the loop for set
 * milliseconds with run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UiTestFixture.h"
#include "host/base/RunLoop.h"
#include "host/ui/ScrollView.h"

namespace host::ui {
namespace {

// Records the delegate calls; runs of did-scroll show once.
class RecordingScrollDelegate : public ScrollViewDelegate {
public:
    // `scrolls` counts every did-scroll call, while `calls` folds a run of them into one "scroll".
    // Expected sequences then do not depend on how many frames a drag or animation takes.
    void scrollViewDidScroll(ScrollView&) override {
        ++scrolls;
        if (calls.empty() || calls.back() != "scroll") calls.push_back("scroll");
    }
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("willBegin"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "endDrag(decelerate)" : "endDrag");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("endDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { calls.push_back("endAnimation"); }
    std::vector<std::string> calls;
    int scrolls = 0;
};

class ScrollViewTest : public UiTest {
protected:
    // Content as tall as the screen leaves vertical drags to other views, which
    // DragStaysWithinTheContent relies on. The final run lets the freshly added view settle.
    void SetUp() override {
        UiTest::SetUp();
        auto root = std::make_shared<ViewController>();
        showWindow(root);
        Rect screen = window->bounds();
        width = screen.width();
        scrollView = std::make_shared<ScrollView>(screen);
        scrollView->setContentSize({width * 3, screen.height()});
        scrollView->setDelegate(delegate);
        root->view()->addSubview(scrollView);
        run();
    }
    void TearDown() override {
        // The scroll view is released before the base teardown.
        scrollView.reset();
        UiTest::TearDown();
    }

    double width = 0;
    std::shared_ptr<ScrollView> scrollView;
    std::shared_ptr<RecordingScrollDelegate> delegate = std::make_shared<RecordingScrollDelegate>();
};

TEST_F(ScrollViewTest, DragsFollowTheFingerAndPagingSnapsToTheRightPage) {
    struct Case {
        const char* name;
        bool paging;
        bool enabled;
        // A move to the left raises the content offset's x, so 100 points gives an offset of 100.
        double dragPoints; // to the left
        double seconds;
        // -1 means that no page is expected. The offset should then equal dragPoints, as the check
        // below works out.
        double expectedPage; // offset in pages after everything settled
        std::vector<std::string> expectedCalls;
    };
    // 60 points in 0.05 s is a fast flick, which passes to the next page where a slow drag of the
    // same length would snap back. With scrolling off, the delegate hears nothing at all.
    const std::vector<Case> cases = {
        {"slow short drag snaps back", true, true, 100, 1.0, 0,
         {"willBegin", "scroll", "endDrag(decelerate)", "scroll", "endDecelerating"}},
        {"slow long drag snaps to the nearer page", true, true, 250, 1.0, 1,
         {"willBegin", "scroll", "endDrag(decelerate)", "scroll", "endDecelerating"}},
        {"fast short flick goes to the next page", true, true, 60, 0.05, 1,
         {"willBegin", "scroll", "endDrag(decelerate)", "scroll", "endDecelerating"}},
        {"without paging the view stops where released", false, true, 100, 1.0, -1,
         {"willBegin", "scroll", "endDrag"}},
        {"scrolling off ignores the drag", true, false, 200, 1.0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one view, so each case first resets the offset and the recorded calls.
        scrollView->setContentOffset({0, 0});
        delegate->calls.clear();
        scrollView->setPagingEnabled(c.paging);
        scrollView->setScrollEnabled(c.enabled);
        Point from{300, 300};
        ASSERT_TRUE(TouchDriver::drag(from, {from.x - c.dragPoints, from.y}, c.seconds));
        // A second is long enough for any snap to finish before the offset and flags are checked.
        run(1000);
        double expectedX = c.expectedPage < 0 ? c.dragPoints : c.expectedPage * width;
        EXPECT_DOUBLE_EQ(scrollView->contentOffset().x, expectedX);
        EXPECT_EQ(scrollView->contentOffset().y, 0);
        EXPECT_EQ(delegate->calls, c.expectedCalls);
        EXPECT_FALSE(scrollView->isDragging());
        EXPECT_FALSE(scrollView->isDecelerating());
        // The loop must be back in DEFAULT mode once the drag is over, since a drag puts it in
        // TRACKING mode.
        EXPECT_EQ(host::base::MainRunLoop::shared().mode(), host::base::RunLoopMode::DEFAULT);
    }
}

TEST_F(ScrollViewTest, DragStaysWithinTheContent) {
    ASSERT_TRUE(TouchDriver::drag({100, 300}, {300, 300}, 1.0));
    EXPECT_EQ(scrollView->contentOffset().x, 0);
    scrollView->setContentOffset({width * 2, 0});
    ASSERT_TRUE(TouchDriver::drag({300, 300}, {100, 300}, 1.0));
    // Pulling past either end leaves the offset at that end once the drag is over.
    EXPECT_EQ(scrollView->contentOffset().x, width * 2);
    // The content is no taller than the view: a vertical drag is not this view's.
    delegate->calls.clear();
    ASSERT_TRUE(TouchDriver::drag({100, 100}, {100, 400}, 1.0));
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(ScrollViewTest, PagingViewPulledPastItsEndsFollowsAtHalfPaceAndSnapsBackWithTheEndOfDeceleration) {
    struct Case {
        const char* name;
        bool bounces;
        double startPage;
        double fingerPoints; // to the right
        int64_t stepMillis;  // between the finger's two moves
        // This offset is measured before the finger lifts, relative to the start page's offset.
        double offsetBeforeLift; // in points from the start page's offset
        double expectedPage;
        std::vector<std::string> expectedCalls;
    };
    // A finger 200 points past an end moves the content only 100 points, or not at all without
    // bouncing. A drag of exactly one width lands on a page, so it ends without deceleration.
    const std::vector<Case> cases = {
        {"slowly past the first page", true, 0, 200, 1000, -100, 0,
         {"willBegin", "scroll", "endDrag(decelerate)", "scroll", "endDecelerating"}},
        {"flung past the first page", true, 0, 200, 50, -100, 0,
         {"willBegin", "scroll", "endDrag(decelerate)", "scroll", "endDecelerating"}},
        {"flung past the last page", true, 2, -200, 50, 100, 2,
         {"willBegin", "scroll", "endDrag(decelerate)", "scroll", "endDecelerating"}},
        {"without bouncing the first page holds", false, 0, 200, 50, 0, 0, {"willBegin", "endDrag"}},
        {"exactly one page on rests there", true, 0, -width, 1000, width, 1, {"willBegin", "scroll", "endDrag"}},
    };
    scrollView->setPagingEnabled(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scrollView->setBounces(c.bounces);
        scrollView->setContentOffset({c.startPage * width, 0});
        delegate->calls.clear();
        // The finger starts near the edge it moves away from.
        const Point from{c.fingerPoints > 0 ? 50.0 : width - 50, 300};
        int64_t id = TouchDriver::down(from);
        // The pauses between down and each move set the finger's speed: 1000 ms is slow and 50 ms
        // a fling.
        run(c.stepMillis);
        TouchDriver::move(id, {from.x + c.fingerPoints / 2, from.y});
        run(c.stepMillis);
        TouchDriver::move(id, {from.x + c.fingerPoints, from.y});
        EXPECT_DOUBLE_EQ(scrollView->contentOffset().x, c.startPage * width + c.offsetBeforeLift);
        TouchDriver::up(id);
        run(1000);
        EXPECT_DOUBLE_EQ(scrollView->contentOffset().x, c.expectedPage * width);
        EXPECT_EQ(scrollView->contentOffset().y, 0);
        EXPECT_EQ(delegate->calls, c.expectedCalls);
        EXPECT_FALSE(scrollView->isDecelerating());
    }
}

TEST_F(ScrollViewTest, AFingerOnTheSnapBackTakesTheContentWhereItIs) {
    scrollView->setPagingEnabled(true);
    ASSERT_TRUE(TouchDriver::drag({50, 300}, {250, 300}, 0.2));
    run(100);
    // The drag pulls to -100, and 100 ms into the snap the offset is somewhere between there and
    // 0.
    const double midway = scrollView->contentOffset().x;
    ASSERT_LT(midway, 0);
    ASSERT_GT(midway, -100);

    // A drag from there goes on at half pace past the first page, without a jump.
    int64_t id = TouchDriver::down({100, 300});
    TouchDriver::move(id, {120, 300});
    // 20 points of finger past the first page move the content 10, starting from where the snap
    // had reached.
    EXPECT_DOUBLE_EQ(scrollView->contentOffset().x, midway - 10);
    TouchDriver::up(id);
    run(1000);
    EXPECT_EQ(scrollView->contentOffset().x, 0);

    // A tap stops it; the snap goes on once the finger lifts.
    ASSERT_TRUE(TouchDriver::drag({50, 300}, {250, 300}, 0.2));
    run(100);
    delegate->calls.clear();
    id = TouchDriver::down({100, 300});
    const double stopped = scrollView->contentOffset().x;
    ASSERT_LT(stopped, 0);
    run(100);
    // A finger held still keeps the offset frozen where the snap was.
    EXPECT_EQ(scrollView->contentOffset().x, stopped);
    TouchDriver::up(id);
    run(1000);
    EXPECT_EQ(scrollView->contentOffset().x, 0);
    // Only the resumed snap is reported: the tap never dragged, so no willBegin or endDrag is
    // heard.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"scroll", "endDecelerating"}));
    EXPECT_FALSE(scrollView->isDecelerating());
}

TEST_F(ScrollViewTest, DisplayLinkWaitsDuringTheDragAndTicksAfterIt) {
    int frames = 0;
    auto link = host::base::DisplayLink::create([&](host::base::DisplayLink&) { ++frames; });
    link->addToRunLoop(host::base::RunLoopMode::DEFAULT);
    int64_t id = TouchDriver::down({300, 300});
    run(50);
    TouchDriver::move(id, {250, 300});
    EXPECT_TRUE(scrollView->isDragging());
    // During the drag the loop is in TRACKING mode, so the link added for DEFAULT gets no frames
    // until the finger lifts.
    EXPECT_EQ(host::base::MainRunLoop::shared().mode(), host::base::RunLoopMode::TRACKING);
    int before = frames;
    run(200);
    TouchDriver::move(id, {200, 300});
    run(200);
    EXPECT_EQ(frames, before);
    TouchDriver::up(id);
    run(200);
    // Over 200 ms in DEFAULT mode, more than 5 frames are expected.
    EXPECT_GT(frames, before + 5);
    link->invalidate();
}

TEST_F(ScrollViewTest, OffsetSetInsideAnAnimationReportsAtOnceAndAnimatesThePresentation) {
    View::animateWithDuration(1.0, [&] { scrollView->setContentOffset({200, 0}); });
    // Inside an animation block the model offset and the delegate update at once. Only the
    // presentation bounds move over the second.
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"scroll"});
    EXPECT_EQ(scrollView->contentOffset().x, 200);
    run(500);
    double midway = scrollView->presentationBounds().origin.x;
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 200);
    run(600);
    EXPECT_EQ(scrollView->presentationBounds().origin.x, 200);
}

TEST_F(ScrollViewTest, AnimatedOffsetStepsThenReportsTheEnd) {
    scrollView->setContentOffset({width, 0}, true);
    // An animated offset starts from the current one and moves frame by frame. Its many did-scroll
    // calls fold into one "scroll" before "endAnimation".
    EXPECT_EQ(scrollView->contentOffset().x, 0);
    run(150);
    EXPECT_GT(scrollView->contentOffset().x, 0);
    EXPECT_LT(scrollView->contentOffset().x, width);
    run(300);
    EXPECT_EQ(scrollView->contentOffset().x, width);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"scroll", "endAnimation"}));
    EXPECT_GT(delegate->scrolls, 5);
}

TEST_F(ScrollViewTest, AViewDroppedMidSnapStopsQuietly) {
    scrollView->setPagingEnabled(true);
    ASSERT_TRUE(TouchDriver::drag({300, 300}, {100, 300}, 1.0));
    scrollView->removeFromSuperview();
    scrollView.reset();
    // The snap started by the lift must end quietly once its view is released. The delegate's last
    // call stays the end of the drag, with no endDecelerating after it.
    run(1000);
    EXPECT_EQ(delegate->calls.back(), "endDrag(decelerate)");
}

} // namespace
} // namespace host::ui
