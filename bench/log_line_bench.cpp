// One log line: kcs::TesselLogger::onLog handing its line to a callback that does nothing, beside a
// reference that prints the same line with snprintf into a reused buffer. Both take the same record;
// the logger's time includes its mutex and the callback call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/TesselLogger.h"
#include "lang/Log.h"

namespace {

int ignoreLine(char* line) {
    benchmark::DoNotOptimize(line);
    return 0;
}

lang::log::Record makeRecord(size_t messageBytes) {
    lang::log::Record record;
    record.file = __FILE__;
    record.level = lang::log::INFO;
    record.tag = "Ads/Manager";
    record.message = std::string(messageBytes, 'm');
    return record;
}

void LogLine_TesselLogger(benchmark::State& state) {
    kcs::core::setLogCallback(ignoreLine);
    kcs::TesselLogger logger;
    const lang::log::Record record = makeRecord(static_cast<size_t>(state.range(0)));
    for (auto _ : state) logger.onLog(record);
    kcs::core::setLogCallback(nullptr);
}

void LogLine_Snprintf(benchmark::State& state) {
    const lang::log::Record record = makeRecord(static_cast<size_t>(state.range(0)));
    std::vector<char> buffer(record.message.size() + record.tag.size() + 32);
    for (auto _ : state) {
        std::snprintf(buffer.data(), buffer.size(), "[%s] (%s): %s\n", lang::log::getLevelName(record.level),
                      record.tag.c_str(), record.message.c_str());
        ignoreLine(buffer.data());
    }
}

} // namespace

// A short status line, a typical request line, and a long answer body.
BENCHMARK(LogLine_TesselLogger)->Arg(5)->Arg(80)->Arg(2000);
BENCHMARK(LogLine_Snprintf)->Arg(5)->Arg(80)->Arg(2000);

BENCHMARK_MAIN();
