#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "host/base/UserDefaults.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "testsupport/UiEnvironment.h"

namespace screens_test {

// The app's bundle, built beside this test binary.
inline std::string bundlePath() { return testsupport::UiEnvironment::appBundlePath(); }

// A phone or tablet screen of the given size, in portrait unless wider than tall.
using Device = testsupport::Device;

// The app's bundle as main bundle, the renderer's text measurer and fonts, a manual clock, and a
// window on a screen of the chosen device; everything reset on exit.
class ScreensTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        env.manualClock();
        env.useMainBundle(bundlePath());
        env.useRenderer();
        useDevice(Device{});
    }

    // The screen of `device`; landscape when it is wider than tall.
    void useDevice(const Device& device) { env.useDevice(device); }

    // Makes `controller` the root of a key window filling the screen and lays it out.
    void showInWindow(const std::shared_ptr<host::ui::ViewController>& controller) { env.showInWindow(controller); }

    void run(int64_t millis) { env.run(millis); }

    // Defaults in the test's own folder and a fresh model.
    void useFreshModel() {
        host::base::UserDefaults::configureStandard(env.temp().file("defaults"));
        CHModel::resetForTesting();
    }
    // A fresh model (`useFreshModel`) and image loader, and the facade's identity and analytics
    // wrappers without a session.
    void useFreshAppState() {
        useFreshModel();
        host::vendor::ImageLoader::shared().resetForTesting();
        CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(nullptr));
        CHPlume::sharedInstance().setPlumeAnalytics(std::make_shared<CHPlumeAnalytics>(nullptr));
    }

    std::shared_ptr<host::ui::Window>& window = env.window();
};

inline ::testing::AssertionResult Near(double actual, double expected, double tolerance = 0.01) {
    if (std::fabs(actual - expected) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << expected;
}

} // namespace screens_test
