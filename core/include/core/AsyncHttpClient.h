#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Request.h"
#include "core/ServiceRequest.h"
#include "net/HttpResponse.h"
#include "net/HttpTaskQueue.h"

namespace kcs {
class IdentitySessionBase;
}

namespace kcs::core {

// Receives every HTTP answer, whatever its status, on the delivery thread of the request's queue;
// the answer is the callback's own, moved to it from the transport.
using ResponseCallback = std::function<void(net::HttpResponse)>;
// Receives a transfer that produced no answer, on the delivery thread of the request's queue; or
// (through AsyncServiceBase) a request refused before sending, code 500, on the event thread.
using ErrorCallback = std::function<void(const net::HttpError&&)>;
// Receives the reason (a kcs::Exception's text) why an authorised request was not sent: the
// session went, its access token was empty or its login failed.
using RefusalCallback = std::function<void(const std::string& reason)>;

// The asynchronous transport. Each operation starts one transfer on `queue` with the URL, the
// header lines (added in set order), the body where there is one and the time-out in
// milliseconds (0: the session's), and returns at once; the answer reaches `onResponse`, a
// failure `onError`, on the queue's delivery thread.
class NetworkAccessProxyAsync {
public:
    virtual void httpDelete(net::HttpTaskQueue& queue, const std::string& url, const HeaderSet& headers,
                            int32_t timeoutMillis, ResponseCallback onResponse, ErrorCallback onError) = 0;
    virtual void httpGet(net::HttpTaskQueue& queue, const std::string& url, const HeaderSet& headers,
                         int32_t timeoutMillis, ResponseCallback onResponse, ErrorCallback onError) = 0;
    virtual void httpPost(net::HttpTaskQueue& queue, const std::string& url, const std::string& body,
                          const HeaderSet& headers, int32_t timeoutMillis, ResponseCallback onResponse,
                          ErrorCallback onError) = 0;
    virtual void httpPut(net::HttpTaskQueue& queue, const std::string& url, const std::string& body,
                         const HeaderSet& headers, int32_t timeoutMillis, ResponseCallback onResponse,
                         ErrorCallback onError) = 0;
    virtual void httpHead(net::HttpTaskQueue& queue, const std::string& url, const HeaderSet& headers,
                          int32_t timeoutMillis, ResponseCallback onResponse, ErrorCallback onError) = 0;
    virtual ~NetworkAccessProxyAsync() = default;
};

// The transport over net::AsyncHttpRequest. Stateless; any thread.
class CloudNetworkAccessProxyAsync : public NetworkAccessProxyAsync {
public:
    void httpDelete(net::HttpTaskQueue& queue, const std::string& url, const HeaderSet& headers,
                    int32_t timeoutMillis, ResponseCallback onResponse, ErrorCallback onError) override;
    void httpGet(net::HttpTaskQueue& queue, const std::string& url, const HeaderSet& headers, int32_t timeoutMillis,
                 ResponseCallback onResponse, ErrorCallback onError) override;
    void httpPost(net::HttpTaskQueue& queue, const std::string& url, const std::string& body,
                  const HeaderSet& headers, int32_t timeoutMillis, ResponseCallback onResponse,
                  ErrorCallback onError) override;
    void httpPut(net::HttpTaskQueue& queue, const std::string& url, const std::string& body,
                 const HeaderSet& headers, int32_t timeoutMillis, ResponseCallback onResponse,
                 ErrorCallback onError) override;
    void httpHead(net::HttpTaskQueue& queue, const std::string& url, const HeaderSet& headers,
                  int32_t timeoutMillis, ResponseCallback onResponse, ErrorCallback onError) override;

private:
    static void submitHttpTaskWithoutBody(net::HttpTaskQueue& queue, int32_t method, const std::string& url,
                                          const HeaderSet& headers, int32_t timeoutMillis,
                                          ResponseCallback onResponse, ErrorCallback onError);
    static void submitHttpTasktWithBody(net::HttpTaskQueue& queue, int32_t method, const std::string& url,
                                        const std::string& body, const HeaderSet& headers, int32_t timeoutMillis,
                                        ResponseCallback onResponse, ErrorCallback onError);
};

// The one process-wide client of the asynchronous services (see sharedAsyncHttpClient). It starts
// transfers on the caller's queue and delivers nothing itself: answers and failures reach the
// callbacks on that queue's delivery thread, and the queue must outlive its requests (services
// guarantee it). The transport calls of every service run under one recursive mutex, so they never
// interleave; nothing that may wait on the network runs under it. Thread-safe.
class AsyncHttpClient {
public:
    AsyncHttpClient();
    ~AsyncHttpClient();
    AsyncHttpClient(const AsyncHttpClient&) = delete;
    AsyncHttpClient& operator=(const AsyncHttpClient&) = delete;

    // Authorised GET / POST (the body from `request`) for `session`, with the session's header
    // lines, on `queue`. Returns at once: the access token is read, and the request built and
    // started, on the queue's delivery thread, where a login the token needs runs (or is waited
    // for), never on the caller's thread. Throws kcs::Exception "Session is no longer available",
    // sending nothing, when the session is already gone. A request that cannot go out (the session
    // went meanwhile, its access token is empty, after a WARNING "AsyncHttpClient: access token is
    // empty", or its login throws) reaches `onRefused` with the reason, or without it `onError`
    // as net::HttpError 500 with the reason, on the delivery thread; nothing is sent. Requests of
    // one queue go out in the order given.
    // An answer of 401 asks the session's refresh hook on the delivery thread and, when it says
    // so, sends the request once more with the session's new lines; that second answer, whatever
    // it is, goes to `onResponse`. A 401 that is not resent (the hook declines or fails, no hook
    // knows the session, the session is gone) reaches `onResponse` as it came. `quiet` changes
    // nothing.
    void get(std::weak_ptr<IdentitySessionBase> session, const ServiceRequest& request, net::HttpTaskQueue& queue,
             ResponseCallback onResponse, ErrorCallback onError, bool quiet, RefusalCallback onRefused = nullptr);
    void post(std::weak_ptr<IdentitySessionBase> session, const ServiceRequest& request, net::HttpTaskQueue& queue,
              ResponseCallback onResponse, ErrorCallback onError, bool quiet, RefusalCallback onRefused = nullptr);

    // GET / POST of a ready request: no session, no 401 handling. `quiet` changes nothing.
    void get(const Request& request, net::HttpTaskQueue& queue, ResponseCallback onResponse, ErrorCallback onError,
             bool quiet);
    void post(const Request& request, net::HttpTaskQueue& queue, ResponseCallback onResponse, ErrorCallback onError,
              bool quiet);

private:
    struct Resend;

    void send(bool isPost, std::weak_ptr<IdentitySessionBase> session, const ServiceRequest& request,
              net::HttpTaskQueue& queue, ResponseCallback onResponse, ErrorCallback onError,
              RefusalCallback onRefused);
    // The authorised request's token check, building and transport call; on the delivery thread.
    void submitAuthorised(const std::shared_ptr<Resend>& resend, const RefusalCallback& onRefused);
    void sendSessionless(bool isPost, const Request& request, net::HttpTaskQueue& queue, ResponseCallback onResponse,
                         ErrorCallback onError);
    // The service request made concrete for `session`, with the session's header lines, which
    // are also returned in `lines`.
    static Request buildRequest(IdentitySessionBase& session, const ServiceRequest& request,
                                std::vector<std::string>& lines);
    static void checkAccessTokenNotEmpty(IdentitySessionBase& session);
    // The 401 answer of an authorised request: resends it once, or hands the answer on.
    void onUnauthorized(const std::shared_ptr<const Resend>& resend, net::HttpResponse response);

    std::unique_ptr<NetworkAccessProxyAsync> m_ownedProxy;
    NetworkAccessProxyAsync* m_proxy;
    std::recursive_mutex m_mutex; // serialises every transport call
};

// The process-wide asynchronous client, built on first use (thread-safe) and never destroyed.
AsyncHttpClient& sharedAsyncHttpClient();

} // namespace kcs::core
