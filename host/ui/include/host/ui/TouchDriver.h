#pragma once

#include <cstdint>
#include <string>

#include "host/ui/Geometry.h"

namespace host::ui {

// Puts fingers on the key window, for tests and the scripted run. Each touch is hit-tested in the
// key window; the recognisers of the hit view and its ancestors see it first, then the hit view's
// touch handlers (unless a recogniser took the touches over). The driver runs the main loop
// between events, so on a manual clock the timings below are exact. Main thread only.
class TouchDriver {
public:
    // How long a tap's finger stays down, and the pause between the taps of a double tap.
    static constexpr int64_t TAP_HOLD_MILLIS = 50;
    static constexpr int64_t DOUBLE_TAP_GAP_MILLIS = 100;

    // One tap at `point` (window coordinates). False when there is no key window.
    static bool tap(Point point);
    static bool doubleTap(Point point);
    // Holds a finger at `point` for `seconds`.
    static bool press(Point point, double seconds);
    // Moves a finger from `from` to `to` over `seconds` in `steps` moves, then lifts it.
    static bool drag(Point from, Point to, double seconds, int steps = 10);
    // Taps the centre of the first visible view (depth first, front to back) whose accessibility
    // identifier is `identifier`; false when there is none.
    static bool tapAccessibilityIdentifier(const std::string& identifier);

    // Raw events. `down` returns the new touch's identifier (0 when there is no key window).
    static int64_t down(Point point);
    static void move(int64_t touchId, Point point);
    static void up(int64_t touchId);
    // Cancels every touch in progress (as an incoming call would).
    static void cancelAll();
    // Forgets every touch and recogniser in flight. For tests.
    static void resetForTesting();
};

} // namespace host::ui
