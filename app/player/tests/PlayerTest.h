#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "host/base/RunLoop.h"
#include "host/ui/Window.h"
#include "testsupport/UiEnvironment.h"

namespace player_test {

inline std::string bundlePath() { return testsupport::UiEnvironment::appBundlePath(); }

// The screens the player's sizes depend on: a 480-point and a 568-point phone, and a tablet.
struct Device {
    const char* name;
    int32_t idiom;
    double width;
    double height;
};
inline const Device PHONE_480{"phone-480", host::device::IDIOM_PHONE, 480, 320};
inline const Device PHONE_568{"phone-568", host::device::IDIOM_PHONE, 568, 320};
inline const Device TABLET_1024{"tablet-1024", host::device::IDIOM_PAD, 1024, 768};

// The app's bundle, the renderer's text measurer, a manual clock and a landscape window on the
// chosen screen; everything reset on exit.
class PlayerTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        env.manualClock();
        env.useMainBundle(bundlePath());
        env.useRenderer();
        useDevice(PHONE_568);
    }

    void useDevice(const Device& device) { env.useDevice({device.idiom, device.width, device.height}); }

    // Puts `view` in a key window filling the screen, at `frame`, and lays it out.
    void showInWindow(const std::shared_ptr<host::ui::View>& view, const host::ui::Rect& frame) {
        env.showInWindow(view, frame);
    }

    void run(int64_t millis) { env.run(millis); }

    std::shared_ptr<host::ui::Window>& window = env.window();
};

inline ::testing::AssertionResult Near(double actual, double expected, double tolerance = 0.01) {
    if (std::fabs(actual - expected) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << expected;
}

} // namespace player_test
