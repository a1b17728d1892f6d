#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "host/base/Bundle.h"
#include "host/base/RunLoop.h"
#include "host/base/UserDefaults.h"
#include "host/device/Device.h"
#include "host/render/Renderer.h"
#include "host/ui/Application.h"
#include "host/ui/TouchDriver.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "host/vendor/ImageLoader.h"
#include "host/web/WebView.h"
#include "lang/event/EventProcessor.h"
#include "testsupport/HostFixture.h"

namespace screens_test {

// The app's bundle, built beside this test binary.
inline std::string bundlePath() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return "Tessel.bundle";
    std::string exe(path, static_cast<size_t>(length));
    return exe.substr(0, exe.rfind('/')) + "/Tessel.bundle";
}

// A phone or tablet screen of the given size, in portrait unless wider than tall.
struct Device {
    int32_t idiom = host::device::IDIOM_PHONE;
    double width = 375;
    double height = 667;
};

// The app's bundle as main bundle, the renderer's text measurer and fonts, a manual clock, and a
// window on a screen of the chosen device; everything reset on exit.
class ScreensTest : public testsupport::HostTest {
protected:
    void SetUp() override {
        env.manualClock();
        host::device::resetProfileForTesting();
        host::ui::Application::sharedApplication().resetForTesting();
        host::ui::TouchDriver::resetForTesting();
        host::web::WebView::resetForTesting();
        host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(bundlePath()));
        host::render::install();
        useDevice(Device{});
    }
    void TearDown() override {
        window.reset();
        host::base::MainRunLoop::shared().resetForTesting();
        host::ui::TouchDriver::resetForTesting();
        host::web::WebView::resetForTesting();
        host::ui::Application::sharedApplication().resetForTesting();
        host::device::resetProfileForTesting();
        host::render::uninstallForTesting();
        host::base::Bundle::setMainBundle(nullptr);
        lang::event::EventProcessor::resetDefaultForTesting();
    }

    // The screen of `device`; landscape when it is wider than tall.
    void useDevice(const Device& device) {
        host::device::setInterfaceIdiom(device.idiom);
        const bool landscape = device.width > device.height;
        host::device::setMainScreen(host::device::Screen{std::min(device.width, device.height),
                                                         std::max(device.width, device.height), 2.0f});
        host::device::setStatusBarOrientation(landscape ? host::device::LANDSCAPE_LEFT : host::device::PORTRAIT);
    }

    // Makes `controller` the root of a key window filling the screen and lays it out.
    void showInWindow(const std::shared_ptr<host::ui::ViewController>& controller) {
        window = std::make_shared<host::ui::Window>(host::ui::Application::sharedApplication().screenBounds());
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        controller->view()->setFrame(window->bounds());
        controller->view()->layoutIfNeeded();
        run(0);
    }

    void run(int64_t millis) { host::base::MainRunLoop::shared().runFor(millis); }

    // Defaults in the test's own folder, a fresh model and image loader, and the facade's identity
    // and analytics wrappers without a session.
    void useFreshAppState() {
        host::base::UserDefaults::configureStandard(env.temp().file("defaults"));
        CHModel::resetForTesting();
        host::vendor::ImageLoader::shared().resetForTesting();
        CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(nullptr));
        CHPlume::sharedInstance().setPlumeAnalytics(std::make_shared<CHPlumeAnalytics>(nullptr));
    }

    std::shared_ptr<host::ui::Window> window;
};

inline ::testing::AssertionResult Near(double actual, double expected, double tolerance = 0.01) {
    if (std::fabs(actual - expected) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << expected;
}

} // namespace screens_test
