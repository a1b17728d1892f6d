// The per-request path of a signed-in identity: the two header lines plus the access token, as
// every cloud call asks for them, from 1 and 4 threads. The peer is the least a thread-safe session
// can do: a mutex-guarded struct whose fields are copied out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "CountingAllocator.h"
#include "identity/KavelDeviceIdentity.h"

namespace {

const std::string ACCESS_TOKEN = "tcloud-at-0123456789abcdef0123456789abcdef";
const std::string SEGMENTS = "3, 17, 42";

kcs::KavelDeviceIdentity& identity() {
    static auto* signedIn = [] {
        auto* id = new kcs::KavelDeviceIdentity("http://127.0.0.1:9", "app", "1.0", "secret", "en", "", "", "");
        id->setToken(kcs::IdentityToken(ACCESS_TOKEN, "tcloud-rt-0123456789abcdef", 0, SEGMENTS));
        return id;
    }();
    return *signedIn;
}

// The reference: a token record behind a mutex, copied out per call.
struct ReferenceSession {
    std::mutex mutex;
    std::string accessToken = ACCESS_TOKEN;
    std::string segments = SEGMENTS;

    std::vector<std::string> headers() {
        std::lock_guard lock(mutex);
        return {"X-Access-Token: " + accessToken, "Kavel-Sgs: " + segments};
    }
    std::string token() {
        std::lock_guard lock(mutex);
        return accessToken;
    }
};

ReferenceSession& reference() {
    static auto* session = new ReferenceSession;
    return *session;
}

void Identity_HeadersAndToken(benchmark::State& state) {
    kcs::KavelDeviceIdentity& id = identity();
    const long before = s_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(id.getAuthHeaders());
        benchmark::DoNotOptimize(id.getAccessToken());
    }
    if (state.thread_index() == 0) {
        state.counters["allocs_per_op"] =
            double(s_allocations.load() - before) / double(state.iterations() * state.threads());
    }
}
BENCHMARK(Identity_HeadersAndToken)->Threads(1)->Threads(4)->UseRealTime();

void Reference_HeadersAndToken(benchmark::State& state) {
    ReferenceSession& session = reference();
    for (auto _ : state) {
        benchmark::DoNotOptimize(session.headers());
        benchmark::DoNotOptimize(session.token());
    }
}
BENCHMARK(Reference_HeadersAndToken)->Threads(1)->Threads(4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
