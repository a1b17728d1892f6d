#pragma once

#include "app/core/CHModel.h"
#include "app/core/CHNotificationsManager.h"

#include "host/base/AppFolders.h"
#include "host/ui/Application.h"

#include "host/base/Calendar.h"
#include "host/base/Clock.h"
#include "host/base/RunLoop.h"
#include "host/base/UserDefaults.h"

#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

// A fresh app core for each test: TZ pinned to Europe/Berlin, the standard user defaults in a
// temporary folder, manual uptime and wall clocks, an empty main run loop, no shared model, an
// empty reminder schedule in a temporary data root, and log capture (the app core logs nothing).
// Clocks go forward in Europe/Berlin on 2026-03-29 and back on 2026-10-25.
class AppCoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CHModel::registerArchivableClasses(); }

    AppCoreTest() {
        host::base::UserDefaults::configureStandard(dir.path());
        host::base::MainRunLoop::shared().resetForTesting();
        CHModel::resetForTesting();
        resetReminders();
    }
    ~AppCoreTest() override {
        resetReminders();
        CHModel::resetForTesting();
        host::base::MainRunLoop::shared().resetForTesting();
        EXPECT_EQ(logs.lines(), std::vector<std::string>());
    }

    // A new reminder manager and local-notification schedule, read from the test's data root.
    static void resetReminders() {
        CHNotificationsManager::resetForTesting();
        host::ui::Application::sharedApplication().resetForTesting();
    }

    host::base::Date at(int year, int month, int day, int hour = 0, int minute = 0) const {
        return host::base::Calendar::current().dateFromComponents(
            host::base::DateComponents{year, month, day, hour, minute, 0});
    }
    host::base::UserDefaults& defaults() const { return host::base::UserDefaults::standardUserDefaults(); }

    testsupport::ScopedTimeZone timeZone{"Europe/Berlin"};
    testsupport::TempDir dir;
    testsupport::ScopedEnv dataRoot{host::base::DATA_ROOT_VARIABLE, dir.file("data").c_str()};
    host::base::ManualClock clock{1000};
    // Wednesday 2026-06-10 12:00 local time (10:00 UTC).
    host::base::ManualWallClock wallClock{host::base::Date(1781085600000)};
    testsupport::LogCapture logs;
};
