#include "core/AsyncServiceBase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "CloudSession.h"
#include "JobSync.h"
#include "core/Core.h"
#include "core/HookRegistry.h"
#include "lang/event/EventProcessor.h"
#include "testsupport/ChildProcess.h"

namespace kcs::core {
namespace {

using jobsync::Gate;
using jobsync::Notes;
using testcloud::TestService;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

void update() {
    lang::event::EventProcessor::updateDefault(1.0f);
}

TEST(AsyncServiceBaseTest, PostedCallbackRunsOnceAtTheNextUpdateOnTheEventThread) {
    Notes notes;
    TestService service;
    std::thread::id ranOn;
    service.postEvent([&] {
        ranOn = std::this_thread::get_id();
        notes.add("ran");
    });
    EXPECT_THAT(notes.get(), IsEmpty());
    update();
    update();
    EXPECT_THAT(notes.get(), ElementsAre("ran"));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(AsyncServiceBaseTest, DelayedCallbackWaitsForItsDelay) {
    Notes notes;
    TestService service;
    service.doPostEventDelay(2.0f, [&] { notes.add("late"); }, false);
    update();
    update();
    EXPECT_THAT(notes.get(), IsEmpty());
    update();
    EXPECT_THAT(notes.get(), ElementsAre("late"));
}

TEST(AsyncServiceBaseTest, CallbackOfADestroyedServiceDoesNotRun) {
    Notes notes;
    {
        TestService service;
        service.postEvent([&] { notes.add("dropped"); });
    }
    update();
    EXPECT_THAT(notes.get(), IsEmpty());
}

TEST(AsyncServiceBaseTest, RemovingEveryOwnerDropsEveryPendingCallbackAndLaterPostsRunAgain) {
    Notes notes;
    TestService first;
    TestService second;
    first.postEvent([&] { notes.add("first, dropped"); });
    second.postEvent([&] { notes.add("second, dropped"); });
    removeHookOwner(nullptr);
    second.postEvent([&] { notes.add("second, after the clear"); });
    update();
    EXPECT_THAT(notes.get(), ElementsAre("second, after the clear"));
}

TEST(AsyncServiceBaseTest, ServiceWithAnOwnerPostsUnderTheOwnersLockAndDiesWithTheOwner) {
    Notes notes;
    auto owner = std::make_unique<TestService>();
    {
        TestService member(owner.get(), true);
        member.postEvent([&] {
            // Another thread cannot take the owner's lock while the callback runs.
            bool free = true;
            std::thread([&] {
                if (owner->getMutex().try_lock()) {
                    owner->getMutex().unlock();
                } else {
                    free = false;
                }
            }).join();
            notes.add(free ? "owner unlocked" : "under the owner's lock");
        });
    } // the member is gone, its callback stays
    update();
    EXPECT_THAT(notes.get(), ElementsAre("under the owner's lock"));

    TestService member(owner.get(), true);
    member.postEvent([&] { notes.add("dropped with the owner"); });
    owner.reset();
    update();
    EXPECT_THAT(notes.get(), ElementsAre("under the owner's lock"));
}

TEST(AsyncServiceBaseTest, AnAddressRegisteredAgainDoesNotReviveOldCallbacks) {
    Notes notes;
    alignas(TestService) unsigned char storage[sizeof(TestService)];
    auto* old = new (storage) TestService;
    old->doPostEventDelay(1.0f, [&] { notes.add("old"); }, false);
    old->~TestService();
    auto* renewed = new (storage) TestService;
    renewed->postEvent([&] { notes.add("new"); });
    update();
    update();
    renewed->~TestService();
    EXPECT_THAT(notes.get(), ElementsAre("new"));
}

// A service whose answers read its own members, as the SDK's services do: once an answer has
// begun, it waits until the service's end has stopped the queue (so the answers behind it are to be
// dropped, however slowly the destroying thread gets there), then a moment more for the members to
// go, then reads one of them.
class AnsweringService : public AsyncServiceBase {
public:
    AnsweringService(Notes& notes, Gate& answering, Gate& membersGone)
        : AsyncServiceBase(false), m_notes(notes), m_answering(answering), m_membersGone(membersGone) {}

    // Hands a late answer to the delivery thread, behind those handed before.
    void answerLater() {
        getHttpQueue().post([this] {
            m_answering.open();
            if (!jobsync::eventually([this] { return getHttpQueue().stoppedForTesting(); })) {
                m_notes.add("queue never stopped");
            }
            m_membersGone.waitFor(jobsync::NOT_YET);
            m_notes.add("answer read " + m_text);
        });
    }

private:
    // Notes its own end.
    struct Member {
        Notes& notes;
        Gate& gone;
        ~Member() {
            notes.add("members gone");
            gone.open();
        }
    };

    Notes& m_notes;
    Gate& m_answering;
    Gate& m_membersGone;
    // Longer than a string keeps in place, so reading it once gone reads freed memory.
    const std::string m_text = "the text of a member kept on the heap";
    Member m_member{m_notes, m_membersGone};
    ServiceLifetime m_lifetime{*this};
};

TEST(AsyncServiceBaseTest, LateAnswersWhileADerivedServiceIsDestroyedFinishBeforeItsMembersGoOrAreDropped) {
    Notes notes;
    Gate answering;
    Gate membersGone;
    auto service = std::make_unique<AnsweringService>(notes, answering, membersGone);
    service->answerLater();
    service->answerLater(); // still queued when the service goes: dropped
    ASSERT_TRUE(answering.wait());
    service.reset();
    EXPECT_THAT(notes.get(), ElementsAre("answer read the text of a member kept on the heap", "members gone"));
}

TEST(AsyncServiceBaseTest, StopNetworkThreadEndsTheDeliveryThreadAndTwiceDoesNothingMore) {
    const int before = testsupport::threadsNamed("ServiceDelivery");
    TestService service;
    ASSERT_TRUE(jobsync::eventually([&] { return testsupport::threadsNamed("ServiceDelivery") == before + 1; }));
    EXPECT_NO_THROW(service.stopNetworkThread());
    EXPECT_TRUE(jobsync::eventually([&] { return testsupport::threadsNamed("ServiceDelivery") == before; }));
    EXPECT_NO_THROW(service.stopNetworkThread());
    EXPECT_EQ(testsupport::threadsNamed("ServiceDelivery"), before);
}

// The end of the process runs in a child of its own: it cannot be undone.
TEST(AsyncServiceBaseDeathTest, ShutdownRunsTheStepsThenJoinsEveryDeliveryThreadAndLeavesTheServicesToTheirOwners) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            auto first = std::make_unique<TestService>();
            TestService second(first.get(), false);
            int ran = 0;
            ShutdownStep step([&] { ++ran; });
            {
                ShutdownStep gone([&] { ran += 10; }); // unregistered before the end
            }
            net::sharedAsyncQueue(); // the queue of blocking requests, with its thread
            bool ok = shutdown() && ran == 1;
            // Joined, not only ended: none of their threads is left in the process.
            ok = testsupport::threadsNamed("ServiceDelivery") == 0 && testsupport::threadsNamed("AsyncHttpQueue") == 0 &&
                 ok;
            TestService later; // made afterwards: stopped at once
            ok = shutdown() && ran == 2 && ok;
            later.stopNetworkThread();
            first.reset();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AsyncServiceBaseTest, ServiceLayerEventsAreUnnamedAndRegisteredResumeFirst) {
    EXPECT_LT(resumeEvent.getId(), suspendEvent.getId());
    EXPECT_EQ(resumeEvent.getName().getHandle(), 0);
    EXPECT_EQ(suspendEvent.getName().getHandle(), 0);
}

} // namespace
} // namespace kcs::core
