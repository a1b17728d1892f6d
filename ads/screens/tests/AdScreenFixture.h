#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VTRWebViewController.h"
#include "ads/detail/AdsUtils.h"
#include "host/base/PlatformLog.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "testsupport/Paths.h"
#include "testsupport/UiEnvironment.h"

namespace kcs::ads {

// A shown key window on a manual clock, the ad images in the main bundle, and the platform log
// and the UI's warnings captured; the environment puts the host back, the fixture the ad code.
class AdScreenTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        env.manualClock();
        AdsUtils::resetForTesting();
        env.useMainBundle(testsupport::sourcePath("ads/screens/resources"));
        host::base::setPlatformLogSink([this](const std::string& line) { platformLines.push_back(line); });
        host::ui::setLogSink([this](host::ui::LogLevel, const std::string& line) { uiWarnings.push_back(line); });
        root = std::make_shared<host::ui::ViewController>();
        window = env.showWindow(root);
        run();
    }
    void TearDown() override {
        window.reset();
        root.reset();
        AdsUtils::resetForTesting();
        host::base::setPlatformLogSink(nullptr);
    }

    // Runs the loop for `millis` of manual time.
    void run(int64_t millis = 0) { env.run(millis); }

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
