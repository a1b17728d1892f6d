/*
 * Checks the test environment's lifetime and its run loop. While a UiEnvironment lives, it
 * replaces the main bundle, device idiom, window list and pasteboard, and destroying it restores
 * the defaults. runUntil pumps the main run loop in real time until a predicate holds or a limit
 * runs out, without moving the manual clock.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "host/base/Bundle.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/ui/Application.h"
#include "host/ui/Pickers.h"
#include "host/ui/ViewController.h"
#include "testsupport/UiEnvironment.h"

namespace host::ui {
namespace {

TEST(UiEnvironmentTest, EndingPutsTheUiStandInsBack) {
    {
        testsupport::UiEnvironment env;
        env.useMainBundle(env.temp().path());
        env.useDevice({host::device::IDIOM_PAD, 1024, 768});
        env.showInWindow(std::make_shared<ViewController>());
        Pasteboard::generalPasteboard().setString("copied");
        ASSERT_EQ(host::base::Bundle::mainBundle()->bundlePath(), env.temp().path());
        ASSERT_EQ(Application::sharedApplication().windows().size(), 1u);
        ASSERT_EQ(host::device::interfaceIdiom(), host::device::IDIOM_PAD);
    }
    // The scope has closed here, so every value set inside it must be back at its default.
    EXPECT_EQ(host::base::Bundle::mainBundle()->bundlePath(), ""); // the default, empty bundle
    EXPECT_TRUE(Application::sharedApplication().windows().empty());
    EXPECT_FALSE(Application::sharedApplication().keyWindow());
    EXPECT_FALSE(Pasteboard::generalPasteboard().string());
    EXPECT_EQ(host::device::interfaceIdiom(), host::device::IDIOM_PHONE);
}

TEST(UiEnvironmentTest, RunUntilWaitsInRealTimeForAnotherThreadsAnswerWithoutMovingManualTime) {
    testsupport::UiEnvironment env;
    const int64_t start = env.manualClock().nowMillis();
    bool answered = false; // set on this thread, by the posted block
    // The peer thread only posts the block. The block runs on this thread while runUntil pumps the
    // loop, so `answered` is written and read on one thread.
    std::thread peer([&answered] { host::base::MainRunLoop::shared().post([&answered] { answered = true; }); });
    EXPECT_TRUE(env.runUntil([&] { return answered; }));
    peer.join();
    // A predicate that never holds makes runUntil stop at the limit of 10 and return false.
    EXPECT_FALSE(env.runUntil([] { return false; }, 10));
    // Both waits passed in real time only, so the manual clock still reads its starting value.
    EXPECT_EQ(env.manualClock().nowMillis(), start);
}

} // namespace
} // namespace host::ui
