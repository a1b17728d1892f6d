#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ads/AdsSdk.h"
#include "host/base/RunLoop.h"
#include "host/ui/Application.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "lang/event/EventProcessor.h"
#include "testsupport/UiEnvironment.h"

// What the tests of the network adaptors share: a delegate that writes what it hears as lines,
// and a fixture with a key window and its root controller on a manual clock.
namespace kcs::ads::adaptortest {

using Strings = std::vector<std::string>;
using Config = std::map<std::string, std::string>;

struct Journal : AdsSdkInterfaceDelegate {
    void onAdReady(bool ready) override { lines.push_back(ready ? "ready" : "not ready"); }
    void onAdShown() override { lines.push_back("shown"); }
    void onAdHidden(bool completed) override { lines.push_back(completed ? "hidden completed" : "hidden"); }
    void onClick() override { lines.push_back("click"); }
    void onAdSizeChanged(int width, int height) override {
        lines.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
    }
    void onCachingRequest(const std::string& url, const std::string&) override { lines.push_back("caching " + url); }
    void onUrlOpenRequest(const std::string& url) override { lines.push_back("open " + url); }
    // The lines so far, forgotten.
    Strings take() { return std::exchange(lines, {}); }
    Strings lines;
};

// A key window 375 x 667 points with its root controller; the UI and the network's own state
// (resetNetwork) are reset before and after each test.
class AdaptorTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        env.manualClock();
        resetNetwork();
        root = std::make_shared<host::ui::ViewController>();
        window = std::make_shared<host::ui::Window>(host::ui::Rect(0, 0, 375, 667));
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        run(0);
    }
    void TearDown() override {
        adaptor.reset();
        window.reset();
        root.reset();
        testsupport::UiEnvironment::resetUi();
        resetNetwork();
    }
    // The network's process-wide state and its stand-in.
    virtual void resetNetwork() {}

    static void run(int64_t millis) { host::base::MainRunLoop::shared().runFor(millis); }
    // Delivers what waits on the event processor (its RUN events, for one).
    static void updateEvents() { lang::event::EventProcessor::updateDefault(0); }

    std::shared_ptr<host::ui::ViewController> root;
    std::shared_ptr<host::ui::Window>& window = env.window();
    std::shared_ptr<AdsSdkInterface> adaptor;
    Journal journal;
};

} // namespace kcs::ads::adaptortest
