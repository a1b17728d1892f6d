#include "core/HttpClient.h"

#include "core/Exception.h"
#include "core/IdentitySession.h"
#include "lang/Log.h"

namespace kcs {
namespace {

constexpr const char* TAG = "HttpCloudClient";

void prepare(net::HttpRequest& request, const HeaderSet& headers, int32_t timeoutMillis) {
    if (timeoutMillis > 0) request.setTimeout(timeoutMillis);
    for (const std::string& line : headers) request.addHeader(line);
}

// The request with `lines` added to its header set.
Request withLines(const Request& request, const std::vector<std::string>& lines) {
    Request copy(request);
    for (const std::string& line : lines) copy.addHeader(line);
    return copy;
}

} // namespace

net::HttpResponse CloudNetworkAccessProxy::httpGet(const std::string& url, const HeaderSet& headers,
                                                   int32_t timeoutMillis) {
    net::HttpRequest request;
    prepare(request, headers, timeoutMillis);
    return request.get(url);
}

net::HttpResponse CloudNetworkAccessProxy::httpGet(const std::string& url, const HeaderSet& headers,
                                                   int32_t timeoutMillis,
                                                   const net::HttpRequest::ProgressHandler& onProgress,
                                                   const net::HttpRequest::ReceiveHandler& onReceive) {
    net::HttpRequest request;
    prepare(request, headers, timeoutMillis);
    if (onProgress) request.setOnProgress(onProgress);
    if (onReceive) request.setOnReceive(onReceive);
    return request.get(url);
}

net::HttpResponse CloudNetworkAccessProxy::httpPost(const std::string& url, const std::string& body,
                                                    const HeaderSet& headers, int32_t timeoutMillis) {
    net::HttpRequest request;
    prepare(request, headers, timeoutMillis);
    return request.post(url, body);
}

net::HttpResponse CloudNetworkAccessProxy::httpPut(const std::string& url, const std::string& body,
                                                   const HeaderSet& headers, int32_t timeoutMillis) {
    net::HttpRequest request;
    prepare(request, headers, timeoutMillis);
    return request.put(url, body);
}

net::HttpResponse CloudNetworkAccessProxy::httpDelete(const std::string& url, const HeaderSet& headers,
                                                      int32_t timeoutMillis) {
    net::HttpRequest request;
    prepare(request, headers, timeoutMillis);
    return request.del(url);
}

net::HttpResponse CloudNetworkAccessProxy::httpHead(const std::string& url, const HeaderSet& headers,
                                                    int32_t timeoutMillis) {
    net::HttpRequest request;
    prepare(request, headers, timeoutMillis);
    return request.head(url);
}

HttpClient::HttpClient() : m_proxy(std::make_unique<CloudNetworkAccessProxy>()) {}

HttpClient::~HttpClient() = default;

net::HttpResponse HttpClient::get(const Request& request, bool quiet,
                                  const net::HttpRequest::ProgressHandler& onProgress,
                                  const net::HttpRequest::ReceiveHandler& onReceive) {
    return execute(quiet ? METHOD_GET_QUIET : METHOD_GET, request, onProgress, onReceive);
}

net::HttpResponse HttpClient::post(const Request& request, bool quiet) {
    return execute(quiet ? METHOD_POST_QUIET : METHOD_POST, request, {}, {});
}

net::HttpResponse HttpClient::execute(int32_t method, const Request& request,
                                      const net::HttpRequest::ProgressHandler& onProgress,
                                      const net::HttpRequest::ReceiveHandler& onReceive) {
    const int32_t timeoutMillis = request.getTimeout();
    net::HttpResponse response;
    if (method < METHOD_GET || method > METHOD_HEAD) return response;
    try {
        const std::string url = request.getUrl();
        const HeaderSet& headers = request.getHeaders();
        switch (method) {
        case METHOD_GET:
        case METHOD_GET_QUIET:
            if (onProgress || onReceive) return m_proxy->httpGet(url, headers, timeoutMillis, onProgress, onReceive);
            return m_proxy->httpGet(url, headers, timeoutMillis);
        case METHOD_POST:
        case METHOD_POST_QUIET:
            return m_proxy->httpPost(url, request.getBody(), headers, timeoutMillis);
        case METHOD_PUT:
            return m_proxy->httpPut(url, request.getBody(), headers, timeoutMillis);
        case METHOD_DELETE:
            return m_proxy->httpDelete(url, headers, timeoutMillis);
        default:
            return m_proxy->httpHead(url, headers, timeoutMillis);
        }
    } catch (const net::HttpRequestException& e) {
        throw Exception(std::string("HTTP Exception: ") + e.what());
    } catch (const std::exception& e) {
        throw Exception(std::string("Standard exception: ") + e.what());
    }
}

net::HttpResponse HttpCloudClient::post(IdentitySessionBase& session, const ServiceRequest& serviceRequest,
                                        bool quiet) {
    if (session.getAccessToken().empty()) {
        lang::log::write(TAG, __FILE__, "checkAccessTokenNotEmpty", __LINE__, lang::log::WARNING,
                         "Failed to send http request: access token is empty.");
        throw Exception("HttpCloudClient: access token is empty");
    }
    const Request request = serviceRequest.createRequest(session);
    std::vector<std::string> lines = session.getAuthHeaders();
    net::HttpResponse response = m_client->post(withLines(request, lines), quiet);
    if (core::refreshSessionAfter(response.statusCode, &session, lines)) {
        lines = session.getAuthHeaders();
        response = m_client->post(withLines(request, lines), quiet);
    }
    if (static_cast<uint32_t>(response.statusCode - 200) >= 100) throw Exception(response.body, response.statusCode);
    return response;
}

} // namespace kcs

namespace kcs::core {

HttpClient& sharedHttpClient() {
    static auto* client = new HttpClient;
    return *client;
}

} // namespace kcs::core
