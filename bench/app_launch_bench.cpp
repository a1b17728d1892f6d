// The app's launch to its first screen: `tessel` started afresh (new data root and keychain) with a
// script that snaps once the loading indicator is off; the progress line of that snap is the time
// from the program's start to the first screen drawn. The bench's own cloud (the run file and the
// catalogue) serves it, named by the settings, so its requests are recorded here.
//
// Peer: the requests the cloud recorded up to that moment, replayed in order over one keep-alive
// libcurl handle to a second cloud scripted with the answers the first gave them: what the
// network part of the launch costs on its own. Prints both medians and their ratio at the end.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cloud/RunCloud.h"
#include "testsupport/Program.h"


namespace {

namespace fs = std::filesystem;

// Both benchmarks run this many repetitions of one iteration each, so each median is taken over
// this many samples; with an odd count such as 9, the median is the single middle value.
constexpr int LAUNCHES = 9;
constexpr int RUN_TIMEOUT_SECONDS = 120;
constexpr const char* SCRIPT = "waitfor loading=off 60\nsnap first.png\n";
constexpr const char* SNAP_LINE = "line 2: snap first.png";

// This uses wall-clock time, not a steady clock, because the stamp is compared with each recorded
// request's arrivalMillis in launchOnce.
int64_t wallMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes the values by copy so that sorting leaves the caller's order alone. For example, {3,1,2}
// gives 2 and {4,1,3,2} gives (2+3)/2 = 2.5. An empty list gives 0, and main's ratio guard depends
// on that.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The bench's cloud and what the runs measured.
struct Shared {
    std::unique_ptr<cloud::RunCloud> cloud;
    std::string work;
    std::vector<cloud::RecordedRequest> launchRequests; // of the latest launch, up to its first screen
    std::vector<double> launchSeconds;
    std::vector<double> peerSeconds;
    std::string error;
};

// Built on the first call and never deleted. main resets the cloud and removes the work folder
// itself.
Shared& shared() {
    static Shared* s = [] {
        auto* s = new Shared;
        char pattern[] = "/tmp/app_launch_bench.XXXXXX";
        // mkdtemp replaces the XXXXXX in the pattern in place. If it fails, the work folder falls
        // back to /tmp.
        s->work = ::mkdtemp(pattern) ? pattern : "/tmp";
        cloud::RunCloudOptions options;
        options.runFile = TESSEL_RUN_FILE;
        options.catalogueDirectory = TESSEL_CLOUD_CATALOGUE;
        // On failure the cloud is null and the error is filled in. The settings and script files
        // are written only if the cloud started, and BM_LaunchToFirstScreen skips when it did not.
        s->cloud = cloud::RunCloud::start(options, s->error);
        if (s->cloud) {
            std::ofstream(s->work + "/settings.json")
                << "{\"productionBaseUrl\": \"" << s->cloud->baseUrl() << "\", \"clientSecret\": \""
                << s->cloud->clientSecret() << "\"}";
            // The settings file carries the client secret, so only the owner may read or write it.
            fs::permissions(s->work + "/settings.json", fs::perms::owner_read | fs::perms::owner_write);
            std::ofstream(s->work + "/script.txt") << SCRIPT;
        }
        return s;
    }();
    return *s;
}

// Starts `tessel` in a fresh folder; returns the seconds of the snap's progress line, or a negative
// value with `error` set.
double launchOnce(int index, std::string& error) {
    Shared& s = shared();
    // Each launch gets its own run-N folder, so every launch starts with a new data root and
    // keychain. N is the number of launches recorded so far.
    const std::string run = s.work + "/run-" + std::to_string(index);
    fs::create_directories(run);
    // Inherited variables are filtered by the TESSEL_ prefix, and the three entries below are then
    // added.
    auto env = testsupport::environmentWithout({"TESSEL_"});
    env.push_back("TESSEL_DATA_ROOT=" + run + "/data");
    env.push_back("TESSEL_KEYCHAIN_DIR=" + run + "/keychain");
    env.push_back("TESSEL_SETTINGS=" + s.work + "/settings.json");
    const std::vector<std::string> argv = {TESSEL_APP_PROGRAM, "--script", s.work + "/script.txt", "--out",
                                           run + "/out"};
    const std::string outPath = run + "/stdout", errPath = run + "/stderr";

    // Cleared before the start so that the recorded requests belong to this launch only.
    s.cloud->server().clearRequests();
    // Taken just before the program starts, so adding the snap's seconds to it gives the wall time
    // of the first screen.
    const int64_t startMillis = wallMillis();
    const int exitCode = testsupport::runProgram(argv, env, outPath, errPath, "", RUN_TIMEOUT_SECONDS);
    // A negative code means the program could not be started. A nonzero code means it ran and
    // failed.
    if (exitCode < 0) {
        error = "cannot start tessel";
        return -1;
    }
    if (exitCode != 0) {
        error = "tessel failed; see " + errPath;
        return -1;
    }
    static const std::regex progress(R"((\d+\.\d{3}) s  (.*))");
    std::stringstream out(readText(outPath));
    for (std::string line; std::getline(out, line);) {
        std::smatch match;
        if (std::regex_match(line, match, progress) && match[2] == SNAP_LINE) {
            const double seconds = std::stod(match[1]);
            // Replaced on each launch, so after all repetitions it holds the requests of the last
            // launch that succeeded.
            s.launchRequests.clear();
            for (auto& request : s.cloud->server().requests()) {
                // For example, if startMillis is 1000 and seconds is 1.234, only requests that
                // arrived at or before 2234 are kept.
                if (request.arrivalMillis <= startMillis + static_cast<int64_t>(seconds * 1000)) {
                    s.launchRequests.push_back(std::move(request));
                }
            }
            // The first matching snap line decides the result.
            return seconds;
        }
    }
    error = "no snap line in " + outPath;
    return -1;
}

void BM_LaunchToFirstScreen(benchmark::State& state) {
    Shared& s = shared();
    if (!s.cloud) {
        state.SkipWithError(("the cloud did not start: " + s.error).c_str());
        return;
    }
    // Iterations(1) makes this body run once per repetition.
    for (auto _ : state) {
        std::string error;
        const double seconds = launchOnce(static_cast<int>(s.launchSeconds.size()), error);
        if (seconds < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        s.launchSeconds.push_back(seconds);
        // With manual time, the reported time is the app's own progress figure, which leaves out
        // process shutdown.
        state.SetIterationTime(seconds);
    }
    state.counters["requests"] = static_cast<double>(s.launchRequests.size());
}

// libcurl's write callback appends each chunk to the body. Returning the full size tells libcurl
// every byte was taken.
size_t collect(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// libcurl hands over each header line with its CRLF. For "Content-Type: text/html\r\n", 13
// characters of prefix are cut and the whitespace is trimmed, leaving "text/html". A later
// Content-Type line overwrites an earlier one.
size_t collectHeader(char* data, size_t size, size_t count, void* type) {
    std::string line(data, size * count);
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (lower.rfind("content-type:", 0) == 0) {
        line = line.substr(13);
        line.erase(0, line.find_first_not_of(" \t"));
        line.erase(line.find_last_not_of("\r\n \t") + 1);
        *static_cast<std::string*>(type) = line;
    }
    return size * count;
}

struct Answer {
    long status = 0;
    std::string contentType;
    std::string body;
};

// Sends `request` to `base` over `curl`; the answer's status, type and body.
Answer send(CURL* curl, const std::string& base, const cloud::RecordedRequest& request) {
    Answer answer;
    const std::string url = base + request.path + (request.query.empty() ? "" : "?" + request.query);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The handle is reused across sends, so NOBODY is set explicitly on every call.
    curl_easy_setopt(curl, CURLOPT_NOBODY, request.method == "HEAD" ? 1L : 0L);
    if (request.method == "GET" || request.method == "HEAD") {
        if (request.method == "GET") curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        // Clears any custom method left by an earlier send on the same handle.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
        // libcurl reads the body from request's own storage, which lives until this function
        // returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        // These headers describe the transport of the original request. libcurl sets them for the
        // new transfer itself.
        if (lower == "host" || lower == "content-length" || lower == "connection" || lower == "content-encoding" ||
            lower == "accept-encoding" || lower == "transfer-encoding" || lower == "expect") {
            continue;
        }
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    // An empty Expect header keeps libcurl from sending "Expect: 100-continue" for bodies.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.contentType);
    curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    // The handle still points at this list, but every send installs a new list before its next
    // perform.
    curl_slist_free_all(headers);
    return answer;
}

void BM_PeerReplayOfTheLaunchRequests(benchmark::State& state) {
    Shared& s = shared();
    // Relies on BM_LaunchToFirstScreen running first, in registration order, to fill
    // launchRequests.
    if (s.launchRequests.empty()) {
        state.SkipWithError("no launch was recorded");
        return;
    }
    // The answers, asked once of the bench's cloud.
    CURL* curl = curl_easy_init();
    // Turns off Nagle's delay so that small back-to-back requests are sent at once.
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    std::vector<Answer> answers;
    for (const auto& request : s.launchRequests) {
        // Requests marked outside go to the server's outside base URL, and the rest go to the
        // cloud's base URL.
        answers.push_back(send(curl, request.outside ? s.cloud->server().outsideBaseUrl() : s.cloud->baseUrl(), request));
    }
    cloud::CloudServer scripted;
    std::string error;
    if (!scripted.start(error)) {
        curl_easy_cleanup(curl);
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        // Scripting is redone on each repetition, before the timer starts.
        scripted.clearScripts();
        for (size_t i = 0; i < answers.size(); ++i) {
            cloud::ScriptedAnswer answer;
            answer.status = static_cast<int>(answers[i].status);
            if (!answers[i].contentType.empty()) answer.headers = {{"Content-Type", answers[i].contentType}};
            answer.body = answers[i].body;
            scripted.script(s.launchRequests[i].path, {answer});
        }
        // The timer covers only the replay over the shared keep-alive handle.
        const auto start = std::chrono::steady_clock::now();
        for (const auto& request : s.launchRequests) benchmark::DoNotOptimize(send(curl, scripted.baseUrl(), request));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        s.peerSeconds.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["requests"] = static_cast<double>(s.launchRequests.size());
    curl_easy_cleanup(curl);
}

// Registered before the peer benchmark so that it runs first and records the launch requests.
BENCHMARK(BM_LaunchToFirstScreen)->UseManualTime()->Iterations(1)->Repetitions(LAUNCHES)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerReplayOfTheLaunchRequests)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(LAUNCHES)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Ignoring SIGPIPE keeps a write to a closed socket from ending the process.
    signal(SIGPIPE, SIG_IGN);
    // Must come before any curl_easy_init in the benchmarks.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Shared& s = shared();
    const double launch = median(s.launchSeconds);
    const double peer = median(s.peerSeconds);
    // The ratio is printed as 0 when the peer median is 0, for example when the peer was skipped.
    std::printf("launch to first screen: median %.3f s over %zu launches (goal <= 1.5 s); peer replay of its %zu "
                "requests: median %.4f s; ratio %.1f\n",
                launch, s.launchSeconds.size(), s.launchRequests.size(), peer, peer > 0 ? launch / peer : 0.0);
    // The cloud is stopped before its work folder is removed.
    s.cloud.reset();
    std::error_code ignored;
    fs::remove_all(s.work, ignored);
    benchmark::Shutdown();
    return 0;
}
