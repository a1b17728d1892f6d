/*
 * Exercises Signal and Thread. The Signal tests cover a signal that starts set, reset, timed
 * waits, and one set releasing several waiters. The Thread tests cover a body that throws
 * ThreadInterruptedException, destruction that does not wait for a detaching body, and dropping
 * the last reference on the thread's own thread. They also cover zero sleeps, thread-name
 * truncation, and process termination with a logged message when an Exception or an int escapes
 * the body.
 */
#include "lang/Thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lang/Exception.h"
#include "lang/Log.h"
#include "lang/Signal.h"

namespace lang {
namespace {

TEST(SignalTest, SetSignalReleasesWaitsAtOnceUntilReset) {
    // Constructed with true, it starts set, so the plain wait returns at once; wait(0) then only
    // reports the current state.
    Signal signal(true);
    signal.wait();
    EXPECT_TRUE(signal.wait(0));
    signal.reset();
    EXPECT_FALSE(signal.wait(0));
    signal.set();
    EXPECT_TRUE(signal.wait(0));
}

TEST(SignalTest, TimedWaitEndsWithTheTimeoutOrTheSet) {
    Signal signal;
    EXPECT_FALSE(signal.wait(20)); // nobody sets it: the time-out ends the wait

    Signal started;
    std::thread setter([&] {
        started.set();
        signal.set();
    });
    // The setter may run before or after this wait starts; either way it returns true, and the 10
    // s bound keeps a broken Signal from hanging the run.
    EXPECT_TRUE(signal.wait(10'000));
    setter.join();
}

TEST(SignalTest, OneSetReleasesEveryWaiter) {
    Signal signal;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            signal.wait();
            ++released;
        });
    }
    // Some waiters may reach wait() only after this set; they still pass, since the signal stays
    // set until reset.
    signal.set();
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(released, 3);
}

class CapturingLogListener : public log::Listener {
public:
    void onLog(const log::Record& record) override { messages.push_back(record.message); }
    std::vector<std::string> messages;
};

TEST(ThreadTest, InterruptedBodyEndsQuietlyAndJoins) {
    CapturingLogListener listener;
    log::addListener(&listener);
    Ptr<Thread> thread = makePtr<Thread>([] { throw ThreadInterruptedException(); }, true);
    thread->join();
    log::removeListener(&listener);
    EXPECT_FALSE(thread->isJoinable());
    EXPECT_TRUE(listener.messages.empty());
}

TEST(ThreadTest, DestroyingADetachingThreadReturnsWhileTheBodyRuns) {
    auto release = std::make_shared<Signal>();
    auto finished = std::make_shared<Signal>();
    {
        Ptr<Thread> thread = makePtr<Thread>(
            [release, finished] {
                release->wait();
                finished->set();
            },
            false);
    }
    // The Thread was destroyed at the end of the block while its body still waits on release, so
    // finished cannot be set yet.
    EXPECT_FALSE(finished->isSet());
    release->set();
    EXPECT_TRUE(finished->wait(10'000));
}

TEST(ThreadTest, LastReferenceDroppedOnItsOwnThreadDoesNotJoinItself) {
    auto handOver = std::make_shared<Signal>();
    auto done = std::make_shared<Signal>();
    auto slot = std::make_shared<Ptr<Thread>>();
    *slot = makePtr<Thread>(
        [handOver, done, slot] {
            handOver->wait();
            slot->reset(); // the last reference: ~Thread runs on this very thread
            done->set();
        },
        true);
    // The body waits for this so that *slot already holds the Thread when the body resets it.
    handOver->set();
    EXPECT_TRUE(done->wait(10'000));
}

// A zero sleep never sleeps: a thousand of them take less time than a thousand of the shortest
// real sleeps could.
TEST(ThreadTest, SleepZeroReturnsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) Thread::sleep(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST(ThreadTest, ALongThreadNameKeepsItsFirstFifteenBytes) {
    std::string name;
    std::thread([&name] {
        // The expected value is the first 15 bytes, the most a Linux thread name holds before its
        // terminating NUL.
        Thread::setCurrentThreadName("a name longer than fifteen bytes");
        char buffer[32] = {};
        if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) == 0) name = buffer;
    }).join();
    EXPECT_EQ(name, "a name longer t");
}

class StderrLogListener : public log::Listener {
public:
    // Writes to stderr because EXPECT_DEATH matches its pattern against the dying process's
    // standard error.
    void onLog(const log::Record& record) override { fprintf(stderr, "%s\n", record.message.c_str()); }
};

TEST(ThreadDeathTest, UnhandledExceptionLogsAndTerminates) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            StderrLogListener listener;
            log::addListener(&listener);
            Ptr<Thread> thread = makePtr<Thread>([] { throw Exception(Format("boom {0}", 7)); }, true);
            thread->join();
        },
        "Unhandled exception, terminating. Exception message: boom 7");
    // An int carries no message, so only the fixed prefix is matched.
    EXPECT_DEATH(
        {
            StderrLogListener listener;
            log::addListener(&listener);
            Ptr<Thread> thread = makePtr<Thread>([] { throw 42; }, true);
            thread->join();
        },
        "Unhandled exception, terminating");
}

} // namespace
} // namespace lang
