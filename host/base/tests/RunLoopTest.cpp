#include "host/base/Clock.h"
#include "host/base/RunLoop.h"

#include <gtest/gtest.h>

#include "testsupport/HostFixture.h"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace host::base {
namespace {

class RunLoopTest : public testsupport::HostTest {
protected:
    ManualClock& clock = env.manualClock(1000);
    MainRunLoop& loop = MainRunLoop::shared();
    std::vector<std::string> log;
};

TEST_F(RunLoopTest, MainQueueBlocksRunLaterInPostOrder) {
    dispatchAsyncMain([&] { log.push_back("a"); });
    dispatchAsyncMain([&] {
        log.push_back("b");
        dispatchAsyncMain([&] { log.push_back("posted from b"); });
    });
    dispatchAsyncMain([&] { log.push_back("c"); });
    EXPECT_TRUE(log.empty()); // never inline

    EXPECT_TRUE(loop.runOnce());
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"})); // b's block waits for the next pass
    loop.runOnce();
    EXPECT_EQ(log.back(), "posted from b");
    EXPECT_FALSE(loop.runOnce());
}

TEST_F(RunLoopTest, AThrowingEntryIsReportedAndTheRestOfThePassRuns) {
    std::vector<std::string> failures;
    loop.setFailureHandler([&](const std::string& what) { failures.push_back(what); });
    dispatchAsyncMain([&] { log.push_back("before"); });
    dispatchAsyncMain([] { throw std::runtime_error("block failed"); });
    dispatchAsyncMain([&] { log.push_back("after"); });
    auto throwing = Timer::scheduledTimer(0.01, false, [](Timer&) { throw 42; });
    auto next = Timer::scheduledTimer(0.01, false, [&](Timer&) { log.push_back("next timer"); });
    auto link = DisplayLink::create([](DisplayLink& self) {
        self.invalidate();
        throw std::logic_error("frame failed");
    });
    link->addToRunLoop(RunLoopMode::DEFAULT);

    loop.runOnce();
    EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(failures, std::vector<std::string>{"block failed"});
    loop.runFor(20);
    EXPECT_EQ(log.back(), "next timer");
    EXPECT_EQ(failures,
              (std::vector<std::string>{"block failed", "an exception of unknown type", "frame failed"}));
    EXPECT_FALSE(throwing->isValid()); // a one-shot timer that threw is spent like any other
}

TEST_F(RunLoopTest, BlocksPostedFromAnotherThreadRunOnTheLoop) {
    std::thread worker(
        [&] { dispatchAsyncMain([&] { log.push_back(isMainThread() ? "main" : "worker"); }); });
    worker.join();
    loop.runOnce();
    EXPECT_EQ(log, std::vector<std::string>{"main"});
}

TEST_F(RunLoopTest, DelayedBlocksRunWhenDueInTimeThenPostOrder) {
    dispatchAfterMain(0.5, [&] { log.push_back("500 first"); });
    dispatchAfterMain(0.2, [&] { log.push_back("200"); });
    dispatchAfterMain(0.5, [&] { log.push_back("500 second"); });
    dispatchAfterMain(-1, [&] { log.push_back("now"); });

    loop.runFor(199);
    EXPECT_EQ(log, std::vector<std::string>{"now"});
    EXPECT_EQ(uptimeMillis(), 1199);
    loop.runFor(1);
    EXPECT_EQ(log.back(), "200");
    loop.runFor(1000);
    EXPECT_EQ(log, (std::vector<std::string>{"now", "200", "500 first", "500 second"}));
    EXPECT_EQ(uptimeMillis(), 2200);
}

TEST_F(RunLoopTest, TimersFireOnTheirScheduleUntilInvalidated) {
    std::vector<int64_t> repeating;
    std::vector<int64_t> oneShot;
    auto every100 = Timer::scheduledTimer(0.1, true, [&](Timer&) { repeating.push_back(uptimeMillis()); });
    auto once = Timer::scheduledTimer(0.25, false, [&](Timer& t) {
        EXPECT_FALSE(t.isValid());
        oneShot.push_back(uptimeMillis());
    });

    loop.runFor(350);
    EXPECT_EQ(repeating, (std::vector<int64_t>{1100, 1200, 1300}));
    EXPECT_EQ(oneShot, std::vector<int64_t>{1250});
    EXPECT_FALSE(once->isValid());
    EXPECT_TRUE(every100->isValid());

    every100->invalidate();
    loop.runFor(1000);
    EXPECT_EQ(repeating.size(), 3u);
}

TEST_F(RunLoopTest, RepeatingTimerThatFallsBehindFiresOnceAndKeepsItsGrid) {
    std::vector<int64_t> fired;
    Timer::scheduledTimer(0.1, true, [&](Timer& t) {
        fired.push_back(uptimeMillis());
        if (fired.size() == 3) t.invalidate();
    });
    clock.advance(350); // the loop was busy elsewhere
    loop.runOnce();
    loop.runFor(200);
    EXPECT_EQ(fired, (std::vector<int64_t>{1350, 1400, 1500}));
}

TEST_F(RunLoopTest, TimerInvalidatedByAnEarlierBlockOfThePassDoesNotFire) {
    int fired = 0;
    std::shared_ptr<Timer> second;
    Timer::scheduledTimer(0.1, false, [&](Timer&) { second->invalidate(); });
    second = Timer::scheduledTimer(0.1, false, [&](Timer&) { ++fired; });
    loop.runFor(100);
    EXPECT_EQ(fired, 0);
}

TEST_F(RunLoopTest, TimerFiredByANestedPassDoesNotFireAgainInTheOuterOne) {
    int fired = 0;
    Timer::scheduledTimer(0.1, false, [&](Timer&) { loop.runOnce(); }); // a modal loop, say
    Timer::scheduledTimer(0.1, true, [&](Timer&) { ++fired; });
    loop.runFor(100);
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, DisplayLinkFiresSixtyTimesASecondAndPausesInTrackingMode) {
    int frames = 0;
    auto link = DisplayLink::create([&](DisplayLink&) { ++frames; });
    link->addToRunLoop(RunLoopMode::DEFAULT);

    loop.runFor(1000);
    EXPECT_EQ(frames, 60);

    loop.setMode(RunLoopMode::TRACKING); // a drag
    loop.runFor(500);
    EXPECT_EQ(frames, 60);

    loop.setMode(RunLoopMode::DEFAULT);
    loop.runFor(500);
    EXPECT_EQ(frames, 90); // the skipped frames are not caught up

    link->setPaused(true);
    loop.runFor(100);
    EXPECT_EQ(frames, 90);
    link->invalidate();
    link->setPaused(false);
    loop.runFor(100);
    EXPECT_EQ(frames, 90);
}

TEST_F(RunLoopTest, DisplayLinksChangedFromAFrameKeepTheirTurns) {
    // A frame that invalidates a later link, runs a nested pass and adds a link: the later link gets
    // no frame, the added one waits for the next frame, and none is run twice.
    std::vector<std::string> frames;
    std::shared_ptr<DisplayLink> second;
    std::shared_ptr<DisplayLink> added;
    auto first = DisplayLink::create([&](DisplayLink&) {
        frames.push_back("first");
        if (added) return;
        second->invalidate();
        loop.runOnce();
        added = DisplayLink::create([&](DisplayLink&) { frames.push_back("added"); });
        added->addToRunLoop(RunLoopMode::DEFAULT);
    });
    second = DisplayLink::create([&](DisplayLink&) { frames.push_back("second"); });
    auto third = DisplayLink::create([&](DisplayLink&) { frames.push_back("third"); });
    first->addToRunLoop(RunLoopMode::DEFAULT);
    second->addToRunLoop(RunLoopMode::DEFAULT);
    third->addToRunLoop(RunLoopMode::DEFAULT);

    loop.runFor(17);
    EXPECT_EQ(frames, (std::vector<std::string>{"first", "third"}));
    frames.clear();
    loop.runFor(17);
    EXPECT_EQ(frames, (std::vector<std::string>{"first", "third", "added"}));
}

TEST_F(RunLoopTest, CommonModeSourcesRunWhileTracking) {
    int frames = 0;
    int ticks = 0;
    DisplayLink::create([&](DisplayLink&) { ++frames; })->addToRunLoop(RunLoopMode::COMMON);
    Timer::scheduledTimer(
        0.1, true, [&](Timer&) { ++ticks; }, RunLoopMode::COMMON);
    auto defaultOnly = Timer::scheduledTimer(0.1, true, [&](Timer&) { ADD_FAILURE(); });
    loop.setMode(RunLoopMode::TRACKING);
    loop.runFor(1000);
    EXPECT_EQ(frames, 60);
    EXPECT_EQ(ticks, 10);
}

TEST_F(RunLoopTest, RunUntilStopsWhenTheConditionHoldsOrTimesOut) {
    bool done = false;
    dispatchAfterMain(0.3, [&] { done = true; });
    EXPECT_TRUE(loop.runUntil([&] { return done; }, 1000));
    EXPECT_EQ(uptimeMillis(), 1300);
    EXPECT_FALSE(loop.runUntil([] { return false; }, 200));
    EXPECT_EQ(uptimeMillis(), 1500);
}

TEST_F(RunLoopTest, ResetDropsEverything) {
    dispatchAsyncMain([] { ADD_FAILURE(); });
    dispatchAfterMain(0.1, [] { ADD_FAILURE(); });
    auto timer = Timer::scheduledTimer(0.1, true, [](Timer&) { ADD_FAILURE(); });
    loop.resetForTesting();
    EXPECT_FALSE(timer->isValid());
    loop.runFor(500);
}

} // namespace
} // namespace host::base
