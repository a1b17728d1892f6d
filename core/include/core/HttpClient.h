#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Request.h"
#include "core/ServiceRequest.h"
#include "net/HttpRequest.h"
#include "net/HttpResponse.h"

// The blocking side of the cloud SDK. Every call blocks its thread for the whole transfer (the
// transfer's inactivity time-out bounds it); never call them on a URL-session delegate thread or
// on "AsyncHttpQueue".
namespace kcs {

class IdentitySessionBase;

// The blocking transport. Each operation takes the URL (with its query), the request's header
// lines and a time-out in milliseconds (0 or below: the platform's), and returns the answer
// whatever its status; a transfer without an answer throws net::HttpRequestException.
class NetworkAccessProxy {
public:
    virtual net::HttpResponse httpGet(const std::string& url, const HeaderSet& headers, int32_t timeoutMillis) = 0;
    // The handlers are net::HttpRequest's; each may be empty.
    virtual net::HttpResponse httpGet(const std::string& url, const HeaderSet& headers, int32_t timeoutMillis,
                                      const net::HttpRequest::ProgressHandler& onProgress,
                                      const net::HttpRequest::ReceiveHandler& onReceive) = 0;
    virtual net::HttpResponse httpPost(const std::string& url, const std::string& body, const HeaderSet& headers,
                                       int32_t timeoutMillis) = 0;
    virtual net::HttpResponse httpPut(const std::string& url, const std::string& body, const HeaderSet& headers,
                                      int32_t timeoutMillis) = 0;
    virtual net::HttpResponse httpDelete(const std::string& url, const HeaderSet& headers, int32_t timeoutMillis) = 0;
    virtual net::HttpResponse httpHead(const std::string& url, const HeaderSet& headers, int32_t timeoutMillis) = 0;
    virtual ~NetworkAccessProxy() = default;
};

// The transport over net::HttpRequest. Stateless; any thread.
class CloudNetworkAccessProxy : public NetworkAccessProxy {
public:
    net::HttpResponse httpGet(const std::string& url, const HeaderSet& headers, int32_t timeoutMillis) override;
    net::HttpResponse httpGet(const std::string& url, const HeaderSet& headers, int32_t timeoutMillis,
                              const net::HttpRequest::ProgressHandler& onProgress,
                              const net::HttpRequest::ReceiveHandler& onReceive) override;
    net::HttpResponse httpPost(const std::string& url, const std::string& body, const HeaderSet& headers,
                               int32_t timeoutMillis) override;
    net::HttpResponse httpPut(const std::string& url, const std::string& body, const HeaderSet& headers,
                              int32_t timeoutMillis) override;
    net::HttpResponse httpDelete(const std::string& url, const HeaderSet& headers, int32_t timeoutMillis) override;
    // Sends the header lines like the other operations.
    net::HttpResponse httpHead(const std::string& url, const HeaderSet& headers, int32_t timeoutMillis) override;
};

// Sends a kcs::Request and returns the answer, whatever its status. Thread-safe: calls on several
// threads run independent transfers.
class HttpClient {
public:
    enum Method : int32_t {
        METHOD_GET = 0,
        METHOD_GET_QUIET = 1,
        METHOD_POST = 2,
        METHOD_POST_QUIET = 3,
        METHOD_PUT = 4,
        METHOD_DELETE = 5,
        METHOD_HEAD = 6,
    };

    HttpClient();
    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET (quiet sends exactly the same).
    net::HttpResponse get(const Request& request, bool quiet, const net::HttpRequest::ProgressHandler& onProgress = {},
                          const net::HttpRequest::ReceiveHandler& onReceive = {});
    // POST of the request's body (quiet sends exactly the same).
    net::HttpResponse post(const Request& request, bool quiet);
    // Sends `request` with `method` and the request's own time-out. A method above METHOD_HEAD
    // sends nothing and returns an empty answer (status 0). Throws kcs::Exception (code -1)
    // "HTTP Exception: <text>" for a transfer without an answer or a malformed header line, and
    // "Standard exception: <what>" for any other std::exception from below.
    net::HttpResponse execute(int32_t method, const Request& request, const net::HttpRequest::ProgressHandler& onProgress,
                              const net::HttpRequest::ReceiveHandler& onReceive);

private:
    std::unique_ptr<NetworkAccessProxy> m_proxy;
};

// Sends authorised service requests through the process-wide HttpClient. Stateless; any thread.
class HttpCloudClient {
public:
    explicit HttpCloudClient(HttpClient& client) : m_client(&client) {}

    // POSTs `request` for `session` with the session's header lines and returns an answer with a
    // status of 200 to 299. Before anything is built, the session's access token is read (the
    // session may log in first, and its kcs::Exception passes through); an empty one logs a
    // WARNING and throws kcs::Exception "HttpCloudClient: access token is empty". After a 401 the
    // session's refresh hook is asked and the request may go out once more with the session's new
    // lines. Any other final status throws kcs::Exception with the answer's body as message and
    // the status as code; transport failures throw as HttpClient::execute does.
    net::HttpResponse post(IdentitySessionBase& session, const ServiceRequest& request, bool quiet);

private:
    HttpClient* m_client;
};

} // namespace kcs

namespace kcs::core {

// The process-wide blocking client, built on first use (thread-safe) and never destroyed.
HttpClient& sharedHttpClient();

} // namespace kcs::core
