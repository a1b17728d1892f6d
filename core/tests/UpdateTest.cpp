#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/Core.h"
#include "host/base/Clock.h"
#include "lang/event/EventProcessor.h"

namespace kcs::core {
namespace {

using lang::event::EventProcessor;

class UpdateTest : public testing::Test {
protected:
    void SetUp() override { detail::resetUpdateForTesting(); }
    void TearDown() override {
        // Runs whatever a test left queued, so the next test starts from an empty queue.
        EventProcessor::updateDefault(1e6f);
        EventProcessor::updateDefault(0);
        detail::resetUpdateForTesting();
    }

    // Queues one entry per delay, ticks after `advanceMillis`, then ticks again without moving
    // the clock, so an entry has run exactly when the first tick used up its delay. Returns the
    // delays of the entries that ran.
    std::vector<float> spentByTickAfter(int64_t advanceMillis, const std::vector<float>& delays) {
        m_ran.clear();
        for (float delay : delays) post(delay);
        m_clock.advance(advanceMillis);
        update();
        update();
        return m_ran;
    }

    // Queues an entry that records its delay in m_ran when it runs.
    void post(float delay) {
        EventProcessor::getDefault().post(0, delay, [this, delay] { m_ran.push_back(delay); });
    }

    host::base::ManualClock m_clock{10000};
    std::vector<float> m_ran; // entries left queued run in TearDown, while this still lives
};

TEST_F(UpdateTest, TheFirstTickAdvancesByTheLongestStep) {
    for (float delay : {-1.0f, 0.0f, 0.2f, 0.25f}) post(delay);
    update();
    EXPECT_EQ(m_ran, (std::vector<float>{-1.0f, 0.0f})) << "the first tick runs the entries due at once";
    update();
    EXPECT_EQ(m_ran, (std::vector<float>{-1.0f, 0.0f, 0.2f})) << "a 0.2 s entry reaches 0 in the first tick";
}

TEST_F(UpdateTest, TicksAdvanceByTheTimeBetweenThemClampedToTheLongestStep) {
    update(); // the first tick
    const struct {
        int64_t advanceMillis;
        std::vector<float> delays;
        std::vector<float> spent;
    } cases[] = {
        {5, {0.004f, 0.006f}, {0.004f}},
        {3000, {0.19f, 0.21f}, {0.19f}},
        {-2000, {0.001f}, {}}, // a clock that went back advances nothing
        {0, {0.001f}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.advanceMillis);
        EXPECT_EQ(spentByTickAfter(c.advanceMillis, c.delays), c.spent);
        EventProcessor::updateDefault(1e6f); // the rest runs before the next case
        EventProcessor::updateDefault(0);
    }
}

TEST_F(UpdateTest, AThrowingEntryKeepsThePreviousTickTime) {
    update();
    m_clock.advance(5);
    EventProcessor::getDefault().post(0, -1, [] { throw std::runtime_error("listener failed"); });
    EXPECT_THROW(update(), std::runtime_error);
    // The next tick measures from the tick before the failed one: 5 + 5 ms.
    EXPECT_EQ(spentByTickAfter(5, {0.009f, 0.011f}), std::vector<float>{0.009f});
}

} // namespace
} // namespace kcs::core
