#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/base/PlatformLog.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/device/LocationManager.h"
#include "host/game/GameCenterViewController.h"
#include "host/ui/Application.h"
#include "host/ui/MailComposeViewController.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "testsupport/UiEnvironment.h"

namespace pf {

// A key window with a plain root view controller on a manual clock, the platform log captured,
// and the view stand-ins back to their defaults on entry and on exit.
class ViewHelperTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        env.manualClock();
        resetStandIns();
        host::base::setPlatformLogSink([this](const std::string& line) { platformLines.push_back(line); });
        root = std::make_shared<host::ui::ViewController>();
        env.showWindow(root);
        run();
    }
    void TearDown() override {
        root.reset();
        window.reset();
        testsupport::UiEnvironment::resetUi();
        host::base::setPlatformLogSink(nullptr);
        resetStandIns();
    }

    // The stand-ins the UI environment does not reset.
    static void resetStandIns() {
        host::ui::MailComposeViewController::setCanSendMailForTesting(true);
        host::game::GameCenterViewController::setAvailableForTesting(true);
        host::device::LocationManager::resetForTesting();
    }

    // Runs the loop for `millis` of manual time (long enough for a transition by default).
    void run(int64_t millis = 1000) { host::base::MainRunLoop::shared().runFor(millis); }

    std::vector<std::string> platformLines;
    std::shared_ptr<host::ui::ViewController> root;
    std::shared_ptr<host::ui::Window>& window = env.window();
};

} // namespace pf
