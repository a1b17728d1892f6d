/*
 * Tests for the UI host's geometry helpers, view frames, coordinate conversions, hit testing,
 * autoresizing, the layout pass, layers and their stacking order. Most tests build small view
 * trees by hand and check the numbers they produce. The layout test uses the `UiTest` fixture's
 * `showWindow`, `run` and `window`: a layout request waits for the next run-loop turn, and
 * `layoutIfNeeded` does the pass at once. In debug builds, a death test checks that UI entry
 * points called from a worker thread stop the process and name the function that was called.
 */
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <utility>

#include "UiTestFixture.h"
#include "host/ui/Control.h"
#include "host/ui/TouchDriver.h"
#include "host/ui/View.h"
#include "host/ui/ViewController.h"

namespace host::ui {
namespace {

// Adds nothing to `UiTest`; it only lets the view tests share that fixture.
class ViewTest : public UiTest {};

// Worked values: (0,0,10,10) ∩ (5,5,10,10) spans 5..10 on each axis, so it is (5,5,5,5).
// `integral` floors the origin (0.5→0, 1.25→1) and ceils the far edges (10.7→11, 4.75→5), which
// gives (0,1,11,4). The inset tuple is read as top, left, bottom, right: x=10, y=5, width
// 100−10−20=70, height 50−5−15=30.
TEST(GeometryTest, NullRectIntegralAndIntersection) {
    EXPECT_TRUE(Rect::null().isNull());
    EXPECT_TRUE(Rect(0, 0, 10, 10).intersection(Rect(20, 20, 5, 5)).isNull());
    EXPECT_EQ(Rect(0, 0, 10, 10).intersection(Rect(5, 5, 10, 10)), Rect(5, 5, 5, 5));
    EXPECT_EQ(Rect::null().unionWith(Rect(1, 2, 3, 4)), Rect(1, 2, 3, 4));
    EXPECT_EQ(Rect(0.5, 1.25, 10.2, 3.5).integral(), Rect(0, 1, 11, 4));
    EXPECT_TRUE(Rect::null().integral().isNull());
    EXPECT_EQ(Rect(10, 10, -4, -6).standardized(), Rect(6, 4, 4, 6));
    EXPECT_EQ(insetRect(Rect(0, 0, 100, 50), {5, 10, 15, 20}), Rect(10, 5, 70, 30));
    // The check only needs `inverted` to undo `apply` for a scale plus a translation.
    auto t = AffineTransform::makeScale(2, 3).translated(1, 1);
    Point p = t.apply(Point{1, 1});
    EXPECT_EQ(t.inverted().apply(p), (Point{1, 1}));
}

// The rotation is about the bounds centre (50,25), so the 100×50 box turns into a 50×100 one:
// minX=50−25=25 and minY=25−50=−25. Center and bounds ignore the transform.
TEST_F(ViewTest, RotatedViewFrameIsTheBoundingBoxAboutItsCenter) {
    auto view = std::make_shared<View>(Rect(0, 0, 100, 50));
    view->setTransform(AffineTransform::makeRotation(std::numbers::pi / 2));
    Rect f = view->frame();
    EXPECT_NEAR(f.minX(), 25, 1e-9);
    EXPECT_NEAR(f.minY(), -25, 1e-9);
    EXPECT_NEAR(f.width(), 50, 1e-9);
    EXPECT_NEAR(f.height(), 100, 1e-9);
    EXPECT_EQ(view->center(), (Point{50, 25}));
    EXPECT_EQ(view->bounds(), Rect(0, 0, 100, 50));
}

TEST_F(ViewTest, ConversionsGoThroughOffsetsScrollAndTransforms) {
    auto root = std::make_shared<View>(Rect(0, 0, 400, 400));
    auto a = std::make_shared<View>(Rect(10, 20, 200, 200));
    auto b = std::make_shared<View>(Rect(5, 5, 50, 50));
    root->addSubview(a);
    a->addSubview(b);
    // Offsets add up: (1,1) + b's origin (5,5) + a's origin (10,20) = (16,26).
    EXPECT_EQ(b->convertPointToView({1, 1}, root.get()), (Point{16, 26}));
    EXPECT_EQ(root->convertPointToView({16, 26}, b.get()), (Point{1, 1}));
    EXPECT_EQ(b->convertRectToView(Rect(0, 0, 10, 10), a.get()), Rect(5, 5, 10, 10));

    // A bounds origin of (0,100) shifts a's content up: y = 5 − 100 + 20 = −75, while x = 5 + 10 =
    // 15.
    a->setBounds(Rect(0, 100, 200, 200)); // scrolled down by 100
    EXPECT_EQ(b->convertPointToView({0, 0}, root.get()), (Point{15, -75}));

    a->setBounds(Rect(0, 0, 200, 200));
    a->setTransform(AffineTransform::makeScale(2, 2)); // about a's center (110, 120)
    Point p = b->convertPointToView({0, 0}, root.get());
    // b's origin lies at (5,5) in a's bounds, 95 left of and above a's bounds centre (100,100).
    // Scaling doubles that to −190, and a's centre in root is (110,120), which gives (−80,−70).
    EXPECT_NEAR(p.x, 110 + (5 - 100) * 2, 1e-9);
    EXPECT_NEAR(p.y, 120 + (5 - 100) * 2, 1e-9);
    Point back = b->convertPointFromView(p, root.get());
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
}

// A view whose `pointInside` is always false, so touches pass through it to what lies below.
class PassThroughView : public View {
public:
    using View::View;
    // `hitTest` skips this view and its subviews, so the overlay added later over everything does
    // not hide `front`.
    bool pointInside(Point) const override { return false; }
};

// Tags: back=1, front=2, outside=3. At (155,155) `outside` is under the point, but it lies beyond
// front's 100×100 bounds, so the search never enters it and `back` wins. Alpha is a threshold:
// 0.005 is skipped, 0.01 is still hit.
TEST_F(ViewTest, HitTestTable) {
    auto root = std::make_shared<View>(Rect(0, 0, 300, 300));
    auto back = std::make_shared<View>(Rect(0, 0, 300, 300));
    back->setTag(1);
    root->addSubview(back);
    auto front = std::make_shared<View>(Rect(0, 0, 100, 100));
    front->setTag(2);
    root->addSubview(front);
    auto outside = std::make_shared<View>(Rect(150, 150, 20, 20)); // child of `front`, outside it
    outside->setTag(3);
    front->addSubview(outside);

    struct Case {
        const char* name;
        std::function<void()> change;
        Point point;
        int64_t expectedTag;
    } cases[] = {
        {"front wins", [] {}, {50, 50}, 2},
        {"outside its parent is not reached", [] {}, {155, 155}, 1},
        {"hidden", [&] { front->setHidden(true); }, {50, 50}, 1},
        {"alpha below 0.01", [&] { front->setAlpha(0.005); }, {50, 50}, 1},
        {"alpha 0.01 still hit", [&] { front->setAlpha(0.01); }, {50, 50}, 2},
        {"interaction off", [&] { front->setUserInteractionEnabled(false); }, {50, 50}, 1},
        {"scale 0 covers nothing", [&] { front->setTransform(AffineTransform::makeScale(0, 0)); }, {50, 50}, 1},
        {"scale 0 in one axis", [&] { front->setTransform(AffineTransform::makeScale(1, 0)); }, {50, 50}, 1},
        {"half scale still hit", [&] { front->setTransform(AffineTransform::makeScale(0.5, 0.5)); }, {50, 50}, 2},
    };
    // Each case changes `front`, so every one of its properties is reset first. Then each case
    // starts from a visible, opaque, interactive, untransformed view.
    for (auto& c : cases) {
        front->setHidden(false);
        front->setAlpha(1);
        front->setUserInteractionEnabled(true);
        front->setTransform(AffineTransform::identity());
        c.change();
        auto hit = root->hitTest(c.point);
        ASSERT_TRUE(hit) << c.name;
        EXPECT_EQ(hit->tag(), c.expectedTag) << c.name;
    }

    // The last case's half scale is still set on `front`. It scales about front's centre (50,50),
    // so that point stays inside `front`.
    front->setUserInteractionEnabled(true);
    auto overlay = std::make_shared<PassThroughView>(Rect(0, 0, 300, 300));
    overlay->setTag(4);
    root->addSubview(overlay);
    EXPECT_EQ(root->hitTest({50, 50})->tag(), 2);
    // The point lies outside root's own bounds, so there is no hit at all, not even root.
    EXPECT_EQ(root->hitTest({400, 400}), nullptr);
}

TEST_F(ViewTest, AFlattenedViewPutsNoNaNIntoConversions) {
    auto root = std::make_shared<View>(Rect(0, 0, 300, 300));
    auto flat = std::make_shared<View>(Rect(0, 0, 100, 100));
    root->addSubview(flat);
    auto inner = std::make_shared<View>(Rect(10, 10, 20, 20));
    flat->addSubview(inner);
    auto finite = [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    // A zero rectangle's scale, and one so small its inverse overflows.
    for (auto transform : {AffineTransform::makeScale(0, 0), AffineTransform::makeScale(1, 1e-320)}) {
        flat->setTransform(transform);
        // The conversions below must stay finite even though the flattened view's transform cannot
        // be inverted.
        EXPECT_FALSE(transform.isInvertible());
        EXPECT_TRUE(finite(inner->convertPointFromView({40, 40}, root.get())));
        EXPECT_TRUE(finite(inner->convertPointToView({5, 5}, root.get())));
        EXPECT_TRUE(finite(root->convertPointFromView({5, 5}, inner.get())));
        const Rect r = inner->convertRectFromView(Rect(0, 0, 50, 50), root.get());
        EXPECT_TRUE(finite(r.origin) && std::isfinite(r.size.width) && std::isfinite(r.size.height));
        const Rect frame = flat->frame();
        // The flattened frame must not grow past the untransformed 100-point width.
        EXPECT_TRUE(finite(frame.origin) && frame.width() <= 100);
    }
    // A small scale whose inverse fits in a double still counts as invertible.
    EXPECT_TRUE(AffineTransform::makeScale(0.01, 0.01).isInvertible());
}

TEST_F(ViewTest, AutoresizingSharesTheChangeAmongFlexibleParts) {
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto fill = std::make_shared<View>(Rect(10, 10, 80, 80));
    fill->setAutoresizingMask(FLEXIBLE_WIDTH | FLEXIBLE_HEIGHT);
    auto pinnedRight = std::make_shared<View>(Rect(80, 0, 20, 20));
    pinnedRight->setAutoresizingMask(FLEXIBLE_LEFT_MARGIN);
    auto centred = std::make_shared<View>(Rect(40, 40, 20, 20));
    centred->setAutoresizingMask(FLEXIBLE_LEFT_MARGIN | FLEXIBLE_RIGHT_MARGIN);
    for (auto& v : {fill, pinnedRight, centred}) parent->addSubview(v);

    // The parent grows by 100 in width and 50 in height. `fill`: 80+100=180 by 80+50=130.
    // `pinnedRight` takes all 100 in its left margin: x=180. `centred` splits 100 between two
    // margins: x=40+50=90. Heights and tops that are not flexible stay as they were.
    parent->setFrame(Rect(0, 0, 200, 150));
    EXPECT_EQ(fill->frame(), Rect(10, 10, 180, 130));
    EXPECT_EQ(pinnedRight->frame(), Rect(180, 0, 20, 20));
    EXPECT_EQ(centred->frame(), Rect(90, 40, 20, 20));
}

class LayoutRecordingView : public View {
public:
    using View::View;
    // Counts the passes; the test needs nothing else from layout.
    void layoutSubviews() override { ++layouts; }
    int layouts = 0;
};

class LayoutController : public ViewController {
public:
    // The journal is shared so the test can still read it after handing it to the controller.
    explicit LayoutController(std::shared_ptr<std::vector<std::string>> journal) : m_journal(std::move(journal)) {}
    void loadView() override { setView(std::make_shared<LayoutRecordingView>(Rect(0, 0, 10, 10))); }
    void viewWillLayoutSubviews() override { m_journal->push_back("willLayout"); }
    void viewDidLayoutSubviews() override { m_journal->push_back("didLayout"); }

private:
    std::shared_ptr<std::vector<std::string>> m_journal;
};

TEST_F(ViewTest, LayoutPassRunsOnTheNextTurnInsideTheControllersLayoutCalls) {
    auto journal = std::make_shared<std::vector<std::string>>();
    auto controller = std::make_shared<LayoutController>(journal);
    showWindow(controller);
    // This cast is valid because `loadView` installed a `LayoutRecordingView`.
    auto& view = static_cast<LayoutRecordingView&>(*controller->view());
    run();
    EXPECT_EQ(view.layouts, 1);
    EXPECT_EQ(*journal, (std::vector<std::string>{"willLayout", "didLayout"}));

    // Two requests before a turn merge into one pass, and no pass runs until `run`.
    view.setNeedsLayout();
    view.setNeedsLayout();
    EXPECT_EQ(view.layouts, 1);
    run();
    EXPECT_EQ(view.layouts, 2);

    window->setFrame(Rect(0, 0, 200, 300)); // a size change marks the root view too
    // `layoutIfNeeded` runs the pass now, with no turn. The controller's root view takes the
    // window's new size.
    window->layoutIfNeeded();
    EXPECT_EQ(view.layouts, 3);
    EXPECT_EQ(view.bounds().size, (Size{200, 300}));
}

class GradientView : public View {
public:
    using View::View;
    // Picks the layer class this view's layer is created as, which `kind()` then reports.
    std::shared_ptr<Layer> makeLayer() const override { return std::make_shared<GradientLayer>(); }
};

TEST_F(ViewTest, LayerKindSublayerOrderAndMask) {
    GradientView view(Rect(0, 0, 10, 10));
    EXPECT_STREQ(view.layer()->kind(), "GradientLayer");
    view.setBackgroundColor(Color{1, 0, 0, 1});
    EXPECT_EQ(view.layer()->backgroundColor(), (Color{1, 0, 0, 1}));

    auto a = std::make_shared<Layer>();
    auto b = std::make_shared<ShapeLayer>();
    auto c = std::make_shared<Layer>();
    view.layer()->addSublayer(a);
    view.layer()->addSublayer(b);
    // Order after these steps: a, b, then c inserted at the bottom, giving c, a, b. Re-adding a
    // moves it to the top, giving c, b, a.
    view.layer()->insertSublayer(c, 0);
    view.layer()->addSublayer(a); // moves to the front
    EXPECT_EQ(view.layer()->sublayers(), (std::vector<std::shared_ptr<Layer>>{c, b, a}));
    b->removeFromSuperlayer();
    EXPECT_EQ(b->superlayer(), nullptr);
    EXPECT_EQ(view.layer()->sublayers().size(), 2u);

    // A radius larger than half the side still keeps the path's bounds at the rectangle.
    b->path = BezierPath::roundedRect(Rect(0, 0, 10, 10), 20);
    EXPECT_EQ(b->path->bounds(), Rect(0, 0, 10, 10));
    view.layer()->setMask(b);
    EXPECT_STREQ(view.layer()->mask()->kind(), "ShapeLayer");
}

// Sublayers and subviews share one stacking order, written bottom to top, e.g. "s A t B".
std::string stacking(const View& view, const std::map<const void*, std::string>& names) {
    std::string out;
    // Appends, in sublayer order, the sublayers stacked directly above `below`; null means those
    // beneath every subview. `names.at` throws for an unnamed layer or view.
    auto group = [&](const View* below) {
        for (auto& sublayer : view.layer()->sublayers()) {
            if (sublayer->stackedAboveSubview().get() == below) out += (out.empty() ? "" : " ") + names.at(sublayer.get());
        }
    };
    group(nullptr);
    // Each subview is followed by the sublayers that sit right above it.
    for (auto& subview : view.subviews()) {
        out += (out.empty() ? "" : " ") + names.at(subview.get());
        group(subview.get());
    }
    return out;
}

TEST_F(ViewTest, SublayersAndSubviewsShareOneStackingOrder) {
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    auto c = std::make_shared<View>();
    auto s = std::make_shared<ShapeLayer>();
    auto t = std::make_shared<Layer>();
    auto u = std::make_shared<Layer>();
    const std::map<const void*, std::string> names = {{a.get(), "A"}, {b.get(), "B"}, {c.get(), "C"},
                                                      {s.get(), "s"}, {t.get(), "t"}, {u.get(), "u"}};
    view->addSubview(a);
    view->addSubview(b);
    view->layer()->addSublayer(s); // above every subview there is
    EXPECT_EQ(stacking(*view, names), "A B s");
    // The index counts subviews and sublayers together: index 1 in "A B s" lies just above A.
    view->layer()->insertSublayer(t, 1); // the positions count the subviews
    view->layer()->insertSublayer(u, 0);
    EXPECT_EQ(stacking(*view, names), "u A t B s");
    view->addSubview(c); // a later subview lies above
    EXPECT_EQ(stacking(*view, names), "u A t B s C");
    // Counted without u, "A t B s C" puts index 4 between s and C.
    view->layer()->insertSublayer(u, 4); // moves: right above s
    EXPECT_EQ(stacking(*view, names), "A t B s u C");
    view->layer()->insertSublayer(u, 1); // right above A, below t
    EXPECT_EQ(stacking(*view, names), "A u t B s C");

    // A subview that leaves its place leaves its sublayers above the one that was below it.
    view->bringSubviewToFront(b.get());
    EXPECT_EQ(stacking(*view, names), "A u t s C B");
    // B's former sublayer s now sits above A's group. Sending A to the back sinks u, t and s
    // beneath every subview.
    view->sendSubviewToBack(a.get());
    EXPECT_EQ(stacking(*view, names), "u t s A C B");
    // Re-adding s places it above the topmost subview, B, giving "u t A C B s" before C leaves.
    view->layer()->addSublayer(s);
    c->removeFromSuperview();
    EXPECT_EQ(stacking(*view, names), "u t A B s");
    auto other = std::make_shared<View>();
    other->addSubview(b); // from one superview to another
    // s was above B, which has now gone to another superview, so s falls to the subview below it,
    // A.
    EXPECT_EQ(stacking(*view, names), "u t A s");
    EXPECT_EQ(s->stackedAboveSubview(), a);
    s->removeFromSuperlayer();
    EXPECT_EQ(s->stackedAboveSubview(), nullptr);
}

TEST_F(ViewTest, RemovingAViewInsideItsOwnHookIsSafe) {
    struct SelfRemovingView : View {
        using View::View;
        void didMoveToWindow() override {
            // The hook runs inside `addSubview`, so the view removes itself while it is being
            // added.
            if (window()) removeFromSuperview();
        }
    };
    auto root = std::make_shared<Window>(Rect(0, 0, 100, 100));
    {
        auto view = std::make_shared<SelfRemovingView>(Rect(0, 0, 10, 10));
        root->addSubview(view);
    }
    // The test's own reference ended with the block, and root ends up with no subviews.
    EXPECT_TRUE(root->subviews().empty());
}

#ifndef NDEBUG
// Views, controllers, controls and the touch driver stop a caller that is not on the main thread,
// naming what it called.
TEST_F(ViewTest, DebugBuildsStopUiEntryPointsCalledFromAWorker) {
    // Threadsafe death tests run the statement in a fresh process, which is needed because each
    // call spawns a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto controller = std::make_shared<ViewController>();
    auto button = std::make_shared<Button>();
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"View::setFrame", [&] { view->setFrame(Rect(0, 0, 5, 5)); }},
        {"View::insertSubviewAtIndex", [&] { view->addSubview(std::make_shared<View>()); }},
        {"View::animateWithDuration", [] { View::animateWithDuration(1, [] {}); }},
        {"ViewController::presentViewController",
         [&] { controller->presentViewController(std::make_shared<ViewController>(), false, nullptr); }},
        {"Control::addTarget", [&] { button->addTarget([](Control&) {}, CONTROL_EVENT_TOUCH_UP_INSIDE); }},
        {"TouchDriver::down", [] { TouchDriver::down({1, 1}); }},
    };
    for (const auto& [function, call] : cases) {
        SCOPED_TRACE(function);
        // The message must name the checked function. For `addSubview` that is
        // `View::insertSubviewAtIndex`.
        EXPECT_DEATH(std::thread(call).join(), std::string(function) + ".*main thread only");
    }
}
#endif

} // namespace
} // namespace host::ui
