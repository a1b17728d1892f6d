// The remote logger on the logging thread. A log write with a null listener registered, with and
// without a dormant logger beside it (the dormant logger must cost next to nothing); and a record
// taken by a collecting logger beside a reference that builds the same four-member object with
// nlohmann::json and appends it under a mutex.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/IdentitySession.h"
#include "core/ServerLogger.h"
#include "lang/Log.h"

namespace {

// Stands for the SDK's own listener, present in both cases.
class NullListener : public lang::log::Listener {
public:
    void onLog(const lang::log::Record& record) override { benchmark::DoNotOptimize(record.message.data()); }
};

class BenchSession : public kcs::IdentitySessionBase {
public:
    BenchSession() {
        m_parameters[kcs::IdentitySessionParameters::BASE_URL] = "http://127.0.0.1:9";
        m_parameters[kcs::IdentitySessionParameters::APPLICATION_ID] = "bench";
    }
    std::vector<std::string> getAuthHeaders() override { return {}; }
    std::string getAccessToken() override { return ""; }
    const kcs::IdentitySessionParameters& getSessionParameters() override { return m_parameters; }

private:
    kcs::IdentitySessionParameters m_parameters;
};

lang::log::Record makeRecord() {
    lang::log::Record record;
    record.level = lang::log::ERROR;
    record.tag = "Ads/Manager";
    record.message = "Placement ChannelInterstitial changed state to 3";
    record.time = 1700000000123;
    return record;
}

void LogWrite_NoLogger(benchmark::State& state) {
    NullListener listener;
    lang::log::addListener(&listener);
    for (auto _ : state) LANG_LOG("Ads/Manager", lang::log::INFO, "Placement %s changed state to %d", "Channel", 3);
    lang::log::removeListener(&listener);
}

void LogWrite_DormantLogger(benchmark::State& state) {
    NullListener listener;
    lang::log::addListener(&listener);
    auto logger = std::make_unique<kcs::ServerLogger>();
    for (auto _ : state) LANG_LOG("Ads/Manager", lang::log::INFO, "Placement %s changed state to %d", "Channel", 3);
    logger.reset();
    lang::log::removeListener(&listener);
}

// Collecting without a live session: every record is built and kept, every tenth hands the batch
// to the upload worker, which drops it.
void Collect_ServerLogger(benchmark::State& state) {
    auto session = std::make_shared<BenchSession>();
    auto logger = std::make_unique<kcs::ServerLogger>();
    lang::log::removeListener(logger.get()); // fed directly below
    logger->setSession(session, "DEBUG");
    logger->clearSession(nullptr);
    const lang::log::Record record = makeRecord();
    for (auto _ : state) logger->onLog(record);
    logger.reset();
}

void Collect_NlohmannReference(benchmark::State& state) {
    const lang::log::Record record = makeRecord();
    std::recursive_mutex mutex;
    std::vector<nlohmann::json> pending;
    for (auto _ : state) {
        nlohmann::json object = {{"level", "ERROR"}, {"message", record.message}, {"tag", record.tag},
                                 {"time", record.time}};
        std::lock_guard lock(mutex);
        pending.push_back(std::move(object));
        if (pending.size() >= 10) pending.clear();
    }
}

} // namespace

BENCHMARK(LogWrite_NoLogger);
BENCHMARK(LogWrite_DormantLogger);
BENCHMARK(Collect_ServerLogger);
BENCHMARK(Collect_NlohmannReference);

int main(int argc, char** argv) {
    // The device identifier behind the upload path is kept under a scratch data root.
    char root[] = "/tmp/tessel-bench-XXXXXX";
    if (mkdtemp(root) != nullptr) setenv("TESSEL_DATA_ROOT", root, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
