#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CloudSession.h"
#include "JobSync.h"
#include "ThreadOwners.h"
#include "cloud/CloudServer.h"
#include "core/Core.h"
#include "core/ServiceImplBase.h"
#include "core/TaskDispatcher.h"
#include "host/base/Dispatch.h"
#include "net/AsyncHttpRequest.h"
#include "net/HttpRequest.h"
#include "net/HttpTaskQueue.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/LogCapture.h"

namespace kcs::core {
namespace {

using jobsync::Notes;
using Clock = std::chrono::steady_clock;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSEL_TEST_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(TESSEL_TEST_UNDER_TSAN)
constexpr bool THREAD_SANITIZER = true;
#else
constexpr bool THREAD_SANITIZER = false;
#endif

// The process's name, which its main thread and every unnamed thread carry.
std::string processName() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// This process's threads by id, with their names.
std::map<std::string, std::string> threadsById() {
    std::map<std::string, std::string> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        threads[task.path().filename().string()] = name;
    }
    return threads;
}

// A blocking GET of `url` that notes, under `kind`, how it ended.
void blockingGet(Notes& notes, const std::string& kind, const std::string& url) {
    try {
        net::HttpRequest().get(url);
        notes.add(kind + ": answered");
    } catch (const std::future_error& e) {
        notes.add(kind + (e.code() == std::future_errc::broken_promise ? ": broken promise"
                                                                       : ": other future error"));
    } catch (const std::exception& e) {
        notes.add(kind + ": " + e.what());
    }
}

// A service implementation with one worker for jobs that wait.
class WaitingImpl : public ServiceImplBase {
public:
    WaitingImpl() : ServiceImplBase(true, true, 3, 1) {}
    void enqueue(const std::function<void()>& job) { getDispatcher().enqueue(job); }
};

// Work waits on every kind of thread the SDK starts, at a cloud that never answers: blocking
// requests on the global queues (one holding a lock the others wait for, as a login does), on a
// dispatcher's worker with more queued behind, on a dispatcher and a service implementation that
// are finished in the background, and an asynchronous transfer for a service's delivery thread.
// The end of the process ends all of them at once and joins every thread; a blocking request made
// afterwards fails at once without being sent. In a child process: the end cannot be undone.
TEST(ShutdownDeathTest, EndsEveryThreadAtOnceWhateverWaitsAndRefusesBlockingRequestsAfterwards) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            testsupport::ChildChecks check;
            // Threads the child has from its start (a sanitizer's own, for one) are not the SDK's.
            const auto before = threadsById();
            auto cloud = std::make_unique<cloud::CloudServer>();
            check(cloud->start(), "the cloud starts");
            cloud->hold("/never");
            const std::string url = cloud->baseUrl() + "/never";
            Notes notes;
            size_t sent = 0;

            std::mutex identity;
            host::base::dispatchAsyncGlobal([&] {
                std::lock_guard lock(identity);
                blockingGet(notes, "global", url);
            });
            check(cloud->waitForRequests("/never", ++sent), "the global block's request arrives");
            for (int i = 0; i < 3; ++i) {
                host::base::dispatchAsyncGlobal([&] { std::lock_guard lock(identity); });
            }
            host::base::dispatchAsyncGlobal([&] { notes.add("a queued global block ran"); });

            TaskDispatcher dispatcher(true, false);
            dispatcher.enqueue([&] { blockingGet(notes, "worker", url); });
            dispatcher.enqueue([&] { notes.add("queued job ran"); });
            check(cloud->waitForRequests("/never", ++sent), "the worker's request arrives");

            auto letGo = std::make_unique<TaskDispatcher>(false, false);
            letGo->enqueue([&] { blockingGet(notes, "let go", url); });
            check(cloud->waitForRequests("/never", ++sent), "the let-go worker's request arrives");
            letGo.reset();

            auto impl =
                std::shared_ptr<WaitingImpl>(new WaitingImpl, std::mem_fn(&ServiceImplBase::deleteLater));
            impl->enqueue([&] { blockingGet(notes, "implementation", url); });
            check(cloud->waitForRequests("/never", ++sent), "the implementation's request arrives");
            impl.reset();

            testcloud::TestService service;
            auto transfer = net::AsyncHttpRequest::get(url, 0);
            transfer.setOnComplete([&](net::HttpResponse&&) { notes.add("transfer answered"); });
            transfer.submit(service.queueForTesting());
            check(cloud->waitForRequests("/never", ++sent), "the transfer arrives");

            const auto started = Clock::now();
            check(shutdown(), "shutdown joins every thread");
            check(Clock::now() - started < std::chrono::milliseconds(SHUTDOWN_WAIT_MILLIS),
                  "within the bound");
            const auto endings = notes.get();
            for (const char* ending :
                 {"global: broken promise", "worker: broken promise", "let go: broken promise",
                  "implementation: broken promise", "queued job ran"}) {
                check(std::find(endings.begin(), endings.end(), ending) != endings.end(), ending);
            }
            check(std::find(endings.begin(), endings.end(), "a queued global block ran") == endings.end(),
                  "queued global blocks are dropped");

            const auto refused = Clock::now();
            blockingGet(notes, "after", url);
            check(notes.get().back() == "after: broken promise", "a later blocking request fails");
            check(Clock::now() - refused < std::chrono::seconds(1), "at once");
            check(cloud->requests("/never").size() == sent, "without being sent");

            cloud.reset();
            bool left = false;
            for (const auto& [id, name] : threadsById()) {
                if (before.count(id) != 0) continue;
                // ThreadSanitizer starts its own background thread with the first thread made, under
                // the process's name; every thread of ours carries a name of its own.
                if (THREAD_SANITIZER && name == processName()) continue;
                std::fprintf(stderr, "thread left: %s\n", name.c_str());
                left = true;
            }
            check(!left, "no thread started since is left");
            std::fflush(stderr);
            check.exitChild();
        },
        ::testing::ExitedWithCode(0), "");
}

// A service implementation whose destruction waits for a gate.
class SlowToDestroyImpl : public WaitingImpl {
public:
    SlowToDestroyImpl(const jobsync::Gate& mayEnd, std::atomic<bool>& destroyed)
        : m_mayEnd(mayEnd), m_destroyed(destroyed) {}
    ~SlowToDestroyImpl() override {
        m_mayEnd.wait();
        m_destroyed = true;
    }

private:
    const jobsync::Gate& m_mayEnd;
    std::atomic<bool>& m_destroyed;
};

// A job that drops the last reference to a busy service while the end of the process joins the
// workers starts a background finisher after the join took its lists: the join waits for it too,
// so the service is gone when shutdown returns and no finisher is left running.
TEST(ShutdownDeathTest, AFinisherStartedWhileTheWorkersAreJoinedIsJoinedToo) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            testsupport::ChildChecks check;
            jobsync::Gate joinBegun;
            jobsync::Gate finisherStarted;
            jobsync::Gate destructionMayEnd;
            jobsync::Gate serviceJobMayEnd;
            std::atomic<bool> destroyed{false};
            std::atomic<int> takings{0};

            auto service = std::shared_ptr<SlowToDestroyImpl>(new SlowToDestroyImpl(destructionMayEnd, destroyed),
                                                              std::mem_fn(&ServiceImplBase::deleteLater));
            service->enqueue([&] { serviceJobMayEnd.wait(); });
            TaskDispatcher dispatcher(true, false);
            dispatcher.enqueue([&] {
                joinBegun.wait();
                service.reset(); // busy: finished by a thread in the background
                serviceJobMayEnd.open();
                finisherStarted.open();
            });
            // The first taking is the workers'; the finisher only comes with a later one.
            detail::setJoinHookForTesting([&] {
                if (++takings == 1) {
                    joinBegun.open();
                    finisherStarted.wait();
                } else {
                    destructionMayEnd.open();
                }
            });

            check(shutdown(), "shutdown joins every thread");
            check(destroyed, "the service was destroyed before shutdown returned");
            check(testsupport::threadsNamed("TaskFinisher") == 0, "no finisher is left running");
            std::fflush(stderr);
            check.exitChild();
        },
        ::testing::ExitedWithCode(0), "");
}

// A job that does not end within the bound: the end of the process returns false once the bound
// has passed, with one WARNING naming the thread, which is left running.
TEST(ShutdownDeathTest, AThreadStillBusyAtTheBoundIsNamedInOneWarningAndLeftBehind) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            testsupport::ChildChecks check;
            jobsync::Gate started;
            jobsync::Gate never;
            TaskDispatcher dispatcher(true, false);
            dispatcher.enqueue([&] {
                started.open();
                never.wait();
            });
            check(started.wait(), "the job starts");
            testsupport::LogCapture log;
            const auto begun = Clock::now();
            check(!shutdown(), "shutdown reports the busy thread");
            const auto took = Clock::now() - begun;
            check(took >= std::chrono::milliseconds(SHUTDOWN_WAIT_MILLIS), "it waited for the whole bound");
            check(took < std::chrono::milliseconds(SHUTDOWN_WAIT_MILLIS) + jobsync::WAIT_LIMIT / 2,
                  "and no longer");
            const auto warnings = log.messages(lang::log::WARNING, "Shutdown");
            check(
                warnings ==
                    std::vector<std::string>{"Threads still busy after 5000 ms, left behind: TaskDispatcher"},
                "one WARNING names the thread");
            std::fflush(stderr);
            check.exitChild();
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace kcs::core
