/*
 * Tests the hook registry. A callback posted through postHookedEvent for an owner address runs on
 * the thread that calls EventProcessor::updateDefault, once its delay is spent. removeHookOwner
 * drops the pending callbacks of one owner, or of every owner when given null. The fixture uses
 * two int fields only as distinct owner addresses and collects callback names in m_ran. TearDown
 * removes both owners before its final update so that no callback capturing this fixture runs
 * after the test.
 */
#include "core/HookRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lang/event/EventProcessor.h"

namespace kcs::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class HookRegistryTest : public ::testing::Test {
protected:
    void TearDown() override {
        removeHookOwner(&m_first);
        removeHookOwner(&m_second);
        update(); // what is left runs nothing now
    }

    // Each update spends dt seconds of delay, one second by default; the delayed test uses this to
    // count updates.
    static void update(float dt = 1.0f) { lang::event::EventProcessor::updateDefault(dt); }

    // Posts, for `owner`, a callback that notes `name` when it runs.
    void post(void* owner, std::string name, float delaySeconds = 0) {
        postHookedEvent(owner, delaySeconds, [this, name = std::move(name)] { m_ran.push_back(name); });
    }
    // Emptying m_ran on each take lets every expectation see only the names noted since the
    // previous take.
    std::vector<std::string> takeRan() { return std::exchange(m_ran, {}); }

    // The values are never read; only the addresses of these two fields serve as owner keys.
    int m_first = 0;
    int m_second = 0;
    std::vector<std::string> m_ran;
};

TEST_F(HookRegistryTest, CallbackRunsOnceAtTheNextUpdateOnTheUpdatingThread) {
    std::thread::id ranOn;
    // The callback records the thread it runs on, so the next check can compare it with the thread
    // that calls update.
    postHookedEvent(&m_first, [&] { ranOn = std::this_thread::get_id(); });
    post(&m_first, "second");
    // Posting alone runs nothing; callbacks wait for an update.
    EXPECT_THAT(takeRan(), IsEmpty());
    update();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_THAT(takeRan(), ElementsAre("second"));
    // A second update finds nothing left, so each callback runs once.
    update();
    EXPECT_THAT(takeRan(), IsEmpty());
}

TEST_F(HookRegistryTest, DelayedCallbackRunsInTheFirstUpdateThatFindsItsDelaySpent) {
    post(&m_first, "delayed", 2.0f);
    // With a 2-second delay, two one-second updates leave the callback pending and the third runs
    // it, so an update runs only callbacks whose delay was already spent when it began.
    update();
    update();
    EXPECT_THAT(takeRan(), IsEmpty());
    update();
    EXPECT_THAT(takeRan(), ElementsAre("delayed"));
}

TEST_F(HookRegistryTest, RemovedOwnerLosesItsPendingCallbacksAndOthersKeepTheirs) {
    post(&m_first, "first");
    post(&m_second, "second");
    removeHookOwner(&m_first);
    update();
    EXPECT_THAT(takeRan(), ElementsAre("second"));
}

TEST_F(HookRegistryTest, NullOwnerDropsEveryPendingCallbackAndOwnersRegisterAgainWithTheirNextPost) {
    post(&m_first, "first, dropped");
    post(&m_second, "second, dropped");
    removeHookOwner(nullptr);
    post(&m_first, "first, after the clear");
    update();
    EXPECT_THAT(takeRan(), ElementsAre("first, after the clear"));
}

TEST_F(HookRegistryTest, AnAddressRegisteredAgainDoesNotReviveTheCallbacksOfItsFormerOwner) {
    // A destroyed service unregisters; a new one at the same address posts again before the
    // old callbacks come up.
    post(&m_first, "old, delayed", 1.0f);
    post(&m_first, "old");
    removeHookOwner(&m_first);
    // Posting after the removal registers the address afresh, yet across three updates, enough for
    // the one-second delayed callback, only "new" runs.
    post(&m_first, "new");
    update();
    update();
    update();
    EXPECT_THAT(takeRan(), ElementsAre("new"));
}

TEST_F(HookRegistryTest, CallbackThatRemovesItsOwnerStopsTheOwnersLaterCallbacksOfTheSameUpdate) {
    postHookedEvent(&m_first, [this] {
        m_ran.push_back("remover");
        // Removing the owner inside its own callback stops "after the remover", which was due in
        // this same update.
        removeHookOwner(&m_first);
        // The callback posted here does not run in the update that is under way; it waits for the
        // next one.
        post(&m_first, "posted by the remover"); // registers anew
    });
    post(&m_first, "after the remover");
    update();
    EXPECT_THAT(takeRan(), ElementsAre("remover"));
    update();
    EXPECT_THAT(takeRan(), ElementsAre("posted by the remover"));
}

TEST_F(HookRegistryTest, PostsFromManyThreadsAllRunOnTheEventThread) {
    constexpr int THREADS = 4;
    constexpr int POSTS = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // t % 2 alternates the owners, so each address gets 200 of the 400 posts.
        threads.emplace_back([this, owner = t % 2 ? &m_first : &m_second] {
            for (int i = 0; i < POSTS; ++i) post(owner, "posted");
        });
    }
    for (auto& thread : threads) thread.join();
    update();
    // Every post from every thread is kept, and each one runs in a single update.
    EXPECT_EQ(takeRan().size(), size_t{THREADS * POSTS});
}

} // namespace
} // namespace kcs::core
