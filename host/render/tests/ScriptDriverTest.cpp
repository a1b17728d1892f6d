#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/base/Clock.h"
#include "host/base/Files.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/render/Renderer.h"
#include "host/render/ScriptDriver.h"
#include "host/ui/AlertView.h"
#include "host/ui/Application.h"
#include "host/ui/Control.h"
#include "host/ui/Diagnostics.h"
#include "host/ui/TouchDriver.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "testsupport/TempDir.h"

namespace host::render {
namespace {

using namespace host::ui;

class ScriptDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::base::MainRunLoop::shared().reset();
        host::device::resetProfile();
        Application::sharedApplication().reset();
        install();
        window = std::make_shared<Window>(Application::sharedApplication().screenBounds());
        window->setRootViewController(std::make_shared<ViewController>());
        window->makeKeyAndVisible();
        auto button = std::make_shared<Button>(Rect(100, 100, 120, 44));
        button->setTitle("Hello", CONTROL_STATE_NORMAL);
        button->setAccessibilityIdentifier("hello");
        button->addTarget(
            [](Control&) {
                auto alert = std::make_shared<AlertView>("Greeting", "Hello there", "OK", std::vector<std::string>{});
                alert->show();
            },
            CONTROL_EVENT_TOUCH_UP_INSIDE);
        window->rootViewController()->view()->addSubview(button);
        host::base::MainRunLoop::shared().runFor(0);
    }
    void TearDown() override {
        TouchDriver::resetForTesting();
        window.reset();
        host::base::MainRunLoop::shared().reset();
        Application::sharedApplication().reset();
        host::device::resetProfile();
        uninstallForTesting();
    }

    testsupport::TempDir dir;
    host::base::ManualClock clock{1000};
    std::shared_ptr<Window> window;
    std::string output;
    ScriptDriver driver{dir.path(), [this](const std::string& text) { output += text; }};
};

TEST_F(ScriptDriverTest, TapsAButtonWaitsForTheAlertSnapsAndDumps) {
    std::string error;
    window->setBackgroundColor(Color{0.2, 0.4, 0.8, 1});
    ASSERT_TRUE(driver.run("// greet\n"
                           "tap #hello\n"
                           "\n"
                           "wait 0.5\n"
                           "snap alert.png\n"
                           "dump\n",
                           error))
        << error;
    EXPECT_NE(output.find("snap alert.png"), std::string::npos);
    EXPECT_NE(output.find("AlertView"), std::string::npos) << output;
    EXPECT_NE(output.find("Greeting"), std::string::npos);
    std::string bytes;
    ASSERT_TRUE(host::base::readWholeFile(dir.path() + "/alert.png", bytes));
    Bitmap read;
    ASSERT_TRUE(decodePng(bytes, read, error)) << error;
    EXPECT_EQ(read.width, 750);
    // The wait ran on the manual clock.
    EXPECT_GE(host::base::uptimeMillis(), 1500);
}

TEST_F(ScriptDriverTest, ReportsABadLineWithItsNumberAndRunsNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tap #hello\nwait soon\n", "line 2: wait takes seconds"},
        {"tap 1\n", "line 1: tap takes x,y or #identifier"},
        {"drag 1,2 3,4\n", "line 1: drag takes x,y x,y seconds"},
        {"rotate sideways\n", "line 1: rotate takes portrait or landscape"},
        {"snap ../escape.png\n", "line 1: snap takes a file name"},
        {"dance\n", "line 1: unknown command \"dance\""},
    };
    for (const auto& [script, expected] : cases) {
        std::string error;
        EXPECT_FALSE(driver.run(script, error)) << script;
        EXPECT_EQ(error, expected);
    }
    EXPECT_EQ(Application::sharedApplication().windows().size(), 1u);
    std::string error;
    EXPECT_FALSE(driver.run("tap #nobody\n", error));
    EXPECT_EQ(error, "line 1: nothing to tap for #nobody");
}

TEST_F(ScriptDriverTest, RotatesAndMovesBetweenForegroundAndBackground) {
    std::string error;
    ASSERT_TRUE(driver.run("rotate landscape\nwait 0.5\nbackground\nforeground\nopenurl tessel://x\n", error)) << error;
    EXPECT_EQ(Application::sharedApplication().deviceOrientation(), host::device::LANDSCAPE_RIGHT);
}

} // namespace
} // namespace host::render
