#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "host/base/Bundle.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/net/UrlSession.h"
#include "host/render/Renderer.h"
#include "host/ui/Application.h"
#include "host/ui/Diagnostics.h"
#include "host/ui/Nib.h"
#include "host/ui/Pickers.h"
#include "host/ui/TouchDriver.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "host/vendor/ImageLoader.h"
#include "host/web/WebView.h"
#include "testsupport/Fixture.h"

namespace testsupport {

// A phone or tablet screen, `width` × `height` points at 2x; landscape when wider than tall.
struct Device {
    int32_t idiom = host::device::IDIOM_PHONE;
    double width = 375;
    double height = 667;
};

// The framework environment plus the host's UI: a main bundle and the renderer on request, the
// screen of a chosen device, a key window, and every UI reset of the host (run loop, touches,
// application and its windows, device profile, nibs, pasteboard, web view scripts, image loader,
// renderer, main bundle, UI log sink) on entry and on exit. While it lives, transfers reach the
// loopback only: screens load pictures and media from made-up hosts, which then fail at once,
// unlooked-up. Create it on the test's thread.
class UiEnvironment : public FrameworkEnvironment {
public:
    UiEnvironment() {
        host::net::setLoopbackOnlyForTesting(true);
        resetUi();
    }
    ~UiEnvironment() override {
        m_window.reset();
        resetUi();
        host::net::setLoopbackOnlyForTesting(false);
    }

    // The app's bundle, built beside the test binary as "Tessel.bundle".
    static std::string appBundlePath() {
        char path[4096];
        ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (length <= 0) return "Tessel.bundle";
        std::string exe(path, static_cast<size_t>(length));
        return exe.substr(0, exe.rfind('/')) + "/Tessel.bundle";
    }
    // Makes the bundle at `folder` the main bundle until the environment ends.
    static void useMainBundle(const std::string& folder) {
        host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(folder));
    }
    // Installs the renderer (text measurer, snapshots, the main bundle's fonts) until the
    // environment ends; set the main bundle first.
    static void useRenderer() { host::render::install(); }

    // The main screen, idiom and status-bar orientation of `device`.
    static void useDevice(const Device& device) {
        host::device::setInterfaceIdiom(device.idiom);
        host::device::setMainScreen(host::device::Screen{std::min(device.width, device.height),
                                                         std::max(device.width, device.height), 2.0f});
        host::device::setStatusBarOrientation(device.width > device.height ? host::device::LANDSCAPE_LEFT
                                                                           : host::device::PORTRAIT);
    }

    // A key window the size of the screen with `root` as its root controller (none when null),
    // kept until the environment ends or the next window replaces it.
    const std::shared_ptr<host::ui::Window>& showWindow(std::shared_ptr<host::ui::ViewController> root) {
        m_window = std::make_shared<host::ui::Window>(host::ui::Application::sharedApplication().screenBounds());
        if (root) m_window->setRootViewController(std::move(root));
        m_window->makeKeyAndVisible();
        return m_window;
    }
    // Makes `controller` the root of a key window filling the screen, lays it out and runs the loop.
    const std::shared_ptr<host::ui::Window>& showInWindow(const std::shared_ptr<host::ui::ViewController>& controller) {
        showWindow(controller);
        controller->view()->setFrame(m_window->bounds());
        controller->view()->layoutIfNeeded();
        run();
        return m_window;
    }
    // Puts `view` at `frame` in a key window filling the screen, lays it out and runs the loop.
    const std::shared_ptr<host::ui::Window>& showInWindow(const std::shared_ptr<host::ui::View>& view,
                                                          const host::ui::Rect& frame) {
        showWindow(nullptr);
        m_window->addSubview(view);
        view->setFrame(frame);
        view->layoutIfNeeded();
        run();
        return m_window;
    }
    // The window shown last; null before any.
    std::shared_ptr<host::ui::Window>& window() { return m_window; }

    // Runs the main loop for `millis` of uptime (manual time, where the clock is manual).
    static void run(int64_t millis = 0) { host::base::MainRunLoop::shared().runFor(millis); }

    // Every UI reset of the host.
    static void resetUi() {
        host::base::MainRunLoop::shared().resetForTesting();
        host::ui::TouchDriver::resetForTesting();
        host::ui::Application::sharedApplication().resetForTesting();
        host::device::resetProfileForTesting();
        host::ui::Nib::unregisterAllForTesting();
        host::ui::Pasteboard::generalPasteboard().resetForTesting();
        host::web::WebView::resetForTesting();
        host::vendor::ImageLoader::shared().resetForTesting();
        host::render::uninstallForTesting();
        host::base::Bundle::setMainBundle(nullptr);
        host::ui::setLogSink(nullptr);
    }

private:
    std::shared_ptr<host::ui::Window> m_window;
};

// A test of the UI: `env` is live from construction to destruction.
class UiTest : public ::testing::Test {
protected:
    UiEnvironment env;
};

} // namespace testsupport
