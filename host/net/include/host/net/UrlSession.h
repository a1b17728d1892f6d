#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host::net {

// A transfer's failure: the platform's code and its description.
struct UrlError {
    int32_t code = 0;
    std::string localizedDescription;
};

// The platform's error codes. Every failed transfer reports one of these.
enum UrlErrorCode : int32_t {
    URL_ERROR_UNKNOWN = -1,                       // "unknown error"
    URL_ERROR_CANCELLED = -999,                   // "cancelled"
    URL_ERROR_TIMED_OUT = -1001,                  // "The request timed out."
    URL_ERROR_UNSUPPORTED_URL = -1002,            // "unsupported URL"
    URL_ERROR_CANNOT_FIND_HOST = -1003,           // "A server with the specified hostname could not be found."
    URL_ERROR_CANNOT_CONNECT_TO_HOST = -1004,     // "Could not connect to the server."
    URL_ERROR_NETWORK_CONNECTION_LOST = -1005,    // "The network connection was lost."
    URL_ERROR_HTTP_TOO_MANY_REDIRECTS = -1007,    // "too many HTTP redirects"
    URL_ERROR_SECURE_CONNECTION_FAILED = -1200,   // "An SSL error has occurred and ..."
    URL_ERROR_SERVER_CERTIFICATE_UNTRUSTED = -1202, // "The certificate for this server is invalid."
};

// The error of `code` with its table text ("unknown error" for a code outside the table).
UrlError makeUrlError(int32_t code);

// What a URL cache may do for a request, as the platform numbers it. Recorded only: nothing here
// keeps a URL cache.
enum class UrlRequestCachePolicy : int32_t {
    USE_PROTOCOL_CACHE_POLICY = 0,
    RELOAD_IGNORING_LOCAL_CACHE_DATA = 1,
    RETURN_CACHE_DATA_ELSE_LOAD = 2,
    RETURN_CACHE_DATA_DONT_LOAD = 3,
};

// Whether an answer may be kept by a URL cache, as a URL protocol says with its response.
enum class UrlCacheStoragePolicy : int32_t { ALLOWED = 0, ALLOWED_IN_MEMORY_ONLY = 1, NOT_ALLOWED = 2 };

// What to send: a value, copied into the task that runs it.
class UrlRequest {
public:
    explicit UrlRequest(std::string url = "") : m_url(std::move(url)) {}

    const std::string& url() const { return m_url; }
    void setUrl(std::string url) { m_url = std::move(url); }
    // Empty means GET.
    const std::string& httpMethod() const { return m_httpMethod; }
    void setHttpMethod(std::string method) { m_httpMethod = std::move(method); }

    // Sets a header field, replacing one of the same name compared case-insensitively (the new
    // spelling of the name wins). A name or value holding CR, LF or NUL, or an empty name, is
    // refused (false): it would inject lines into the request.
    bool setValue(const std::string& value, const std::string& field);
    std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
    // In the order first set.
    const std::vector<std::pair<std::string, std::string>>& allHTTPHeaderFields() const { return m_fields; }
    void clearHTTPHeaderFields() { m_fields.clear(); }

    const std::optional<std::string>& httpBody() const { return m_body; }
    std::optional<std::string>& mutableHttpBody() { return m_body; }
    void setHttpBody(std::optional<std::string> body) { m_body = std::move(body); }

    bool httpShouldHandleCookies() const { return m_handleCookies; }
    void setHttpShouldHandleCookies(bool handle) { m_handleCookies = handle; }

    // The inactivity time-out in seconds; 0 leaves it to the session. The whole transfer, redirects
    // included, ends with -1001 at four times this from its start, however steadily data arrives.
    double timeoutInterval() const { return m_timeoutInterval; }
    void setTimeoutInterval(double seconds) { m_timeoutInterval = seconds; }

    UrlRequestCachePolicy cachePolicy() const { return m_cachePolicy; }
    void setCachePolicy(UrlRequestCachePolicy policy) { m_cachePolicy = policy; }

    // Properties by key that travel with the request and are never sent (URL protocols tag their
    // own requests with them). Null when absent.
    const std::any* property(const std::string& key) const {
        auto it = m_properties.find(key);
        return it == m_properties.end() ? nullptr : &it->second;
    }
    void setProperty(const std::string& key, std::any value) { m_properties[key] = std::move(value); }
    void removeProperty(const std::string& key) { m_properties.erase(key); }

    // A new request with only this one's URL, cache policy, time-out and header fields: no method
    // (GET), body or properties.
    UrlRequest copyWithUrlPolicyTimeoutAndHeaders() const;

private:
    std::string m_url;
    std::string m_httpMethod;
    std::vector<std::pair<std::string, std::string>> m_fields;
    std::optional<std::string> m_body;
    bool m_handleCookies = true;
    double m_timeoutInterval = 0;
    UrlRequestCachePolicy m_cachePolicy = UrlRequestCachePolicy::USE_PROTOCOL_CACHE_POLICY;
    std::map<std::string, std::any> m_properties;
};

// The final answer's head, after redirects.
struct UrlResponse {
    int32_t statusCode = 0;
    std::string url;                                            // absolute, after redirects
    std::vector<std::pair<std::string, std::string>> allHeaderFields; // canonical names, repeats joined by ", "
};

// Timings of one request-response exchange, in microseconds from the task's start; none where the
// phase did not happen (no lookup or connect on a reused connection).
struct TransactionMetrics {
    std::string scheme;
    std::string host; // with ":port" when the URL names one
    std::string path; // no query
    std::optional<int64_t> domainLookupStartMicros, domainLookupEndMicros;
    std::optional<int64_t> connectStartMicros, connectEndMicros;
    std::optional<int64_t> requestStartMicros, requestEndMicros;
    std::optional<int64_t> responseStartMicros, responseEndMicros;
    bool isReusedConnection = false;
};

struct TaskMetrics {
    std::vector<TransactionMetrics> transactionMetrics; // the final exchange; empty when none ran
    int64_t taskIntervalMicros = 0;
};

enum class ResponseDisposition { CANCEL = 0, ALLOW = 1 };

class UrlSession;

// One transfer of a session. Created suspended; `resume` starts it. Thread-safe.
class DataTask {
public:
    ~DataTask();
    DataTask(const DataTask&) = delete;
    DataTask& operator=(const DataTask&) = delete;

    uint64_t taskIdentifier() const { return m_identifier; }
    // Starts the transfer on the delegate thread. Only the first call counts.
    void resume();
    // Ends the transfer; its completion reports -999. Safe inside a delegate call of this task:
    // the transfer stops before the next piece of data is handed over.
    void cancel();
    // The storage policy a URL protocol gave with this task's response; none when no protocol
    // answered. Recorded only. Delegate thread, or once the task has completed.
    std::optional<UrlCacheStoragePolicy> cacheStoragePolicy() const;

    struct State;

private:
    friend class UrlSession;
    friend class Loop;
    DataTask(std::shared_ptr<UrlSession> session, UrlRequest request, uint64_t identifier);

    uint64_t m_identifier;
    std::unique_ptr<State> m_state;
};

// The session's delegate. Every call runs on the one process-wide delegate thread, one at a time;
// per task, in order: didReceiveResponse once (also for an empty body), didReceiveData for each
// piece, didFinishCollectingMetrics, didCompleteWithError. An exception escaping a call ends that
// task with -1 "unknown error" (a completion call's exception is dropped).
class UrlSessionDelegate {
public:
    virtual ~UrlSessionDelegate() = default;
    // Returning CANCEL ends the task with -999.
    virtual ResponseDisposition didReceiveResponse(UrlSession&, DataTask&, const UrlResponse&) {
        return ResponseDisposition::ALLOW;
    }
    virtual void didReceiveData(UrlSession&, DataTask&, const void* /*data*/, size_t /*size*/) {}
    virtual void didFinishCollectingMetrics(UrlSession&, DataTask&, const TaskMetrics&) {}
    // A redirect is followed: `response` is the redirect's answer, `newRequest` the next leg. Told
    // only; the session follows it.
    virtual void willPerformHTTPRedirection(UrlSession&, DataTask&, const UrlResponse& /*response*/,
                                            const UrlRequest& /*newRequest*/) {}
    // No error: an HTTP answer arrived, whatever its status.
    virtual void didCompleteWithError(UrlSession&, DataTask&, const std::optional<UrlError>&) {}
    virtual void didBecomeInvalidWithError(UrlSession&, const std::optional<UrlError>&) {}
};

// Every session is ephemeral: nothing on disk, no cache; cookies in the shared cookie storage.
struct UrlSessionConfiguration {
    static constexpr double DEFAULT_TIMEOUT_SECONDS = 60;
    // The inactivity time-out of requests that set none; 0 means the default. Their deadline
    // follows from it as from a request's own.
    double timeoutIntervalForRequest = DEFAULT_TIMEOUT_SECONDS;
};

// A set of transfers sharing a configuration and a delegate. Redirects are followed (16 at most,
// http and https only, a request's own header fields dropped when one leaves its scheme, host and
// port); a redirect from https to http, or one that would carry the request's body to another
// origin (307, 308), is not followed: its own answer is the response. TLS peers are verified; gzip
// answers arrive decoded. Thread-safe.
class UrlSession : public std::enable_shared_from_this<UrlSession> {
public:
    // The session keeps `delegate` until it has become invalid.
    static std::shared_ptr<UrlSession> sessionWithConfiguration(UrlSessionConfiguration configuration,
                                                                std::shared_ptr<UrlSessionDelegate> delegate);
    ~UrlSession();

    const UrlSessionConfiguration& configuration() const { return m_configuration; }

    // A suspended task for `request`; a task of an invalidated session completes with -999.
    std::shared_ptr<DataTask> dataTaskWithRequest(const UrlRequest& request);

    // The process-wide session: the default configuration, its tasks offered first to the
    // registered URL protocols (see UrlProtocol.h), which sessions made from a configuration never
    // consult. Never destroyed; never invalidate it.
    static std::shared_ptr<UrlSession> sharedSession();
    // The body, the final response (none on failure) and the error, once the task has ended.
    using CompletionHandler = std::function<void(const std::string& data, const std::optional<UrlResponse>& response,
                                                 const std::optional<UrlError>& error)>;
    // A suspended task of the shared session whose end goes to `completionHandler` on the delegate
    // thread. Shared session only (a programmer error elsewhere: throws std::logic_error).
    std::shared_ptr<DataTask> dataTaskWithRequest(const UrlRequest& request, CompletionHandler completionHandler);
    // Cancels every running task (-999), then tells the delegate that the session became invalid
    // (no error) and lets it go. Any thread; the work happens on the delegate thread.
    void invalidateAndCancel();

    // The delegate; null once the session has become invalid. Delegate thread only.
    const std::shared_ptr<UrlSessionDelegate>& delegate() const { return m_delegate; }

private:
    friend class DataTask;
    friend struct DataTask::State;
    friend class Loop;
    friend class UrlConnection;
    // A session whose tasks are offered to the registered URL protocols first.
    static std::shared_ptr<UrlSession> sessionConsultingProtocols(std::shared_ptr<UrlSessionDelegate> delegate);
    UrlSession(UrlSessionConfiguration configuration, std::shared_ptr<UrlSessionDelegate> delegate)
        : m_configuration(configuration), m_delegate(std::move(delegate)) {}

    const UrlSessionConfiguration m_configuration;
    std::shared_ptr<UrlSessionDelegate> m_delegate; // delegate thread only after creation
    std::vector<DataTask*> m_running;               // delegate thread only
    bool m_invalid = false;                         // delegate thread only
    bool m_consultsProtocols = false;               // set before the session is handed out
};

// Starts the process-wide delegate thread if it is not running yet. An owner that must still
// reach the delegate thread while it is destroyed at exit calls this before it is itself made.
void startDelegateThread();

// True on the process-wide delegate thread.
bool isDelegateThread();

// Test control: with `only`, a task that names a host other than the loopback ("127.0.0.1",
// "localhost", "[::1]"), or is redirected to one, fails at once as a host that cannot be found,
// without looking the name up. A test then reaches nothing beyond the loopback, and leaves no
// resolver thread behind that reads the environment while the next test changes it. Any thread.
void setLoopbackOnlyForTesting(bool only);

} // namespace host::net
