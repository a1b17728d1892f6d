/*
 * Checks that CHRetryManager runs each action at once and keeps any action that calls its retry
 * block, and that retryAllActions empties the queue and runs the stored actions again. Each change
 * in queue size is reported to the delegate, which the tests record as a list of counts. Keyed
 * actions replace an earlier entry with the same key, while unkeyed ones pile up. The queue is
 * capped, and an action that fails again during retryAllActions is kept.
 */
#include "app/core/CHRetryManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Records every count the manager reports, in order, so each test can compare the whole sequence.
struct CountRecorder : CHRetryManagerProtocol {
    std::vector<size_t> counts;
    void storedRetryOperationsCountChanged(size_t count) override { counts.push_back(count); }
};

// A load that fails (asks for a retry) later, when the test says so.
struct PendingLoads {
    // Retry blocks of loads that have run but not yet failed; runs counts how many times any load
    // has started.
    std::vector<CHRetryManager::RetryBlock> pending;
    int runs = 0;
    CHRetryManager::Load load() {
        return [this](CHRetryManager::RetryBlock retry) {
            ++runs;
            pending.push_back(std::move(retry));
        };
    }
    // Moves the list out before looping, so a retry that starts a new load pushes into a fresh
    // pending list and does not change the vector being walked.
    void failAll() {
        auto now = std::move(pending);
        pending.clear();
        for (auto& retry : now) retry();
    }
};

class RetryManagerTest : public ::testing::Test {
protected:
    // The delegate is set before any step, so the very first report is recorded.
    RetryManagerTest() { manager.setDelegate(delegate); }
    std::shared_ptr<CountRecorder> delegate = std::make_shared<CountRecorder>();
    CHRetryManager manager;
};

TEST_F(RetryManagerTest, FailuresQueueAndRetryRerunsThem) {
    // An empty queue still reports 0, which is why every later sequence starts with 0.
    manager.retryAllActions();
    EXPECT_EQ(delegate->counts, std::vector<size_t>({0}));

    PendingLoads loads;
    manager.executeAction(loads.load());
    manager.executeAction(loads.load());
    manager.executeAction([](CHRetryManager::RetryBlock) {}); // succeeds: leaves nothing
    EXPECT_EQ(loads.runs, 2);
    loads.failAll();
    // Each stored failure reports the new size: one failure gives 1, the next gives 2.
    EXPECT_EQ(delegate->counts, std::vector<size_t>({0, 1, 2}));

    // Both stored loads run again, so runs goes from 2 to 4. The last report is 0 because the
    // queue is emptied and the rerun loads have not failed yet.
    manager.retryAllActions();
    EXPECT_EQ(loads.runs, 4);
    EXPECT_EQ(delegate->counts.back(), 0u);
    loads.failAll();
    EXPECT_EQ(delegate->counts, std::vector<size_t>({0, 1, 2, 0, 1, 2}));
}

// The second "channels" failure replaces the first, so the count stays at 1. The two unkeyed
// failures raise it to 2 and then 3.
TEST_F(RetryManagerTest, KeyedEntryIsReplacedUnkeyedOnesAccumulate) {
    PendingLoads loads;
    manager.executeAction(loads.load(), "channels");
    manager.executeAction(loads.load(), "channels");
    manager.executeAction(loads.load());
    manager.executeAction(loads.load());
    loads.failAll();
    EXPECT_EQ(manager.queuedCount(), 3u);
    EXPECT_EQ(delegate->counts, std::vector<size_t>({1, 1, 2, 3}));
}

TEST_F(RetryManagerTest, QueueKeepsTheNewestSixtyFour) {
    std::vector<int> rerun;
    for (int i = 0; i < 70; ++i) {
        // The flag is shared, so a rerun sees it already cleared and records its index instead of
        // failing again.
        auto first = std::make_shared<bool>(true);
        manager.executeAction([i, first, &rerun](CHRetryManager::RetryBlock retry) {
            if (*first) {
                *first = false;
                retry();
            } else {
                rerun.push_back(i);
            }
        });
    }
    EXPECT_EQ(manager.queuedCount(), CHRetryManager::MAX_QUEUED);
    manager.retryAllActions();
    ASSERT_EQ(rerun.size(), 64u);
    // 70 failures against a cap of 64 drop the six oldest, so the reruns are indices 6 through 69,
    // in order.
    EXPECT_EQ(rerun.front(), 6);
    EXPECT_EQ(rerun.back(), 69);
}

// The action stores itself again while retryAllActions is running it. That new entry must outlive
// the emptying of the queue, so the count ends at 1.
TEST_F(RetryManagerTest, SynchronousRetryDuringRetryAllSurvives) {
    manager.executeAction([](CHRetryManager::RetryBlock retry) { retry(); });
    ASSERT_EQ(manager.queuedCount(), 1u);
    manager.retryAllActions();
    EXPECT_EQ(manager.queuedCount(), 1u);
    EXPECT_EQ(delegate->counts.back(), 1u);
}

TEST_F(RetryManagerTest, ExpiredOrMissingDelegateIsSkipped) {
    PendingLoads loads;
    // The fixture held the only reference, so the manager now has no live delegate, and storing
    // must still work.
    delegate.reset();
    manager.executeAction(loads.load());
    loads.failAll();
    EXPECT_EQ(manager.queuedCount(), 1u);
    CHRetryManager alone;
    alone.executeAction([](CHRetryManager::RetryBlock retry) { retry(); });
    EXPECT_EQ(alone.queuedCount(), 1u);
}

} // namespace
