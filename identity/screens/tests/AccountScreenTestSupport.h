#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AgeQuery.h"
#include "core/Platform.h"
#include "host/base/Bundle.h"
#include "host/base/Calendar.h"
#include "host/base/PlatformLog.h"
#include "host/base/ThreadAnnotations.h"
#include "host/device/Device.h"
#include "host/render/Renderer.h"
#include "host/ui/Application.h"
#include "host/ui/Diagnostics.h"
#include "host/ui/Nib.h"
#include "host/ui/TouchDriver.h"
#include "host/ui/ViewController.h"
#include "host/ui/ViewDump.h"
#include "host/ui/Window.h"
#include "io/FileSystem.h"
#include "lang/Analytics.h"
#include "testsupport/Golden.h"
#include "testsupport/UiEnvironment.h"

namespace kcs::identity::testing {

// Collects analytics events while alive. Thread-safe.
class AnalyticsCapture : public lang::analytics::Listener {
public:
    struct Event {
        std::string name;
        std::map<std::string, std::string> parameters;
    };
    AnalyticsCapture() { lang::analytics::addListener(this); }
    ~AnalyticsCapture() override { lang::analytics::removeListener(this); }
    void onEvent(const lang::analytics::Record& record) override {
        host::base::MutexLock lock(m_mutex);
        m_events.push_back({record.name, record.parameters});
    }
    std::vector<Event> events() {
        host::base::MutexLock lock(m_mutex);
        return m_events;
    }

private:
    host::base::Mutex m_mutex;
    std::vector<Event> m_events TESSEL_GUARDED_BY(m_mutex);
};

// The account screens' test world: the framework environment (data root, log capture, manual
// clock), a manual wall clock, TZ pinned, the test bundle copied with a portrait or landscape
// Info.json, a fresh device, application, nib registry and language, the renderer with the
// bundle's fonts, and the platform log, UI log and analytics captured. All put back at the end.
class AccountScreenTest : public ::testing::Test {
protected:
    AccountScreenTest() {
        io::resetRootsForTesting();
        env.manualClock();
        kcs::core::detail::resetLanguageForTesting();
        SAgeQueryController::resetLayoutSizesForTesting();
        host::ui::setLogSink([this](host::ui::LogLevel, const std::string& line) { uiLog.push_back(line); });
        m_oldPlatformSink = host::base::setPlatformLogSink([this](const std::string& line) {
            host::base::MutexLock lock(m_platformMutex);
            platformLog.push_back(line);
        });
        useBundle(true);
    }
    ~AccountScreenTest() override {
        window.reset();
        // Before the log sinks go: a reset may still log.
        testsupport::UiEnvironment::resetUi();
        kcs::core::detail::resetLanguageForTesting();
        SAgeQueryController::resetLayoutSizesForTesting();
        io::resetRootsForTesting();
        host::base::setPlatformLogSink(m_oldPlatformSink);
        host::ui::setLogSink(nullptr);
    }

    static std::filesystem::path bundleSource() { return testsupport::sourceFilePath(__FILE__).parent_path() / "bundle"; }

    // A copy of the test bundle whose Info.json supports portrait or landscape orientations.
    void useBundle(bool portrait) {
        std::filesystem::path folder = std::filesystem::path(env.temp().path()) / (portrait ? "portrait" : "landscape");
        if (!std::filesystem::exists(folder)) {
            std::filesystem::copy(bundleSource(), folder, std::filesystem::copy_options::recursive);
            std::filesystem::copy_file(folder / (portrait ? "Info-portrait.json" : "Info-landscape.json"),
                                       folder / "Info.json");
        }
        useBundleFolder(folder.string());
    }
    void useBundleFolder(const std::string& folder) {
        env.useMainBundle(folder);
        kcs::core::detail::resetLanguageForTesting();
        host::render::uninstallForTesting();
        env.useRenderer();
    }

    // A 2x phone (375 × 667) held upright; a 2x pad (768 × 1024) in landscape.
    static void usePhonePortrait() { testsupport::UiEnvironment::useDevice({host::device::IDIOM_PHONE, 375, 667}); }
    static void usePadLandscape() { testsupport::UiEnvironment::useDevice({host::device::IDIOM_PAD, 1024, 768}); }

    // Noon UTC of the given day on the wall clock.
    void setToday(int year, int month, int day, int hourUtc = 12) {
        host::base::Date date = utcDate(year, month, day, hourUtc);
        if (!wallClock) {
            wallClock.emplace(date);
        } else {
            wallClock->set(date);
        }
    }
    static host::base::Date utcDate(int year, int month, int day, int hour = 0) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        return host::base::Date(static_cast<int64_t>(::timegm(&tm)) * 1000);
    }

    // A key window of the screen's size with a plain root controller.
    std::shared_ptr<host::ui::ViewController> showRootWindow() {
        auto root = std::make_shared<host::ui::ViewController>();
        env.showWindow(root);
        run();
        return root;
    }
    void run(int64_t millis = 0) { host::base::MainRunLoop::shared().runFor(millis); }

    // The centre of `view` in window coordinates.
    static host::ui::Point centerOf(const host::ui::View& view) {
        host::ui::Rect b = view.bounds();
        return view.convertPointToView({b.midX(), b.midY()}, nullptr);
    }

    // Checks the text dump of the screen's windows against its golden file and keeps a screenshot.
    void checkScreen(const std::string& name) {
        run(1000);
        std::string dump;
        for (const auto& w : host::ui::Application::sharedApplication().windows()) {
            w->layoutIfNeeded();
            dump += host::ui::dumpViewTree(*w);
        }
        EXPECT_MATCHES_GOLDEN(name + ".txt", dump);
        std::string error;
        EXPECT_TRUE(host::render::writeScreenshot(testsupport::artifactPath(name + ".png"), error)) << error;
    }

    std::vector<std::string> platformLines() {
        host::base::MutexLock lock(m_platformMutex);
        return platformLog;
    }

    testsupport::UiEnvironment env;
    testsupport::ScopedTimeZone tz{"Europe/Berlin"};
    std::optional<host::base::ManualWallClock> wallClock;
    AnalyticsCapture analytics;
    std::vector<std::string> uiLog;
    std::vector<std::string> platformLog TESSEL_GUARDED_BY(m_platformMutex);
    std::shared_ptr<host::ui::Window>& window = env.window();

private:
    host::base::Mutex m_platformMutex;
    host::base::PlatformLogSink m_oldPlatformSink;
};

} // namespace kcs::identity::testing
