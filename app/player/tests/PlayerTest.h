#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "host/base/Bundle.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/render/Renderer.h"
#include "host/ui/Application.h"
#include "host/ui/TouchDriver.h"
#include "host/ui/Window.h"
#include "host/vendor/ImageLoader.h"
#include "lang/event/EventProcessor.h"
#include "testsupport/HostFixture.h"

namespace player_test {

inline std::string bundlePath() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return "Tessel.bundle";
    std::string exe(path, static_cast<size_t>(length));
    return exe.substr(0, exe.rfind('/')) + "/Tessel.bundle";
}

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
class PlayerTest : public testsupport::HostTest {
protected:
    void SetUp() override {
        env.manualClock();
        host::device::resetProfileForTesting();
        host::ui::Application::sharedApplication().resetForTesting();
        host::ui::TouchDriver::resetForTesting();
        host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(bundlePath()));
        host::render::install();
        useDevice(PHONE_568);
    }
    void TearDown() override {
        window.reset();
        host::base::MainRunLoop::shared().resetForTesting();
        host::vendor::ImageLoader::shared().resetForTesting();
        host::ui::TouchDriver::resetForTesting();
        host::ui::Application::sharedApplication().resetForTesting();
        host::device::resetProfileForTesting();
        host::render::uninstallForTesting();
        host::base::Bundle::setMainBundle(nullptr);
        lang::event::EventProcessor::resetDefaultForTesting();
    }

    void useDevice(const Device& device) {
        host::device::setInterfaceIdiom(device.idiom);
        host::device::setMainScreen(host::device::Screen{std::min(device.width, device.height),
                                                         std::max(device.width, device.height), 2.0f});
        host::device::setStatusBarOrientation(device.width > device.height ? host::device::LANDSCAPE_LEFT
                                                                           : host::device::PORTRAIT);
    }

    // Puts `view` in a key window filling the screen, at `frame`, and lays it out.
    void showInWindow(const std::shared_ptr<host::ui::View>& view, const host::ui::Rect& frame) {
        window = std::make_shared<host::ui::Window>(host::ui::Application::sharedApplication().screenBounds());
        window->makeKeyAndVisible();
        window->addSubview(view);
        view->setFrame(frame);
        view->layoutIfNeeded();
        run(0);
    }

    void run(int64_t millis) { host::base::MainRunLoop::shared().runFor(millis); }

    std::shared_ptr<host::ui::Window> window;
};

inline ::testing::AssertionResult Near(double actual, double expected, double tolerance = 0.01) {
    if (std::fabs(actual - expected) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << expected;
}

} // namespace player_test
