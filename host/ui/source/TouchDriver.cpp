/*
 * Drives synthetic touches through the view tree and gesture recognisers for tests. One
 * process-wide Dispatch records the current sequence, from the first finger down to the last one
 * up: each touch, the view it hit and the recognisers it reaches. down hit-tests the window and
 * feeds both the recognisers and the view. move, up and cancelAll forward to the same recipients,
 * but skip the view once a recognition has cancelled its touches. Recognisers call back into
 * recognizerStateChanged, which settles which competitors fail. tap, drag and the other helpers
 * combine down, move and up with run-loop time so that timers and posted work run in between.
 */
#include "host/ui/TouchDriver.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "TouchDispatch.h"
#include "host/base/Clock.h"
#include "host/base/MainThread.h"
#include "host/base/RunLoop.h"
#include "host/ui/Application.h"
#include "host/ui/Control.h"
#include "host/ui/Window.h"

namespace host::ui {
namespace {

// Every finger from the first down to the last up.
struct Dispatch {
    // Touches still down, by identifier. A sequence ends when this map empties.
    std::map<int64_t, std::shared_ptr<Touch>> touches;
    // The view each touch hit at down, kept until the sequence ends. It may be null.
    std::map<int64_t, std::shared_ptr<View>> hitViews;
    // Set at the first down and kept for the whole sequence, so later fingers hit-test the same
    // window even if the key window changes.
    std::shared_ptr<Window> window;
    // Every recogniser of the sequence, in the order they joined it.
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    // Each touch's own recognisers (see `recognizersFor`): only they see it.
    std::map<int64_t, std::vector<std::shared_ptr<GestureRecognizer>>> touchRecognizers;
    // Recognisers of earlier sequences still waiting for more touches (a double tap's second tap).
    std::vector<std::weak_ptr<GestureRecognizer>> waiting;
    // The touches whose views' handlers a recognition cancelled.
    std::set<int64_t> viewTouchesCancelled;
    // Starts at 1, so down can return 0 to mean no touch was made. It is never reset, even by
    // resetForTesting.
    int64_t nextId = 1;
};

// A single instance allocated once and never freed.
Dispatch& dispatch() {
    static auto* d = new Dispatch;
    return *d;
}

bool contains(const std::vector<std::shared_ptr<GestureRecognizer>>& list, const GestureRecognizer* r) {
    return std::any_of(list.begin(), list.end(), [&](auto& x) { return x.get() == r; });
}

// Whether `a` and `b` see a touch in common in this sequence.
bool shareATouch(const GestureRecognizer* a, const GestureRecognizer* b) {
    // True when any one touch's recogniser list holds both recognisers.
    for (auto& [id, list] : dispatch().touchRecognizers) {
        if (contains(list, a) && contains(list, b)) return true;
    }
    return false;
}

// The recognisers that take part for a touch on `hit`: its own and its ancestors', enabled, not
// refused by their delegate, and not a plain tap of an ancestor over an enabled control with a
// touch-up-inside action (the control's own action wins).
std::vector<std::shared_ptr<GestureRecognizer>> recognizersFor(const std::shared_ptr<View>& hit, const Touch& touch) {
    std::vector<std::shared_ptr<GestureRecognizer>> list;
    // Example: a button with a touch-up-inside action sits under a parent's single-tap recogniser.
    // The parent's tap is left out so the button's action fires. A double-tap recogniser and the
    // button's own recognisers still join.
    auto* control = dynamic_cast<Control*>(hit.get());
    bool overControl = control != nullptr && control->isEnabled() &&
                       control->hasActionsForControlEvents(CONTROL_EVENT_TOUCH_UP_INSIDE);
    // Climbs from the hit view through its superviews, so the hit view's recognisers come first. A
    // null hit gives an empty list.
    for (auto v = hit; v; v = v->superview()) {
        for (auto& r : v->gestureRecognizers()) {
            if (!r->isEnabled()) continue;
            if (overControl && v != hit) {
                auto* tap = dynamic_cast<TapGestureRecognizer*>(r.get());
                if (tap && tap->numberOfTapsRequired == 1 && tap->numberOfTouchesRequired == 1) continue;
            }
            auto delegate = r->delegate();
            // The delegate is asked per touch, so a recogniser can take one finger of a sequence
            // and refuse another.
            if (delegate && !delegate->gestureRecognizerShouldReceiveTouch(*r, touch)) continue;
            list.push_back(r);
        }
    }
    return list;
}

// Cancels the view handlers' part in the touches `recognizer` sees.
void cancelViewTouches(const GestureRecognizer& recognizer) {
    // Each touch is cancelled for its view only once. It is marked in viewTouchesCancelled, its
    // phase is set to cancelled, and the hit view gets touchesCancelled. From then on move, up and
    // cancelAll skip the view for that touch. A touch with no hit view is still marked, and
    // touches the recogniser doesn't see are left alone.
    Dispatch& d = dispatch();
    for (auto& [id, touch] : d.touches) {
        if (d.viewTouchesCancelled.count(id) || !contains(d.touchRecognizers[id], &recognizer)) continue;
        d.viewTouchesCancelled.insert(id);
        auto it = d.hitViews.find(id);
        if (it == d.hitViews.end() || !it->second) continue;
        auto view = it->second;
        touch->phase = Touch::Phase::CANCELLED;
        view->touchesCancelled({touch});
    }
}

// Does nothing while any finger is down. Recognisers still POSSIBLE when the last finger lifts
// move to waiting, so the next sequence can feed or fail them. All other sequence state is
// cleared.
void endSequenceIfDone() {
    Dispatch& d = dispatch();
    if (!d.touches.empty()) return;
    for (auto& r : d.recognizers) {
        if (r->state() == GestureState::POSSIBLE) d.waiting.push_back(r);
    }
    d.recognizers.clear();
    d.touchRecognizers.clear();
    d.hitViews.clear();
    d.window.reset();
    d.viewTouchesCancelled.clear();
}

// Runs the main run loop for that many milliseconds, so timers and posted work, such as layout
// passes, run between synthetic events.
void runLoop(int64_t millis) { host::base::MainRunLoop::shared().runFor(millis); }

// Depth-first and topmost subview first. Hidden views and views with alpha below 0.01 are skipped
// along with their subtrees. A view that matches itself wins over its subviews.
std::shared_ptr<View> findByIdentifier(const std::shared_ptr<View>& view, const std::string& identifier) {
    if (view->isHidden() || view->alpha() < 0.01) return nullptr;
    if (view->accessibilityIdentifier() == identifier) return view;
    const auto& subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto found = findByIdentifier(*it, identifier)) return found;
    }
    return nullptr;
}

} // namespace

// Only a change from POSSIBLE to BEGAN or ENDED counts as recognition. Recognition cancels the
// view's touches when the recogniser asks for that, and fails competing recognisers. After every
// change, recognised or not, all the others get requiredChangedInternal so any that wait on this
// one can check again.
void recognizerStateChanged(GestureRecognizer& recognizer, GestureState from, GestureState to) {
    Dispatch& d = dispatch();
    // Holds the recogniser alive while others are failed and notified.
    auto keep = recognizer.shared_from_this();
    // Copied, so the walk is not disturbed if the calls below change d.recognizers. Waiting
    // recognisers from earlier sequences are added to it once each.
    std::vector<std::shared_ptr<GestureRecognizer>> others = d.recognizers;
    for (auto& weak : d.waiting) {
        if (auto r = weak.lock(); r && !contains(others, r.get())) others.push_back(r);
    }
    bool recognised = from == GestureState::POSSIBLE && (to == GestureState::BEGAN || to == GestureState::ENDED);
    if (recognised) {
        // A recogniser outside the current sequence cancels no view touches.
        const bool inSequence = contains(d.recognizers, &recognizer);
        if (recognizer.cancelsTouchesInView() && inSequence) cancelViewTouches(recognizer);
        for (auto& other : others) {
            // Skips the recogniser itself, recognisers no longer POSSIBLE, and ones waiting on
            // another recogniser. Two recognisers of this sequence that share no touch, such as
            // those on two fingers on different views, leave each other alone.
            if (other.get() == &recognizer || other->state() != GestureState::POSSIBLE || other->isWaitingInternal())
                continue;
            // A recogniser of this sequence competes only with those that see one of its touches.
            if (inSequence && contains(d.recognizers, other.get()) && !shareATouch(&recognizer, other.get()))
                continue;
            // Either side's delegate can allow both to recognise together. The other recogniser is
            // failed only when neither allows it.
            auto mine = recognizer.delegate();
            auto theirs = other->delegate();
            bool together = (mine && mine->shouldRecognizeSimultaneouslyWith(recognizer, *other)) ||
                            (theirs && theirs->shouldRecognizeSimultaneouslyWith(*other, recognizer));
            if (!together) other->failInternal();
        }
    }
    for (auto& other : others) {
        if (other.get() != &recognizer) other->requiredChangedInternal();
    }
}

// Returns 0 without making a touch when there is neither a sequence window nor a key window.
// Otherwise it returns the new touch's identifier, which move and up take.
int64_t TouchDriver::down(Point point) {
    HOST_ASSERT_MAIN_THREAD();
    Dispatch& d = dispatch();
    auto window = d.window ? d.window : Application::sharedApplication().keyWindow();
    if (!window) return 0;
    bool newSequence = d.touches.empty();
    d.window = window;
    auto touch = std::make_shared<Touch>();
    touch->identifier = d.nextId++;
    touch->locationInWindow = touch->previousLocationInWindow = point;
    touch->timestampMillis = host::base::uptimeMillis();
    touch->window = window;
    // A null hit still adds a touch that counts as down until up, but it reaches no recogniser and
    // no view.
    auto hit = window->hitTest(point);
    touch->view = hit;
    d.touches[touch->identifier] = touch;
    d.hitViews[touch->identifier] = hit;

    auto recognizers = recognizersFor(hit, *touch);
    // Only the first finger of a sequence settles earlier waiting recognisers. One this touch
    // reaches stays out of waiting and joins d.recognizers below. One still POSSIBLE and not
    // waiting on another is failed. One waiting on another recogniser stays waiting.
    if (newSequence) {
        // Recognisers still waiting from an earlier sequence fail when this one is not theirs.
        auto waiting = std::move(d.waiting);
        d.waiting.clear();
        for (auto& weak : waiting) {
            auto r = weak.lock();
            if (!r) continue;
            if (contains(recognizers, r.get())) continue;
            if (r->state() == GestureState::POSSIBLE && !r->isWaitingInternal()) r->failInternal();
            if (r->isWaitingInternal()) d.waiting.push_back(r);
        }
    }
    // A finger joining a gesture this sequence recognised is kept from the view as the others were.
    const bool joinsRecognised = std::any_of(recognizers.begin(), recognizers.end(), [&](auto& r) {
        GestureState s = r->state();
        return r->cancelsTouchesInView() && contains(d.recognizers, r.get()) &&
               (s == GestureState::BEGAN || s == GestureState::CHANGED || s == GestureState::ENDED);
    });
    // The new finger's view never sees it begin, matching the fingers cancelled when the gesture
    // was recognised.
    if (joinsRecognised) d.viewTouchesCancelled.insert(touch->identifier);
    // Recognisers already added by earlier fingers are not added again, so join order is kept.
    for (auto& r : recognizers) {
        if (!contains(d.recognizers, r.get())) d.recognizers.push_back(r);
    }
    // Recorded before the recognisers see the touch. A recognition inside touchesBeganInternal can
    // then find and cancel this touch, which the view check on the next lines honours.
    d.touchRecognizers[touch->identifier] = recognizers;
    for (auto& r : recognizers) r->touchesBeganInternal({touch});
    if (hit && !d.viewTouchesCancelled.count(touch->identifier)) hit->touchesBegan({touch});
    return touch->identifier;
}

// Unknown or already lifted identifiers are ignored. The earlier location moves to
// previousLocationInWindow.
void TouchDriver::move(int64_t touchId, Point point) {
    HOST_ASSERT_MAIN_THREAD();
    Dispatch& d = dispatch();
    auto it = d.touches.find(touchId);
    if (it == d.touches.end()) return;
    auto touch = it->second;
    touch->previousLocationInWindow = touch->locationInWindow;
    touch->locationInWindow = point;
    touch->phase = Touch::Phase::MOVED;
    touch->timestampMillis = host::base::uptimeMillis();
    // A copy, so the walk survives callbacks that change d.touchRecognizers.
    auto list = d.touchRecognizers[touchId];
    for (auto& r : list) r->touchesMovedInternal({touch});
    auto hit = d.hitViews[touchId];
    if (hit && !d.viewTouchesCancelled.count(touchId)) hit->touchesMoved({touch});
}

void TouchDriver::up(int64_t touchId) {
    HOST_ASSERT_MAIN_THREAD();
    Dispatch& d = dispatch();
    auto it = d.touches.find(touchId);
    if (it == d.touches.end()) return;
    auto touch = it->second;
    touch->phase = Touch::Phase::ENDED;
    touch->timestampMillis = host::base::uptimeMillis();
    auto list = d.touchRecognizers[touchId];
    for (auto& r : list) r->touchesEndedInternal({touch});
    auto hit = d.hitViews[touchId];
    if (hit && !d.viewTouchesCancelled.count(touchId)) hit->touchesEnded({touch});
    // Erased only after the recognisers and the view have seen the touch end. After that the
    // sequence may close.
    d.touches.erase(touchId);
    endSequenceIfDone();
}

void TouchDriver::cancelAll() {
    HOST_ASSERT_MAIN_THREAD();
    Dispatch& d = dispatch();
    // Walks a copy, because each touch is erased inside the loop.
    auto touches = d.touches;
    for (auto& [id, touch] : touches) {
        touch->phase = Touch::Phase::CANCELLED;
        auto list = d.touchRecognizers[id];
        for (auto& r : list) r->touchesCancelledInternal({touch});
        auto hit = d.hitViews[id];
        if (hit && !d.viewTouchesCancelled.count(id)) hit->touchesCancelled({touch});
        d.touches.erase(id);
    }
    endSequenceIfDone();
}

// Drops all state without telling any recogniser or view.
void TouchDriver::resetForTesting() {
    HOST_ASSERT_MAIN_THREAD();
    Dispatch& d = dispatch();
    d.touches.clear();
    d.hitViews.clear();
    d.window.reset();
    d.recognizers.clear();
    d.touchRecognizers.clear();
    d.waiting.clear();
    d.viewTouchesCancelled.clear();
}

bool TouchDriver::tap(Point point) {
    int64_t id = down(point);
    if (id == 0) return false;
    // Holds for TAP_HOLD_MILLIS, and after the lift runs the loop with 0 ms so posted work can
    // run.
    runLoop(TAP_HOLD_MILLIS);
    up(id);
    runLoop(0);
    return true;
}

bool TouchDriver::doubleTap(Point point) {
    if (!tap(point)) return false;
    // The gap lets the first tap's sequence end, leaving a double-tap recogniser waiting, before
    // the second tap starts a new sequence.
    runLoop(DOUBLE_TAP_GAP_MILLIS);
    return tap(point);
}

bool TouchDriver::press(Point point, double seconds) {
    int64_t id = down(point);
    if (id == 0) return false;
    // The seconds are truncated to whole milliseconds.
    runLoop(static_cast<int64_t>(seconds * 1000));
    up(id);
    runLoop(0);
    return true;
}

bool TouchDriver::drag(Point from, Point to, double seconds, int steps) {
    int64_t id = down(from);
    if (id == 0) return false;
    steps = std::max(1, steps);
    // The duration is split evenly over at least one step, and move i goes i/steps of the way, so
    // the last move lands exactly on `to`. Example: 0.5 s in 4 steps is 125 ms per step, with
    // moves at 25%, 50%, 75% and 100%.
    int64_t stepMillis = static_cast<int64_t>(seconds * 1000) / steps;
    for (int i = 1; i <= steps; ++i) {
        runLoop(stepMillis);
        double f = static_cast<double>(i) / steps;
        move(id, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    up(id);
    runLoop(0);
    return true;
}

bool TouchDriver::tapAccessibilityIdentifier(const std::string& identifier) {
    HOST_ASSERT_MAIN_THREAD();
    auto window = Application::sharedApplication().keyWindow();
    if (!window) return false;
    auto view = findByIdentifier(window, identifier);
    if (!view) return false;
    Rect b = view->bounds();
    // Taps the centre of the view's bounds converted to window coordinates. hitTest still decides
    // what receives the tap, which may be a view lying on top.
    return tap(view->convertPointToView({b.midX(), b.midY()}, nullptr));
}

} // namespace host::ui
