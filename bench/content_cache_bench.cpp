// A 4 MiB download into the content cache from the loopback cloud, from fetch to fetchFinished,
// beside the same GET through the URL session writing each chunk to a file with write(2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "cloud/CloudServer.h"
#include "core/ContentCache.h"
#include "io/FileSystem.h"
#include "lang/event/EventProcessor.h"
#include "net/AsyncHttpRequest.h"
#include "net/HttpTaskQueue.h"

namespace {

constexpr size_t BODY_BYTES = 4 << 20;

struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/tessel-bench-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "/tmp";
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
};

cloud::CloudServer& server() {
    static cloud::CloudServer* cloud = [] {
        auto* started = new cloud::CloudServer();
        started->start();
        cloud::ScriptedAnswer answer;
        answer.body = std::string(BODY_BYTES, 'v');
        answer.headers = {{"Content-Type", "application/octet-stream"}};
        answer.times = cloud::ScriptedAnswer::ALWAYS;
        started->script("/creative.mp4", {answer});
        return started;
    }();
    return *cloud;
}

void Download_ContentCache(benchmark::State& state) {
    Scratch scratch;
    io::CacheFileSystem::setRootPath(scratch.root + "/");
    const std::string url = server().baseUrl() + "/creative.mp4";
    lang::Ptr<kcs::ContentCache> cache = lang::makePtr<kcs::ContentCache>("bench", 64 << 20);
    bool done = false;
    bool ok = false;
    auto link = lang::event::EventProcessor::getDefault().doListen(
        cache->fetchFinished, [&](const std::string&, bool success) {
            done = true;
            ok = success;
        },
        true, nullptr);
    const std::string path = io::CacheFileSystem::abspath(cache->getFilePath(url, ""));
    for (auto _ : state) {
        done = false;
        cache->fetch(url, "");
        while (!done) lang::event::EventProcessor::updateDefault(0.0f);
        if (!ok) state.SkipWithError("download failed");
        state.PauseTiming();
        cache->release(url);
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BODY_BYTES));
    link = nullptr;
    cache = nullptr;
}

void Download_UrlSessionWrite(benchmark::State& state) {
    Scratch scratch;
    const std::string url = server().baseUrl() + "/creative.mp4";
    net::HttpTaskQueue queue;
    std::thread delivery([&] { queue.run(); });
    const std::string path = scratch.root + "/reference.mp4";
    for (auto _ : state) {
        std::atomic<bool> done{false};
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        net::AsyncHttpRequest request = net::AsyncHttpRequest::get(url, 120000);
        request.setOnReceive([fd](const void* data, unsigned long size) {
            benchmark::DoNotOptimize(::write(fd, data, size));
        });
        request.setOnComplete([&](net::HttpResponse&&) { done = true; });
        request.setOnFail([&](net::HttpError&&) { done = true; });
        request.submit(queue);
        while (!done) std::this_thread::yield();
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BODY_BYTES));
    queue.stop();
    delivery.join();
}

} // namespace

BENCHMARK(Download_ContentCache)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Download_UrlSessionWrite)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
