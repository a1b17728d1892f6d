/*
 * Checks EventQueue through a recording listener. Notifications come on every thirtieth push and
 * every thirtieth pop, each counted apart, and the popped flag says which kind. A full queue drops
 * its oldest record without notifying, and popping an empty queue throws. AnalyticsLogListener
 * adds the common parameters that an event does not set itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "analytics/AnalyticsLogListener.h"
#include "analytics/EventQueue.h"
#include "core/Exception.h"
#include "testsupport/LogCapture.h"

namespace kcs::analytics {
namespace {

// Keeps the popped flag of each notification in order, so a test can compare the whole sequence at
// once.
class RecordingListener : public EventQueueListener {
public:
    void onQueueChanged(bool popped) override { calls.push_back(popped); }
    std::vector<bool> calls;
};

// Time and name both come from the number, e.g. 7 gives time 7 and "event7", with no parameters.
lang::analytics::Record record(int number) {
    return {number, "event" + std::to_string(number), {}};
}

TEST(EventQueueTest, PushesAndPopsNotifyOnEveryIntervalEachWithItsOwnCount) {
    EventQueue queue(30);
    RecordingListener listener;
    queue.addListener(&listener);
    queue.addListener(&listener); // kept once
    for (int i = 1; i <= 29; ++i) queue.push(record(i));
    EXPECT_TRUE(listener.calls.empty());
    queue.push(record(30));
    EXPECT_EQ(listener.calls, std::vector<bool>{false});
    for (int i = 31; i <= 60; ++i) queue.push(record(i));
    EXPECT_EQ(listener.calls, (std::vector<bool>{false, false}));

    lang::analytics::Record out;
    // Twenty-nine pops stay under the interval of 30, which shows the 60 pushes before them do not
    // count toward the pops.
    for (int i = 0; i < 29; ++i) queue.pop(out);
    EXPECT_EQ(listener.calls.size(), 2u);
    queue.pop(out);
    EXPECT_EQ(listener.calls, (std::vector<bool>{false, false, true}));
    // Records 1 to 60 leave first in, first out, so the thirtieth pop returns time 30.
    EXPECT_EQ(out.time, 30);

    queue.removeListener(&listener);
    queue.removeListener(&listener);
    for (int i = 0; i < 30; ++i) queue.push(record(i));
    EXPECT_EQ(listener.calls.size(), 3u);
}

TEST(EventQueueTest, FullQueueDropsTheOldestSilently) {
    EventQueue queue(0); // never notifies
    RecordingListener listener;
    queue.addListener(&listener);
    // One push past the cap of 1000 drops record 1, so the oldest record left is record 2.
    for (int i = 1; i <= 1001; ++i) queue.push(record(i));
    EXPECT_EQ(queue.size(), 1000);
    EXPECT_EQ(queue.maxSize(), 1000);
    lang::analytics::Record out;
    queue.pop(out);
    EXPECT_EQ(out.time, 2);
    EXPECT_EQ(out.name, "event2");
    EXPECT_TRUE(listener.calls.empty());
}

TEST(EventQueueTest, EmptyPopThrows) {
    EventQueue queue(30);
    lang::analytics::Record out;
    EXPECT_EQ(THROWN_MESSAGE(Exception, queue.pop(out)), "Tried to pop empty queue");
    EXPECT_TRUE(queue.empty());
}

TEST(EventQueueTest, ListenerMergesCommonParametersUnderTheEventsOwn) {
    EventQueue queue(30);
    AnalyticsLogListener listener(nullptr, &queue);
    listener.setCommonParameters({5, "common", {{"a", "2"}, {"b", "3"}}});
    listener.onEvent({42, "played", {{"a", "1"}}});
    lang::analytics::Record out;
    queue.pop(out);
    EXPECT_EQ(out.time, 42);
    EXPECT_EQ(out.name, "played");
    // The event's own "a" wins over the common "2", and "b" comes only from the common set; the
    // common time 5 and name are not used.
    EXPECT_EQ(out.parameters, (std::map<std::string, std::string>{{"a", "1"}, {"b", "3"}}));
}

} // namespace
} // namespace kcs::analytics
