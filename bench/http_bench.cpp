// The whole transfer stack (AsyncHttpRequest, HttpTaskQueue with its delivery thread, the URL
// session's delegate thread) beside a bare curl_multi loop with the same options, both against
// one in-process loopback server with keep-alive and the same number of requests in flight.
// Reports requests per second for 64-byte answers and bytes per second for 4 MB answers; the
// ratio of each pair is what matters.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/AsyncHttpRequest.h"
#include "net/HttpTaskQueue.h"

namespace {

// Requests kept outstanding at once by both runners; run() also uses it as the request count of
// the untimed warm-up call.
constexpr int IN_FLIGHT = 4;

// The loopback server, started once for the whole run.
class Server {
public:
    // The first call, from run(), constructs the server and starts listening; later calls return
    // the same one.
    static Server& shared() {
        static Server* server = new Server; // lives until exit; its thread is never joined
        return *server;
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    // Members are initialised in declaration order, so both bodies exist before the handlers that
    // read them are registered; /small answers 64 bytes, /large 4,194,304 (4 << 20).
    Server() : m_small(64, 's'), m_large(size_t{4} << 20, 'l') {
        // With SIGPIPE ignored, a write to a socket the client already closed fails with an error
        // instead of ending the process.
        std::signal(SIGPIPE, SIG_IGN);
        // A very high request limit per connection and a 5-second idle timeout let each client
        // connection be reused for many requests.
        m_server.set_keep_alive_max_count(1000000);
        m_server.set_keep_alive_timeout(5);
        m_server.set_tcp_nodelay(true);
        m_server.Get("/small", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_small, "application/octet-stream");
        });
        m_server.Get("/large", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_large, "application/octet-stream");
        });
        // The system picks a free port and bind_to_any_port returns it; binding before the thread
        // starts makes url() valid as soon as the constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks while serving, so it runs on its own thread.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        m_thread.detach();
    }

    std::string m_small;
    std::string m_large;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// Runs `count` requests to `url` through the whole stack, IN_FLIGHT at a time; returns the bytes.
size_t runStack(const std::string& url, int count) {
    // Each call builds a fresh queue and the thread that runs it; stop() and join() at the end
    // leave nothing of it running between calls.
    net::HttpTaskQueue queue;
    std::thread owner([&queue] { queue.run(); });
    std::mutex mutex;
    std::condition_variable finished;
    // started counts requests issued, done those finished (completed or failed), bytes the body
    // total; they are touched only under mutex, by the callbacks and by the waiting thread.
    int started = 0, done = 0;
    size_t bytes = 0;
    // A std::function so the completion callback can call it again and keep IN_FLIGHT requests
    // outstanding.
    std::function<void()> submitOne = [&] {
        auto request = net::AsyncHttpRequest::get(url, 0);
        request.setOnComplete([&](net::HttpResponse&& response) {
            bool more = false;
            {
                std::lock_guard lock(mutex);
                bytes += response.body.size();
                ++done;
                // Decides under the lock whether another request is due and claims it; with count
                // 2000, completions keep issuing until started reaches 2000, then they only count.
                more = started < count;
                if (more) ++started;
                finished.notify_all();
            }
            // Called after the lock is released, because the new request's callbacks lock the same
            // non-recursive mutex.
            if (more) submitOne();
        });
        request.setOnFail([&](net::HttpError&&) {
            std::lock_guard lock(mutex);
            ++done;
            finished.notify_all();
        });
        request.submit(queue);
    };
    {
        std::lock_guard lock(mutex);
        // Set before the first submissions, so a completion arriving while the loop below still
        // submits already sees all IN_FLIGHT requests counted.
        started = IN_FLIGHT;
    }
    for (int i = 0; i < IN_FLIGHT; ++i) submitOne();
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done >= count; });
    }
    queue.stop();
    owner.join();
    return bytes;
}

// curl write callback: appends the chunk (size × count bytes) to the slot's body and returns its
// full length, which tells curl to go on.
size_t onBody(char* data, size_t size, size_t count, void* total) {
    static_cast<std::string*>(total)->append(data, size * count);
    return size * count;
}

// Consumes header lines without keeping them.
size_t onHead(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The same with one thread driving curl_multi, its handles reused from request to request.
size_t runBare(const std::string& url, int count) {
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles;
    std::vector<std::string> bodies(IN_FLIGHT);
    // An "Expect:" header with no value stops curl from sending that header.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    auto start = [&](int slot) {
        CURL* easy = handles[slot];
        bodies[slot].clear();
        curl_multi_add_handle(multi, easy);
    };
    for (int i = 0; i < IN_FLIGHT; ++i) {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        // An empty string lets curl offer every encoding it supports and decode the answer.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies[i]);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHead);
        // The slot index rides in the handle so a finished transfer can be matched to its body
        // string.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        handles.push_back(easy);
    }
    int started = 0, done = 0;
    size_t bytes = 0;
    for (; started < IN_FLIGHT; ++started) start(started);
    while (done < count) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        // Each finished handle is removed before it can be added again, and its body is counted
        // before start() clears it.
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            void* slot = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &slot);
            const int index = static_cast<int>(reinterpret_cast<intptr_t>(slot));
            curl_multi_remove_handle(multi, message->easy_handle);
            bytes += bodies[index].size();
            ++done;
            if (started < count) {
                ++started;
                start(index);
            }
        }
        // Waits up to 1000 ms for socket activity; skipped once the last transfer is counted so
        // the loop ends at once.
        if (done < count) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (CURL* easy : handles) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    curl_multi_cleanup(multi);
    return bytes;
}

void run(benchmark::State& state, size_t (*runner)(const std::string&, int), const char* path, int count) {
    const std::string url = Server::shared().url(path);
    // Untimed, before the measured loop; the first call of the run also starts the server.
    runner(url, IN_FLIGHT); // warm: connections open
    size_t bytes = 0;
    for (auto _ : state) bytes += runner(url, count);
    // Items are requests, so the report gives requests per second; bytes is every body byte
    // received in the timed iterations.
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_Small_Stack(benchmark::State& state) { run(state, &runStack, "/small", 2000); }
void BM_Small_BareCurl(benchmark::State& state) { run(state, &runBare, "/small", 2000); }
void BM_Large_Stack(benchmark::State& state) { run(state, &runStack, "/large", 40); }
void BM_Large_BareCurl(benchmark::State& state) { run(state, &runBare, "/large", 40); }

// Wall-clock time, since in the stack runs most work happens off the calling thread; each case
// runs for at least 2 seconds.
BENCHMARK(BM_Small_BareCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Small_Stack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Large_BareCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Large_Stack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

BENCHMARK_MAIN();
