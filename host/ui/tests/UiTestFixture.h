#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/base/AppFolders.h"
#include "host/base/Clock.h"
#include "testsupport/TempDir.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/ui/Application.h"
#include "host/ui/Diagnostics.h"
#include "host/ui/Nib.h"
#include "host/ui/Pickers.h"
#include "host/ui/TouchDriver.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"

namespace host::ui {

// A manual clock, an empty run loop, a fresh application and device profile, and the UI's log
// lines; everything is put back afterwards.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::base::MainRunLoop::shared().resetForTesting();
        host::device::resetProfileForTesting();
        Application::sharedApplication().resetForTesting();
        setLogSink([this](LogLevel level, const std::string& message) {
            logLines.push_back((level == LogLevel::WARNING ? "WARNING " : "ERROR ") + message);
        });
    }
    void TearDown() override {
        TouchDriver::resetForTesting();
        Nib::unregisterAllForTesting();
        Pasteboard::generalPasteboard().resetForTesting();
        window.reset();
        host::base::MainRunLoop::shared().resetForTesting();
        Application::sharedApplication().resetForTesting();
        host::device::resetProfileForTesting();
        setLogSink(nullptr);
    }

    // Runs the loop for `millis` of manual time.
    void run(int64_t millis = 0) { host::base::MainRunLoop::shared().runFor(millis); }
    int64_t now() const { return clock.nowMillis(); }

    // A key window the size of the screen with `root` as its root controller.
    std::shared_ptr<Window> showWindow(std::shared_ptr<ViewController> root) {
        window = std::make_shared<Window>(Application::sharedApplication().screenBounds());
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        return window;
    }

    testsupport::TempDir dataRoot;
    testsupport::ScopedEnv dataRootEnv{host::base::DATA_ROOT_VARIABLE, dataRoot.path().c_str()};
    host::base::ManualClock clock{1000};
    std::vector<std::string> logLines;
    std::shared_ptr<Window> window;
};

// A controller that records its lifecycle calls as "<name>.<call>" into a shared journal.
class RecordingController : public ViewController {
public:
    RecordingController(std::string name, std::shared_ptr<std::vector<std::string>> journal)
        : m_name(std::move(name)), m_journal(std::move(journal)) {}

    std::string className() const override { return "RecordingController"; }
    void viewDidLoad() override { note("viewDidLoad"); }
    void viewWillAppear(bool) override { note("willAppear" + beingSuffix()); }
    void viewDidAppear(bool) override { note("didAppear" + beingSuffix()); }
    void viewWillDisappear(bool) override { note("willDisappear" + beingSuffix()); }
    void viewDidDisappear(bool) override { note("didDisappear" + beingSuffix()); }
    void willMoveToParentViewController(ViewController* parent) override {
        note(parent ? "willMoveTo(parent)" : "willMoveTo(null)");
    }
    void didMoveToParentViewController(ViewController* parent) override {
        note(parent ? "didMoveTo(parent)" : "didMoveTo(null)");
    }
    void willRotateToInterfaceOrientation(int32_t o, double) override { note("willRotate" + std::to_string(o)); }
    void willAnimateRotationToInterfaceOrientation(int32_t o, double) override {
        note("willAnimate" + std::to_string(o) + " w" + std::to_string(static_cast<int>(view()->bounds().width())));
    }
    void didRotateFromInterfaceOrientation(int32_t o) override { note("didRotate" + std::to_string(o)); }
    uint32_t supportedInterfaceOrientations() const override {
        return mask ? mask : ViewController::supportedInterfaceOrientations();
    }

    void note(const std::string& what) { m_journal->push_back(m_name + "." + what); }
    uint32_t mask = 0;

private:
    std::string beingSuffix() const {
        if (isBeingPresented()) return "(presented)";
        if (isBeingDismissed()) return "(dismissed)";
        return "";
    }
    std::string m_name;
    std::shared_ptr<std::vector<std::string>> m_journal;
};

} // namespace host::ui
