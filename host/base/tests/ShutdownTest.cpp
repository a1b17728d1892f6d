#include "host/base/Shutdown.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/base/Dispatch.h"
#include "testsupport/ChildProcess.h"

namespace host::base {
namespace {

// An owner of one thread that ends when stopped, unless it is stubborn; it notes every call.
class FakeOwner {
public:
    FakeOwner(std::string name, bool stubborn, std::vector<std::string>& calls)
        : m_name(std::move(name)), m_stubborn(stubborn), m_calls(calls) {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopped && !m_stubborn; });
        });
    }

    ThreadOwner owner() {
        return {[this] {
                    m_calls.push_back("stop " + m_name);
                    std::lock_guard lock(m_mutex);
                    m_stopped = true;
                    m_changed.notify_all();
                },
                [this](ShutdownClock::time_point deadline) -> std::vector<std::string> {
                    m_calls.push_back("join " + m_name);
                    std::unique_lock lock(m_mutex);
                    if (!m_changed.wait_until(lock, deadline, [this] { return !m_stubborn; }))
                        return {m_name};
                    lock.unlock();
                    if (m_thread.joinable()) m_thread.join();
                    return {};
                }};
    }

private:
    std::string m_name;
    bool m_stubborn;
    std::vector<std::string>& m_calls;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
    std::thread m_thread;
};

// The end of the process cannot be undone: it runs in a child.
TEST(ShutdownDeathTest, StopsEveryOwnerBeforeJoiningAnyAndNamesThoseStillBusyAtTheDeadline) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testsupport::ChildChecks check;
            std::vector<std::string> calls;
            dispatchAsyncGlobal([] {}); // the global queues' workers
            check(waitForGlobalQueues(60'000), "the global queues go idle");
            FakeOwner prompt("Prompt", false, calls);
            FakeOwner stubborn("Stubborn", true, calls);
            registerThreadOwner(prompt.owner());
            registerThreadOwner(stubborn.owner());
            check(!threadsStopped(), "not stopped before");

            const auto busy = stopAllThreads(ShutdownClock::now() + std::chrono::milliseconds(200));
            check(busy == std::vector<std::string>{"Stubborn"}, "the stubborn thread is named");
            check(calls == std::vector<std::string>{"stop Prompt", "stop Stubborn", "join Prompt",
                                                    "join Stubborn"},
                  "every owner is stopped before any is joined");
            check(threadsStopped(), "stopped after");
            check(testsupport::threadsNamed("GlobalQueue") == 0, "the global queues' workers are joined");
            bool ran = false;
            dispatchAsyncGlobal([&ran] { ran = true; });
            check(waitForGlobalQueues(0) && !ran, "a later global block is dropped");

            calls.clear();
            FakeOwner late("Late", false, calls);
            registerThreadOwner(late.owner());
            check(calls == std::vector<std::string>{"stop Late", "join Late"}, "a late owner ends at once");
            std::fflush(stderr);
            check.exitChild();
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace host::base
