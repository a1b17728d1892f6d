#include "lang/SPSCQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lang {
namespace {

using namespace std::chrono_literals;

// Set by another thread; waited for with a bound.
class Flag {
public:
    void set() {
        std::lock_guard lock(m_mutex);
        m_set = true;
        m_changed.notify_all();
    }
    bool waitFor(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

TEST(SPSCQueueTest, CarriesItemsInOrderAcrossThreads) {
    constexpr int COUNT = 100000;
    for (size_t capacity : {size_t{2048}, size_t{3}}) {
        SPSCQueue<int> queue(capacity);
        std::thread producer([&] {
            for (int i = 0; i < COUNT; ++i) ASSERT_TRUE(queue.push(i));
        });
        int expected = 0;
        int item = -1;
        while (expected < COUNT && queue.pop(item)) {
            ASSERT_EQ(item, expected) << "capacity " << capacity;
            ++expected;
        }
        producer.join();
        EXPECT_EQ(expected, COUNT);
    }
}

TEST(SPSCQueueTest, PushIntoAFullRingWaitsForAPop) {
    SPSCQueue<std::string> queue(2);
    ASSERT_TRUE(queue.push(std::string("a")));
    ASSERT_TRUE(queue.push(std::string("b")));
    Flag pushed;
    std::thread producer([&] {
        EXPECT_TRUE(queue.push(std::string("c")));
        pushed.set();
    });
    EXPECT_FALSE(pushed.waitFor(50ms));
    std::string item;
    ASSERT_TRUE(queue.pop(item));
    EXPECT_EQ(item, "a");
    EXPECT_TRUE(pushed.waitFor(10s));
    producer.join();
    ASSERT_TRUE(queue.pop(item));
    EXPECT_EQ(item, "b");
    ASSERT_TRUE(queue.pop(item));
    EXPECT_EQ(item, "c");
}

TEST(SPSCQueueTest, StopReleasesAWaitingPushAndAWaitingPop) {
    SPSCQueue<int> full(1);
    ASSERT_TRUE(full.push(1));
    std::atomic<int> pushResult{-1};
    std::thread producer([&] { pushResult = full.push(2) ? 1 : 0; });

    SPSCQueue<int> empty(4);
    std::atomic<int> popResult{-1};
    std::thread consumer([&] {
        int item = 0;
        popResult = empty.pop(item) ? 1 : 0;
    });

    full.stop();
    empty.stop();
    producer.join();
    consumer.join();
    EXPECT_EQ(pushResult, 0);
    EXPECT_EQ(popResult, 0);
    EXPECT_TRUE(full.isStopped());
}

} // namespace
} // namespace lang
