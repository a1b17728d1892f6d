#include "host/base/MainThread.h"
#include "host/base/RunLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace host::base {
namespace {

TEST(MainThreadTest, TheTestsOwnThreadIsMainAndAWorkerIsNot) {
    EXPECT_TRUE(isMainThread());
    HOST_ASSERT_MAIN_THREAD(); // passes
    bool workerIsMain = true;
    std::thread([&] { workerIsMain = isMainThread(); }).join();
    EXPECT_FALSE(workerIsMain);
}

TEST(MainThreadTest, AWorkerDeclaredAsASecondMainCountsOnlyWhileTheDeclarationLives) {
    bool during = false;
    bool after = true;
    std::thread([&] {
        {
            ScopedMainThreadForTesting declared;
            during = isMainThread();
            HOST_ASSERT_MAIN_THREAD();
            MainRunLoop::shared().runOnce();
        }
        after = isMainThread();
    }).join();
    EXPECT_TRUE(during);
    EXPECT_FALSE(after);
}

#ifndef NDEBUG
// The check names the function that was entered off the main thread.
TEST(MainThreadTest, DebugBuildsStopAMainThreadEntryPointCalledFromAWorker) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([] { MainRunLoop::shared().runOnce(); }).join(),
                 "MainRunLoop::runOnce.*main thread only");
    EXPECT_DEATH(std::thread([] { MainRunLoop::shared().setMode(RunLoopMode::TRACKING); }).join(),
                 "MainRunLoop::setMode.*main thread only");
    EXPECT_DEATH(std::thread([] { Timer::scheduledTimer(1, false, [](Timer&) {}); }).join(),
                 "Timer::scheduledTimer.*main thread only");
}
#endif

} // namespace
} // namespace host::base
