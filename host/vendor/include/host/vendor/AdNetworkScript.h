#pragma once

#include <cstdint>

// What the ad-network stand-ins share: they send nothing anywhere and store nothing; they run on
// the main thread only; every answer comes through the main run loop, never inside the asking
// call; delegates are held weakly, so an answer for a released delegate is dropped; the object
// that reports and its delegate are kept alive while a report runs. Tests script each load's
// answer; unscripted, a load fills after UNSCRIPTED_FILL_DELAY_MILLIS and a full-screen ad closes
// itself, watched, after UNSCRIPTED_CLOSE_DELAY_MILLIS.
namespace host::vendor {

constexpr int64_t UNSCRIPTED_FILL_DELAY_MILLIS = 1000;
constexpr int64_t UNSCRIPTED_CLOSE_DELAY_MILLIS = 5000;

// How a stand-in answers one load.
struct AdLoadScript {
    bool fill = true;
    int errorCode = 0;       // the failure's code when not filling; no fill is a code too
    int64_t delayMillis = 0; // on the main run loop's clock
    bool hold = false;       // answered only when the test releases it (a slow load)

    static AdLoadScript filled(int64_t delayMillis = 0) { return {true, 0, delayMillis, false}; }
    static AdLoadScript failed(int errorCode, int64_t delayMillis = 0) { return {false, errorCode, delayMillis, false}; }
    static AdLoadScript held(bool fill = true, int errorCode = 0) { return {fill, errorCode, 0, true}; }
};

} // namespace host::vendor
