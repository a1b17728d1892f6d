/*
 * Checks TaskDispatcher's job handling: jobs run in queue order, and stop drains the queue and
 * refuses later jobs. The tests also cover how the two destructor flags decide waiting and
 * dropping, how extra workers start during a burst and end when the queue runs dry, and that a
 * job's exception is only logged. Two reentrant cases are covered as well: a job that destroys its
 * own dispatcher, and one that calls stop. Gates block a job at a known point so the counts can be
 * read while it runs, and Notes records the order in which jobs finished.
 */
#include "core/TaskDispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "JobSync.h"
#include "testsupport/LogCapture.h"

namespace kcs {
namespace {

using jobsync::eventually;
using jobsync::Gate;
using jobsync::Notes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A job that notes `name`.
std::function<void()> note(Notes& notes, std::string name) {
    // `notes` is captured by reference, so it must outlive the job; `name` is copied.
    return [&notes, name] { notes.add(name); };
}

TEST(TaskDispatcherTest, JobsRunInQueueOrderOnOneWorkerThatThenWaitsForMore) {
    Gate started, gate, done, later;
    Notes notes;
    std::vector<std::thread::id> threads;
    std::mutex threadsMutex;
    // Only a job given `waitFor` opens `started` and blocks, which keeps the jobs queued behind it
    // pending.
    auto job = [&](std::string name, Gate* waitFor, Gate* openWhenDone) {
        return [&, name, waitFor, openWhenDone] {
            if (waitFor) {
                started.open();
                waitFor->wait();
            }
            {
                std::lock_guard lock(threadsMutex);
                threads.push_back(std::this_thread::get_id());
            }
            notes.add(name);
            if (openWhenDone) openWhenDone->open();
        };
    };
    // With these arguments the test expects exactly one thread throughout, even after the queue
    // empties.
    TaskDispatcher dispatcher(true, false, 1, 1);
    dispatcher.enqueue(job("1", &gate, nullptr));
    for (const char* name : {"2", "3", "4"}) dispatcher.enqueue(job(name, nullptr, nullptr));
    dispatcher.enqueue(job("5", nullptr, &done));
    ASSERT_TRUE(started.wait());
    EXPECT_EQ(dispatcher.getThreadCount(), 1u);
    // Four, not five: the first job has left the queue while it blocks.
    EXPECT_EQ(dispatcher.getPendingJobCount(), 4u);
    gate.open();
    ASSERT_TRUE(done.wait());
    EXPECT_THAT(notes.get(), ElementsAre("1", "2", "3", "4", "5"));

    // The worker stays for the next job.
    EXPECT_EQ(dispatcher.getThreadCount(), 1u);
    dispatcher.enqueue(job("6", nullptr, &later));
    ASSERT_TRUE(later.wait());
    EXPECT_EQ(dispatcher.getThreadCount(), 1u);
    std::lock_guard lock(threadsMutex);
    ASSERT_EQ(threads.size(), 6u);
    // All six jobs, including the one enqueued after the queue ran dry, ran on the same worker
    // thread.
    for (const auto& id : threads) EXPECT_EQ(id, threads.front());
}

TEST(TaskDispatcherTest, StopRunsEveryQueuedJobBeforeReturningAndDropsLaterOnes) {
    Gate started, gate;
    Notes notes;
    TaskDispatcher dispatcher(true, false);
    dispatcher.enqueue([&] {
        started.open();
        gate.wait();
    });
    for (const char* name : {"1", "2", "3", "4", "5"}) dispatcher.enqueue(note(notes, name));
    ASSERT_TRUE(started.wait());
    EXPECT_EQ(dispatcher.getPendingJobCount(), 5u);
    gate.open();
    // Called after the gate opens, so stop has to wait for the blocked job and all five queued
    // ones before returning.
    dispatcher.stop();
    EXPECT_THAT(notes.get(), ElementsAre("1", "2", "3", "4", "5"));
    EXPECT_EQ(dispatcher.getThreadCount(), 0u);

    // After stop, a new job is neither queued nor given a thread, and a second stop returns at
    // once.
    dispatcher.enqueue(note(notes, "after stop"));
    EXPECT_EQ(dispatcher.getPendingJobCount(), 0u);
    EXPECT_EQ(dispatcher.getThreadCount(), 0u);
    dispatcher.stop(); // a second stop has nothing to wait for
    EXPECT_THAT(notes.get(), ElementsAre("1", "2", "3", "4", "5"));
}

TEST(TaskDispatcherTest, DestructionWithAJobRunningFollowsItsFlags) {
    struct Case {
        bool joinOnDestroy;
        bool dropPendingOnDestroy;
        std::vector<std::string> ran;
    };
    // In every case the running job finishes. With dropPendingOnDestroy set, the two queued jobs
    // are dropped; joinOnDestroy only decides whether delete waits for the work.
    const Case cases[] = {
        {true, false, {"running", "queued 1", "queued 2"}},
        {true, true, {"running"}},
        {false, false, {"running", "queued 1", "queued 2"}},
        {false, true, {"running"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "joinOnDestroy " << c.joinOnDestroy << ", dropPendingOnDestroy "
                                          << c.dropPendingOnDestroy);
        Gate started, release, implDeleted;
        Notes notes;
        // On the heap so the destructor can run on another thread while this one checks and
        // releases the job.
        auto* dispatcher = new TaskDispatcher(c.joinOnDestroy, c.dropPendingOnDestroy);
        // The implementation's deletion can come after the destructor returns, so this callback,
        // not the destructor, marks the real end.
        dispatcher->setImplDeletedCallbackForTesting([&] { implDeleted.open(); });
        dispatcher->enqueue([&] {
            started.open();
            release.wait();
            notes.add("running");
        });
        dispatcher->enqueue(note(notes, "queued 1"));
        dispatcher->enqueue(note(notes, "queued 2"));
        ASSERT_TRUE(started.wait());

        auto destroyed = std::async(std::launch::async, [dispatcher] { delete dispatcher; });
        if (c.joinOnDestroy) {
            // A short wait is expected to time out, because the destructor is still blocked on the
            // running job.
            EXPECT_EQ(destroyed.wait_for(jobsync::NOT_YET), std::future_status::timeout)
                << "the destructor waits for the running job";
            release.open();
            ASSERT_EQ(destroyed.wait_for(jobsync::WAIT_LIMIT), std::future_status::ready);
            EXPECT_TRUE(implDeleted.isOpen());
            EXPECT_EQ(notes.get(), c.ran);
        } else {
            ASSERT_EQ(destroyed.wait_for(jobsync::WAIT_LIMIT), std::future_status::ready);
            EXPECT_THAT(notes.get(), IsEmpty()) << "returned while the job still runs";
            EXPECT_FALSE(implDeleted.isOpen());
            release.open();
            ASSERT_TRUE(implDeleted.wait());
            EXPECT_EQ(notes.get(), c.ran);
        }
    }
}

TEST(TaskDispatcherTest, BurstStartsUpToMaxThreadsAndTheExtraWorkersEndWhenTheQueueRunsDry) {
    Gate release;
    Notes notes;
    // Each of the three blocked jobs gets its own worker, up to three. The fourth job waits in the
    // queue without a new thread, and after the release the extra workers end, leaving one.
    TaskDispatcher dispatcher(true, true, 3, 1);
    for (int i = 0; i < 3; ++i) {
        dispatcher.enqueue([&] {
            release.wait();
            notes.add("blocked");
        });
    }
    EXPECT_EQ(dispatcher.getThreadCount(), 3u);
    dispatcher.enqueue(note(notes, "queued"));
    EXPECT_EQ(dispatcher.getThreadCount(), 3u) << "three running workers take it";

    release.open();
    // Polls, because the extra workers exit on their own some time after the queue empties.
    EXPECT_TRUE(eventually([&] { return notes.get().size() == 4 && dispatcher.getThreadCount() == 1; }))
        << dispatcher.getThreadCount() << " workers";
    EXPECT_EQ(dispatcher.getPendingJobCount(), 0u);
}

TEST(TaskDispatcherTest, StdExceptionFromAJobIsLoggedAndTheNextJobRuns) {
    testsupport::LogCapture log;
    Gate next;
    TaskDispatcher dispatcher(true, false);
    // The exception reaches the log as a WARNING carrying what(), and the same dispatcher goes on
    // to the next job.
    dispatcher.enqueue([] { throw std::runtime_error("boom"); });
    dispatcher.enqueue([&] { next.open(); });
    ASSERT_TRUE(next.wait());
    EXPECT_THAT(log.lines(), ElementsAre("WARNING TaskDispatcher: Got exception: boom"));
}

TEST(TaskDispatcherTest, JobDroppingTheLastReferenceToItsDispatcherNeitherHangsNorCrashes) {
    for (const bool joinOnDestroy : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "joinOnDestroy " << joinOnDestroy);
        Gate release, implDeleted;
        Notes notes;
        // The job captures a copy of `holder`, so after the reset below the job holds the last
        // reference to the dispatcher and destroys it from its own worker. The queued jobs still
        // run afterwards under either flag.
        auto holder = std::make_shared<lang::Ptr<TaskDispatcher>>(lang::makePtr<TaskDispatcher>(joinOnDestroy, false));
        (*holder)->setImplDeletedCallbackForTesting([&] { implDeleted.open(); });
        (*holder)->enqueue([&, holder] {
            release.wait();
            holder->reset(); // destroys the dispatcher on its own worker
            notes.add("dropper");
        });
        (*holder)->enqueue(note(notes, "queued 1"));
        (*holder)->enqueue(note(notes, "queued 2"));
        holder.reset();
        release.open();
        ASSERT_TRUE(implDeleted.wait());
        EXPECT_THAT(notes.get(), ElementsAre("dropper", "queued 1", "queued 2"));
    }
}

// stop called inside a job logs an ERROR instead of waiting for its own worker. The job it
// enqueues is dropped, yet the queued jobs still run before the dispatcher leaves scope.
TEST(TaskDispatcherTest, StopFromOwnJobLogsAnErrorAndTheQueueStillRuns) {
    testsupport::LogCapture log;
    Gate release, done;
    Notes notes;
    {
        TaskDispatcher dispatcher(true, false);
        dispatcher.enqueue([&] {
            release.wait();
            dispatcher.stop();
            dispatcher.enqueue(note(notes, "after stop"));
            notes.add("stopper");
        });
        dispatcher.enqueue(note(notes, "queued 1"));
        dispatcher.enqueue([&] {
            notes.add("queued 2");
            done.open();
        });
        release.open();
        ASSERT_TRUE(done.wait());
    }
    EXPECT_THAT(notes.get(), ElementsAre("stopper", "queued 1", "queued 2"));
    EXPECT_THAT(log.lines(), ElementsAre("ERROR TaskDispatcher: stop: called from one of the dispatcher's own "
                                         "jobs; not waiting for the calling worker"));
}

} // namespace
} // namespace kcs
