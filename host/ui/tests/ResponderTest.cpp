/*
 * Tests of how touches, taps, the app's launch and a few views behave. Touches a view leaves
 * unhandled climb to its superview, and a tap recognizer's handler may detach and release its own
 * view. applicationMain reports launch and then activation, and returns 0 once the main run loop
 * stops. Labels measure and shrink their text, an image view steps through its frames, and the
 * text measurer can be swapped for a hook and restored with nullptr.
 */
#include "UiTestFixture.h"
#include "host/ui/Canvas.h"
#include "host/ui/GestureRecognizer.h"
#include "host/ui/Label.h"

namespace host::ui {
namespace {

class ResponderTest : public UiTest {};

class TouchLoggingView : public View {
public:
    using View::View;
    std::vector<std::string>* log = nullptr;
    // `log` is dereferenced without a check, so it must be set before the first touch arrives. The
    // logged x is the first touch's position in this view's own coordinates.
    void touchesBegan(const Touches& touches) override {
        log->push_back("began " + std::to_string(static_cast<int>(touches.front()->locationInView(this).x)));
    }
    void touchesEnded(const Touches&) override { log->push_back("ended"); }
};

TEST_F(ResponderTest, UnhandledTouchesGoUpToTheSuperview) {
    std::vector<std::string> log;
    showWindow(std::make_shared<ViewController>());
    auto parent = std::make_shared<TouchLoggingView>(Rect(100, 100, 100, 100));
    parent->log = &log;
    auto child = std::make_shared<View>(Rect(10, 10, 50, 50)); // default handlers pass the touches on
    parent->addSubview(child);
    window->rootViewController()->view()->addSubview(parent);
    // The tap falls inside the child, which passes it up. The parent then logs x 25, which is 125
    // minus its own x of 100.
    TouchDriver::tap({125, 125});
    EXPECT_EQ(log, (std::vector<std::string>{"began 25", "ended"}));
}

TEST_F(ResponderTest, ATapHandlerMayRemoveAndDropItsOwnView) {
    showWindow(std::make_shared<ViewController>());
    auto promo = std::make_shared<View>(Rect(0, 0, 100, 100));
    // weak expires only once every owner of the view has let go, including the `promo` that the
    // handler resets.
    std::weak_ptr<View> weak = promo;
    auto tap = std::make_shared<TapGestureRecognizer>([&promo](GestureRecognizer& r) {
        r.view()->removeFromSuperview();
        promo.reset();
    });
    promo->addGestureRecognizer(tap);
    window->rootViewController()->view()->addSubview(promo);
    // The test keeps no reference to the recognizer of its own. The tap then runs the handler
    // while its view is being detached and released.
    tap.reset();
    TouchDriver::tap({50, 50});
    // The loop runs any work left over from the tap before the release is checked.
    run();
    EXPECT_TRUE(weak.expired());
}

TEST_F(ResponderTest, ApplicationMainLaunchesActivatesAndRunsTheLoopUntilStopped) {
    struct StoppingDelegate : ApplicationDelegate {
        std::vector<std::string> journal;
        bool didFinishLaunchingWithOptions(Application&, const LaunchOptions&) override {
            journal.push_back("launch");
            return true;
        }
        void applicationDidBecomeActive(Application&) override {
            journal.push_back("active");
            // Posting the stop, rather than stopping here, lets the loop run it as a task.
            // applicationMain then returns 0.
            host::base::MainRunLoop::shared().post([] { host::base::MainRunLoop::shared().stop(); });
        }
    };
    auto delegate = std::make_shared<StoppingDelegate>();
    // argv is built like main's own: a writable name with a null entry after it.
    char name[] = "tessel";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(Application::applicationMain(1, argv, [&] { return delegate; }), 0);
    EXPECT_EQ(Application::sharedApplication().delegate(), delegate);
    EXPECT_EQ(delegate->journal, (std::vector<std::string>{"launch", "active"}));
}

TEST_F(ResponderTest, LabelMeasuresShrinksAndImageViewAnimatesFrames) {
    auto label = std::make_shared<Label>(Rect(0, 0, 50, 20));
    label->setFont(Font::systemFontOfSize(10));
    label->setText("0123456789"); // 10 characters of 5 pt
    // 10 characters of 5 points make 50 points wide. The 12 is the line height expected for a
    // 10-point font.
    EXPECT_EQ(label->sizeThatFits({0, 0}), (Size{50, 12}));
    label->setText("01234567890123456789");
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.8);
    // 20 characters need 100 points to fit in 50, which is a scale of 0.5. A minimum of 0.8 holds
    // the scale at 0.8, and a minimum of 0.2 allows the 0.5.
    EXPECT_DOUBLE_EQ(label->effectiveFontScale(), 0.8);
    label->setMinimumScaleFactor(0.2);
    EXPECT_DOUBLE_EQ(label->effectiveFontScale(), 0.5);
    label->setNumberOfLines(0);
    // With no line limit the text wraps at 50 points into two lines of 12, so 24 tall.
    EXPECT_EQ(label->sizeThatFits({50, 0}), (Size{50, 24}));

    std::vector<std::shared_ptr<const Image>> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(makeImageContext({1, 1}, false, 1)->image());
    ImageView view;
    view.setAnimationImages(frames);
    view.setAnimationDuration(0.4);
    view.setAnimationRepeatCount(1);
    view.startAnimating();
    // 0.4 s over 4 frames is 100 ms a frame, so frame 1 shows at 150 ms. By 400 ms the single
    // repeat is over.
    run(150);
    EXPECT_EQ(view.displayedImage(), frames[1]);
    run(250);
    EXPECT_FALSE(view.isAnimating());
}

TEST_F(ResponderTest, HooksReplaceTheBuiltInMeasurerAndSnapshots) {
    auto view = std::make_shared<View>(Rect(0, 0, 30, 20));
    auto snapshot = snapshotView(*view);
    EXPECT_EQ(snapshot->size(), (Size{30, 20}));
    EXPECT_EQ(snapshot->scale(), 2.0);
    setTextMeasurer([](const AttributedString&, double, int, LineBreakMode) { return Size{7, 9}; });
    EXPECT_EQ(measureText({TextRun{"x", {}, {}, std::nullopt}}, 0, 1), (Size{7, 9}));
    // Without the hook, the built-in measurer gives 5 by 12 for one character at 10 points.
    setTextMeasurer(nullptr);
    EXPECT_EQ(measureText({TextRun{"x", Font::systemFontOfSize(10), {}, std::nullopt}}, 0, 1), (Size{5, 12}));
}

} // namespace
} // namespace host::ui
