// The event processor's "RUN" delivery and delayed entries, each beside a reference queue: a
// mutex-guarded vector swapped out per update plus a priority queue for delayed entries. Each
// benchmark times both in turns and reports nanoseconds per event of each ("processor_ns",
// "reference_ns") and their "ratio"; "allocs_per_event" and "allocs_per_update" count global
// allocations inside the measured loop.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <queue>
#include <thread>
#include <vector>

#include "lang/event/EventProcessor.h"

#include "CountingAllocator.h"

namespace {

using lang::event::EventProcessor;

// ---- the reference ----
class ReferenceQueue {
public:
    void post(float delay, std::function<void()> call) {
        std::lock_guard lock(m_mutex);
        if (delay <= 0)
            m_pending.push_back(std::move(call));
        else
            m_timed.push({m_clock + delay, m_sequence++, std::move(call)});
    }
    void update(float dt) {
        {
            std::lock_guard lock(m_mutex);
            m_running.swap(m_pending);
            while (!m_timed.empty() && m_timed.top().due <= m_clock) {
                m_running.push_back(std::move(const_cast<Timed&>(m_timed.top()).call));
                m_timed.pop();
            }
            m_clock += dt;
        }
        for (auto& call : m_running) call();
        m_running.clear();
    }

private:
    struct Timed {
        double due;
        uint64_t sequence;
        std::function<void()> call;
        bool operator<(const Timed& o) const {
            return due > o.due || (due == o.due && sequence > o.sequence);
        }
    };
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_pending, m_running;
    std::priority_queue<Timed> m_timed;
    uint64_t m_sequence = 0;
    double m_clock = 0;
};

// ---- the two contenders behind one face ----
struct Processor {
    static void post(float delay, std::function<void()> call) {
        EventProcessor::getDefault().enqueue(0, delay, lang::event::runEvent(), std::move(call));
    }
    static void update(float dt) { EventProcessor::updateDefault(dt); }
};
struct Reference {
    static ReferenceQueue& queue() {
        static ReferenceQueue instance;
        return instance;
    }
    static void post(float delay, std::function<void()> call) { queue().post(delay, std::move(call)); }
    static void update(float dt) { queue().update(dt); }
};

constexpr int BATCH = 1000;

using Clock = std::chrono::steady_clock;

// A producer thread that posts one batch per round. Between rounds it sleeps on a futex; a
// round's time starts when the producer starts posting, so its wake-up is not counted.
class Producer {
public:
    explicit Producer(std::function<void()> produce)
        : m_produce(std::move(produce)), m_thread([this] { loop(); }) {}
    ~Producer() {
        m_state.store(STOP);
        m_state.notify_one();
        m_thread.join();
    }
    // Has one batch posted; returns when it was started.
    Clock::time_point round() {
        m_state.store(GO, std::memory_order_release);
        m_state.notify_one();
        while (m_state.load(std::memory_order_acquire) != DONE) {
        }
        return m_started;
    }

private:
    enum { WAIT, GO, DONE, STOP };
    void loop() {
        for (;;) {
            m_state.wait(WAIT);
            m_state.wait(DONE);
            const int state = m_state.load(std::memory_order_acquire);
            if (state == STOP) return;
            if (state != GO) continue;
            m_started = Clock::now();
            m_produce();
            m_state.store(DONE, std::memory_order_release);
        }
    }
    std::function<void()> m_produce;
    Clock::time_point m_started;
    std::atomic<int> m_state{WAIT};
    std::thread m_thread;
};

// One contender of the closure benchmark: a producer posting BATCH closures with
// CAPTURE_BYTES of capture, and the update that delivers them, timed together.
template <class Q, size_t CAPTURE_BYTES>
class ClosureRound {
public:
    ClosureRound()
        : m_producer([this] {
              std::array<char, CAPTURE_BYTES - sizeof(long*)> payload{};
              payload[0] = 1;
              for (int i = 0; i < BATCH; ++i) {
                  Q::post(0, [sum = &m_sum, payload] { *sum += payload[0]; });
              }
          }) {}
    void run() {
        const Clock::time_point started = m_producer.round();
        Q::update(0.016f);
        m_elapsed += Clock::now() - started;
    }
    void resetTime() { m_elapsed = {}; }
    double nanoseconds() const { return std::chrono::duration<double, std::nano>(m_elapsed).count(); }
    long sum() const { return m_sum; }

private:
    long m_sum = 0;
    Clock::duration m_elapsed{};
    Producer m_producer;
};

// The two contenders take turns, first one then the other going first, so load on the machine
// falls on both alike; the counters give each one's time per event and their ratio.
void report(benchmark::State& state, double processorNs, double referenceNs, double events) {
    state.counters["processor_ns"] = processorNs / events;
    state.counters["reference_ns"] = referenceNs / events;
    state.counters["ratio"] = processorNs / referenceNs;
}

// Runs one round of each per iteration, alternating which goes first, so neither always meets a
// cache the other has just warmed.
template <class P, class R>
void interleave(benchmark::State& state, P& processor, R& reference) {
    bool processorFirst = true;
    for (auto _ : state) {
        if (processorFirst) processor.run();
        reference.run();
        if (!processorFirst) processor.run();
        processorFirst = !processorFirst;
    }
}

template <size_t CAPTURE_BYTES>
void RunClosures(benchmark::State& state) {
    ClosureRound<Processor, CAPTURE_BYTES> processor;
    ClosureRound<Reference, CAPTURE_BYTES> reference;
    for (int i = 0; i < 3; ++i) { // warm the lists' capacities
        processor.run();
        reference.run();
    }
    processor.resetTime();
    reference.resetTime();
    const long before = s_allocations.load();
    interleave(state, processor, reference);
    const double events = double(state.iterations()) * BATCH;
    state.counters["allocs_per_event"] = double(s_allocations.load() - before) / (2 * events);
    report(state, processor.nanoseconds(), reference.nanoseconds(), events);
    benchmark::DoNotOptimize(processor.sum() + reference.sum());
}

constexpr int PENDING = 10000;
constexpr int DUE_PER_UPDATE = PENDING / 100;
constexpr float STEP = 0.016f;

// A delayed entry that posts itself again, so PENDING entries stay pending and about 1% fall
// due in each update.
template <class Q>
struct Rearm {
    const bool* stop;
    float delay;
    void operator()() const {
        if (!*stop) Q::post(delay, *this);
    }
};

template <class Q>
class DelayedRound {
public:
    DelayedRound() {
        const float period = STEP * (PENDING / DUE_PER_UPDATE);
        for (int i = 0; i < PENDING; ++i) {
            Q::post(STEP * float(i / DUE_PER_UPDATE) + STEP / 2, Rearm<Q>{&m_stop, period});
        }
        for (int i = 0; i < 2 * PENDING / DUE_PER_UPDATE; ++i) Q::update(STEP); // steady state
    }
    ~DelayedRound() {
        m_stop = true;
        for (int i = 0; i < 3; ++i) Q::update(1000); // drain
    }
    void run() {
        const Clock::time_point started = Clock::now();
        Q::update(STEP);
        m_elapsed += Clock::now() - started;
    }
    double nanoseconds() const { return std::chrono::duration<double, std::nano>(m_elapsed).count(); }

private:
    bool m_stop = false;
    Clock::duration m_elapsed{};
};

void DelayedEntries(benchmark::State& state) {
    DelayedRound<Processor> processor;
    DelayedRound<Reference> reference;
    const long before = s_allocations.load();
    interleave(state, processor, reference);
    state.counters["allocs_per_update"] =
        double(s_allocations.load() - before) / double(2 * state.iterations());
    report(state, processor.nanoseconds(), reference.nanoseconds(),
           double(state.iterations()) * DUE_PER_UPDATE);
}

BENCHMARK_TEMPLATE(RunClosures, 16)->Name("RunClosures/capture_16_bytes");
BENCHMARK_TEMPLATE(RunClosures, 40)->Name("RunClosures/capture_40_bytes");
BENCHMARK(DelayedEntries);

} // namespace

BENCHMARK_MAIN();
