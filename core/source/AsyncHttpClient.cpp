/*
 * Sends HTTP requests on a service's task queue and, for requests made under an identity session,
 * adds the session's auth headers and retries once after a 401. The proxy methods turn a verb,
 * URL, header lines and body into a net::AsyncHttpRequest whose completion and failure reach the
 * caller's callbacks. AsyncHttpClient::send checks the session, then posts submitAuthorised to the
 * queue; submitAuthorised builds the request with the session's headers, and onUnauthorized
 * handles a 401 by refreshing the session and sending again. Every call into the proxy holds
 * m_mutex, and the shared client at the end is never destroyed.
 */
#include "core/AsyncHttpClient.h"

#include "core/Exception.h"
#include "core/IdentitySession.h"
#include "lang/Log.h"
#include "net/AsyncHttpRequest.h"

namespace kcs::core {
namespace {

constexpr const char* TAG = "AsyncHttpClient";

net::AsyncHttpRequest makeRequest(int32_t method, const std::string& url, const HeaderSet& headers,
                                  int32_t timeoutMillis) {
    // The millisecond timeout is widened to 64 bits; each header line is set in the order the set
    // yields it.
    net::AsyncHttpRequest request(method, url, static_cast<int64_t>(timeoutMillis));
    for (const std::string& line : headers) request.setHeader(line);
    return request;
}

void submit(net::AsyncHttpRequest& request, net::HttpTaskQueue& queue, ResponseCallback onResponse,
            ErrorCallback onError) {
    // Empty callbacks are skipped, so a caller may pass none; the response and the error are moved
    // into the caller's callback rather than copied.
    request.setOnComplete([onResponse = std::move(onResponse)](net::HttpResponse&& response) {
        if (onResponse) onResponse(std::move(response));
    });
    request.setOnFail([onError = std::move(onError)](net::HttpError&& error) {
        if (onError) onError(std::move(error));
    });
    request.submit(queue);
}

} // namespace

void CloudNetworkAccessProxyAsync::submitHttpTaskWithoutBody(net::HttpTaskQueue& queue, int32_t method,
                                                             const std::string& url, const HeaderSet& headers,
                                                             int32_t timeoutMillis, ResponseCallback onResponse,
                                                             ErrorCallback onError) {
    // The two body-less verbs (GET, DELETE, HEAD) go through here; POST and PUT go through the
    // variant below, which also sets the body.
    net::AsyncHttpRequest request = makeRequest(method, url, headers, timeoutMillis);
    submit(request, queue, std::move(onResponse), std::move(onError));
}

void CloudNetworkAccessProxyAsync::submitHttpTasktWithBody(net::HttpTaskQueue& queue, int32_t method,
                                                           const std::string& url, const std::string& body,
                                                           const HeaderSet& headers, int32_t timeoutMillis,
                                                           ResponseCallback onResponse, ErrorCallback onError) {
    net::AsyncHttpRequest request = makeRequest(method, url, headers, timeoutMillis);
    request.setBody(body);
    submit(request, queue, std::move(onResponse), std::move(onError));
}

void CloudNetworkAccessProxyAsync::httpDelete(net::HttpTaskQueue& queue, const std::string& url,
                                              const HeaderSet& headers, int32_t timeoutMillis,
                                              ResponseCallback onResponse, ErrorCallback onError) {
    submitHttpTaskWithoutBody(queue, net::AsyncHttpRequest::METHOD_DELETE, url, headers, timeoutMillis,
                              std::move(onResponse), std::move(onError));
}

void CloudNetworkAccessProxyAsync::httpGet(net::HttpTaskQueue& queue, const std::string& url,
                                           const HeaderSet& headers, int32_t timeoutMillis,
                                           ResponseCallback onResponse, ErrorCallback onError) {
    submitHttpTaskWithoutBody(queue, net::AsyncHttpRequest::METHOD_GET, url, headers, timeoutMillis,
                              std::move(onResponse), std::move(onError));
}

void CloudNetworkAccessProxyAsync::httpPost(net::HttpTaskQueue& queue, const std::string& url,
                                            const std::string& body, const HeaderSet& headers,
                                            int32_t timeoutMillis, ResponseCallback onResponse,
                                            ErrorCallback onError) {
    submitHttpTasktWithBody(queue, net::AsyncHttpRequest::METHOD_POST, url, body, headers, timeoutMillis,
                            std::move(onResponse), std::move(onError));
}

void CloudNetworkAccessProxyAsync::httpPut(net::HttpTaskQueue& queue, const std::string& url,
                                           const std::string& body, const HeaderSet& headers,
                                           int32_t timeoutMillis, ResponseCallback onResponse,
                                           ErrorCallback onError) {
    submitHttpTasktWithBody(queue, net::AsyncHttpRequest::METHOD_PUT, url, body, headers, timeoutMillis,
                            std::move(onResponse), std::move(onError));
}

void CloudNetworkAccessProxyAsync::httpHead(net::HttpTaskQueue& queue, const std::string& url,
                                            const HeaderSet& headers, int32_t timeoutMillis,
                                            ResponseCallback onResponse, ErrorCallback onError) {
    submitHttpTaskWithoutBody(queue, net::AsyncHttpRequest::METHOD_HEAD, url, headers, timeoutMillis,
                              std::move(onResponse), std::move(onError));
}

// What an authorised request needs to go out once more after a 401.
struct AsyncHttpClient::Resend {
    // Chooses httpPost or httpGet, both for the first attempt and for the resend after a 401.
    bool isPost;
    net::HttpTaskQueue* queue; // outlives the request (the service's queue lives while it delivers)
    std::weak_ptr<IdentitySessionBase> session;
    ServiceRequest request;
    std::vector<std::string> sentLines; // the session's lines the first attempt carried
    ResponseCallback onResponse;
    ErrorCallback onError;
};

// The client owns its proxy, and every request goes out through m_proxy.
AsyncHttpClient::AsyncHttpClient()
    : m_ownedProxy(std::make_unique<CloudNetworkAccessProxyAsync>()), m_proxy(m_ownedProxy.get()) {}

AsyncHttpClient::~AsyncHttpClient() = default;

void AsyncHttpClient::get(std::weak_ptr<IdentitySessionBase> session, const ServiceRequest& request,
                          net::HttpTaskQueue& queue, ResponseCallback onResponse, ErrorCallback onError, bool,
                          RefusalCallback onRefused) {
    // Both session overloads share send; only the verb flag differs.
    send(false, std::move(session), request, queue, std::move(onResponse), std::move(onError), std::move(onRefused));
}

void AsyncHttpClient::post(std::weak_ptr<IdentitySessionBase> session, const ServiceRequest& request,
                           net::HttpTaskQueue& queue, ResponseCallback onResponse, ErrorCallback onError, bool,
                           RefusalCallback onRefused) {
    send(true, std::move(session), request, queue, std::move(onResponse), std::move(onError), std::move(onRefused));
}

void AsyncHttpClient::get(const Request& request, net::HttpTaskQueue& queue, ResponseCallback onResponse,
                          ErrorCallback onError, bool) {
    sendSessionless(false, request, queue, std::move(onResponse), std::move(onError));
}

void AsyncHttpClient::post(const Request& request, net::HttpTaskQueue& queue, ResponseCallback onResponse,
                           ErrorCallback onError, bool) {
    sendSessionless(true, request, queue, std::move(onResponse), std::move(onError));
}

void AsyncHttpClient::checkAccessTokenNotEmpty(IdentitySessionBase& session) {
    // A non-empty token passes; an empty one is logged as a WARNING and thrown, and
    // submitAuthorised turns the throw into a refusal.
    if (!session.getAccessToken().empty()) return;
    lang::log::write(TAG, __FILE__, "checkAccessTokenNotEmpty", __LINE__, lang::log::WARNING,
                     "Failed to send http request: access token is empty.");
    throw Exception("AsyncHttpClient: access token is empty");
}

Request AsyncHttpClient::buildRequest(IdentitySessionBase& session, const ServiceRequest& serviceRequest,
                                      std::vector<std::string>& lines) {
    // The service request is built against the session first, then each of the session's auth
    // header lines is appended; `lines` keeps exactly those lines so that a later 401 can be
    // compared with what was sent.
    Request request = serviceRequest.createRequest(session);
    lines = session.getAuthHeaders();
    for (const std::string& line : lines) request.addHeader(line);
    return request;
}

void AsyncHttpClient::send(bool isPost, std::weak_ptr<IdentitySessionBase> weakSession,
                           const ServiceRequest& serviceRequest, net::HttpTaskQueue& queue,
                           ResponseCallback onResponse, ErrorCallback onError, RefusalCallback onRefused) {
    // Refused like an empty token, so the caller hears of it instead of waiting for good.
    if (weakSession.expired()) throw Exception("Session is no longer available");
    // The Resend is shared because both the first response handler and the 401 path read it after
    // this call returns; sentLines is filled later, on the queue's thread.
    auto resend = std::make_shared<Resend>(Resend{isPost, &queue, std::move(weakSession), serviceRequest, {},
                                                  std::move(onResponse), std::move(onError)});
    // The token may need a login, which waits on the network: the delivery thread does that.
    queue.post([this, resend, onRefused = std::move(onRefused)] { submitAuthorised(resend, onRefused); });
}

void AsyncHttpClient::submitAuthorised(const std::shared_ptr<Resend>& resend, const RefusalCallback& onRefused) {
    // A placeholder, replaced inside the try; it only reaches the proxy once buildRequest has
    // succeeded.
    Request request("");
    try {
        std::shared_ptr<IdentitySessionBase> session = resend->session.lock();
        if (!session) throw Exception("Session is no longer available");
        checkAccessTokenNotEmpty(*session);
        // Writes the sent header lines into the shared Resend, which onUnauthorized later hands to
        // refreshSessionAfter.
        request = buildRequest(*session, resend->request, resend->sentLines);
    } catch (const std::exception& e) {
        // Nothing may leave the delivery thread's loop: the caller hears of the refusal instead.
        if (onRefused) {
            // onRefused takes precedence; without it, the failure reaches onError as an HTTP 500
            // carrying the exception's text; with neither, the request ends silently.
            onRefused(e.what());
        } else if (resend->onError) {
            resend->onError(net::HttpError(500, e.what()));
        }
        return;
    }
    // Captures the Resend by shared pointer, so the callbacks stay alive until the answer arrives;
    // only a 401 is diverted, every other status goes straight to onResponse.
    ResponseCallback handler = [this, resend](net::HttpResponse response) {
        if (response.statusCode != 401) {
            if (resend->onResponse) resend->onResponse(std::move(response));
            return;
        }
        onUnauthorized(resend, std::move(response));
    };
    std::lock_guard lock(m_mutex);
    if (resend->isPost) {
        // onError is copied, not moved, because the Resend still holds it for a possible second
        // attempt.
        m_proxy->httpPost(*resend->queue, request.getUrl(), request.getBody(), request.getHeaders(),
                          request.getTimeout(), std::move(handler), resend->onError);
    } else {
        m_proxy->httpGet(*resend->queue, request.getUrl(), request.getHeaders(), request.getTimeout(),
                         std::move(handler), resend->onError);
    }
}

void AsyncHttpClient::onUnauthorized(const std::shared_ptr<const Resend>& resend, net::HttpResponse response) {
    // Takes the response by reference and moves it out; each path below calls it at most once.
    auto passOn = [&] {
        if (resend->onResponse) resend->onResponse(std::move(response));
    };
    std::shared_ptr<IdentitySessionBase> session = resend->session.lock();
    // With the session gone there is nobody to refresh, so the caller receives the 401 as it came.
    if (!session) return passOn();
    Request request("");
    try {
        // When refreshSessionAfter declines (for example when the session has changed nothing),
        // the 401 is passed on instead of being retried.
        if (!refreshSessionAfter(401, session.get(), resend->sentLines)) return passOn();
        // These lines are not kept: the second attempt is the last, so nothing compares against
        // them.
        std::vector<std::string> lines;
        request = buildRequest(*session, resend->request, lines);
    } catch (const std::exception& e) {
        // A failed login must not end the delivery thread; the caller gets the 401 it caused.
        lang::log::write(TAG, __FILE__, "refreshSession", __LINE__, lang::log::ERROR,
                         "Session refresh after HTTP 401 failed: %s", e.what());
        return passOn();
    }
    std::lock_guard lock(m_mutex);
    if (resend->isPost) {
        // The resend uses the caller's onResponse directly instead of the 401 handler, so a second
        // 401 reaches the caller and the retry cannot loop.
        m_proxy->httpPost(*resend->queue, request.getUrl(), request.getBody(), request.getHeaders(),
                          request.getTimeout(), resend->onResponse, resend->onError);
    } else {
        m_proxy->httpGet(*resend->queue, request.getUrl(), request.getHeaders(), request.getTimeout(),
                         resend->onResponse, resend->onError);
    }
}

void AsyncHttpClient::sendSessionless(bool isPost, const Request& request, net::HttpTaskQueue& queue,
                                      ResponseCallback onResponse, ErrorCallback onError) {
    // No session, no token check and no retry: the request goes straight to the proxy, and a 401
    // reaches onResponse like any other status.
    std::lock_guard lock(m_mutex);
    if (isPost) {
        m_proxy->httpPost(queue, request.getUrl(), request.getBody(), request.getHeaders(), request.getTimeout(),
                          std::move(onResponse), std::move(onError));
    } else {
        m_proxy->httpGet(queue, request.getUrl(), request.getHeaders(), request.getTimeout(), std::move(onResponse),
                         std::move(onError));
    }
}

AsyncHttpClient& sharedAsyncHttpClient() {
    // Created once on first use (thread-safe under C++11 static initialisation) and never deleted,
    // so the `this` captured by queued tasks stays valid even during static destruction.
    static auto* client = new AsyncHttpClient;
    return *client;
}

} // namespace kcs::core
