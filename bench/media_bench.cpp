// A two-hour item played through on the manual clock with a tenth-of-a-second periodic observer
// (72,000 ticks), beside a peer: a bare repeating run-loop timer firing as often. Reports
// nanoseconds per tick of each ("player_ns", "timer_ns"), their "ratio", the global allocations
// per tick inside each measured run ("allocs_per_tick", "timer_allocs_per_tick") and the time of one
// two-hour run ("run_ms").

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "host/base/Clock.h"
#include "host/base/Dispatch.h"
#include "host/base/RunLoop.h"
#include "host/base/Url.h"
#include "host/media/Player.h"
#include "host/media/PlayerItem.h"
#include "host/media/TestCatalogue.h"

#include "CountingAllocator.h"

namespace {

using namespace host::media;

// 7,200,000 ms; at TICK_MILLIS 100 that is 72,000 ticks per run.
constexpr int64_t ITEM_MILLIS = 2 * 3600 * 1000;
constexpr int64_t TICK_MILLIS = 100;

void BM_TwoHourItemWithTenthSecondObserver(benchmark::State& state) {
    const char* text = "https://media.test/two-hours.m3u8";
    // Scripts the test URL as a 7200-second item, so the player has a known length to reach.
    TestCatalogue::shared().set(text, MediaScript{.durationSeconds = ITEM_MILLIS / 1000.0});
    auto& loop = host::base::MainRunLoop::shared();
    double playerNanos = 0;
    double timerNanos = 0;
    long ticks = 0;
    long allocations = 0;
    long timerAllocations = 0;
    for (auto _ : state) {
        // Each iteration starts from a fresh manual clock at 0.
        host::base::ManualClock clock(0);
        auto item = PlayerItem::playerItemWithURL(*host::base::Url::parse(text));
        auto player = Player::playerWithItem(item);
        // Pending setup work runs here, before the observer and the measurement, so it is not
        // counted in the player's time.
        host::base::drainGlobalAndMainQueues();
        long runTicks = 0;
        auto observer = player->addPeriodicTimeObserverForInterval(Time::makeWithSeconds(0.1f, 1000000000),
                                                                   [&](Time) { ++runTicks; });
        player->play();
        long before = s_allocations.load();
        auto start = std::chrono::steady_clock::now();
        // One second beyond the item's length, so the end falls inside the run; the check below
        // needs the position at exactly 7200 s.
        loop.runFor(ITEM_MILLIS + 1000);
        playerNanos +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        allocations += s_allocations.load() - before;
        ticks += runTicks;
        if (player->currentTime().seconds() != ITEM_MILLIS / 1000.0)
            state.SkipWithError("the item did not end");
        player->removeTimeObserver(observer);
        player.reset();
        // Reset so the timer run starts with none of the player's work pending.
        loop.resetForTesting();

        long timerTicks = 0;
        // Rewinds the same clock so the timer covers the same span from 0 to ITEM_MILLIS.
        clock.set(0);
        auto timer = host::base::Timer::scheduledTimer(TICK_MILLIS / 1000.0, true,
                                                       [&](host::base::Timer&) { ++timerTicks; });
        before = s_allocations.load();
        start = std::chrono::steady_clock::now();
        loop.runFor(ITEM_MILLIS);
        timerAllocations += s_allocations.load() - before;
        timerNanos +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        timer->invalidate();
        loop.resetForTesting();
    }
    TestCatalogue::shared().resetForTesting();
    // Expected ticks over all iterations (72,000 × 3 here); the time counters divide by this,
    // while allocs_per_tick divides by the ticks the observer actually saw.
    double perRun = static_cast<double>(ITEM_MILLIS / TICK_MILLIS) * static_cast<double>(state.iterations());
    state.counters["ticks_per_run"] = static_cast<double>(ticks) / static_cast<double>(state.iterations());
    state.counters["player_ns"] = playerNanos / perRun;
    state.counters["timer_ns"] = timerNanos / perRun;
    // Dimensionless: 1.5 means a player tick costs half again as much as a timer tick.
    state.counters["ratio"] = playerNanos / timerNanos;
    state.counters["allocs_per_tick"] = static_cast<double>(allocations) / static_cast<double>(ticks);
    state.counters["timer_allocs_per_tick"] = static_cast<double>(timerAllocations) / perRun;
    state.counters["run_ms"] = playerNanos / 1e6 / static_cast<double>(state.iterations());
}
// Three fixed iterations, each running the two-hour item and then the timer once.
BENCHMARK(BM_TwoHourItemWithTenthSecondObserver)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
