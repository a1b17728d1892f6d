/*
 * Runs the test cloud's HTTP server on the loopback address, with all of its state held in one
 * State object. The constructor registers every service's routes. start installs catch-all
 * handlers for each method, starts the ads' outside origin, binds a port, publishes the base URLs
 * and then runs the worker threads. Each request passes through State::serve: it is recorded,
 * waits while its path is held, is answered from a queued script or from the routes, and is then
 * written out and logged. stop wakes delayed and held requests before it shuts down the outside
 * origin and the server. The remaining public methods hand test controls to State's members.
 */
#include "cloud/CloudServer.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>

#include "Accounts.h"
#include "AdsService.h"
#include "AnalyticsService.h"
#include "Clock.h"
#include "ContentCatalogue.h"
#include "LogUploads.h"
#include "LoopbackServer.h"
#include "RequestLog.h"
#include "Scripts.h"
#include "Service.h"
#include "Text.h"
#include "Tokens.h"

namespace cloud {
namespace {

// The fixed worker pool: each open connection holds a worker, so this many clients (or one client's
// parallel transfers) are served at once, a delayed answer among them.
constexpr size_t WORKER_THREADS = 16;
constexpr const char* LOOPBACK = "127.0.0.1";

// Entries the HTTP library adds to a request's header table that no client sent.
bool isLibraryPseudoHeader(const std::string& name) {
    // These names are left out, so recorded headers and handlers see only what the client sent.
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

} // namespace

struct CloudServer::State {
    // accounts is built from data.users. This works because `data` is declared earlier and members
    // are initialised in declaration order.
    explicit State(CloudData d) : data(std::move(d)), accounts(data.users) {}

    // Answers `request`, whose body (unchunked and inflated) is `body`.
    void serve(const httplib::Request& request, std::string body, httplib::Response& response);
    // Waits `millis`, or less when the server stops.
    void delay(int64_t millis);

    CloudData data;
    TokenStore tokens;
    Accounts accounts;
    LogUploads logUploads;
    AnalyticsUploads analyticsUploads;
    Clock clock;
    Controls controls;
    // context holds references to the members declared above it, so those members must stay
    // declared before it.
    ServiceContext context{data, tokens, accounts, logUploads, clock, controls};
    Routes routes;
    ScriptBook scripts;
    RequestLog requests;
    std::function<void(const std::string&)> requestLogger;  // set before start, read-only after
    // ads is declared after context, requests and scripts, which it is built from.
    AdsService ads{context, requests, scripts};
    ContentLibrary content;

    LoopbackServer server{WORKER_THREADS};
    int port = 0;
    bool started = false;

    std::mutex stopMutex;
    std::condition_variable stopChanged;
    bool stopping = false;  // guarded by stopMutex
};

// A zero or negative wait returns at once. The predicate is checked on entry too, so a delay that
// begins after stop does not wait.
void CloudServer::State::delay(int64_t millis) {
    if (millis <= 0) return;
    std::unique_lock lock(stopMutex);
    stopChanged.wait_for(lock, std::chrono::milliseconds(millis), [&] { return stopping; });
}

void CloudServer::State::serve(const httplib::Request& request, std::string body,
                               httplib::Response& response) {
    // The steady clock times the request for the log line, independently of the settable Clock.
    const auto startTime = std::chrono::steady_clock::now();
    Incoming incoming;
    incoming.method = request.method;
    incoming.path = request.path;
    incoming.body = std::move(body);
    for (const auto& [name, value] : request.headers) {
        if (!isLibraryPseudoHeader(name)) incoming.headers.emplace_back(name, value);
    }
    RecordedRequest record;
    record.method = incoming.method;
    record.path = incoming.path;
    // request.path carries no query, so the query is taken from the raw target after its first
    // '?'.
    if (const auto mark = request.target.find('?'); mark != std::string::npos) {
        record.query = request.target.substr(mark + 1);
    }
    record.headers = incoming.headers;
    record.keepBody(incoming.body);
    // Arrival uses the settable clock, so a test that fixes the time sees that time in the
    // records.
    record.arrivalMillis = clock.nowMillis();
    // The request is recorded before the hold wait, so waitForRequests can see a request that is
    // still held.
    const uint64_t id = requests.arrive(std::move(record));
    // This blocks the worker until the path is released or stop releases every held path.
    controls.waitWhileHeld(incoming.path);

    Answer answer;
    bool drop = false;
    // When a scripted answer is queued for the path, it is used and the routes are skipped.
    if (auto scripted = scripts.take(incoming.path)) {
        delay(scripted->delayMillis);
        answer.status = scripted->status;
        answer.body = std::move(scripted->body);
        for (auto& [name, value] : scripted->headers) {
            // Content-Type goes into the answer's type. Content-Length is dropped, so the length
            // written follows the actual body.
            if (equalsIgnoringCase(name, "Content-Type")) {
                answer.contentType = value;
            } else if (!equalsIgnoringCase(name, "Content-Length")) {
                answer.headers.emplace_back(name, value);
            }
        }
        drop = scripted->drop;
    } else {
        try {
            answer = routes.dispatch(incoming);
        } catch (const std::exception&) {
            answer = Answer::error(500, "internal error");
        }
    }

    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    const std::string contentType = answer.contentType.empty() ? "application/octet-stream" : answer.contentType;
    if (drop) {
        // Promise a body, then fail to write it: the library closes the connection after the headers.
        const size_t promised = answer.body.empty() ? 1 : answer.body.size();
        response.set_content_provider(promised, contentType,
                                      [](size_t, size_t, httplib::DataSink&) { return false; });
    } else if (!answer.body.empty() || !answer.contentType.empty()) {
        response.set_content(answer.body, contentType);
    }
    requests.answered(id, answer.status);

    // The line reads like "GET /x 200 12ms", or "GET /x 200 dropped 0ms" when the connection was
    // cut.
    if (requestLogger) {
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime)
                .count();
        requestLogger(printable(incoming.method) + " " + printable(incoming.path) + " " +
                      std::to_string(answer.status) + (drop ? " dropped " : " ") + std::to_string(millis) + "ms");
    }
}

// Every service registers its routes against the shared context. Ads registers through its own
// object, and the catalogue services use the shared ContentLibrary.
CloudServer::CloudServer(CloudData data) : m_state(std::make_unique<State>(std::move(data))) {
    registerSessionService(m_state->routes, m_state->context);
    registerIdentityService(m_state->routes, m_state->context);
    registerConfigurationService(m_state->routes, m_state->context);
    registerAccountService(m_state->routes, m_state->context);
    m_state->ads.registerRoutes(m_state->routes);
    registerAnalyticsService(m_state->routes, m_state->context, m_state->analyticsUploads);
    registerChannelService(m_state->routes, m_state->context, m_state->content);
    registerPixelService(m_state->routes);
    registerStaticService(m_state->routes, m_state->content);
}

// stop returns at once when the server never started.
CloudServer::~CloudServer() {
    stop();
}

bool CloudServer::start() {
    std::string error;
    return start(error);
}

bool CloudServer::start(std::string& error, int port) {
    State& state = *m_state;
    // started is set even when a later step fails, so any second start fails and a failed server
    // cannot be restarted.
    if (state.started) {
        error = "the server was started before";
        return false;
    }
    state.started = true;
    LoopbackServer& server = state.server;
    // This pattern matches any path, newlines included, so every request reaches serve.
    const std::string anyPath = "[\\s\\S]*";
    // The handlers capture State by reference, which lives as long as this CloudServer.
    const LoopbackServer::Handler handler = [&state](const httplib::Request& request, httplib::Response& response) {
        state.serve(request, "", response);
    };
    const LoopbackServer::BodyHandler handlerWithBody = [&state](const httplib::Request& request, std::string body,
                                                                 httplib::Response& response) {
        state.serve(request, std::move(body), response);
    };
    server.route("GET", anyPath, handler);
    // Only these methods take a body; GET and OPTIONS are served with an empty one.
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) server.route(method, anyPath, handlerWithBody);
    server.route("OPTIONS", anyPath, handler);

    // Everything the server threads read is in place before the first of them starts: the outside
    // origin (its address goes into the ad answers) and both base URLs.
    if (!state.ads.startOutside(error)) {
        stop();
        return false;
    }
    // The port actually bound is kept, not the requested one, so baseUrl names the real port.
    const int bound = server.bindLoopback(port);
    if (bound <= 0) {
        error = std::string("cannot listen on ") + LOOPBACK + ":" + std::to_string(port);
        stop();
        return false;
    }
    // The port and both base URLs are set before runInBackground, so no worker thread reads them
    // unset.
    state.port = bound;
    state.ads.setBaseUrl(baseUrl());
    state.content.setBaseUrl(baseUrl());
    if (!server.runInBackground()) {
        error = "the server did not start listening";
        stop();
        return false;
    }
    return true;
}

void CloudServer::stop() {
    State& state = *m_state;
    if (!state.started) return;
    {
        std::lock_guard lock(state.stopMutex);
        // The flag is set under the mutex before the notify, so a delay that is waiting cannot
        // miss it.
        state.stopping = true;
    }
    state.stopChanged.notify_all();
    // Held requests are released before the server stops, so their workers can finish.
    state.controls.releaseAll();
    state.ads.stopOutside();
    state.server.stopRunning();
}

int CloudServer::port() const {
    return m_state->port;
}

// Before a successful start the port is 0, and the URL says so.
std::string CloudServer::baseUrl() const {
    return std::string("http://") + LOOPBACK + ":" + std::to_string(m_state->port);
}

void CloudServer::setRequestLogger(std::function<void(const std::string& line)> logger) {
    m_state->requestLogger = std::move(logger);
}

void CloudServer::script(const std::string& path, std::vector<ScriptedAnswer> answers) {
    m_state->scripts.add(path, std::move(answers));
}

void CloudServer::clearScripts() {
    m_state->scripts.clear();
}

std::vector<RecordedRequest> CloudServer::requests(const std::optional<std::string>& path) const {
    return m_state->requests.list(path);
}

bool CloudServer::waitForRequests(const std::string& path, size_t count, int64_t timeoutMillis) const {
    return m_state->requests.waitFor(path, count, timeoutMillis);
}

void CloudServer::queueAdAnswer(const std::string& placement, const std::string& answer) {
    m_state->ads.queueAdAnswer(placement, answer);
}

void CloudServer::setAdRotation(const std::string& placement, std::vector<std::string> answers) {
    m_state->ads.setAdRotation(placement, std::move(answers));
}

void CloudServer::setGames(std::vector<std::pair<std::string, std::string>> games) {
    m_state->ads.setGames(std::move(games));
}

std::string CloudServer::outsideBaseUrl() const {
    return m_state->ads.outsideBaseUrl();
}

void CloudServer::clearRequests() {
    m_state->requests.clear();
}

std::vector<std::vector<LogEntry>> CloudServer::logUploads(const std::string& tag) const {
    return m_state->logUploads.forTag(tag);
}

void CloudServer::setClock(std::function<int64_t()> nowMillis) {
    m_state->clock.set(std::move(nowMillis));
}

// Each call issues a new session grant at the clock's time, with the default lifetime, and returns
// only its refresh token.
std::string CloudServer::issueSessionRefreshToken(const std::string& appId, const std::string& accountId) {
    return m_state->tokens
        .issue(TokenGrant{TokenGrant::Kind::SESSION, appId, accountId}, App::DEFAULT_TOKEN_LIFETIME_SECONDS,
               m_state->clock.nowMillis())
        .refreshToken;
}

void CloudServer::expireAccessTokens() {
    m_state->tokens.expireAccessTokens();
}

void CloudServer::revokeRefreshTokens() {
    m_state->tokens.revokeRefreshTokens();
}

void CloudServer::hold(const std::string& path) {
    m_state->controls.hold(path);
}

void CloudServer::release(const std::string& path) {
    m_state->controls.release(path);
}

void CloudServer::setDeviceLogLevel(const std::string& level) {
    m_state->controls.setDeviceLogLevel(level);
}

void CloudServer::setAvatarFile(const std::string& name, const std::string& bytes) {
    m_state->controls.setAvatarFile(name, bytes);
}

bool CloudServer::setUserProfile(const std::string& accountId, const std::string& profileJson) {
    return m_state->accounts.setProfileJson(accountId, profileJson);
}

std::vector<AnalyticsUpload> CloudServer::analyticsUploads() const {
    return m_state->analyticsUploads.all();
}

void CloudServer::clearAnalyticsUploads() {
    m_state->analyticsUploads.clear();
}

bool CloudServer::loadCatalogue(const std::string& directory, std::string& error) {
    return m_state->content.load(directory, error);
}

// Like issueSessionRefreshToken, but returns the access token of a newly issued grant.
std::string CloudServer::issueSessionAccessToken(const std::string& appId, const std::string& accountId) {
    return m_state->tokens
        .issue(TokenGrant{TokenGrant::Kind::SESSION, appId, accountId}, App::DEFAULT_TOKEN_LIFETIME_SECONDS,
               m_state->clock.nowMillis())
        .accessToken;
}

} // namespace cloud
