#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VTRWebViewController.h"
#include "ads/detail/AdsUtils.h"
#include "host/base/Bundle.h"
#include "host/base/PlatformLog.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/ui/Application.h"
#include "host/ui/Diagnostics.h"
#include "host/ui/Pickers.h"
#include "host/ui/TouchDriver.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "host/web/WebView.h"
#include "testsupport/Fixture.h"
#include "testsupport/Paths.h"

namespace kcs::ads {

// A shown key window on a manual clock, the ad images in the main bundle, and the platform log
// and the UI's warnings captured; everything is put back afterwards.
class AdScreenTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        env.manualClock();
        resetAll();
        host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(testsupport::sourcePath("ads/screens/resources")));
        host::base::setPlatformLogSink([this](const std::string& line) { platformLines.push_back(line); });
        host::ui::setLogSink([this](host::ui::LogLevel, const std::string& line) { uiWarnings.push_back(line); });
        root = std::make_shared<host::ui::ViewController>();
        window = std::make_shared<host::ui::Window>(host::ui::Application::sharedApplication().screenBounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        run();
    }
    void TearDown() override {
        window.reset();
        root.reset();
        resetAll();
        host::base::Bundle::setMainBundle(nullptr);
        host::base::setPlatformLogSink(nullptr);
        host::ui::setLogSink(nullptr);
    }
    static void resetAll() {
        host::ui::TouchDriver::resetForTesting();
        host::base::MainRunLoop::shared().resetForTesting();
        host::ui::Application::sharedApplication().resetForTesting();
        host::ui::Pasteboard::generalPasteboard().resetForTesting();
        host::device::resetProfileForTesting();
        host::web::WebView::resetForTesting();
        AdsUtils::resetForTesting();
    }

    // Runs the loop for `millis` of manual time.
    void run(int64_t millis = 0) { host::base::MainRunLoop::shared().runFor(millis); }

    std::shared_ptr<host::ui::ViewController> root;
    std::shared_ptr<host::ui::Window> window;
    std::vector<std::string> platformLines;
    std::vector<std::string> uiWarnings;
};

// Writes every report of the ad web screen as one line.
class RecordingScreenDelegate : public VTRWebViewControllerDelegate {
public:
    void onWebViewHidden() override { journal.push_back("hidden"); }
    void onWebViewExpanded() override { journal.push_back("expanded"); }
    void onWebViewCollapsed() override { journal.push_back("collapsed"); }
    void onWebViewLinkClicked(const std::string& url) override { journal.push_back("link " + url); }
    void onKavelTrackEvent(const std::string& type, const std::string& id) override {
        journal.push_back("track " + type + "|" + id);
    }
    void onVideoEnded(const std::string& id, float percent) override {
        journal.push_back("videoEnded " + id + " " + std::to_string(percent));
    }
    void onVideoStarted() override { journal.push_back("videoStarted"); }
    void onWebViewPageLoaded(bool ok) override { journal.push_back(ok ? "loaded" : "failed"); }

    std::vector<std::string> journal;
};

} // namespace kcs::ads
