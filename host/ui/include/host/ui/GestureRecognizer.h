#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/ui/View.h"

namespace host::ui {

class GestureRecognizer;

enum class GestureState { POSSIBLE, BEGAN, CHANGED, ENDED, CANCELLED, FAILED };

// Lets the app veto touches, the start of a gesture, and say which gestures may run together.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) {
        (void)recognizer;
        (void)touch;
        return true;
    }
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
        (void)recognizer;
        return true;
    }
    virtual bool shouldRecognizeSimultaneouslyWith(GestureRecognizer& recognizer, GestureRecognizer& other) {
        (void)recognizer;
        (void)other;
        return false;
    }
};

// Recognises a gesture from the touches that begin in its view or the view's subviews. The
// touch dispatch (see TouchDriver) feeds it before the views; once it begins or recognises, the
// view's touches are cancelled (unless `cancelsTouchesInView` is off) and other recognisers of
// the same touches fail unless the delegate lets them run together. Actions run on every state
// change past POSSIBLE; the recogniser and the action are held while an action runs.
// Main thread only.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer& recognizer)>;

    explicit GestureRecognizer(Action action = nullptr);
    virtual ~GestureRecognizer() = default;
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    uint64_t addTarget(Action action);
    void removeTarget(uint64_t token);

    GestureState state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool cancels) { m_cancelsTouchesInView = cancels; }
    // Not owned.
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return m_delegate.lock(); }
    // This recogniser waits until `other` has failed, and fails when `other` recognises.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) { m_requiredToFail = other; }

    std::shared_ptr<View> view() const { return m_view ? m_view->weak_from_this().lock() : nullptr; }
    // Where the gesture is (its first touch, or where it was last), in `view`'s coordinates.
    Point locationInView(const View* view) const;
    size_t numberOfTouches() const { return m_touches.size(); }

    // Fed by the touch dispatch.
    void touchesBeganInternal(const Touches& touches);
    void touchesMovedInternal(const Touches& touches);
    void touchesEndedInternal(const Touches& touches);
    void touchesCancelledInternal(const Touches& touches);
    // Forced to fail (another recogniser won).
    void failInternal();
    // Back to POSSIBLE with no touches; stops its timers.
    void resetInternal();
    void setViewInternal(View* view) { m_view = view; }
    // Whether it waits for a required recogniser before reporting its recognition.
    bool isWaitingInternal() const { return m_waitingForRequired; }
    // Re-checks a wait after another recogniser changed state.
    void requiredChangedInternal();

protected:
    // The gesture's logic, on its own touches.
    virtual void began(const Touches& touches) = 0;
    virtual void moved(const Touches& touches) { (void)touches; }
    virtual void ended(const Touches& touches) { (void)touches; }
    virtual void cancelled(const Touches& touches);
    // Clears the subclass's per-gesture state.
    virtual void resetGesture() {}

    // Moves to `state` (the delegate may refuse BEGAN/ENDED from POSSIBLE), tells the dispatch,
    // and runs the actions.
    void setState(GestureState state);
    // Runs `block` after `millis` unless the recogniser was reset first.
    void after(int64_t millis, std::function<void(GestureRecognizer&)> block);
    Point m_lastLocationInWindow;
    std::vector<std::shared_ptr<Touch>> m_touches;

private:
    void runActions();
    // Arranges the return to POSSIBLE once the gesture is over and its fingers are up.
    void resetLaterIfDone();

    struct Target {
        uint64_t token;
        Action action;
    };
    std::vector<Target> m_targets;
    uint64_t m_nextToken = 1;
    GestureState m_state = GestureState::POSSIBLE;
    bool m_enabled = true;
    bool m_cancelsTouchesInView = true;
    bool m_waitingForRequired = false;
    GestureState m_pendingState = GestureState::POSSIBLE;
    uint64_t m_generation = 0;
    View* m_view = nullptr;
    std::weak_ptr<GestureRecognizerDelegate> m_delegate;
    std::weak_ptr<GestureRecognizer> m_requiredToFail;
};

// Recognises `numberOfTapsRequired` taps; fails when a finger moves more than 10 pt or the next
// tap does not begin within 0.3 s of the last lift.
class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr int64_t MULTI_TAP_WINDOW_MILLIS = 300;
    static constexpr double MOVEMENT_ALLOWANCE_POINTS = 10;

    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;

protected:
    void began(const Touches& touches) override;
    void moved(const Touches& touches) override;
    void ended(const Touches& touches) override;
    void resetGesture() override { m_taps = 0; }

private:
    int m_taps = 0;
    Point m_start;
};

enum SwipeDirection : uint32_t {
    SWIPE_RIGHT = 1 << 0,
    SWIPE_LEFT = 1 << 1,
    SWIPE_UP = 1 << 2,
    SWIPE_DOWN = 1 << 3,
};

// Recognises a finger moving 50 pt in `direction` within 0.5 s, mostly along that axis.
class SwipeGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double MINIMUM_DISTANCE_POINTS = 50;
    static constexpr int64_t MAXIMUM_DURATION_MILLIS = 500;

    using GestureRecognizer::GestureRecognizer;
    uint32_t direction = SWIPE_RIGHT;

protected:
    void began(const Touches& touches) override;
    void moved(const Touches& touches) override;
    void ended(const Touches& touches) override;

private:
    Point m_start;
};

// A continuous drag: begins once a finger moved 10 pt, changes with every move, ends on lift.
class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double START_DISTANCE_POINTS = 10;

    using GestureRecognizer::GestureRecognizer;
    // The movement since the start (or the last `setTranslation`), in `view`'s coordinates.
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    // Points per second over the last move.
    Point velocityInView(const View* view) const;

protected:
    void began(const Touches& touches) override;
    void moved(const Touches& touches) override;
    void ended(const Touches& touches) override;
    void resetGesture() override;

private:
    Point m_startInWindow;
    Point m_origin;
    Point m_velocity;
    int64_t m_lastMoveMillis = 0;
};

// Begins when a finger stays down `minimumPressDuration` seconds without moving more than
// `allowableMovement`; changes with moves, ends on lift.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration = 0.5;
    double allowableMovement = 10;

protected:
    void began(const Touches& touches) override;
    void moved(const Touches& touches) override;
    void ended(const Touches& touches) override;

private:
    Point m_start;
};

} // namespace host::ui
