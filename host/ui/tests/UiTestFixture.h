/*
 * Shared fixtures for the UI tests. UiTest wraps the test-support environment with a manual clock,
 * log capture and a window helper. RecordingController turns each lifecycle, containment and
 * rotation callback into a line in a journal shared by several controllers. Tests derive from
 * UiTest, show a window of RecordingControllers and compare the journal with the expected call
 * order.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/ui/Diagnostics.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "testsupport/UiEnvironment.h"

namespace host::ui {

// The UI environment on a manual clock at 1000 ms, with the UI's log lines kept in `logLines`.
class UiTest : public testsupport::UiTest {
protected:
    // Starting at 1000 lets tests compute now() - 1000 to get milliseconds elapsed since the
    // fixture began.
    UiTest() { env.manualClock(1000); }

    void SetUp() override {
        // Every level other than WARNING is prefixed "ERROR".
        setLogSink([this](LogLevel level, const std::string& message) {
            logLines.push_back((level == LogLevel::WARNING ? "WARNING " : "ERROR ") + message);
        });
    }
    // Clears the sink so the lambda that captures this cannot be called after the fixture is gone.
    void TearDown() override { setLogSink(nullptr); }

    // Runs the loop for `millis` of manual time.
    void run(int64_t millis = 0) { env.run(millis); }
    int64_t now() { return env.manualClock().nowMillis(); }

    // A key window the size of the screen with `root` as its root controller.
    std::shared_ptr<Window> showWindow(std::shared_ptr<ViewController> root) { return env.showWindow(std::move(root)); }

    std::vector<std::string> logLines;
    // env.window() returns an lvalue reference, so this member sees whatever window showWindow
    // installs later.
    std::shared_ptr<Window>& window = env.window();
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
        // Records the view's width at animation time, which shows whether the view has already
        // taken the new size.
        note("willAnimate" + std::to_string(o) + " w" + std::to_string(static_cast<int>(view()->bounds().width())));
    }
    void didRotateFromInterfaceOrientation(int32_t o) override { note("didRotate" + std::to_string(o)); }
    uint32_t supportedInterfaceOrientations() const override {
        // A mask of 0 means no override, so the base class's answer is used.
        return mask ? mask : ViewController::supportedInterfaceOrientations();
    }

    void note(const std::string& what) { m_journal->push_back(m_name + "." + what); }
    uint32_t mask = 0;

private:
    // The presented state is checked before the dismissed state, so (presented) wins if both hold.
    std::string beingSuffix() const {
        if (isBeingPresented()) return "(presented)";
        if (isBeingDismissed()) return "(dismissed)";
        return "";
    }
    std::string m_name;
    std::shared_ptr<std::vector<std::string>> m_journal;
};

} // namespace host::ui
