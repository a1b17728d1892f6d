/*
 * Runs HTTP(S) data tasks for sessions on one delegate thread that drives a curl multi handle.
 * Callers create tasks and call resume or cancel from any thread; those calls only post commands
 * to the shared Loop. The Loop's run method executes the commands, advances transfers, completes
 * finished ones and enforces both an inactivity time-out and a whole-transfer deadline. Each
 * task's State holds the current request leg and its curl handle, and curl callbacks parse the
 * head, deliver the response once and stream body bytes to the session's delegate; the loop
 * follows redirects one hop at a time on a fresh handle. Requests that a URL protocol claims are
 * run by that protocol, whose client events come back to the loop and are filtered by a generation
 * number. The shared session sends every delegate call into a CompletionDelegate, which buffers
 * each task's answer and then calls the task's completion handler.
 */
#include "host/net/UrlSession.h"

#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <stdexcept>

#include "Loop.h"
#include "Redirect.h"
#include "host/base/Bundle.h"
#include "host/base/Shutdown.h"
#include "host/base/ThreadAnnotations.h"
#include "host/net/HeaderBlock.h"
#include "host/net/UrlProtocol.h"

namespace host::net {
namespace {

// How many redirects one transfer follows before it fails with -1007.
constexpr int MAX_REDIRECTS = 16;
// The longest the loop sleeps without looking at its time-outs.
constexpr long MAX_WAIT_MILLIS = 1000;
// A transfer ends by this many times its inactivity time-out from its start, redirects included,
// however steadily the peer trickles: a 30 s login is over within 2 min, a 120 s download within
// 8 min. A transfer that keeps making progress gets room for slow links; one that drips a byte at
// a time cannot hold its caller for ever.
constexpr int64_t DEADLINE_PER_INACTIVITY_TIMEOUT = 4;
// Loopback never goes through a proxy named in the environment.
constexpr const char* NO_PROXY_HOSTS = "localhost,127.0.0.1,::1";

// The delegate thread's name, as process listings and the end of the process name it.
constexpr const char* THREAD_NAME = "UrlSessionQueue";

// Set only inside Loop::run, so isDelegateThread is true only on the loop's own thread.
thread_local bool t_onDelegateThread = false;

// Read relaxed by isReachable on the loop thread. A store takes effect for checks made after it is
// seen, including redirect hops of transfers that are already running.
std::atomic<bool> g_loopbackOnly{false};

// Uses the steady clock, so the activity and deadline arithmetic in checkTimeouts and
// nextWaitMillis is not shifted by wall-clock changes. Its epoch is arbitrary, so these values
// only mean something as differences.
int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The three-character view keeps the NUL; a plain literal would end at the NUL and test only CR
// and LF. setValue uses this to refuse names or values that could split into extra header lines.
bool holdsLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

// splitUrl lowercases scheme and host and always fills port, using the scheme's default when the
// URL names none.
struct UrlParts {
    std::string scheme, host, port, path;
};

std::optional<UrlParts> splitUrl(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    // Each call copies curl's allocated string and then frees it with curl_free, including when
    // the get failed and value stayed null.
    auto part = [&](CURLUPart which, unsigned flags) {
        char* value = nullptr;
        std::string result;
        if (curl_url_get(parsed.get(), which, &value, flags) == CURLUE_OK && value) result = value;
        curl_free(value);
        return result;
    };
    UrlParts parts;
    parts.scheme = part(CURLUPART_SCHEME, 0);
    parts.host = part(CURLUPART_HOST, 0);
    parts.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    parts.path = part(CURLUPART_PATH, 0);
    // Lowercasing makes isSameOrigin and the loopback test case-insensitive for scheme and host;
    // port and path are compared as given.
    for (char& c : parts.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : parts.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return parts;
}

bool isHttpScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

// False for a host that setLoopbackOnlyForTesting keeps the transfers from.
bool isReachable(const UrlParts& url) {
    // The IPv6 loopback is matched in the bracketed form in which curl reports an IPv6 host.
    return !g_loopbackOnly.load(std::memory_order_relaxed) || url.host == "127.0.0.1" ||
           url.host == "localhost" || url.host == "[::1]";
}

bool isSameOrigin(const UrlParts& a, const UrlParts& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// Transport breaks after connecting become connection-lost. A failed certificate verification gets
// its own error, apart from other TLS failures. Every code not listed becomes URL_ERROR_UNKNOWN.
UrlError errorForCurlCode(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return makeUrlError(URL_ERROR_UNSUPPORTED_URL);
    case CURLE_OPERATION_TIMEDOUT:
        return makeUrlError(URL_ERROR_TIMED_OUT);
    case CURLE_COULDNT_RESOLVE_HOST:
        return makeUrlError(URL_ERROR_CANNOT_FIND_HOST);
    case CURLE_COULDNT_CONNECT:
        return makeUrlError(URL_ERROR_CANNOT_CONNECT_TO_HOST);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
        return makeUrlError(URL_ERROR_NETWORK_CONNECTION_LOST);
    case CURLE_TOO_MANY_REDIRECTS:
        return makeUrlError(URL_ERROR_HTTP_TOO_MANY_REDIRECTS);
    case CURLE_PEER_FAILED_VERIFICATION:
        return makeUrlError(URL_ERROR_SERVER_CERTIFICATE_UNTRUSTED);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return makeUrlError(URL_ERROR_SECURE_CONNECTION_FAILED);
    default:
        return makeUrlError(URL_ERROR_UNKNOWN);
    }
}

// Gives "name/version", or just the name when there is no version. It is empty when the bundle has
// no name, and then configure adds no User-Agent of its own.
std::string userAgent() {
    auto bundle = host::base::Bundle::mainBundle();
    auto name = bundle->name();
    if (!name || name->empty()) return {};
    auto version = bundle->version();
    return version && !version->empty() ? *name + "/" + *version : *name;
}

} // namespace

// Unlisted codes are rewritten to URL_ERROR_UNKNOWN, so the returned code can differ from the
// argument.
UrlError makeUrlError(int32_t code) {
    switch (code) {
    case URL_ERROR_CANCELLED: return {code, "cancelled"};
    case URL_ERROR_TIMED_OUT: return {code, "The request timed out."};
    case URL_ERROR_UNSUPPORTED_URL: return {code, "unsupported URL"};
    case URL_ERROR_CANNOT_FIND_HOST: return {code, "A server with the specified hostname could not be found."};
    case URL_ERROR_CANNOT_CONNECT_TO_HOST: return {code, "Could not connect to the server."};
    case URL_ERROR_NETWORK_CONNECTION_LOST: return {code, "The network connection was lost."};
    case URL_ERROR_HTTP_TOO_MANY_REDIRECTS: return {code, "too many HTTP redirects"};
    case URL_ERROR_SECURE_CONNECTION_FAILED:
        return {code, "An SSL error has occurred and a secure connection to the server cannot be made."};
    case URL_ERROR_SERVER_CERTIFICATE_UNTRUSTED: return {code, "The certificate for this server is invalid."};
    default: return {URL_ERROR_UNKNOWN, "unknown error"};
    }
}

std::optional<std::string> resolveLocation(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    char* value = nullptr;
    std::optional<std::string> result;
    if (curl_url_get(parsed.get(), CURLUPART_URL, &value, 0) == CURLUE_OK && value) result = value;
    curl_free(value);
    return result;
}

// A 303 turns every method except HEAD into GET, while 301 and 302 do so only for POST. 307 and
// 308 keep the method and the body. Example: a PUT answered with 302 stays a PUT.
bool redirectTurnsIntoGet(int status, const std::string& method) {
    return (status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST");
}

// Refuses any hop from https to http, and any hop that would carry a non-empty body to another
// origin. URLs that cannot be parsed are not refused here; callers reject them separately.
// Example: a POST with a body sent to another host by 307 is refused, but by 303 it is allowed,
// since it becomes a GET without a body.
bool redirectIsRefused(const UrlRequest& request, int status, const std::string& target) {
    auto from = splitUrl(request.url());
    auto to = splitUrl(target);
    if (!from || !to) return false;
    if (from->scheme == "https" && to->scheme == "http") return true;
    const auto& body = request.httpBody();
    const bool carriesBody = body && !body->empty() && !redirectTurnsIntoGet(status, request.httpMethod());
    return carriesBody && !isSameOrigin(*from, *to);
}

// Names compare case-insensitively. A repeated name replaces the matching entry in place, keeping
// its position but taking the new spelling. An empty name, or CR, LF or NUL on either side,
// returns false and leaves the fields untouched.
bool UrlRequest::setValue(const std::string& value, const std::string& field) {
    if (field.empty() || holdsLineBreakOrNul(field) || holdsLineBreakOrNul(value)) return false;
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        // The length check first turns strncasecmp over field.size() into a whole-name comparison
        // rather than a prefix match.
        if (it->first.size() == field.size() && strncasecmp(it->first.c_str(), field.c_str(), field.size()) == 0) {
            *it = {field, value};
            return true;
        }
    }
    m_fields.emplace_back(field, value);
    return true;
}

// Uses the same case-insensitive match as setValue and returns the first entry found.
std::optional<std::string> UrlRequest::valueForHTTPHeaderField(const std::string& field) const {
    for (const auto& [name, value] : m_fields) {
        if (name.size() == field.size() && strncasecmp(name.c_str(), field.c_str(), field.size()) == 0) return value;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Tasks

struct DataTask::State {
    // Kept weak so the state does not keep its own task alive. dataTaskWithRequest sets it, and
    // when lock() fails, resume and cancel do nothing.
    std::weak_ptr<DataTask> self;
    // Used for delegate calls and to remove the task from the session's m_running.
    DataTask* task = nullptr;
    // finish moves this out; a null session marks the task as finished, so later finish calls
    // return at once.
    std::shared_ptr<UrlSession> session; // held until the task has finished
    UrlRequest request;                  // the current leg: redirects change it

    // Both flags are set from any thread. resumed makes resume act only once, and cancelRequested
    // is also read by curl callbacks on the loop thread.
    std::atomic<bool> resumed{false};
    std::atomic<bool> cancelRequested{false};

    // Delegate thread only from here on.
    CURL* easy = nullptr;
    // Must outlive its use by the handle; configure rebuilds it for each leg.
    curl_slist* headers = nullptr;
    // Gathers the current answer's head lines. It is reset for every leg and after each interim
    // 1xx answer.
    HeaderBlock block;
    // Set by onHeader when the final head is a redirect to follow. onWrite then drops the body,
    // and done hands the leg to followRedirect.
    bool redirecting = false;
    // Counts hops across every leg, both curl and protocol, against MAX_REDIRECTS.
    int redirects = 0;
    // Set before the delegate is called, so didReceiveResponse is not attempted twice even when
    // the delegate throws.
    bool responseDelivered = false;
    // Recorded by a callback that caught an exception. In that case curl's own result is only the
    // abort caused by the callback returning 0, so done reports this error instead.
    std::optional<UrlError> failure;
    // Set by start; curl redirect hops keep it, so they do not extend the whole-transfer deadline.
    int64_t startMicros = 0;
    // Moved by touch on each header line, each body chunk, each change in progress counts, and
    // each new leg.
    int64_t lastActivityMicros = 0;
    int64_t timeoutMicros = 0;  // inactivity
    int64_t deadlineMicros = 0; // the whole transfer, on the same clock as startMicros
    // Starting at -1 makes the first progress report count as activity, even when it reports zero
    // bytes.
    curl_off_t lastDownloaded = -1;
    curl_off_t lastUploaded = -1;
    // A load run by a URL protocol instead of curl; the generation tells its client's late events.
    std::shared_ptr<UrlProtocol> protocol;
    // Bumped when a protocol load starts or ends. ProtocolClient events carry the number their
    // client was made with, and protocolEvent drops any event whose number no longer matches.
    uint64_t protocolGeneration = 0;
    // Filled only from a protocol's response; loads run by curl leave it empty.
    std::optional<UrlCacheStoragePolicy> storagePolicy;

    void touch() { lastActivityMicros = nowMicros(); }
    bool deliverResponse();
    void configure();
    // Nulls both pointers, so a second call from finish and then the destructor frees nothing
    // twice. finish removes the handle from the multi handle before calling this.
    void release() {
        if (easy) curl_easy_cleanup(easy);
        easy = nullptr;
        curl_slist_free_all(headers);
        headers = nullptr;
    }

    // curl passes these the State pointer that configure gives as HEADERDATA, WRITEDATA and
    // XFERINFODATA.
    static size_t onHeader(char* buffer, size_t size, size_t count, void* state);
    static size_t onWrite(char* buffer, size_t size, size_t count, void* state);
    static int onProgress(void* state, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded);
};

// The task stays idle until resume. self is set afterwards by dataTaskWithRequest, because the
// owning shared_ptr does not exist yet here.
DataTask::DataTask(std::shared_ptr<UrlSession> session, UrlRequest request, uint64_t identifier)
    : m_identifier(identifier), m_state(std::make_unique<State>()) {
    m_state->task = this;
    m_state->session = std::move(session);
    m_state->request = std::move(request);
}

// Frees the handle and the header list if finish has not already released them.
DataTask::~DataTask() {
    m_state->release();
}

std::optional<UrlCacheStoragePolicy> DataTask::cacheStoragePolicy() const {
    return m_state->storagePolicy;
}

// Only the first call does anything. The posted command holds a strong reference, so the task
// lives until start runs.
void DataTask::resume() {
    if (m_state->resumed.exchange(true)) return;
    auto self = m_state->self.lock();
    if (!self) return;
    Loop::shared().post([self] { Loop::shared().start(self); });
}

// Before resume, this only records the flag, and start later finishes the task as cancelled. After
// resume, the flag also makes the next curl callback abort, and the posted command finishes the
// task if it is still running.
void DataTask::cancel() {
    if (m_state->cancelRequested.exchange(true)) return;
    auto self = m_state->self.lock();
    if (!self || !m_state->resumed) return;
    Loop::shared().post([self] { Loop::shared().cancel(self.get()); });
}

// Hands the final answer's head to the delegate; false when the task is to stop.
bool DataTask::State::deliverResponse() {
    responseDelivered = true;
    UrlResponse response;
    response.statusCode = block.statusCode();
    char* effective = nullptr;
    // This is the URL the last leg asked for; the request URL is used when curl reports none.
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    response.url = effective ? effective : request.url();
    response.allHeaderFields = block.fields();
    auto delegate = session->m_delegate;
    // With no delegate the task stops; false makes the calling callback abort the transfer.
    if (!delegate) return false;
    const ResponseDisposition disposition = delegate->didReceiveResponse(*session, *task, response);
    // CANCEL sets the same flag that cancel() uses, so later callbacks and done report the task as
    // cancelled.
    if (disposition == ResponseDisposition::CANCEL) cancelRequested = true;
    return !cancelRequested;
}

// curl calls this once per header line, for every answer on the leg, interim ones included.
// Returning anything other than length makes curl abort, and done then reports the recorded
// failure or the cancellation. The head is judged only at its END line.
size_t DataTask::State::onHeader(char* buffer, size_t size, size_t count, void* opaque) {
    auto& state = *static_cast<State*>(opaque);
    const size_t length = size * count;
    try {
        if (state.cancelRequested) return 0;
        state.touch();
        if (state.block.addLine(std::string_view(buffer, length)) != HeaderBlock::Line::END) return length;
        const int status = state.block.statusCode();
        // 101 is left out because switching protocols is a final answer, not one to discard.
        if (status >= 100 && status < 200 && status != 101) {
            state.block.reset(); // an interim answer; the real one follows
            return length;
        }
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (redirect) {
            // A redirect status without a Location falls through and is delivered as an ordinary
            // answer.
            if (auto location = state.block.field("Location")) {
                auto target = resolveLocation(state.request.url(), *location);
                // A redirect that may not be followed is the answer itself.
                if (!target || !redirectIsRefused(state.request, status, *target)) {
                    state.redirecting = true;
                    return length;
                }
            }
        }
        // The response reaches the delegate before any body byte; a refusal returns 0 and aborts
        // the transfer.
        return state.deliverResponse() ? length : 0;
    } catch (...) {
        state.failure = makeUrlError(URL_ERROR_UNKNOWN);
        return 0;
    }
}

size_t DataTask::State::onWrite(char* buffer, size_t size, size_t count, void* opaque) {
    auto& state = *static_cast<State*>(opaque);
    const size_t length = size * count;
    try {
        if (state.cancelRequested) return 0;
        state.touch();
        if (state.redirecting) return length; // the body of a redirect is not the answer
        // A body chunk that arrives before the head was delivered still makes the delegate see the
        // response first.
        if (!state.responseDelivered && !state.deliverResponse()) return 0;
        auto delegate = state.session->m_delegate;
        if (!delegate) return 0;
        delegate->didReceiveData(*state.session, *state.task, buffer, length);
        // A cancel made inside didReceiveData stops the transfer before the next chunk.
        return state.cancelRequested ? 0 : length;
    } catch (...) {
        state.failure = makeUrlError(URL_ERROR_UNKNOWN);
        return 0;
    }
}

// A nonzero return aborts the transfer. Because curl keeps calling this while idle, a cancel takes
// effect even when no data flows. Only changed counts count as activity, so a stalled transfer
// still times out.
int DataTask::State::onProgress(void* opaque, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& state = *static_cast<State*>(opaque);
    if (state.cancelRequested) return 1;
    if (downloaded != state.lastDownloaded || uploaded != state.lastUploaded) {
        state.lastDownloaded = downloaded;
        state.lastUploaded = uploaded;
        state.touch();
    }
    return 0;
}

// Sets every option of a fresh handle (a reset handle would leak the cookie-file list).
void DataTask::State::configure() {
    // Runs once per leg on a new handle, so it clears the previous leg's header list, head and
    // redirect flag first.
    curl_slist_free_all(headers);
    headers = nullptr;
    block.reset();
    redirecting = false;
    lastDownloaded = lastUploaded = -1;

    curl_easy_setopt(easy, CURLOPT_URL, request.url().c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    // Allows only HTTP and HTTPS, both for the first URL and for any redirect target.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L); // followed by the loop, which checks each hop
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty string asks curl to offer every encoding it supports and to decode the body, so
    // delegates receive decoded bytes.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // Keeps curl from using signals for its timeouts on this thread; run blocks SIGPIPE for the
    // same thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, NO_PROXY_HOSTS);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &State::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    // Cookies are shared by every handle that uses the loop's share handle. Requests that opt out
    // get no cookie engine, so stored cookies are not sent and received ones are not kept.
    if (request.httpShouldHandleCookies()) {
        curl_easy_setopt(easy, CURLOPT_SHARE, Loop::shared().share());
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // the engine on, nothing read from disk
    }

    const std::string& method = request.httpMethod();
    const auto& body = request.httpBody();
    // An empty method means GET.
    if (method.empty() || method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        // Any body goes through POSTFIELDS, and any other method name replaces POST through
        // CUSTOMREQUEST; a POST without a body sends length 0. POSTFIELDS does not copy, so the
        // body in state.request must stay unchanged while the handle uses it. A DELETE without a
        // body sets only CUSTOMREQUEST.
        if (method == "POST" || body) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body ? body->data() : "");
        }
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // The bundle's agent is added only when the request names none; the lookup ignores case.
    if (!request.valueForHTTPHeaderField("User-Agent")) {
        const std::string agent = userAgent();
        if (!agent.empty()) headers = curl_slist_append(headers, ("User-Agent: " + agent).c_str());
    }
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        // "Name;" is curl's way to send a field with an empty value; curl drops "Name:" followed by
        // blanks only, so a value of blanks is an empty one too.
        const bool blank = value.find_first_not_of(" \t") == std::string::npos;
        // Example: value "  " gives "X-Name;", and value "v" gives "X-Name: v".
        const std::string line = blank ? name + ";" : name + ": " + value;
        headers = curl_slist_append(headers, line.c_str());
    }
    // "Expect:" with nothing after it removes curl's own Expect field, so bodies are sent without
    // waiting for a 100 Continue.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
}

// ---------------------------------------------------------------------------------------------
// Sessions

std::shared_ptr<UrlSession> UrlSession::sessionWithConfiguration(UrlSessionConfiguration configuration,
                                                                 std::shared_ptr<UrlSessionDelegate> delegate) {
    // Creates the loop and its thread before the first session exists.
    Loop::shared();
    return std::shared_ptr<UrlSession>(new UrlSession(configuration, std::move(delegate)));
}

UrlSession::~UrlSession() = default;

std::shared_ptr<DataTask> UrlSession::dataTaskWithRequest(const UrlRequest& request) {
    static std::atomic<uint64_t> s_nextIdentifier{1};
    // Identifiers start at 1 and are unique across every session in the process. shared_from_this
    // needs the session to be owned by a shared_ptr already.
    std::shared_ptr<DataTask> task(new DataTask(shared_from_this(), request, s_nextIdentifier++));
    // Can only be set once the owning shared_ptr exists.
    task->m_state->self = task;
    return task;
}

void UrlSession::invalidateAndCancel() {
    auto self = shared_from_this();
    // Invalidation runs on the loop thread; once a stop has begun, post drops the command.
    Loop::shared().post([self] { Loop::shared().invalidate(self); });
}

bool isDelegateThread() {
    return t_onDelegateThread;
}

void setLoopbackOnlyForTesting(bool only) {
    g_loopbackOnly.store(only, std::memory_order_relaxed);
}

void startDelegateThread() {
    // Creating the loop is enough to start its thread.
    Loop::shared();
}

// ---------------------------------------------------------------------------------------------
// The loop

Loop& Loop::shared() {
    static auto* loop = new Loop; // never destroyed: the end of the process stops and joins its thread
    return *loop;
}

Loop::Loop() {
    // Sets up the multi handle and a share handle that shares only cookies. Its lock callbacks get
    // this as user data.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_multi = curl_multi_init();
    m_share = curl_share_init();
    curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &Loop::lockShare);
    curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &Loop::unlockShare);
    curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    // Started only after the handles exist, so run finds them ready.
    m_thread = std::thread([this] { run(); });
    // Shutdown calls stop first and then join with a deadline.
    host::base::registerThreadOwner({[this] { stop(); },
                                     [this](host::base::ShutdownClock::time_point deadline) { return join(deadline); }});
}

void Loop::stop() {
    {
        host::base::MutexLock lock(m_mutex);
        m_stopping = true;
    }
    // The wakeup makes a pending poll return, so run sees the flag at the top of its next turn.
    curl_multi_wakeup(m_multi);
}

// Waits on m_endedChanged until run sets m_ended or the deadline passes. When the thread has not
// ended in time, it returns the thread's name for shutdown to report and does not join, so it
// never blocks past the deadline. An empty result means the thread ended.
std::vector<std::string> Loop::join(host::base::ShutdownClock::time_point deadline) {
    {
        host::base::MutexLock lock(m_mutex);
        // The loop also absorbs spurious wakeups and recomputes the time left on each pass.
        while (!m_ended && host::base::ShutdownClock::now() < deadline) {
            lock.waitFor(m_endedChanged, deadline - host::base::ShutdownClock::now());
        }
        if (!m_ended) return {THREAD_NAME};
    }
    // Transfers still running end without a word to anyone: the loop and they are left as they are.
    if (m_thread.joinable()) m_thread.join();
    return {};
}

void Loop::lockShare(CURL*, curl_lock_data data, curl_lock_access, void* loop) {
    // Each curl lock-data kind has its own mutex; the access kind is ignored, so shared reads are
    // exclusive as well.
    static_cast<Loop*>(loop)->m_shareMutexes[data].lock();
}

void Loop::unlockShare(CURL*, curl_lock_data data, void* loop) {
    static_cast<Loop*>(loop)->m_shareMutexes[data].unlock();
}

// A command posted after stop has begun is dropped, so a task it carries neither starts nor
// finishes. The wakeup happens outside the mutex.
void Loop::post(std::function<void()> command) {
    {
        host::base::MutexLock lock(m_mutex);
        if (m_stopping) return;
        m_commands.push_back(std::move(command));
    }
    curl_multi_wakeup(m_multi);
}

void Loop::run() {
    t_onDelegateThread = true;
    pthread_setname_np(pthread_self(), THREAD_NAME);
    // A peer that closes its end must fail the write, not end the process: curl leaves SIGPIPE
    // to the application when it may not touch signals, and TLS writes raise it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Each turn takes the posted commands, lets curl do the I/O that is ready, completes finished
    // transfers, expires timed-out ones and then polls. Commands run without the mutex, so they
    // can post further commands.
    for (;;) {
        std::vector<std::function<void()>> commands;
        {
            host::base::MutexLock lock(m_mutex);
            // Stop is checked before queued commands run, so those are dropped, and running
            // transfers are left as they are.
            if (m_stopping) {
                m_ended = true;
                m_endedChanged.notify_all();
                return;
            }
            commands.swap(m_commands);
        }
        for (auto& command : commands) command();
        int running = 0;
        curl_multi_perform(m_multi, &running);
        drainMessages();
        checkTimeouts();
        long waitMillis = nextWaitMillis();
        {
            host::base::MutexLock lock(m_mutex);
            // A command posted during this turn, or a stop, makes the poll return at once instead
            // of sleeping.
            if (!m_commands.empty() || m_stopping) waitMillis = 0;
        }
        // The wakeup from post or stop ends the poll early.
        curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(waitMillis), nullptr);
    }
}

void Loop::drainMessages() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        // Only completed transfers matter; a handle missing from m_running has already been
        // finished and is skipped.
        if (message->msg != CURLMSG_DONE) continue;
        auto it = m_running.find(message->easy_handle);
        if (it == m_running.end()) continue;
        auto task = it->second; // keeps the task alive through its completion
        done(*task->m_state, message->data.result);
    }
}

// Tasks are collected first because finish erases from m_running. Example with a 30 s time-out
// from t=0: bytes arriving every few seconds keep the inactivity limit away, but at t=120 s the
// deadline ends the task anyway.
void Loop::checkTimeouts() {
    const int64_t now = nowMicros();
    std::vector<std::shared_ptr<DataTask>> expired;
    for (auto& [easy, task] : m_running) {
        const auto& state = *task->m_state;
        if (now - state.lastActivityMicros >= state.timeoutMicros || now >= state.deadlineMicros) {
            expired.push_back(task);
        }
    }
    for (auto& task : expired) finish(*task->m_state, makeUrlError(URL_ERROR_TIMED_OUT));
}

// Sleeps until the earliest of curl's timer, MAX_WAIT_MILLIS, and each task's next inactivity or
// deadline moment. Example: 1500 µs left gives (1500+999)/1000 = 2 ms; -300 µs left gives 0.
long Loop::nextWaitMillis() {
    long wait = MAX_WAIT_MILLIS;
    long curlWait = -1;
    curl_multi_timeout(m_multi, &curlWait);
    if (curlWait >= 0) wait = std::min(wait, curlWait);
    const int64_t now = nowMicros();
    for (auto& [easy, task] : m_running) {
        const auto& state = *task->m_state;
        const int64_t left = std::min(state.lastActivityMicros + state.timeoutMicros, state.deadlineMicros) - now;
        // Round up so the loop wakes at or after the deadline, never just before it.
        wait = std::min<long>(wait, static_cast<long>(std::max<int64_t>(0, (left + 999) / 1000)));
    }
    return wait;
}

// Runs on the loop thread once per resumed task, and again after a protocol redirect. Checks go in
// order: cancellation or invalidation, protocols, URL, reachability, then the time-out, then the
// handle. The time-out comes from the request, then the session configuration, then the default.
// Example: 30 s gives timeoutMicros 30,000,000 and a deadline 120 s after startMicros.
void Loop::start(const std::shared_ptr<DataTask>& task) {
    auto& state = *task->m_state;
    state.startMicros = nowMicros();
    state.touch();
    if (state.cancelRequested || state.session->m_invalid) {
        finish(state, makeUrlError(URL_ERROR_CANCELLED));
        return;
    }
    // A protocol that claims the request runs the whole load; the URL checks below apply only to
    // curl loads.
    if (state.session->m_consultsProtocols && startProtocol(task)) return;
    auto parts = splitUrl(state.request.url());
    if (!parts || !isHttpScheme(parts->scheme) || parts->host.empty()) {
        finish(state, makeUrlError(URL_ERROR_UNSUPPORTED_URL));
        return;
    }
    if (!isReachable(*parts)) {
        finish(state, makeUrlError(URL_ERROR_CANNOT_FIND_HOST));
        return;
    }
    double timeout = state.request.timeoutInterval();
    if (timeout <= 0) timeout = state.session->m_configuration.timeoutIntervalForRequest;
    if (timeout <= 0) timeout = UrlSessionConfiguration::DEFAULT_TIMEOUT_SECONDS;
    state.timeoutMicros = static_cast<int64_t>(timeout * 1e6);
    state.deadlineMicros = state.startMicros + DEADLINE_PER_INACTIVITY_TIMEOUT * state.timeoutMicros;

    state.easy = curl_easy_init();
    if (!state.easy) {
        finish(state, makeUrlError(URL_ERROR_UNKNOWN));
        return;
    }
    state.configure();
    // The task is registered with the session, for invalidation, and with the loop, for
    // completions and time-outs, before its handle joins the multi handle.
    state.session->m_running.push_back(task.get());
    m_running.emplace(state.easy, task);
    curl_multi_add_handle(m_multi, state.easy);
}

void Loop::cancel(DataTask* task) {
    auto& state = *task->m_state;
    // Acts only while the task is running under curl or a protocol. A task that has not started
    // yet is handled by start, which sees the flag.
    if ((state.easy && m_running.count(state.easy)) || state.protocol) finish(state, makeUrlError(URL_ERROR_CANCELLED));
}

// Only the first call does anything. It iterates over a copy because finish removes entries, and
// running tasks finish while the delegate is still set. didBecomeInvalidWithError is the last call
// the delegate gets, and it carries no error.
void Loop::invalidate(const std::shared_ptr<UrlSession>& session) {
    if (session->m_invalid) return;
    session->m_invalid = true;
    for (DataTask* task : std::vector<DataTask*>(session->m_running)) {
        finish(*task->m_state, makeUrlError(URL_ERROR_CANCELLED));
    }
    auto delegate = std::move(session->m_delegate);
    session->m_delegate = nullptr;
    if (!delegate) return;
    try {
        delegate->didBecomeInvalidWithError(*session, std::nullopt);
    } catch (...) {
        // Nothing is left to report to: the session is gone.
    }
}

void Loop::done(DataTask::State& state, CURLcode result) {
    // Callbacks abort by returning 0, so curl's result then names only the abort. A recorded
    // failure or a cancellation is checked first so the real reason is reported.
    if (state.failure) return finish(state, state.failure);
    if (state.cancelRequested) return finish(state, makeUrlError(URL_ERROR_CANCELLED));
    if (result != CURLE_OK) return finish(state, errorForCurlCode(result));
    if (state.redirecting) {
        if (!followRedirect(state)) return;
        return;
    }
    // When no callback delivered the head, it is delivered here, so a successful completion always
    // follows a response.
    if (!state.responseDelivered) {
        bool go = false;
        try {
            go = state.deliverResponse();
        } catch (...) {
            state.failure = makeUrlError(URL_ERROR_UNKNOWN);
        }
        if (state.failure) return finish(state, state.failure);
        if (!go) return finish(state, makeUrlError(URL_ERROR_CANCELLED));
    }
    finish(state, std::nullopt);
}

// Starts the next leg of a redirect on the same handle; false when the task has finished instead.
bool Loop::followRedirect(DataTask::State& state) {
    // curl works out the redirect target from Location even with following turned off. It is null
    // when there was none or it could not be resolved.
    char* target = nullptr;
    curl_easy_getinfo(state.easy, CURLINFO_REDIRECT_URL, &target);
    const int status = state.block.statusCode();
    if (!target) {
        finish(state, makeUrlError(URL_ERROR_UNSUPPORTED_URL));
        return false;
    }
    // The count goes up before the check, so hop 17 fails.
    if (++state.redirects > MAX_REDIRECTS) {
        finish(state, makeUrlError(URL_ERROR_HTTP_TOO_MANY_REDIRECTS));
        return false;
    }
    const std::string next = target;
    auto from = splitUrl(state.request.url());
    auto to = splitUrl(next);
    // The hop is judged against the URL curl resolved, not the raw Location.
    if (!to || !isHttpScheme(to->scheme) || to->host.empty()) {
        finish(state, makeUrlError(URL_ERROR_UNSUPPORTED_URL));
        return false;
    }
    // The answer's head was judged against the same rule; this guards the URL curl resolved.
    if (redirectIsRefused(state.request, status, next)) {
        finish(state, makeUrlError(URL_ERROR_UNSUPPORTED_URL));
        return false;
    }
    if (!isReachable(*to)) {
        finish(state, makeUrlError(URL_ERROR_CANNOT_FIND_HOST));
        return false;
    }
    // The request's own fields (access tokens among them) stay with the origin they were meant for.
    if (!from || !isSameOrigin(*from, *to)) state.request.clearHTTPHeaderFields();
    // The method change is made before the delegate sees the next request, so the delegate can
    // still change it.
    if (redirectTurnsIntoGet(status, state.request.httpMethod())) {
        state.request.setHttpMethod("GET");
        state.request.setHttpBody(std::nullopt);
    }
    // hop describes the redirect answer, with the URL of the leg that produced it, so it is built
    // before the request moves on to the target.
    UrlResponse hop;
    hop.statusCode = status;
    hop.url = state.request.url();
    hop.allHeaderFields = state.block.fields();
    state.request.setUrl(next);
    if (auto delegate = state.session->m_delegate) {
        try {
            // The delegate may rewrite state.request in place; the next leg is configured from
            // whatever it then holds.
            delegate->willPerformHTTPRedirection(*state.session, *state.task, hop, state.request);
        } catch (...) {
            finish(state, makeUrlError(URL_ERROR_UNKNOWN));
            return false;
        }
        if (state.cancelRequested) {
            finish(state, makeUrlError(URL_ERROR_CANCELLED));
            return false;
        }
    }
    curl_multi_remove_handle(m_multi, state.easy);
    m_running.erase(state.easy);
    // The map entry is erased above, so this lock gets the strong reference for the new entry.
    auto task = state.self.lock();
    // A fresh handle per hop; the multi handle's pool keeps the connection for reuse.
    curl_easy_cleanup(state.easy);
    state.easy = curl_easy_init();
    if (!state.easy) {
        finish(state, makeUrlError(URL_ERROR_UNKNOWN));
        return false;
    }
    state.configure();
    // The new leg's inactivity counts from now, while the deadline still runs from startMicros.
    state.touch();
    m_running.emplace(state.easy, task);
    curl_multi_add_handle(m_multi, state.easy);
    return true;
}

// Every way a task ends goes through here, and a null session makes repeated calls return at once.
// It stops any protocol, reads metrics while the handle still exists, removes the task from the
// multi handle, the loop and the session, releases the handle, and only then tells the delegate.
void Loop::finish(DataTask::State& state, std::optional<UrlError> error) {
    if (!state.session) return; // already finished
    // Removing the task from the maps can drop other references, so this one keeps it alive
    // through the delegate calls.
    auto task = state.self.lock(); // alive until the delegate has heard of it
    if (auto protocol = std::move(state.protocol)) {
        state.protocol = nullptr;
        // Any events the stopped protocol already posted now carry an old generation and are
        // dropped.
        ++state.protocolGeneration;
        m_protocolLoads.erase(state.task);
        try {
            protocol->stopLoading();
        } catch (...) {
            // The load is over either way.
        }
    }
    TaskMetrics metrics;
    metrics.taskIntervalMicros = nowMicros() - state.startMicros;
    // Metrics describe only the last curl leg, because earlier redirect legs' handles were already
    // cleaned up.
    if (state.easy) {
        curl_multi_remove_handle(m_multi, state.easy);
        m_running.erase(state.easy);
        TransactionMetrics transaction;
        char* effective = nullptr;
        curl_easy_getinfo(state.easy, CURLINFO_EFFECTIVE_URL, &effective);
        if (auto parts = splitUrl(effective ? effective : state.request.url())) {
            transaction.scheme = parts->scheme;
            transaction.host = parts->host;
            char* port = nullptr;
            std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
            if (parsed && curl_url_set(parsed.get(), CURLUPART_URL, effective ? effective : "", 0) == CURLUE_OK &&
                curl_url_get(parsed.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK && port) {
                transaction.host += std::string(":") + port;
            }
            curl_free(port);
            transaction.path = parts->path;
        }
        // curl's times are microseconds counted from the start of this leg, so the transaction
        // times are offsets within the leg, not from startMicros.
        curl_off_t lookup = 0, connect = 0, tls = 0, pretransfer = 0, firstByte = 0, total = 0;
        long connects = 0;
        curl_easy_getinfo(state.easy, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
        curl_easy_getinfo(state.easy, CURLINFO_CONNECT_TIME_T, &connect);
        curl_easy_getinfo(state.easy, CURLINFO_APPCONNECT_TIME_T, &tls);
        curl_easy_getinfo(state.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        curl_easy_getinfo(state.easy, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
        curl_easy_getinfo(state.easy, CURLINFO_TOTAL_TIME_T, &total);
        curl_easy_getinfo(state.easy, CURLINFO_NUM_CONNECTS, &connects);
        // Connection phases are filled only when a new connection was made. Connect end takes the
        // later of TCP connect and TLS handshake, because the handshake time is zero for plain
        // HTTP.
        if (connects > 0) {
            transaction.domainLookupStartMicros = 0;
            transaction.domainLookupEndMicros = lookup;
            transaction.connectStartMicros = lookup;
            transaction.connectEndMicros = std::max(connect, tls);
        }
        // Request start and end both take the pretransfer time, and a leg with no new connection
        // counts as reusing one.
        if (pretransfer > 0) {
            transaction.requestStartMicros = pretransfer;
            transaction.requestEndMicros = pretransfer;
            transaction.isReusedConnection = connects == 0;
        }
        if (firstByte > 0) {
            transaction.responseStartMicros = firstByte;
            transaction.responseEndMicros = total;
        }
        metrics.transactionMetrics.push_back(std::move(transaction));
    }
    auto& running = state.session->m_running;
    running.erase(std::remove(running.begin(), running.end(), state.task), running.end());
    state.release();

    // Clearing the session before the delegate calls makes any re-entrant cancel or finish return
    // early. It also releases the session when this function returns.
    auto session = std::move(state.session);
    state.session = nullptr;
    if (auto delegate = session->m_delegate) {
        try {
            // Metrics come before completion, and a throw here does not stop the completion call.
            delegate->didFinishCollectingMetrics(*session, *state.task, metrics);
        } catch (...) {
            // The completion below still tells the owner how the task ended.
        }
        try {
            delegate->didCompleteWithError(*session, *state.task, error);
        } catch (...) {
            // Nothing is left to report to: the task is over.
        }
    }
}

} // namespace host::net

// ---------------------------------------------------------------------------------------------
// Loads run by URL protocols

namespace host::net {
namespace {

// The client of one protocol load: carries each call to the delegate thread.
class ProtocolClient : public UrlProtocolClient {
public:
    // The generation is fixed when the client is made, so events from a superseded load can be
    // told apart.
    ProtocolClient(std::weak_ptr<DataTask> task, uint64_t generation)
        : m_task(std::move(task)), m_generation(generation) {}

    // Each method only packages an event and posts it; the task's state is touched only on the
    // loop thread.
    void didReceiveResponse(UrlProtocol&, const UrlResponse& response, UrlCacheStoragePolicy policy) override {
        ProtocolEvent event;
        event.kind = ProtocolEvent::Kind::RESPONSE;
        event.response = response;
        event.policy = policy;
        post(std::move(event));
    }
    void didLoadData(UrlProtocol&, const void* data, size_t size) override {
        ProtocolEvent event;
        event.kind = ProtocolEvent::Kind::DATA;
        // The bytes are copied, so the protocol may reuse its buffer once this returns.
        event.data.assign(static_cast<const char*>(data), size);
        post(std::move(event));
    }
    void didFinishLoading(UrlProtocol&) override {
        ProtocolEvent event;
        event.kind = ProtocolEvent::Kind::FINISH;
        post(std::move(event));
    }
    void didFailWithError(UrlProtocol&, const UrlError& error) override {
        ProtocolEvent event;
        event.kind = ProtocolEvent::Kind::FAILURE;
        event.error = error;
        post(std::move(event));
    }
    void wasRedirectedToRequest(UrlProtocol&, const UrlRequest& request, const UrlResponse& redirectResponse) override {
        ProtocolEvent event;
        event.kind = ProtocolEvent::Kind::REDIRECT;
        event.request = request;
        event.response = redirectResponse;
        post(std::move(event));
    }

private:
    void post(ProtocolEvent event) {
        // Events for a task that no longer exists are dropped. The command holds a strong
        // reference, so the task lives until the event is handled.
        auto task = m_task.lock();
        if (!task) return;
        Loop::shared().post([task, generation = m_generation, event = std::move(event)]() mutable {
            Loop::shared().protocolEvent(task, generation, std::move(event));
        });
    }

    std::weak_ptr<DataTask> m_task;
    uint64_t m_generation;
};

} // namespace

// Returns true whenever a protocol class claims the request, even when making or starting the
// protocol fails; in that case the task is already finished. It registers the task before
// startLoading so that finish, cancel and invalidate can find it.
bool Loop::startProtocol(const std::shared_ptr<DataTask>& task) {
    auto& state = *task->m_state;
    std::shared_ptr<UrlProtocolClass> protocolClass;
    try {
        protocolClass = url_protocols::classForRequest(state.request);
    } catch (...) {
        protocolClass = nullptr; // a class that cannot answer does not take the request
    }
    if (!protocolClass) return false;
    state.session->m_running.push_back(task.get());
    m_protocolLoads[task.get()] = task;
    // The generation is bumped before the client is made, so events from any earlier load of this
    // task no longer match.
    auto client = std::make_shared<ProtocolClient>(task, ++state.protocolGeneration);
    try {
        // The protocol gets the canonical request, while state.request keeps the original.
        state.protocol = protocolClass->makeProtocol(protocolClass->canonicalRequestForRequest(state.request), client);
        if (!state.protocol) {
            finish(state, makeUrlError(URL_ERROR_UNKNOWN));
            return true;
        }
        state.protocol->startLoading();
    } catch (...) {
        finish(state, makeUrlError(URL_ERROR_UNKNOWN));
    }
    return true;
}

void Loop::protocolEvent(const std::shared_ptr<DataTask>& task, uint64_t generation, ProtocolEvent event) {
    auto& state = *task->m_state;
    // Drops events for finished tasks and for loads that have been replaced.
    if (!state.session || !state.protocol || state.protocolGeneration != generation) return;
    auto session = state.session;
    auto delegate = session->m_delegate;
    try {
        switch (event.kind) {
        case ProtocolEvent::Kind::RESPONSE:
            // Only the first response counts; later ones are ignored.
            if (state.responseDelivered) return;
            state.responseDelivered = true;
            state.storagePolicy = event.policy;
            // With no delegate, the load ends as cancelled.
            if (!delegate || delegate->didReceiveResponse(*session, *task, event.response) == ResponseDisposition::CANCEL) {
                finish(state, makeUrlError(URL_ERROR_CANCELLED));
            }
            return;
        case ProtocolEvent::Kind::DATA:
            if (delegate) delegate->didReceiveData(*session, *task, event.data.data(), event.data.size());
            return;
        case ProtocolEvent::Kind::FINISH:
            finish(state, std::nullopt);
            return;
        case ProtocolEvent::Kind::FAILURE:
            finish(state, event.error);
            return;
        case ProtocolEvent::Kind::REDIRECT: {
            // The protocol's part is over; the new request is offered afresh.
            auto protocol = std::move(state.protocol);
            state.protocol = nullptr;
            ++state.protocolGeneration;
            m_protocolLoads.erase(task.get());
            auto& running = session->m_running;
            running.erase(std::remove(running.begin(), running.end(), task.get()), running.end());
            protocol->stopLoading();
            if (++state.redirects > MAX_REDIRECTS) return finish(state, makeUrlError(URL_ERROR_HTTP_TOO_MANY_REDIRECTS));
            auto to = splitUrl(event.request.url());
            if (!to || !isHttpScheme(to->scheme) || to->host.empty()) {
                return finish(state, makeUrlError(URL_ERROR_UNSUPPORTED_URL));
            }
            if (delegate) delegate->willPerformHTTPRedirection(*session, *task, event.response, event.request);
            state.request = event.request;
            state.responseDelivered = false;
            start(task);
            return;
        }
        }
    } catch (...) {
        finish(state, makeUrlError(URL_ERROR_UNKNOWN));
    }
}

// ---------------------------------------------------------------------------------------------
// The shared session

namespace {

// Collects each task's answer and hands it to the task's completion handler.
class CompletionDelegate : public UrlSessionDelegate {
public:
    // Must run before the task is resumed, so the entry has its handler before any event arrives.
    void add(uint64_t identifier, UrlSession::CompletionHandler handler) {
        host::base::MutexLock lock(m_mutex);
        m_entries[identifier].handler = std::move(handler);
    }
    // Always allows the answer, and keeps the response for the handler.
    ResponseDisposition didReceiveResponse(UrlSession&, DataTask& task, const UrlResponse& response) override {
        host::base::MutexLock lock(m_mutex);
        // operator[] creates entries on demand, so tasks without a handler still collect data
        // until completion erases their entry.
        m_entries[task.taskIdentifier()].response = response;
        return ResponseDisposition::ALLOW;
    }
    void didReceiveData(UrlSession&, DataTask& task, const void* data, size_t size) override {
        host::base::MutexLock lock(m_mutex);
        m_entries[task.taskIdentifier()].data.append(static_cast<const char*>(data), size);
    }
    // The handler runs outside the mutex, so it can start new tasks. On error, it gets the data
    // collected so far but no response.
    void didCompleteWithError(UrlSession&, DataTask& task, const std::optional<UrlError>& error) override {
        Entry entry;
        {
            host::base::MutexLock lock(m_mutex);
            auto it = m_entries.find(task.taskIdentifier());
            // There is no entry when the task had no handler and received neither a response nor
            // data.
            if (it == m_entries.end()) return;
            entry = std::move(it->second);
            m_entries.erase(it);
        }
        if (entry.handler) entry.handler(entry.data, error ? std::nullopt : entry.response, error);
    }

private:
    struct Entry {
        UrlSession::CompletionHandler handler;
        std::optional<UrlResponse> response;
        std::string data;
    };
    host::base::Mutex m_mutex;
    std::map<uint64_t, Entry> m_entries TESSEL_GUARDED_BY(m_mutex);
};

CompletionDelegate& completionDelegate() {
    // Allocated once and never destroyed, so delegate calls made while the process ends do not
    // reach a destroyed object.
    static auto* delegate = new std::shared_ptr<CompletionDelegate>(std::make_shared<CompletionDelegate>());
    return **delegate;
}

} // namespace

std::shared_ptr<UrlSession> UrlSession::sessionConsultingProtocols(std::shared_ptr<UrlSessionDelegate> delegate) {
    auto session = sessionWithConfiguration(UrlSessionConfiguration{}, std::move(delegate));
    // Set after construction; start reads the flag on the loop thread.
    session->m_consultsProtocols = true;
    return session;
}

std::shared_ptr<UrlSession> UrlSession::sharedSession() {
    static auto* shared = new std::shared_ptr<UrlSession>(sessionConsultingProtocols(
        std::shared_ptr<UrlSessionDelegate>(std::shared_ptr<UrlSessionDelegate>{}, &completionDelegate())));
    return *shared;
}

std::shared_ptr<DataTask> UrlSession::dataTaskWithRequest(const UrlRequest& request, CompletionHandler completionHandler) {
    // Only the shared session routes its calls into the CompletionDelegate, so only it can run
    // handlers.
    if (this != sharedSession().get()) throw std::logic_error("completion handlers are for the shared session");
    auto task = dataTaskWithRequest(request);
    // The task is returned unresumed, so the handler is registered before any event can reach the
    // delegate.
    completionDelegate().add(task->taskIdentifier(), std::move(completionHandler));
    return task;
}

} // namespace host::net
