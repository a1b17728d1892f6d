/*
 * Drives buttons, switches and gesture recognisers through synthetic touches and checks the
 * control events and recogniser actions that follow. ControlTest puts a 100 x 50 button at
 * (100,100) in a shown window and registers one target per control event, each appending its label
 * to the shared events vector. The suffix "(highlighted)" is added when the button is highlighted
 * at call time. GestureTest adds a lazily created pad view and a note action that logs the
 * recogniser's name, the time less 1000 and its state as an integer. Tests that wait for a
 * recogniser to fail advance the run loop with run() before checking the log.
 */
#include "UiTestFixture.h"
#include "host/ui/Control.h"
#include "host/ui/GestureRecognizer.h"
#include "host/ui/ViewDump.h"

namespace host::ui {
namespace {

class ControlTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        showWindow(std::make_shared<ViewController>());
        button = std::make_shared<Button>(Rect(100, 100, 100, 50));
        root()->addSubview(button);
        // Registers one labelled target per control event so every test reads a single ordered
        // log. The binding's name is a C string, copied into label before the lambda captures it
        // by value.
        for (auto [name, event] : {std::pair{"down", CONTROL_EVENT_TOUCH_DOWN}, {"upInside", CONTROL_EVENT_TOUCH_UP_INSIDE},
                                   {"upOutside", CONTROL_EVENT_TOUCH_UP_OUTSIDE}, {"cancel", CONTROL_EVENT_TOUCH_CANCEL},
                                   {"valueChanged", CONTROL_EVENT_VALUE_CHANGED}}) {
            std::string label = name;
            button->addTarget([this, label](Control& c) {
                // The suffix shows the order of highlighting and events: touch-down fires with the
                // button already highlighted, and touch-up after the highlight is cleared, giving
                // "down(highlighted)" then "upInside".
                events.push_back(label + (c.isHighlighted() ? "(highlighted)" : ""));
            },
                              event);
        }
    }
    // The root controller's view of the window opened in SetUp; subviews added to it are hit by
    // TouchDriver in window coordinates.
    std::shared_ptr<View> root() { return window->rootViewController()->view(); }

    std::shared_ptr<Button> button;
    // Shared log written by the button targets and, in GestureTest, by note actions; tests clear
    // it between phases.
    std::vector<std::string> events;
};

TEST_F(ControlTest, EventsOfTapsInsideAndDragsOutsideTheSlop) {
    // (150,125) is the centre of the button's frame, which spans 100..200 by 100..150, so the tap
    // lands inside.
    EXPECT_TRUE(TouchDriver::tap({150, 125}));
    EXPECT_EQ(events, (std::vector<std::string>{"down(highlighted)", "upInside"}));
    EXPECT_FALSE(button->isHighlighted());

    events.clear();
    // The button's bottom edge is at y 150. Ending at 125 + 25 + 69 = 219 leaves the finger 69 pt
    // below it, which still counts as inside. The next drag ends at 221, 71 pt out, and yields
    // upOutside.
    TouchDriver::drag({150, 125}, {150, 125 + 25 + 69}, 0.1); // still within 70 pt
    TouchDriver::drag({150, 125}, {150, 125 + 25 + 71}, 0.1);
    EXPECT_EQ(events, (std::vector<std::string>{"down(highlighted)", "upInside", "down(highlighted)", "upOutside"}));

    events.clear();
    // A finger held down and then cancelled reports cancel rather than either touch-up event.
    int64_t id = TouchDriver::down({150, 125});
    TouchDriver::cancelAll();
    EXPECT_EQ(events, (std::vector<std::string>{"down(highlighted)", "cancel"}));
    (void)id;
}

TEST_F(ControlTest, ARemovedTargetIsNotCalledAndATargetMayRemoveTheControl) {
    // The token is removed before the tap, so "extra" must never appear.
    auto token = button->addTarget([this](Control&) { events.push_back("extra"); }, CONTROL_EVENT_TOUCH_UP_INSIDE);
    button->removeTarget(token);
    // This target takes the button out of the tree and drops the fixture's pointer during
    // dispatch. The test expects "removed" after upInside and the button destroyed once the tap
    // returns.
    button->addTarget([this](Control& sender) {
        sender.removeFromSuperview();
        button.reset(); // the last other reference
        events.push_back("removed");
    },
                      CONTROL_EVENT_TOUCH_UP_INSIDE);
    std::weak_ptr<Button> weak = button;
    TouchDriver::tap({150, 125});
    EXPECT_EQ(events, (std::vector<std::string>{"down(highlighted)", "upInside", "removed"}));
    EXPECT_TRUE(weak.expired());
}

TEST_F(ControlTest, AWeakTargetCallsItsMethodWithOrWithoutTheSenderUntilItIsGone) {
    // Target derives from View so a std::weak_ptr<View> can name it. tapped takes no sender and
    // tappedBy takes one, covering both member-pointer forms of addTarget.
    struct Target : View {
        std::vector<std::string>* log = nullptr;
        void tapped() { log->push_back("tapped"); }
        void tappedBy(Control& sender) { log->push_back(sender.isHighlighted() ? "by highlighted" : "by"); }
    };
    auto target = std::make_shared<Target>();
    target->log = &events;
    std::weak_ptr<View> weak = target;
    // Drops the fixture's five targets so only this test's two run.
    button->removeAllTargets();
    button->addTarget(weak, &Target::tapped, CONTROL_EVENT_TOUCH_UP_INSIDE);
    button->addTarget(weak, &Target::tappedBy, CONTROL_EVENT_TOUCH_DOWN);

    EXPECT_TRUE(TouchDriver::tap({150, 125}));
    // tappedBy runs on touch-down while the button is highlighted; tapped runs on touch-up inside.
    EXPECT_EQ(events, (std::vector<std::string>{"by highlighted", "tapped"}));
    // With the target destroyed the tap still succeeds but logs nothing, and targetCount stays 2.
    // The expired weak targets are skipped on dispatch, not removed.
    target.reset();
    EXPECT_TRUE(TouchDriver::tap({150, 125}));
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(button->targetCount(), 2u);
}

TEST_F(ControlTest, SwitchFlipsOnTapButSetOnIsSilent) {
    // Created with zero size, the switch is expected to take a 51 x 31 frame on its own and keep
    // it after a tap.
    auto toggle = std::make_shared<Switch>(Rect(10, 10, 0, 0));
    root()->addSubview(toggle);
    int changes = 0;
    toggle->addTarget([&](Control&) { ++changes; }, CONTROL_EVENT_VALUE_CHANGED);
    // setOn with true as its second argument still sends no value-changed event. Only the tap at
    // (20,20), inside 10..61 by 10..41, does.
    toggle->setOn(true, true);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(dumpViewTree(*toggle), "Switch frame=(10,10,51,31) text=\"on\"\n");
    TouchDriver::tap({20, 20});
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(toggle->frame().size, (Size{51, 31}));
    EXPECT_EQ(toggle->dumpText(), "off");
}

TEST_F(ControlTest, ButtonShowsPerStateValues) {
    // Per-state lookup falls back. Selected|highlighted has no title of its own and shows the
    // selected one. Disabled has none and shows the normal title. The highlighted colour applies
    // once setHighlighted(true) is called.
    button->setTitle("Play", CONTROL_STATE_NORMAL);
    button->setTitle("Playing", CONTROL_STATE_SELECTED);
    button->setTitleColor(Color{1, 0, 0, 1}, CONTROL_STATE_HIGHLIGHTED);
    EXPECT_EQ(button->titleLabel()->text(), "Play");
    button->setSelected(true);
    EXPECT_EQ(button->titleLabel()->text(), "Playing");
    EXPECT_EQ(button->titleForState(CONTROL_STATE_SELECTED | CONTROL_STATE_HIGHLIGHTED), "Playing");
    button->setHighlighted(true);
    EXPECT_EQ(button->titleLabel()->textColor(), (Color{1, 0, 0, 1}));
    EXPECT_EQ(button->titleForState(CONTROL_STATE_DISABLED), "Play");
}

TEST_F(ControlTest, ButtonFitsItsBackgroundImageAndItsContent) {
    // A 60 x 26 bitmap at four bytes per pixel, all 255. sizeToFit takes the image's size while
    // the one-character title fits within it, and grows wider than 60 once a 40-character title
    // needs more room.
    Bitmap bitmap{60, 26, std::vector<uint8_t>(60 * 26 * 4, 255)};
    auto fresh = std::make_shared<Button>();
    fresh->setBackgroundImage(Image::imageWithBitmap(std::move(bitmap)), CONTROL_STATE_NORMAL);
    fresh->setTitle("7", CONTROL_STATE_NORMAL);
    fresh->sizeToFit();
    EXPECT_EQ(fresh->frame().size, (Size{60, 26}));
    fresh->setTitle(std::string(40, 'w'), CONTROL_STATE_NORMAL);
    fresh->sizeToFit();
    EXPECT_GT(fresh->frame().width(), 60);
}

class GestureTest : public ControlTest {
protected:
    // Creates the 375 x 300 pad at y 200 on first use and adds it only once. Window points map
    // into it by subtracting 200 from y, so (30,230) is (30,30) in the pad.
    std::shared_ptr<View> pad() {
        if (!m_pad) {
            m_pad = std::make_shared<View>(Rect(0, 200, 375, 300));
            root()->addSubview(m_pad);
        }
        return m_pad;
    }
    GestureRecognizer::Action note(const std::string& name) {
        // Each entry reads name@time:state. Time is now() less 1000, in ms, and state is the
        // recogniser's state cast to int. The action captures this, so it must not outlive the
        // fixture.
        return [this, name](GestureRecognizer& r) {
            events.push_back(name + "@" + std::to_string(now() - 1000) + ":" + std::to_string(static_cast<int>(r.state())));
        };
    }
    std::shared_ptr<View> m_pad;
};

TEST_F(GestureTest, SingleTapWaitsForTheDoubleTapToFail) {
    auto single = std::make_shared<TapGestureRecognizer>(note("single"));
    auto twice = std::make_shared<TapGestureRecognizer>(note("double"));
    twice->numberOfTapsRequired = 2;
    // single must wait until twice fails. The tap lifts at 50 ms; 299 more ms leave nothing, and
    // one more reaches 350 ms, when single fires, 300 ms after the lift.
    single->requireGestureRecognizerToFail(twice);
    pad()->addGestureRecognizer(single);
    pad()->addGestureRecognizer(twice);

    TouchDriver::tap({50, 250}); // lifted at 50 ms
    EXPECT_TRUE(events.empty());
    run(299);
    EXPECT_TRUE(events.empty());
    run(1);
    EXPECT_EQ(events, (std::vector<std::string>{"single@350:3"}));

    events.clear();
    // Lets time pass before the double tap; afterwards only the double recogniser's entry is
    // expected, with single held back.
    run(100);
    TouchDriver::doubleTap({50, 250});
    run(500);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].substr(0, 7), "double@");
}

TEST_F(GestureTest, LongPressPanSwipeAndTheirStates) {
    auto press = std::make_shared<LongPressGestureRecognizer>(note("press"));
    // A 0.0001 s minimum makes the press begin on the first tick. The 0.05 s press ends at 50 ms,
    // giving entries at 1 ms and at 50 ms.
    press->minimumPressDuration = 0.0001;
    pad()->addGestureRecognizer(press);
    TouchDriver::press({30, 230}, 0.05);
    EXPECT_EQ(events, (std::vector<std::string>{"press@1:1", "press@50:3"}));
    EXPECT_EQ(press->locationInView(pad().get()), (Point{30, 30}));
    pad()->removeGestureRecognizer(press.get());

    events.clear();
    std::vector<Point> translations;
    // Resetting the translation after each report except the last makes each entry the step since
    // the previous one. A 40 pt drag in 4 moves reports (10,0) four times, then (0,0) when it
    // ends.
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        auto& p = static_cast<PanGestureRecognizer&>(r);
        translations.push_back(p.translationInView(pad().get()));
        if (r.state() != GestureState::ENDED) p.setTranslation({0, 0}, pad().get());
    });
    pad()->addGestureRecognizer(pan);
    TouchDriver::drag({10, 210}, {50, 210}, 0.4, 4); // moves of 10 pt each
    EXPECT_EQ(translations, (std::vector<Point>{{10, 0}, {10, 0}, {10, 0}, {10, 0}, {0, 0}}));
    pad()->removeGestureRecognizer(pan.get());

    auto right = std::make_shared<SwipeGestureRecognizer>(note("right"));
    auto left = std::make_shared<SwipeGestureRecognizer>(note("left"));
    left->direction = SWIPE_LEFT;
    pad()->addGestureRecognizer(right);
    pad()->addGestureRecognizer(left);
    // Both drags go 70 pt to the right. Over 0.3 s the right recogniser fires; over 0.8 s nothing
    // does. left never fires, so one entry remains.
    TouchDriver::drag({10, 250}, {80, 255}, 0.3);
    TouchDriver::drag({10, 250}, {80, 250}, 0.8); // too slow
    run(1000);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("right@", 0), 0u);
}

TEST_F(GestureTest, ARecognisedGestureCancelsTheViewsTouches) {
    // Logs its own touch callbacks, so the test sees began followed by cancelled instead of ended
    // once the pad's pan recognises the 50 pt drag.
    struct TouchRecordingView : View {
        using View::View;
        std::vector<std::string>* log = nullptr;
        void touchesBegan(const Touches&) override { log->push_back("began"); }
        void touchesEnded(const Touches&) override { log->push_back("ended"); }
        void touchesCancelled(const Touches&) override { log->push_back("cancelled"); }
    };
    auto target = std::make_shared<TouchRecordingView>(Rect(0, 0, 100, 100));
    target->log = &events;
    pad()->addSubview(target);
    auto pan = std::make_shared<PanGestureRecognizer>();
    pad()->addGestureRecognizer(pan);
    TouchDriver::drag({10, 210}, {60, 210}, 0.1, 5);
    EXPECT_EQ(events, (std::vector<std::string>{"began", "cancelled"}));
}

class IgnoresControls : public GestureRecognizerDelegate {
public:
    bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch& touch) override {
        // Refuses touches on any Control. A touch whose view is gone locks to null, the cast of
        // null is null, and that touch is accepted.
        return dynamic_cast<Control*>(touch.view.lock().get()) == nullptr;
    }
};

TEST_F(GestureTest, AnAncestorsTapYieldsOnlyToAnEnabledControlWithAnAction) {
    // The root view's tap competes with the button's own touch-up-inside action.
    root()->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(note("rootTap")));
    // The button has a touch-up-inside action: its action wins.
    TouchDriver::tap({150, 125});
    run(500);
    EXPECT_EQ(events, (std::vector<std::string>{"down(highlighted)", "upInside"}));
    // Disabled, or a control without that action: the ancestor's tap is recognised.
    events.clear();
    button->setEnabled(false);
    TouchDriver::tap({150, 125});
    run(500);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("rootTap@", 0), 0u);
    events.clear();
    // A plain Control with no targets; a tap on it goes to rootTap.
    auto plain = std::make_shared<Control>(Rect(0, 300, 100, 50));
    root()->addSubview(plain);
    TouchDriver::tap({50, 325});
    run(500);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("rootTap@", 0), 0u);
}

TEST_F(GestureTest, ATapRecogniserOnTheControlItselfActsInsteadOfTheControl) {
    // With a tap recogniser attached to the button itself, the button sees touch-down, then the
    // recogniser's action, then cancel instead of upInside.
    button->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(note("ownTap")));
    TouchDriver::tap({150, 125});
    run(500);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "down(highlighted)");
    EXPECT_EQ(events[1].rfind("ownTap@", 0), 0u);
    EXPECT_EQ(events[2], "cancel");
}

TEST_F(GestureTest, ARecogniserThatIgnoresControlsLeavesTheButtonItsTap) {
    auto delegate = std::make_shared<IgnoresControls>();
    auto twice = std::make_shared<TapGestureRecognizer>(note("double"));
    twice->numberOfTapsRequired = 2;
    twice->setDelegate(delegate);
    root()->addGestureRecognizer(twice);
    // At (150,125) the button handles both taps itself because the delegate keeps twice off it. At
    // (20,400), away from the button, twice recognises on the second lift, with no run needed.
    TouchDriver::doubleTap({150, 125});
    run(500);
    EXPECT_EQ(events, (std::vector<std::string>{"down(highlighted)", "upInside", "down(highlighted)", "upInside"}));
    events.clear();
    TouchDriver::doubleTap({20, 400});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("double@", 0), 0u);
}

// Answers from two flags set per case: shouldBegin for the pan it is set on, and simultaneous
// recognition for the pairs it is asked about.
class Permissive : public GestureRecognizerDelegate {
public:
    bool together = false;
    bool begin = true;
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
    bool shouldRecognizeSimultaneouslyWith(GestureRecognizer&, GestureRecognizer&) override { return together; }
};

TEST_F(GestureTest, SimultaneousRecognitionAndShouldBeginAreTheDelegatesCall) {
    auto delegate = std::make_shared<Permissive>();
    auto pan = std::make_shared<PanGestureRecognizer>(note("pan"));
    auto swipe = std::make_shared<SwipeGestureRecognizer>(note("swipe"));
    pan->setDelegate(delegate);
    pad()->addGestureRecognizer(pan);
    pad()->addGestureRecognizer(swipe);
    const struct {
        bool together;
        bool begin;
        bool panRan;
        bool swipeRan;
    } cases[] = {{true, true, true, true}, {false, true, true, false}, {true, false, false, true}};
    for (const auto& c : cases) {
        delegate->together = c.together;
        delegate->begin = c.begin;
        events.clear();
        TouchDriver::drag({10, 250}, {90, 250}, 0.2, 8);
        run(600);
        bool panRan = std::any_of(events.begin(), events.end(), [](auto& e) { return e.rfind("pan", 0) == 0; });
        bool swipeRan = std::any_of(events.begin(), events.end(), [](auto& e) { return e.rfind("swipe", 0) == 0; });
        EXPECT_EQ(panRan, c.panRan) << c.together << c.begin;
        EXPECT_EQ(swipeRan, c.swipeRan) << c.together << c.begin;
    }
}

TEST_F(GestureTest, FingersOnTwoViewsGoOnlyToTheirOwnViewsRecognisers) {
    struct TouchLogView : View {
        using View::View;
        std::vector<std::string> log;
        void touchesBegan(const Touches&) override { log.push_back("began"); }
        void touchesMoved(const Touches&) override { log.push_back("moved"); }
        void touchesEnded(const Touches&) override { log.push_back("ended"); }
        void touchesCancelled(const Touches&) override { log.push_back("cancelled"); }
    };
    auto left = std::make_shared<View>(Rect(0, 200, 180, 300));
    auto right = std::make_shared<TouchLogView>(Rect(190, 200, 180, 300));
    root()->addSubview(left);
    root()->addSubview(right);
    auto leftPan = std::make_shared<PanGestureRecognizer>();
    auto rightPan = std::make_shared<PanGestureRecognizer>();
    left->addGestureRecognizer(leftPan);
    right->addGestureRecognizer(rightPan);
    // The left finger goes right, the right one down, in turns.
    auto dragBoth = [&] {
        const int64_t a = TouchDriver::down({20, 250});
        const int64_t b = TouchDriver::down({210, 250});
        for (int i = 1; i <= 4; ++i) {
            run(16);
            TouchDriver::move(a, {20.0 + 10 * i, 250});
            TouchDriver::move(b, {210, 250.0 + 10 * i});
        }
        EXPECT_EQ(leftPan->translationInView(left.get()), (Point{40, 0}));
        TouchDriver::up(a);
        TouchDriver::up(b);
    };

    dragBoth();
    EXPECT_EQ(leftPan->state(), GestureState::ENDED);
    EXPECT_EQ(rightPan->state(), GestureState::ENDED);
    EXPECT_EQ(rightPan->translationInView(right.get()), (Point{0, 40}));
    // The right view's own pan recognises, so its touch is cancelled after began.
    EXPECT_EQ(right->log, (std::vector<std::string>{"began", "cancelled"}));

    // With no recogniser of its own, the right view keeps its finger while the left pan runs.
    run(0);
    right->removeGestureRecognizer(rightPan.get());
    right->log.clear();
    dragBoth();
    EXPECT_EQ(leftPan->state(), GestureState::ENDED);
    // Without rightPan, the right view gets every move and the end while leftPan recognises
    // alongside it.
    EXPECT_EQ(right->log, (std::vector<std::string>{"began", "moved", "moved", "moved", "moved", "ended"}));
}

TEST_F(GestureTest, TapByAccessibilityIdentifier) {
    button->setAccessibilityIdentifier("play");
    // Finds the button by its identifier and taps it. Once the button is hidden, the same call
    // returns false.
    EXPECT_TRUE(TouchDriver::tapAccessibilityIdentifier("play"));
    EXPECT_EQ(events, (std::vector<std::string>{"down(highlighted)", "upInside"}));
    button->setHidden(true);
    EXPECT_FALSE(TouchDriver::tapAccessibilityIdentifier("play"));
}

} // namespace
} // namespace host::ui
