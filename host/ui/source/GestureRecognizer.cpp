/*
 * Implements a touch-driven state machine shared by the tap, swipe, pan and long-press
 * recognizers. The touch entry points record touches and the latest window location, then call the
 * subclass hooks began, moved, ended or cancelled only while the state is POSSIBLE, BEGAN or
 * CHANGED. The hooks call setState, which holds back recognition while a required-to-fail
 * recognizer is still POSSIBLE, asks the delegate, runs target actions and reports the change.
 * Terminal states go back to POSSIBLE on a later run-loop turn once no touches remain. A
 * generation counter, bumped by each reset, voids delayed blocks and pending resets that were
 * posted before it.
 */
#include "host/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "TouchDispatch.h"
#include "host/base/Clock.h"
#include "host/base/RunLoop.h"

namespace host::ui {
namespace {

// Straight-line distance in window points.
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Only BEGAN and ENDED count as recognition. Those transitions out of POSSIBLE wait on the
// required-to-fail recognizer and ask the delegate; CHANGED, CANCELLED and FAILED skip both steps.
bool isRecognition(GestureState s) { return s == GestureState::BEGAN || s == GestureState::ENDED; }

} // namespace

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) addTarget(std::move(action));
}

// Tokens come from an increasing counter and are not reused, so adding the same action twice gives
// two tokens, and a stale token later removes nothing.
uint64_t GestureRecognizer::addTarget(Action action) {
    uint64_t token = m_nextToken++;
    m_targets.push_back({token, std::move(action)});
    return token;
}

// Removes every target carrying the token; an unknown token is a no-op.
void GestureRecognizer::removeTarget(uint64_t token) {
    m_targets.erase(std::remove_if(m_targets.begin(), m_targets.end(), [&](auto& t) { return t.token == token; }),
                    m_targets.end());
}

// Disabling a recognized gesture reports CANCELLED to the targets. In any other state it resets at
// once, clearing touches and bumping the generation. Enabling only sets the flag.
void GestureRecognizer::setEnabled(bool enabled) {
    m_enabled = enabled;
    if (!enabled) {
        if (m_state == GestureState::BEGAN || m_state == GestureState::CHANGED) {
            setState(GestureState::CANCELLED);
        } else {
            resetInternal();
        }
    }
}

Point GestureRecognizer::locationInView(const View* target) const {
    // Falls back to the last recorded location when no finger is down, for example in an action
    // that runs after the final lift.
    Point inWindow = m_touches.empty() ? m_lastLocationInWindow : m_touches.front()->locationInWindow;
    // A null target gives window coordinates; otherwise the point is converted from the window
    // (nullptr view) into the target.
    return target ? target->convertPointFromView(inWindow, nullptr) : inWindow;
}

// Input is ignored while disabled. Cancellation has no such check, so it still clears tracked
// touches.
void GestureRecognizer::touchesBeganInternal(const Touches& touches) {
    if (!m_enabled) return;
    // Touches are appended before the hook runs, so subclasses see the full count (tap compares
    // m_touches.size() with the required number).
    for (auto& t : touches) m_touches.push_back(t);
    if (!touches.empty()) m_lastLocationInWindow = touches.front()->locationInWindow;
    // In a terminal state the hook is skipped, but the touch is still tracked, so the reset waits
    // for it to lift.
    if (m_state == GestureState::POSSIBLE || m_state == GestureState::BEGAN || m_state == GestureState::CHANGED)
        began(touches);
}

void GestureRecognizer::touchesMovedInternal(const Touches& touches) {
    if (!m_enabled) return;
    if (!touches.empty()) m_lastLocationInWindow = touches.front()->locationInWindow;
    if (m_state == GestureState::POSSIBLE || m_state == GestureState::BEGAN || m_state == GestureState::CHANGED)
        moved(touches);
}

void GestureRecognizer::touchesEndedInternal(const Touches& touches) {
    if (!m_enabled) return;
    if (!touches.empty()) m_lastLocationInWindow = touches.front()->locationInWindow;
    // The hook runs before the lifted touches are removed. Subclasses compare m_touches.size() >
    // touches.size() to see whether other fingers remain: with two down and one lifting, 2 > 1
    // means wait.
    if (m_state == GestureState::POSSIBLE || m_state == GestureState::BEGAN || m_state == GestureState::CHANGED)
        ended(touches);
    for (auto& t : touches) m_touches.erase(std::remove(m_touches.begin(), m_touches.end(), t), m_touches.end());
    // Once the last finger is gone, this schedules the reset if the state is terminal.
    resetLaterIfDone();
}

void GestureRecognizer::touchesCancelledInternal(const Touches& touches) {
    if (m_state == GestureState::POSSIBLE || m_state == GestureState::BEGAN || m_state == GestureState::CHANGED)
        cancelled(touches);
    for (auto& t : touches) m_touches.erase(std::remove(m_touches.begin(), m_touches.end(), t), m_touches.end());
    resetLaterIfDone();
}

// The default cancel turns a recognized gesture into CANCELLED and an unrecognized one into
// FAILED.
void GestureRecognizer::cancelled(const Touches& touches) {
    (void)touches;
    if (m_state == GestureState::BEGAN || m_state == GestureState::CHANGED) {
        setState(GestureState::CANCELLED);
    } else {
        setState(GestureState::FAILED);
    }
}

// Has an effect only from POSSIBLE.
void GestureRecognizer::failInternal() {
    if (m_state == GestureState::POSSIBLE) setState(GestureState::FAILED);
}

void GestureRecognizer::resetInternal() {
    // Bumping the generation voids callbacks already posted by after() and resetLaterIfDone().
    ++m_generation;
    m_state = GestureState::POSSIBLE;
    m_waitingForRequired = false;
    m_touches.clear();
    resetGesture();
}

// Settles a recognition that setState held back. It keeps waiting while the required recognizer is
// still POSSIBLE. If that recognizer failed or no longer exists, the pending state is applied; if
// it recognized, this one fails.
void GestureRecognizer::requiredChangedInternal() {
    if (!m_waitingForRequired) return;
    auto required = m_requiredToFail.lock();
    if (required && required->m_state == GestureState::POSSIBLE) return;
    m_waitingForRequired = false;
    if (!required || required->m_state == GestureState::FAILED) {
        setState(m_pendingState);
    } else {
        setState(GestureState::FAILED);
    }
}

void GestureRecognizer::setState(GestureState state) {
    // Keeps this recognizer alive while actions and observers run, since they may drop the other
    // references. It requires the object to be owned by a shared_ptr.
    auto self = shared_from_this();
    GestureState from = m_state;
    if (from == GestureState::POSSIBLE && isRecognition(state)) {
        // A second recognition while waiting only replaces the pending state.
        if (m_waitingForRequired) {
            m_pendingState = state;
            return;
        }
        if (auto required = m_requiredToFail.lock(); required && required->m_state == GestureState::POSSIBLE) {
            m_waitingForRequired = true;
            m_pendingState = state;
            return;
        }
        auto delegate = m_delegate.lock();
        // A delegate refusal turns the recognition into FAILED, which then runs no actions.
        if (delegate && !delegate->gestureRecognizerShouldBegin(*this)) state = GestureState::FAILED;
    }
    // Repeating a state is ignored, except CHANGED, which reruns the actions on each move.
    if (state == from && state != GestureState::CHANGED) return;
    m_state = state;
    m_waitingForRequired = false;
    // Actions run for BEGAN, CHANGED, ENDED and CANCELLED, before the state-change report.
    if (state != GestureState::FAILED && state != GestureState::POSSIBLE) runActions();
    recognizerStateChanged(*this, from, state);
    resetLaterIfDone();
}

void GestureRecognizer::resetLaterIfDone() {
    if (m_state != GestureState::ENDED && m_state != GestureState::CANCELLED && m_state != GestureState::FAILED) return;
    if (!m_touches.empty()) return; // the last lift arranges it
    // Back to POSSIBLE on the next turn, so actions and tests can still read the final state.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    // The captured generation makes the posted reset do nothing if a reset already happened, for
    // example through setEnabled(false). The empty-touches check does the same if a new finger
    // came down meanwhile.
    uint64_t generation = m_generation;
    host::base::MainRunLoop::shared().post([weak, generation] {
        auto r = weak.lock();
        if (r && r->m_generation == generation && r->m_touches.empty()) r->resetInternal();
    });
}

void GestureRecognizer::runActions() {
    auto self = shared_from_this();
    // Iterates over a copy, so actions may add or remove targets safely; a target removed mid-pass
    // still runs in this pass.
    std::vector<Target> targets = m_targets;
    for (auto& t : targets) {
        if (t.action) t.action(*this);
    }
}

// The block runs after the delay only if the recognizer still exists and has not been reset since
// it was scheduled.
void GestureRecognizer::after(int64_t millis, std::function<void(GestureRecognizer&)> block) {
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    uint64_t generation = m_generation;
    host::base::MainRunLoop::shared().postAfter(millis, [weak, generation, block] {
        auto r = weak.lock();
        if (r && r->m_generation == generation) block(*r);
    });
}

// Tap.

void TapGestureRecognizer::began(const Touches& touches) {
    (void)touches;
    // The start point is taken only on the first tap, so movement in later taps is measured
    // against the first touch-down point.
    if (m_taps == 0) m_start = m_lastLocationInWindow;
    // More fingers than required fails the tap at once.
    if (static_cast<int>(m_touches.size()) > numberOfTouchesRequired) setState(GestureState::FAILED);
}

void TapGestureRecognizer::moved(const Touches& touches) {
    (void)touches;
    // Drifting beyond MOVEMENT_ALLOWANCE_POINTS from the start fails the tap.
    if (distance(m_lastLocationInWindow, m_start) > MOVEMENT_ALLOWANCE_POINTS) setState(GestureState::FAILED);
}

void TapGestureRecognizer::ended(const Touches& touches) {
    if (m_touches.size() > touches.size()) return; // other fingers still down
    ++m_taps;
    // With numberOfTapsRequired 2, the first lift makes m_taps 1 and arms the window; the second
    // lift reaches 2 and ends.
    if (m_taps >= numberOfTapsRequired) {
        setState(GestureState::ENDED);
        return;
    }
    int tapsSoFar = m_taps;
    // The tap fails if no further tap lands within MULTI_TAP_WINDOW_MILLIS, meaning the count is
    // unchanged and no finger is down. A finger still down when the window expires keeps the tap
    // alive.
    after(MULTI_TAP_WINDOW_MILLIS, [tapsSoFar](GestureRecognizer& r) {
        auto& tap = static_cast<TapGestureRecognizer&>(r);
        if (tap.m_taps == tapsSoFar && tap.m_touches.empty()) tap.setState(GestureState::FAILED);
    });
}

// Swipe.

void SwipeGestureRecognizer::began(const Touches& touches) {
    (void)touches;
    // The start point is retaken on every began. The timer fails the swipe if it is still POSSIBLE
    // after MAXIMUM_DURATION_MILLIS.
    m_start = m_lastLocationInWindow;
    after(MAXIMUM_DURATION_MILLIS, [](GestureRecognizer& r) {
        if (r.state() == GestureState::POSSIBLE) static_cast<SwipeGestureRecognizer&>(r).setState(GestureState::FAILED);
    });
}

void SwipeGestureRecognizer::moved(const Touches& touches) {
    (void)touches;
    double dx = m_lastLocationInWindow.x - m_start.x;
    double dy = m_lastLocationInWindow.y - m_start.y;
    // The larger axis decides the direction, and a tie counts as horizontal. For dx -40 and dy 10
    // the result is SWIPE_LEFT with 40 along the axis; once that reaches MINIMUM_DISTANCE_POINTS,
    // the swipe ends only if direction includes SWIPE_LEFT.
    bool horizontal = std::fabs(dx) >= std::fabs(dy);
    uint32_t movedIn = horizontal ? (dx >= 0 ? SWIPE_RIGHT : SWIPE_LEFT) : (dy >= 0 ? SWIPE_DOWN : SWIPE_UP);
    double along = horizontal ? std::fabs(dx) : std::fabs(dy);
    if (along >= MINIMUM_DISTANCE_POINTS) {
        setState((direction & movedIn) ? GestureState::ENDED : GestureState::FAILED);
    }
}

void SwipeGestureRecognizer::ended(const Touches& touches) {
    // Runs a final check at the lift point; if the distance is still short, the swipe fails.
    moved(touches);
    if (state() == GestureState::POSSIBLE) setState(GestureState::FAILED);
}

// Pan.

void PanGestureRecognizer::began(const Touches& touches) {
    (void)touches;
    // Only the first finger sets the start point and the origin.
    if (state() != GestureState::POSSIBLE) return;
    m_startInWindow = m_lastLocationInWindow;
    m_origin = m_lastLocationInWindow;
    m_lastMoveMillis = host::base::uptimeMillis();
}

void PanGestureRecognizer::moved(const Touches& touches) {
    int64_t now = host::base::uptimeMillis();
    // Velocity is the move from previousLocationInWindow over the time since the last move; 10
    // points in 16 ms gives 625 points per second. When the clock has not advanced, the previous
    // velocity is kept, avoiding a division by zero.
    if (!touches.empty() && now > m_lastMoveMillis) {
        double seconds = static_cast<double>(now - m_lastMoveMillis) / 1000;
        Point prev = touches.front()->previousLocationInWindow;
        m_velocity = {(m_lastLocationInWindow.x - prev.x) / seconds, (m_lastLocationInWindow.y - prev.y) / seconds};
    }
    m_lastMoveMillis = now;
    if (state() == GestureState::POSSIBLE) {
        // BEGAN needs START_DISTANCE_POINTS of travel. m_origin stays at touch-down, so the first
        // translation includes that travel.
        if (distance(m_lastLocationInWindow, m_startInWindow) >= START_DISTANCE_POINTS) setState(GestureState::BEGAN);
        return;
    }
    setState(GestureState::CHANGED);
}

void PanGestureRecognizer::ended(const Touches& touches) {
    // Waits for the last finger. Lifting before the start distance is reached fails the pan.
    if (m_touches.size() > touches.size()) return;
    setState(state() == GestureState::POSSIBLE ? GestureState::FAILED : GestureState::ENDED);
}

void PanGestureRecognizer::resetGesture() {
    // m_startInWindow and m_lastMoveMillis are left as they are; began sets them again.
    m_velocity = {};
    m_origin = {};
}

// Without a target, this is the window difference. With one, both ends are converted into the
// target first, so the target's transform applies.
Point PanGestureRecognizer::translationInView(const View* target) const {
    Point here = m_lastLocationInWindow;
    if (!target) return {here.x - m_origin.x, here.y - m_origin.y};
    Point a = target->convertPointFromView(m_origin, nullptr);
    Point b = target->convertPointFromView(here, nullptr);
    return {b.x - a.x, b.y - a.y};
}

void PanGestureRecognizer::setTranslation(Point translation, const View* target) {
    // Moves the origin so that the current location reads as `translation`.
    Point here = target ? target->convertPointFromView(m_lastLocationInWindow, nullptr) : m_lastLocationInWindow;
    // With here (100,50) and translation (0,0), the origin becomes (100,50), so the translation
    // reads zero until the next move.
    Point origin{here.x - translation.x, here.y - translation.y};
    // The origin is stored in window coordinates, converting back from the target.
    m_origin = target ? target->convertPointToView(origin, nullptr) : origin;
}

Point PanGestureRecognizer::velocityInView(const View* target) const {
    (void)target;
    // The target is ignored; velocity is in window points per second.
    return m_velocity;
}

// Long press.

void LongPressGestureRecognizer::began(const Touches& touches) {
    (void)touches;
    // Only the first finger arms the timer.
    if (state() != GestureState::POSSIBLE) return;
    m_start = m_lastLocationInWindow;
    // Seconds are rounded up to whole milliseconds: 0.5 gives 500 and 0.0005 gives 1.
    auto millis = static_cast<int64_t>(std::ceil(minimumPressDuration * 1000));
    after(millis, [](GestureRecognizer& r) {
        // Fires BEGAN only if the press is still POSSIBLE with a finger down. after() drops the
        // block if a reset happened in between.
        if (r.state() == GestureState::POSSIBLE && r.numberOfTouches() > 0)
            static_cast<LongPressGestureRecognizer&>(r).setState(GestureState::BEGAN);
    });
}

void LongPressGestureRecognizer::moved(const Touches& touches) {
    (void)touches;
    if (state() == GestureState::POSSIBLE) {
        // Before BEGAN, moving beyond allowableMovement fails the press. After it, every move
        // reports CHANGED with no distance limit.
        if (distance(m_lastLocationInWindow, m_start) > allowableMovement) setState(GestureState::FAILED);
        return;
    }
    setState(GestureState::CHANGED);
}

void LongPressGestureRecognizer::ended(const Touches& touches) {
    if (m_touches.size() > touches.size()) return;
    // Lifting before the timer fires fails the press.
    setState(state() == GestureState::POSSIBLE ? GestureState::FAILED : GestureState::ENDED);
}

} // namespace host::ui
