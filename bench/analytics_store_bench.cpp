// The analytics store against in-run peers: saving and loading the stored-log file (10,000 events
// of 5 parameters) beside protobuf's SerializeToString, one zlib gzip deflate at level 9 and fwrite
// (and the reverse); the listener's push into the queue, alone and beside a popping thread, beside
// a mutex-guarded std::deque; trimming 200,000 events to 0.8 beside one pass summing event sizes.
// The store synchronises the file to storage, the peer does not: the ratio includes that.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "analytics/AnalyticsLogListener.h"
#include "analytics/EventDispatcher.h"
#include "analytics/EventQueue.h"
#include "analytics/SessionManager.h"
#include "core/IdentitySession.h"
#include "analytics/analyticsevents.pb.h"
#include "io/FileSystem.h"

namespace {

using kcs::analytics::EventDispatcher;
using kcs::analytics::EventQueue;
using kcs::analytics::StoredLogs;

// Makes one unique directory under /tmp on first use, aborting if mkdtemp fails, and registers its
// removal at exit. The path string is never freed, so the exit handler can still read it.
const std::string& folder() {
    static const std::string* path = [] {
        char pattern[] = "/tmp/analytics-bench-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return new std::string(pattern);
    }();
    return *path;
}

// Groups `events` events into logs of `perLog` each, keyed by the index of their first event:
// 10,000 at 1,000 gives 10 logs keyed "...-0" to "...-9000". perLog must be positive, because the
// pass with i = 0 is what creates the first log.
StoredLogs makeLogs(int events, int perLog) {
    StoredLogs logs;
    kcs::analytics::EventLog* log = nullptr;
    for (int i = 0; i < events; ++i) {
        if (i % perLog == 0) {
            log = logs.add_logs();
            log->set_key("tcloud-access-token-" + std::to_string(i));
        }
        auto* event = log->add_events();
        event->set_name("episode_played");
        event->set_timestamp("2016-03-01T10:55:07.042+0200");
        for (int p = 0; p < 5; ++p) {
            auto* parameter = event->add_params();
            parameter->set_key("param" + std::to_string(p));
            // Values differ per event and parameter: event 2, parameter 3 gets "value 17".
            parameter->set_value("value " + std::to_string(i * 7 + p));
        }
    }
    return logs;
}

// One dispatcher for the whole program, constructed only after the data root points at folder(),
// so its files go under the temporary directory. Manager_LogEvent calls this just to set that
// root.
EventDispatcher& dispatcher() {
    static EventQueue* queue = new EventQueue(30);
    static EventDispatcher* instance = [] {
        io::AppDataFileSystem::setRootPath(folder());
        return new EventDispatcher(nullptr, queue, 60000, 5000000);
    }();
    return *instance;
}

void Store_SaveAndLoad(benchmark::State& state) {
    StoredLogs logs = makeLogs(10000, 1000);
    EventDispatcher& events = dispatcher();
    // The mutex is taken once around every iteration, as Manager_LogEvent does around
    // saveStoredLogs, so no locking cost enters the loop.
    std::lock_guard lock(events.getMutex());
    for (auto _ : state) {
        events.writeStoredLogs(EventDispatcher::serializeCompressed(logs));
        StoredLogs loaded;
        events.loadStoredLogs(loaded);
        benchmark::DoNotOptimize(loaded.logs_size());
    }
}

// Repeats the round trip with plain calls on each iteration: serialize, deflate at level 9 with
// windowBits 31 for a gzip wrapper, and write; then read, inflate and parse.
void Peer_SerializeDeflateFwrite(benchmark::State& state) {
    StoredLogs logs = makeLogs(10000, 1000);
    const std::string path = folder() + "/peer.pb";
    for (auto _ : state) {
        std::string raw;
        logs.SerializeToString(&raw);
        z_stream out{};
        deflateInit2(&out, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        // Sized from deflateBound plus slack so that one Z_FINISH call can complete the stream;
        // the string is then cut to total_out.
        std::string packed(deflateBound(&out, raw.size()) + 32, '\0');
        out.next_in = reinterpret_cast<Bytef*>(raw.data());
        out.avail_in = static_cast<uInt>(raw.size());
        out.next_out = reinterpret_cast<Bytef*>(packed.data());
        out.avail_out = static_cast<uInt>(packed.size());
        deflate(&out, Z_FINISH);
        packed.resize(out.total_out);
        deflateEnd(&out);
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(packed.data(), 1, packed.size(), file);
        std::fclose(file);

        file = std::fopen(path.c_str(), "rb");
        std::string read(packed.size(), '\0');
        const size_t count = std::fread(read.data(), 1, read.size(), file);
        std::fclose(file);
        read.resize(count);
        z_stream in{};
        inflateInit2(&in, 47);
        // The output size is known from raw, so one buffer of exactly that size takes the whole
        // inflate.
        std::string inflated(raw.size(), '\0');
        in.next_in = reinterpret_cast<Bytef*>(read.data());
        in.avail_in = static_cast<uInt>(read.size());
        in.next_out = reinterpret_cast<Bytef*>(inflated.data());
        in.avail_out = static_cast<uInt>(inflated.size());
        inflate(&in, Z_FINISH);
        inflateEnd(&in);
        StoredLogs loaded;
        loaded.ParseFromString(inflated);
        benchmark::DoNotOptimize(loaded.logs_size());
    }
}

// One record reused by every push, built once and never freed.
const lang::analytics::Record& sampleRecord() {
    static const lang::analytics::Record* record = new lang::analytics::Record{
        1456822507042, "episode_played", {{"channel", "12"}, {"episode", "345"}, {"position", "0"}}};
    return *record;
}

// Pops while the benchmark pushes, when `popping`.
class Popper {
public:
    // Starts the popping thread only when `popping`. m_stop and m_thread are initialized before
    // the body runs, so the thread reads a ready flag.
    template <class Pop>
    Popper(bool popping, Pop pop) {
        if (popping) m_thread = std::thread([this, pop] {
            while (!m_stop) pop();
        });
    }
    // Stops and joins the thread; when no thread was started, joinable is false and the join is
    // skipped.
    ~Popper() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void Listener_OnEvent(benchmark::State& state) {
    EventQueue queue(30);
    kcs::analytics::AnalyticsLogListener listener(nullptr, &queue);
    // Range 0 measures pushes alone; range 1 adds a thread that drains the queue concurrently,
    // checking empty before each pop.
    Popper popper(state.range(0) != 0, [&queue] {
        lang::analytics::Record out;
        if (!queue.empty()) queue.pop(out);
    });
    for (auto _ : state) listener.onEvent(sampleRecord());
}

void Peer_MutexDequePush(benchmark::State& state) {
    std::mutex mutex;
    std::deque<lang::analytics::Record> records;
    Popper popper(state.range(0) != 0, [&] {
        std::lock_guard lock(mutex);
        if (!records.empty()) records.pop_front();
    });
    for (auto _ : state) {
        std::lock_guard lock(mutex);
        // Drops the oldest record once 1,000 are held, so the deque stays bounded when nothing
        // pops.
        if (records.size() >= 1000) records.pop_front();
        records.push_back(sampleRecord());
    }
}

void Store_Trim(benchmark::State& state) {
    const StoredLogs source = makeLogs(200000, 10000);
    for (auto _ : state) {
        // Copying the 200,000 events (20 logs of 10,000) is untimed, so each iteration trims
        // fresh, untrimmed data.
        state.PauseTiming();
        StoredLogs logs = source;
        state.ResumeTiming();
        EventDispatcher::trimStoredLogs(logs, 0.8f);
        benchmark::DoNotOptimize(logs.logs_size());
    }
}

void Peer_SumEventSizes(benchmark::State& state) {
    const StoredLogs source = makeLogs(200000, 10000);
    for (auto _ : state) {
        state.PauseTiming();
        StoredLogs logs = source;
        state.ResumeTiming();
        size_t total = 0;
        for (const auto& log : logs.logs()) {
            // The peer's whole work is one ByteSizeLong per event, summed over every log.
            for (const auto& event : log.events()) total += event.ByteSizeLong();
        }
        benchmark::DoNotOptimize(total);
    }
}

// A session on a loopback port where nothing listens: every upload fails at once and is kept.
class OfflineSession : public kcs::IdentitySessionBase {
public:
    OfflineSession() {
        m_parameters[0] = "http://127.0.0.1:9";
        m_parameters[1] = "app1";
    }
    std::vector<std::string> getAuthHeaders() override { return {"X-Access-Token: tcloud-bench", "Kavel-Sgs: "}; }
    std::string getAccessToken() override { return "tcloud-bench"; }
    const kcs::IdentitySessionParameters& getSessionParameters() override { return m_parameters; }

private:
    kcs::IdentitySessionParameters m_parameters;
};

// SessionManager::logEvent on a started manager; with range(0), the stored-log file starts at
// full size (incompressible parameters up to the cap), so every pass of the worker reads and
// rewrites about 5,000,000 bytes while the benchmark logs.
void Manager_LogEvent(benchmark::State& state) {
    const bool fullFile = state.range(0) != 0;
    dispatcher(); // fixes the data root
    {
        // The writer is scoped so that it is gone before the manager starts. With range 0 it saves
        // an empty StoredLogs, so each run begins from a known file.
        EventQueue queue(30);
        EventDispatcher writer(nullptr, &queue, 60000, kcs::analytics::SessionManager::MAX_STORED_BYTES);
        StoredLogs logs;
        if (fullFile) {
            auto* log = logs.add_logs();
            log->set_key("tcloud-bench");
            // A xorshift step fills each byte, giving parameter values that compress poorly.
            uint64_t seed = 88172645463325252ull;
            // 60,000 events of 80 noise bytes come to 4,800,000 value bytes before names and
            // timestamps, which brings the file near the cap.
            for (int i = 0; i < 60000; ++i) {
                auto* event = log->add_events();
                event->set_name("filler");
                event->set_timestamp("2016-03-01T10:55:07.042+0200");
                std::string noise(80, '\0');
                for (char& c : noise) {
                    seed ^= seed << 13;
                    seed ^= seed >> 7;
                    seed ^= seed << 17;
                    c = static_cast<char>(seed);
                }
                auto* parameter = event->add_params();
                parameter->set_key("noise");
                parameter->set_value(noise);
            }
        }
        std::lock_guard lock(writer.getMutex());
        writer.saveStoredLogs(logs);
    }
    kcs::analytics::SessionManager manager(std::make_shared<OfflineSession>());
    // Both wait bounds are set to 1 before start, keeping the worker's waits between passes short
    // during the timed loop.
    manager.dispatcherForTesting().setWaitBoundsForTesting(1, 1);
    manager.start();
    const std::map<std::string, std::string> parameters{{"channel", "12"}, {"episode", "345"}};
    for (auto _ : state) kcs::analytics::SessionManager::logEvent("episode_played", parameters);
    manager.stop();
}

} // namespace

// Real time is reported because the worker thread does part of the cost off the benchmark thread.
BENCHMARK(Manager_LogEvent)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(Store_SaveAndLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(Peer_SerializeDeflateFwrite)->Unit(benchmark::kMillisecond);
// Arg 0 pushes alone and Arg 1 pushes beside the popping thread; the deque peer below takes the
// same two cases.
BENCHMARK(Listener_OnEvent)->Arg(0)->Arg(1);
BENCHMARK(Peer_MutexDequePush)->Arg(0)->Arg(1);
BENCHMARK(Store_Trim)->Unit(benchmark::kMillisecond);
BENCHMARK(Peer_SumEventSizes)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
