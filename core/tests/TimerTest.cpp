/*
 * Tests Timer against the default event processor, advancing it one second per update(). The cases
 * show that each update spends a started delay and that the callback runs in the first update that
 * finds the delay already spent. A later start replaces the pending one, stop cancels it, and a
 * callback may restart or destroy its own timer. The warning test counts how often the timer
 * listens anew by matching the processor's log line.
 */
#include "core/Timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "lang/event/EventProcessor.h"
#include "testsupport/LogCapture.h"

namespace kcs {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

static_assert(!std::is_copy_constructible_v<Timer> && !std::is_move_constructible_v<Timer>,
              "the timer's listener points at the timer, so it stays in place");

// Runs one update of 1 s, the step every case below counts in.
void update() {
    lang::event::EventProcessor::updateDefault(1.0f);
}

TEST(TimerTest, FiresInTheFirstUpdateThatFindsItsDelaySpent) {
    struct Case {
        const char* name;
        // Called before each update, numbered from 1.
        std::function<void(Timer&, int update)> before;
        std::vector<int> firedIn;
        int runningThrough; // isRunning holds after the updates up to this one, not after later ones
    };
    // For "start(5)", updates 1 to 5 spend the delay and it fires in update 6; restarting with 10
    // before update 3 spends updates 3 to 12 and fires in 13; start(0) fires in update 1.
    const Case cases[] = {
        {"start(5)", [](Timer& t, int n) { if (n == 1) t.start(5); }, {6}, 5},
        {"start(5) then start(10)",
         [](Timer& t, int n) {
             if (n == 1) {
                 t.start(5);
                 t.start(10);
             }
         },
         {11},
         10},
        {"start(5) then start(10) two updates later",
         [](Timer& t, int n) {
             if (n == 1) t.start(5);
             if (n == 3) t.start(10);
         },
         {13},
         12},
        {"stop before due",
         [](Timer& t, int n) {
             if (n == 1) t.start(5);
             if (n == 3) t.stop();
         },
         {},
         2},
        {"start(0)", [](Timer& t, int n) { if (n == 1) t.start(0); }, {1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timer timer;
        std::vector<int> firedIn;
        int current = 0;
        // Records the number of the update in which the callback ran, read from the loop's
        // `current` by reference.
        timer.setCallback([&] { firedIn.push_back(current); });
        for (current = 1; current <= 14; ++current) {
            c.before(timer, current);
            update();
            // isRunning stays true through the update that spends the delay and turns false in the
            // one that fires it.
            EXPECT_EQ(timer.isRunning(), current <= c.runningThrough) << "after update " << current;
        }
        EXPECT_EQ(firedIn, c.firedIn);
    }
}

TEST(TimerTest, CallbackThatStartsAgainRepeats) {
    Timer timer;
    std::vector<int> firedIn;
    int current = 0;
    timer.setCallback([&] {
        firedIn.push_back(current);
        timer.start(2);
    });
    // The first delay is spent by updates 1 and 2 and fires in 3; the restart made during update 3
    // counts only from update 4, so it fires in 6 and then again in 9.
    timer.start(2);
    for (current = 1; current <= 9; ++current) update();
    EXPECT_THAT(firedIn, ElementsAre(3, 6, 9));
    EXPECT_TRUE(timer.isRunning());
    timer.stop();
}

TEST(TimerTest, OnlyStoppingAnArmedTimerListensAnewWithOneWarning) {
    testsupport::LogCapture log;
    Timer timer;
    // Constructing a timer listens once, which logs this warning; clearing the capture lets the
    // later steps count only their own lines.
    ASSERT_THAT(log.lines(), ElementsAre(MatchesRegex("WARNING EventProcessor: doListen: unnamed event, id = [0-9]+")));
    log.clear();

    timer.stop();
    timer.start(5);
    EXPECT_THAT(log.lines(), IsEmpty()) << "stop and start on an idle timer";

    // Starting a timer that is already armed listens again, with one more warning.
    timer.start(5);
    EXPECT_THAT(log.lines(), ElementsAre(MatchesRegex("WARNING EventProcessor: doListen: unnamed event, id = [0-9]+")));
    log.clear();
    // Stopping the armed timer logs exactly one line.
    timer.stop();
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(TimerTest, FiringWithoutACallbackDoesNothing) {
    Timer timer;
    timer.start(0);
    EXPECT_NO_THROW(update());
    EXPECT_FALSE(timer.isRunning());
}

TEST(TimerTest, CallbackMayDestroyItsOwnTimer) {
    auto timer = std::make_unique<Timer>();
    int fired = 0;
    timer->setCallback([&] {
        ++fired;
        // Destroying the timer inside its own callback must leave the later updates with nothing
        // to run and no access to it.
        timer.reset();
    });
    timer->start(1);
    update();
    update();
    update();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timer, nullptr);
}

TEST(TimerTest, DestroyedTimerNeverFires) {
    int fired = 0;
    {
        Timer timer;
        timer.setCallback([&] { ++fired; });
        timer.start(0);
    }
    // The timer was armed with start(0) but destroyed before any update, so its pending entry must
    // not run.
    update();
    EXPECT_EQ(fired, 0);
}

} // namespace
} // namespace kcs
