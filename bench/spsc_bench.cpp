// lang::SPSCQueue beside two peers, each carrying 1M 16-byte items from one thread to another
// through 2048 slots: boost::lockfree::spsc_queue (spinning while full or empty) and a
// mutex-guarded std::deque with a condition variable. Each iteration runs all three in turns and
// reports nanoseconds per item of each and the ring's throughput as a multiple of each peer's
// ("vs_boost", "vs_deque").

#include <benchmark/benchmark.h>

#include <boost/lockfree/spsc_queue.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "lang/SPSCQueue.h"

namespace {

constexpr int64_t ITEMS = 1000000;
constexpr size_t SLOTS = 2048;

struct Item {
    int64_t sequence = 0;
    int64_t payload = 0;
};
static_assert(sizeof(Item) == 16);

using Clock = std::chrono::steady_clock;

double ringNanosPerItem() {
    lang::SPSCQueue<Item> ring(SLOTS);
    const auto start = Clock::now();
    std::thread producer([&] {
        for (int64_t i = 0; i < ITEMS; ++i) ring.push(Item{i, i});
    });
    Item item;
    int64_t sum = 0;
    for (int64_t i = 0; i < ITEMS; ++i) {
        ring.pop(item);
        sum += item.payload;
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / ITEMS;
}

double boostNanosPerItem() {
    boost::lockfree::spsc_queue<Item, boost::lockfree::capacity<SLOTS>> ring;
    const auto start = Clock::now();
    std::thread producer([&] {
        for (int64_t i = 0; i < ITEMS; ++i) {
            while (!ring.push(Item{i, i})) {
            }
        }
    });
    Item item;
    int64_t sum = 0;
    for (int64_t i = 0; i < ITEMS; ++i) {
        while (!ring.pop(item)) {
        }
        sum += item.payload;
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / ITEMS;
}

double dequeNanosPerItem() {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Item> items;
    const auto start = Clock::now();
    std::thread producer([&] {
        for (int64_t i = 0; i < ITEMS; ++i) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return items.size() < SLOTS; });
            items.push_back(Item{i, i});
            changed.notify_all();
        }
    });
    int64_t sum = 0;
    for (int64_t i = 0; i < ITEMS; ++i) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !items.empty(); });
        sum += items.front().payload;
        items.pop_front();
        changed.notify_all();
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / ITEMS;
}

void BM_SpscMillionItems(benchmark::State& state) {
    double ring = 0, boost = 0, deque = 0;
    for (auto _ : state) {
        ring += ringNanosPerItem();
        boost += boostNanosPerItem();
        deque += dequeNanosPerItem();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ring_ns"] = ring / n;
    state.counters["boost_ns"] = boost / n;
    state.counters["deque_ns"] = deque / n;
    state.counters["vs_boost"] = boost / ring;
    state.counters["vs_deque"] = deque / ring;
}
BENCHMARK(BM_SpscMillionItems)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
