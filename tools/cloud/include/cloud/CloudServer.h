#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/AnalyticsUpload.h"
#include "cloud/CloudData.h"

namespace cloud {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One scripted answer, served in place of the built-in handler of its path.
struct ScriptedAnswer {
    // `times` value of an answer that is never used up; the answers after it are never reached.
    static constexpr int ALWAYS = -1;

    int status = 200;
    HeaderList headers;  // a "Content-Type" among them types the body (else application/octet-stream)
    std::string body;
    int64_t delayMillis = 0;  // waited before answering; at most 30 s, cut short by stop()
    bool drop = false;        // send the status line and headers promising a body, then close
    int times = 1;            // how many requests it answers, or ALWAYS
};

// A request as the server received it.
struct RecordedRequest {
    // The most of a body a record keeps, so that many large bodies cost the record little.
    static constexpr size_t MAX_KEPT_BODY_BYTES = 64 * 1024;

    std::string method;
    std::string path;   // decoded, without the query
    std::string query;  // the raw text after "?", or empty
    // Grouped by name (names compare case-insensitively); repeats of one name in arrival order.
    HeaderList headers;
    // As received (a gzip body arrives inflated), up to its first MAX_KEPT_BODY_BYTES.
    std::string body;
    size_t bodySize = 0;  // of the whole body
    int status = 0;    // the answer's status; 0 while the answer is still being made
    int64_t arrivalMillis = 0;  // on the server's clock (setClock)
    bool outside = false;       // served by the outside parties' origin (outsideBaseUrl)

    // The first value of header `name` (case-insensitive), trimmed; empty when absent.
    std::string header(const std::string& name) const;
    // Keeps `whole`'s size and as much of it as a record keeps.
    void keepBody(std::string_view whole);
};

// One record of a remote-log upload.
struct LogEntry {
    std::string level;
    std::string message;
    std::string tag;
    int64_t time = 0;
};

// The maker's cloud, played on 127.0.0.1 for tests, benchmarks and the demo run: session and
// level-1 logins, remote configuration, server time and remote logs, checked the way the real
// service checks them (signatures, tokens, body shapes). Tests script answers per path and read back
// what was asked. It prints nothing itself; a request logger gets one line per request (method,
// path, status, milliseconds) and never a header value, body, token or secret.
// Thread-safe: any thread may script, read the record or change tokens while it serves.
class CloudServer {
public:
    // Every token handed out starts with this text, so a test can scan logs and uploads for leaks.
    static constexpr const char* TOKEN_MARKER = "tcloud-";
    // The longest wait for requests: a safety net far above what any answer needs, so a busy
    // machine never trips it.
    static constexpr int64_t MAX_WAIT_MILLIS = 60'000;

    explicit CloudServer(CloudData data = CloudData::defaults());
    // Stops the server.
    ~CloudServer();
    CloudServer(const CloudServer&) = delete;
    CloudServer& operator=(const CloudServer&) = delete;

    // Binds 127.0.0.1:`port` (0: a free port) and serves on a fixed pool of worker threads. Returns
    // once the server accepts connections; false with `error` set when the port cannot be bound. A
    // server is started at most once. Start and stop on the owner's thread.
    bool start(std::string& error, int port = 0);
    bool start();
    // Stops serving: scripted delays and held requests end at once, every open connection is closed
    // (one still waiting for its request gets no answer), and every thread is joined before it
    // returns. Does nothing when not running.
    void stop();

    int port() const;
    // "http://127.0.0.1:PORT".
    std::string baseUrl() const;

    // Receives one line per answered request, on the worker thread that answered, with no lock held.
    // Set before start().
    void setRequestLogger(std::function<void(const std::string& line)> logger);

    // Appends `answers` to the script of `path` (decoded, no query; any method). A request to the
    // path takes the first answer still in use before any built-in handler runs.
    void script(const std::string& path, std::vector<ScriptedAnswer> answers);
    void clearScripts();

    // The requests kept (the last 10,000), oldest first; with `path`, only those to it.
    std::vector<RecordedRequest> requests(const std::optional<std::string>& path = std::nullopt) const;
    // Waits until at least `count` kept requests went to `path`, for at most `timeoutMillis`
    // (capped at MAX_WAIT_MILLIS, which is also the default). True when they did.
    bool waitForRequests(const std::string& path, size_t count, int64_t timeoutMillis = MAX_WAIT_MILLIS) const;
    void clearRequests();

    // The remote-log uploads accepted for device `tag`, oldest first.
    std::vector<std::vector<LogEntry>> logUploads(const std::string& tag) const;
    // The analytics uploads received (the last 10,000), oldest first, refused ones included.
    std::vector<AnalyticsUpload> analyticsUploads() const;
    void clearAnalyticsUploads();

    // The wall clock (milliseconds since the epoch) of token expiry, server time and arrival times.
    // Null restores the system clock.
    void setClock(std::function<int64_t()> nowMillis);
    // A session refresh token for `accountId` of app `appId`, as a session login hands out.
    std::string issueSessionRefreshToken(const std::string& appId, const std::string& accountId);
    // Every access token issued so far stops being accepted.
    void expireAccessTokens();
    // Every refresh token issued so far stops being accepted.
    void revokeRefreshTokens();

    // Requests to `path` (on either origin) are recorded on arrival and then wait, unanswered, until
    // release(`path`), stop() or 30 s; so a test keeps a call in flight without sleeping.
    void hold(const std::string& path);
    void release(const std::string& path);
    // The "deviceLogLevel" that session refreshes answer from now on; empty leaves it out.
    void setDeviceLogLevel(const std::string& level);
    // Serves `bytes` at GET "/avatars/" + `name`.
    void setAvatarFile(const std::string& name, const std::string& bytes);
    // Replaces the profile object of account `accountId` (its ids are written in when sent); false
    // when there is no such account.
    bool setUserProfile(const std::string& accountId, const std::string& profileJson);
    // The ad service. An answer is a fixture name ("image-banner", "video-interstitial", "no-fill",
    // ...) or JSON text; "{base}" and "{outside}" in it become the two origins. A placement's
    // queued answers go first, then its rotation (cycling), else no fill for 60 s.
    void queueAdAnswer(const std::string& placement, const std::string& answer);
    void setAdRotation(const std::string& placement, std::vector<std::string> answers);
    // The game list, (name, URL scheme) each.
    void setGames(std::vector<std::pair<std::string, std::string>> games);
    // "http://127.0.0.1:PORT" of the outside parties the ads point at (pixels, landing pages,
    // VAST documents), on a listener of its own; valid once started.
    std::string outsideBaseUrl() const;
    // Answers the channel service, its pixels ("/pixel/...") and its media ("/static/...") from the
    // catalogue folder `directory` (cloud/Catalogue.h) from now on; false with `error` set, and the
    // catalogue before kept, when it cannot be read.
    bool loadCatalogue(const std::string& directory, std::string& error);
    // A live access token for `accountId` of app `appId`, as a session login hands out.
    std::string issueSessionAccessToken(const std::string& appId, const std::string& accountId);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace cloud
