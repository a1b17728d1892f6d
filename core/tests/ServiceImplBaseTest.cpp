/*
 * Checks that callbacks posted with postEvent run on the thread that pumps the default event
 * processor, and only while the service is live. Shutdown and destruction drop callbacks that have
 * not run yet, including one posted just before. isBusy follows the dispatcher's workers and
 * queued jobs. A shared_ptr whose deleter is deleteLater destroys an idle service before reset
 * returns, but a service with a running job only after that job ends.
 */
#include "core/ServiceImplBase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "JobSync.h"
#include "lang/event/EventProcessor.h"

namespace kcs {
namespace {

using jobsync::Gate;
using jobsync::Notes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The identity implementation's settings; opens `destroyed` when its destructor runs.
class TestService : public ServiceImplBase {
public:
    explicit TestService(Gate* destroyed = nullptr) : ServiceImplBase(true, true, 3, 1), m_destroyed(destroyed) {}
    ~TestService() override {
        if (m_destroyed) m_destroyed->open();
    }

    void enqueue(const std::function<void()>& job) { getDispatcher().enqueue(job); }

private:
    Gate* m_destroyed;
};

std::shared_ptr<TestService> makeShared(Gate* destroyed) {
    // The deleter is deleteLater rather than delete, so dropping the last reference hands the
    // service to deleteLater, and the gate shows when the destructor actually ran.
    return std::shared_ptr<TestService>(new TestService(destroyed), std::mem_fn(&ServiceImplBase::deleteLater));
}

void update() {
    // Runs the callbacks posted so far on the calling thread, which is why the tests compare
    // thread ids with their own.
    lang::event::EventProcessor::updateDefault(1.0f);
}

TEST(ServiceImplBaseTest, PostedCallbackRunsOnceOnTheEventThreadUntilShutdown) {
    Notes notes;
    TestService service;
    std::thread::id ranOn;
    service.postEvent([&] {
        ranOn = std::this_thread::get_id();
        notes.add("live");
    });
    update();
    // A second pump must not run the same callback again.
    update();
    EXPECT_THAT(notes.get(), ElementsAre("live"));
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    service.postEvent([&] { notes.add("just before shutdown"); });
    // The callback posted just before is still pending here, and the last check shows shutdown
    // drops it along with the one posted afterwards.
    service.shutdown();
    service.postEvent([&] { notes.add("after shutdown"); });
    update();
    EXPECT_THAT(notes.get(), ElementsAre("live"));
}

TEST(ServiceImplBaseTest, CallbackOfADestroyedServiceIsDropped) {
    Notes notes;
    auto service = std::make_unique<TestService>();
    service->postEvent([&] { notes.add("posted"); });
    // Destroyed before any pump, so its callback must never run.
    service.reset();
    // A new service may take the same address; the old callback stays dropped.
    TestService next;
    next.postEvent([&] { notes.add("next"); });
    update();
    EXPECT_THAT(notes.get(), ElementsAre("next"));
}

TEST(ServiceImplBaseTest, IsBusyWhileTheDispatcherHasAWorkerOrAJob) {
    Gate ran;
    TestService service;
    EXPECT_FALSE(service.isBusy());
    service.enqueue([&] { ran.open(); });
    EXPECT_TRUE(service.isBusy());
    ASSERT_TRUE(ran.wait());
    EXPECT_TRUE(service.isBusy()) << "its one permanent worker waits for more";
    // Ending the permanent worker is what makes the service idle again.
    service.stopJobs();
    EXPECT_FALSE(service.isBusy());
}

TEST(ServiceImplBaseTest, DeleteLaterOnAnIdleServiceDeletesBeforeReturning) {
    Gate destroyed;
    auto service = makeShared(&destroyed);
    service.reset();
    EXPECT_TRUE(destroyed.isOpen());
}

TEST(ServiceImplBaseTest, DeleteLaterWithAJobRunningReturnsAtOnceAndDeletesAfterTheJob) {
    Gate started, release, destroyed;
    Notes notes;
    auto service = makeShared(&destroyed);
    service->enqueue([&] {
        started.open();
        release.wait();
        notes.add("job");
    });
    service->postEvent([&] { notes.add("callback"); });
    ASSERT_TRUE(started.wait());

    // Returns while the job is still blocked on `release`, so the destructor has not run yet.
    service.reset();
    EXPECT_FALSE(destroyed.isOpen());
    update(); // the shut-down service's callback is dropped
    EXPECT_THAT(notes.get(), IsEmpty());

    release.open();
    // Destruction follows the job's end on another thread, so the test waits instead of checking
    // at once.
    ASSERT_TRUE(destroyed.wait());
    EXPECT_THAT(notes.get(), ElementsAre("job"));
}

} // namespace
} // namespace kcs
