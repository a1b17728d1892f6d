#include "lang/event/EventProcessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lang/Exception.h"
#include "lang/Log.h"
#include "testsupport/LogCapture.h"

namespace lang::event {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using testsupport::LogCapture;

class EventProcessorTest : public ::testing::Test {
protected:
    // Posts a call that notes `name` when it runs.
    void postNote(float delay, std::string name) {
        processor.post(0, delay, [this, name = std::move(name)] { ran.push_back(name); });
    }
    // The names noted since the last call.
    std::vector<std::string> takeRan() { return std::exchange(ran, {}); }

    EventProcessor processor{"TestProcessor", "TestQueue"};
    std::vector<std::string> ran;
};

TEST_F(EventProcessorTest, NegativeDelayRunsBeforeDelayZeroPostedEarlier) {
    postNote(0, "zero");
    postNote(-1, "negative");
    postNote(0, "zero again");
    postNote(-0.5f, "negative again");
    processor.update(0.016f);
    EXPECT_THAT(takeRan(), ElementsAre("negative", "negative again", "zero", "zero again"));
    processor.update(0.016f);
    EXPECT_THAT(takeRan(), IsEmpty());
}

TEST_F(EventProcessorTest, DelayedEntryRunsOneUpdateAfterItsCountdownReachesZero) {
    struct Case {
        float delay;
        float step;
        int runsInUpdate;
    };
    const Case cases[] = {
        {0.5f, 0.2f, 4},                                    // 0.3, 0.1, -0.1, then runs
        {0.4f, 0.2f, 3},                                    // 0.2, exactly 0, then runs
        {0.0f, 0.2f, 1},                                    // due at once
        {-1.0f, 0.2f, 1},                                   // immediate
        {std::numeric_limits<float>::quiet_NaN(), 0.2f, 1}, // counts as due
        {1e-9f, 0.2f, 2},                                   // any positive delay waits one step
        {0.1f, 0.0f, -1},                                   // no time passes: never
    };
    for (const Case& c : cases) {
        EventProcessor fresh("Countdown", "Queue");
        int runsIn = -1;
        int update = 0;
        fresh.post(0, c.delay, [&] { runsIn = update; });
        for (update = 1; update <= 6 && runsIn < 0; ++update) fresh.update(c.step);
        EXPECT_EQ(runsIn, c.runsInUpdate) << "delay " << c.delay << " step " << c.step;
    }
}

TEST_F(EventProcessorTest, EntriesDueInOneUpdateRunInPostingOrder) {
    processor.update(0.5f); // the clock need not start at zero
    postNote(0.2f, "a 0.2");
    postNote(0.1f, "b 0.1");
    processor.update(0.3f);
    EXPECT_THAT(takeRan(), IsEmpty());
    postNote(0, "c 0");
    postNote(0.05f, "d 0.05");
    postNote(-1, "e immediate");
    processor.update(0.3f);
    EXPECT_THAT(takeRan(), ElementsAre("e immediate", "a 0.2", "b 0.1", "c 0"));
    processor.update(0.3f);
    EXPECT_THAT(takeRan(), ElementsAre("d 0.05"));
}

TEST_F(EventProcessorTest, EntryPostedWhileRunningWaitsForTheNextUpdate) {
    Event<void(int)> event("Posted");
    std::vector<int> seen;
    auto link = processor.doListen(
        event,
        [&](int value) {
            seen.push_back(value);
            if (value < 3) processor.enqueue(0, value == 1 ? -1.0f : 0.0f, event, value + 1);
        },
        true, nullptr);
    processor.enqueue(0, 0, event, 1);
    for (int update = 1; update <= 3; ++update) {
        processor.update(0.1f);
        EXPECT_EQ(seen.size(), static_cast<size_t>(update));
    }
    EXPECT_THAT(seen, ElementsAre(1, 2, 3));
}

TEST_F(EventProcessorTest, EnqueuedArgumentsAreCopiesInTheEventsTypes) {
    Event<void(const std::string&, int)> event("Copied");
    std::vector<std::string> seen;
    auto link = processor.doListen(
        event, [&](const std::string& text, int number) { seen.push_back(text + std::to_string(number)); },
        true, nullptr);
    std::string text = "before";
    processor.enqueue(0, 0, event, text, 1);
    processor.enqueue(0, 0, event, "literal", 2.9);
    text = "after";
    processor.update(0.1f);
    EXPECT_THAT(seen, ElementsAre("before1", "literal2"));
}

TEST_F(EventProcessorTest, ListenersRunInRegistrationOrderAndEachGetsTheArguments) {
    Event<void(std::string)> event("Ordered");
    std::vector<std::string> seen;
    auto first = processor.doListen(
        event, [&](std::string s) { seen.push_back("1" + s); }, true, nullptr);
    auto second = processor.doListen(
        event, [&](std::string s) { seen.push_back("2" + s); }, true, nullptr);
    auto third = processor.doListen(
        event, [&](std::string s) { seen.push_back("3" + s); }, true, nullptr);
    processor.enqueue(0, 0, event, std::string("x"));
    processor.update(0.1f);
    EXPECT_THAT(seen, ElementsAre("1x", "2x", "3x"));
    EXPECT_EQ(event.getInfo().listenerCount, 3);
}

TEST_F(EventProcessorTest, ListenerDroppingAnothersLinkSkipsItAndCompactsTheList) {
    Event<void()> event("Dropping");
    std::vector<std::string> seen;
    Ptr<Link> second;
    auto first = processor.doListen(
        event,
        [&] {
            seen.push_back("A");
            second.reset();
        },
        true, nullptr);
    second = processor.doListen(
        event, [&] { seen.push_back("B"); }, true, nullptr);
    auto third = processor.doListen(
        event, [&] { seen.push_back("C"); }, true, nullptr);
    EXPECT_EQ(event.getInfo().listenerCount, 3);

    processor.enqueue(0, 0, event);
    processor.update(0.1f);
    EXPECT_THAT(seen, ElementsAre("A", "C"));
    EXPECT_EQ(event.getInfo().listenerCount, 2);

    seen.clear();
    EventProcessor::dispatch(processor, event);
    EXPECT_THAT(seen, ElementsAre("A", "C"));
}

TEST_F(EventProcessorTest, ListenerDroppingItsOwnLinkKeepsItsStateUntilItReturns) {
    Event<void()> event("SelfDrop");
    auto state = std::make_shared<std::string>("alive");
    std::string seen;
    Ptr<Link> link;
    link = processor.doListen(
        event,
        [&, state] {
            link.reset();
            seen = *state; // the closure is still whole here
        },
        true, nullptr);
    state.reset();
    EventProcessor::dispatch(processor, event);
    EXPECT_EQ(seen, "alive");
    EXPECT_EQ(event.getInfo().listenerCount, 0);
}

TEST_F(EventProcessorTest, ListenerAddedDuringDispatchWaitsForTheNextOne) {
    Event<void()> event("Adding");
    int added = 0;
    std::vector<Ptr<Link>> links;
    links.push_back(processor.doListen(
        event,
        [&] {
            links.push_back(processor.doListen(
                event, [&] { ++added; }, true, nullptr));
        },
        true, nullptr));
    EventProcessor::dispatch(processor, event);
    EXPECT_EQ(added, 0);
    EventProcessor::dispatch(processor, event);
    EXPECT_EQ(added, 1);
}

TEST_F(EventProcessorTest, LinkRegistersOnlyWhenActivatedAndOnlyOnce) {
    Event<void()> event("Activated");
    int calls = 0;
    auto link = processor.doListen(
        event, [&] { ++calls; }, false, nullptr);
    EXPECT_EQ(link->getStatus(), Link::Idle);
    EventProcessor::dispatch(processor, event);
    EXPECT_EQ(calls, 0);

    EXPECT_EQ(link->activate(), Link::Listening);
    EXPECT_EQ(link->activate(), Link::Listening);
    EXPECT_EQ(event.getInfo().listenerCount, 1);
    EventProcessor::dispatch(processor, event);
    EXPECT_EQ(calls, 1);

    // Detaching a listening Link unregisters it first.
    link->detach();
    EXPECT_EQ(link->activate(), Link::Detached);
    EXPECT_EQ(event.getInfo().listenerCount, 0);
    EventProcessor::dispatch(processor, event);
    EXPECT_EQ(calls, 1);
}

TEST_F(EventProcessorTest, EventWhoseLastLinkIsDroppedBeforeDeliveryIsDropped) {
    Event<void(int)> event("Late");
    int calls = 0;
    auto link = processor.doListen(
        event, [&](int) { ++calls; }, true, nullptr);
    processor.enqueue(0, 0, event, 7);
    link.reset();
    EXPECT_EQ(event.getInfo().listenerCount, 0);
    EXPECT_NO_THROW(processor.update(0.1f));
    EXPECT_EQ(calls, 0);
}

TEST_F(EventProcessorTest, UnnamedEventWarnsOnEveryListenAndStillWorks) {
    LogCapture logs;
    Event<void()> event;
    EXPECT_EQ(event.getName().getHandle(), 0);
    int calls = 0;
    auto first = processor.doListen(
        event, [&] { ++calls; }, true, nullptr);
    auto second = processor.doListen(
        event, [&] { ++calls; }, false, nullptr);
    const std::string line = "doListen: unnamed event, id = " + std::to_string(event.getId());
    EXPECT_THAT(logs.messages(log::WARNING, "EventProcessor"), ElementsAre(line, line));
    processor.enqueue(0, 0, event);
    processor.update(0.1f);
    EXPECT_EQ(calls, 1);
}

TEST_F(EventProcessorTest, EventsHaveUniqueIdsAndTheirTypeName) {
    Event<void(int)> first("First");
    Event<void(int)> second("First");
    Event<void(int)> copy = first;
    EXPECT_NE(first.getId(), second.getId());
    EXPECT_EQ(first.getName(), second.getName());
    EXPECT_EQ(copy, first);
    EXPECT_TRUE(first < second);
    EXPECT_STREQ(first.getInfo().typeName.getText(), typeid(Event<void(int)>).name());
    EXPECT_EQ(&registerEvent(first.getId(), "Other", "Other"), &first.getInfo());
}

TEST_F(EventProcessorTest, ReentrantDispatchThrowsAndLeavesTheRunningOneAlone) {
    struct Case {
        bool dropOtherFirst;
        std::string message;
    };
    const Case cases[] = {
        {false, "Recursive call, event = 'Reentered {0}'"},
        {true, "Event storage dirty, event = 'Reentered {0}'"},
    };
    for (const Case& c : cases) {
        LogCapture logs;
        Event<void()> event("Reentered {0}"); // braces in a name are text, not a placeholder
        std::string caught;
        int otherCalls = 0;
        Ptr<Link> other;
        auto first = processor.doListen(
            event,
            [&] {
                if (c.dropOtherFirst) other.reset();
                try {
                    EventProcessor::dispatch(processor, event);
                } catch (const Exception& e) {
                    caught = e.what();
                }
            },
            true, nullptr);
        other = processor.doListen(
            event, [&] { ++otherCalls; }, true, nullptr);
        EventProcessor::dispatch(processor, event);
        EXPECT_EQ(caught, c.message);
        EXPECT_THAT(logs.messages(log::ERROR, "EventProcessor"), ElementsAre(c.message));
        EXPECT_EQ(otherCalls, c.dropOtherFirst ? 0 : 1);
        // The storage is idle again: the next dispatch works.
        caught.clear();
        other.reset();
        first.reset();
        EXPECT_NO_THROW(EventProcessor::dispatch(processor, event));
    }
}

TEST_F(EventProcessorTest, RunReenteredFromItsOwnListenerThrowsRecursiveCall) {
    LogCapture logs;
    std::string caught;
    bool inner = false;
    EventProcessor::getDefault().enqueue(0, 0, runEvent(), std::function<void()>([&] {
                                             try {
                                                 EventProcessor::dispatch(
                                                     EventProcessor::getDefault(), runEvent(),
                                                     std::function<void()>([&] { inner = true; }));
                                             } catch (const Exception& e) {
                                                 caught = e.what();
                                             }
                                         }));
    EventProcessor::updateDefault(0.016f);
    EXPECT_EQ(caught, "Recursive call, event = 'RUN'");
    EXPECT_FALSE(inner);
    EXPECT_THAT(logs.messages(log::ERROR, "EventProcessor"), ElementsAre("Recursive call, event = 'RUN'"));
}

TEST_F(EventProcessorTest, RunCarriesClosuresOfAnySizeAndSkipsEmptyOnes) {
    std::vector<int> seen;
    const std::string big(100, 'x');
    EventProcessor& processor = EventProcessor::getDefault();
    processor.enqueue(0, 0.0f, runEvent(), [&] { seen.push_back(1); });
    processor.enqueue(0, 0.0f, runEvent(), std::function<void()>());
    processor.enqueue(0, -1.0f, runEvent(), [&, big] { seen.push_back(static_cast<int>(big.size())); });
    EventProcessor::updateDefault(0.016f);
    EXPECT_THAT(seen, ElementsAre(100, 1));
    EXPECT_EQ(runEvent().getName().getText(), std::string("RUN"));
}

TEST_F(EventProcessorTest, ThrowingEntryIsConsumedAndTheRestRunInTheNextUpdate) {
    postNote(0, "a");
    processor.post(0, 0, [&] {
        ran.push_back("throws");
        throw std::runtime_error("boom");
    });
    postNote(0, "b");
    postNote(0, "c");
    EXPECT_THROW(processor.update(0.1f), std::runtime_error);
    EXPECT_THAT(takeRan(), ElementsAre("a", "throws"));
    postNote(-1, "d");
    processor.update(0.1f);
    EXPECT_THAT(takeRan(), ElementsAre("b", "c", "d"));
}

TEST_F(EventProcessorTest, UpdateFromInsideARunningCallDoesNothing) {
    postNote(0.1f, "timed");
    processor.post(0, 0, [&] {
        postNote(-1, "immediate");
        processor.update(0.2f);
        ran.push_back("nested update returned");
    });
    postNote(0, "after");
    processor.update(0.05f);
    EXPECT_THAT(takeRan(), ElementsAre("nested update returned", "after"));
    processor.update(0.05f);
    EXPECT_THAT(takeRan(), ElementsAre("immediate"));
    processor.update(0.05f);
    EXPECT_THAT(takeRan(), ElementsAre("timed"));
}

TEST_F(EventProcessorTest, ThrowingListenerLeavesTheStorageIdle) {
    // Arguments this large are queued on the heap; the throw must not leak them.
    Event<void(const std::string&, const std::string&)> event("Throwing");
    int calls = 0;
    auto first = processor.doListen(
        event,
        [&](const std::string&, const std::string&) {
            if (++calls == 1) throw std::runtime_error("boom");
        },
        true, nullptr);
    const std::string text(64, 't');
    processor.enqueue(0, 0, event, text, text);
    processor.enqueue(0, 0, event, text, text);
    EXPECT_THROW(processor.update(0.1f), std::runtime_error);
    processor.update(0.1f);
    EXPECT_EQ(calls, 2);
}

TEST_F(EventProcessorTest, LinkDroppedOnAnotherThreadStopsCallsAndIsRemovedOnTheEventThread) {
    Event<void()> event("CrossThread");
    int calls = 0;
    auto link = processor.doListen(
        event, [&] { ++calls; }, true, nullptr);
    processor.update(0.1f); // this thread is now the event thread
    std::thread([&link] { link.reset(); }).join();
    EventProcessor::dispatch(processor, event);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(event.getInfo().listenerCount, 1); // until the event thread finishes the removal
    processor.update(0.1f);
    EXPECT_EQ(event.getInfo().listenerCount, 0);
}

TEST_F(EventProcessorTest, TheEventThreadIsTheMainThread) {
    EventProcessor fresh("Fresh", "Queue");
    bool onWorker = true;
    std::thread([&] { onWorker = fresh.isEventThread(); }).join(); // also before any update
    EXPECT_FALSE(onWorker);
    EXPECT_TRUE(fresh.isEventThread());
}

#ifndef NDEBUG
TEST_F(EventProcessorTest, DebugBuildsStopAnUpdateOffTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([this] { processor.update(0.1f); }).join(), "event thread only");
}
#endif

TEST_F(EventProcessorTest, DestroyedProcessorDetachesItsLinks) {
    Event<void()> event("Orphaned");
    Ptr<Link> link;
    {
        EventProcessor dying("Dying", "Queue");
        link = dying.doListen(
            event, [] {}, true, nullptr);
        // A pending call holding a Link of the same processor is dropped safely first.
        Ptr<Link> held = dying.doListen(
            event, [] {}, true, nullptr);
        dying.post(0, 1.0f, [held] {});
    }
    EXPECT_EQ(link->getStatus(), Link::Detached);
    link.reset();
}

TEST_F(EventProcessorTest, PostingToAMissingQueueThrows) {
    EXPECT_THROW(processor.post(1, 0, [] {}), Exception);
    EventProcessor queueless("Queueless", nullptr);
    EXPECT_THROW(queueless.post(0, 0, [] {}), Exception);
    EXPECT_EQ(queueless.addQueue("Late"), 0u);
    EXPECT_NO_THROW(queueless.post(0, 0, [] {}));
}

TEST_F(EventProcessorTest, NonFiniteStepEndsOrFreezesEveryCountdown) {
    postNote(10, "ends");
    processor.update(std::numeric_limits<float>::quiet_NaN());
    EXPECT_THAT(takeRan(), IsEmpty());
    processor.update(0.1f);
    EXPECT_THAT(takeRan(), ElementsAre("ends"));

    postNote(0.1f, "frozen");
    processor.update(-std::numeric_limits<float>::infinity());
    for (int i = 0; i < 3; ++i) processor.update(1000);
    EXPECT_THAT(takeRan(), IsEmpty());
}

TEST_F(EventProcessorTest, ProducerThreadsPostWhileTheEventThreadUpdates) {
    constexpr int PER_THREAD = 500;
    std::atomic<int> calls{0};
    std::vector<std::thread> producers(2);
    for (int t = 0; t < 2; ++t) {
        producers[t] = std::thread([&] {
            for (int i = 0; i < PER_THREAD; ++i) {
                EventProcessor::getDefault().enqueue(0, float(i % 3 - 1) * 0.1f, runEvent(),
                                                     [&] { ++calls; });
            }
        });
    }
    for (int i = 0; i < 50; ++i) EventProcessor::updateDefault(0.1f);
    for (auto& producer : producers) producer.join();
    for (int i = 0; i < 3; ++i) EventProcessor::updateDefault(0.1f);
    EXPECT_EQ(calls.load(), 2 * PER_THREAD);
}

} // namespace
} // namespace lang::event
