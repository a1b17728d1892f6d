#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "host/net/UrlSession.h"

namespace host::net {

class UrlProtocol;

// Where a URL protocol delivers its load: the response with its storage policy, the body in
// pieces, then the end (finished or failed), or a redirect to a new request. Any thread: the
// calls are carried to the delegate thread in the order made and reach the load's owner there.
// Calls after the load has ended, or after its protocol was stopped, are dropped.
class UrlProtocolClient {
public:
    virtual ~UrlProtocolClient() = default;
    virtual void didReceiveResponse(UrlProtocol& protocol, const UrlResponse& response,
                                    UrlCacheStoragePolicy policy) = 0;
    virtual void didLoadData(UrlProtocol& protocol, const void* data, size_t size) = 0;
    virtual void didFinishLoading(UrlProtocol& protocol) = 0;
    virtual void didFailWithError(UrlProtocol& protocol, const UrlError& error) = 0;
    // The load goes on as `request` instead: the protocol is stopped and the new request is
    // offered to the protocols again (http and https only; redirects count towards the limit).
    virtual void wasRedirectedToRequest(UrlProtocol& protocol, const UrlRequest& request,
                                        const UrlResponse& redirectResponse) = 0;
};

// One load run by a registered protocol instead of the network. `startLoading` and
// `stopLoading` run on the delegate thread; `stopLoading` runs once, when the load has ended for
// any reason (finished, failed, cancelled, redirected), so it may always cancel what it started.
class UrlProtocol {
public:
    UrlProtocol(UrlRequest request, std::shared_ptr<UrlProtocolClient> client)
        : m_request(std::move(request)), m_client(std::move(client)) {}
    virtual ~UrlProtocol() = default;
    UrlProtocol(const UrlProtocol&) = delete;
    UrlProtocol& operator=(const UrlProtocol&) = delete;

    const UrlRequest& request() const { return m_request; }
    const std::shared_ptr<UrlProtocolClient>& client() const { return m_client; }

    virtual void startLoading() = 0;
    virtual void stopLoading() = 0;

    // Request properties in the platform's argument order.
    static const std::any* propertyForKey(const std::string& key, const UrlRequest& request) {
        return request.property(key);
    }
    static void setProperty(std::any value, const std::string& key, UrlRequest& request) {
        request.setProperty(key, std::move(value));
    }
    static void removePropertyForKey(const std::string& key, UrlRequest& request) { request.removeProperty(key); }

private:
    UrlRequest m_request;
    std::shared_ptr<UrlProtocolClient> m_client;
};

// A kind of URL protocol: which requests it takes and how it makes the object for one load.
// Asked on the delegate thread; must be thread-safe if registered while loads run.
class UrlProtocolClass {
public:
    virtual ~UrlProtocolClass() = default;
    virtual bool canInitWithRequest(const UrlRequest& request) const = 0;
    virtual UrlRequest canonicalRequestForRequest(const UrlRequest& request) const { return request; }
    virtual std::shared_ptr<UrlProtocol> makeProtocol(const UrlRequest& request,
                                                      std::shared_ptr<UrlProtocolClient> client) const = 0;
};

// The registered protocols, asked in reverse order of registration (the last registered first).
// Consulted by the shared session and by connections (UrlConnection.h) only: sessions made from a
// configuration always go to the network. Thread-safe.
namespace url_protocols {

// False (and nothing changes) when `protocolClass` is null or already registered.
bool registerClass(std::shared_ptr<UrlProtocolClass> protocolClass);
void unregisterClass(const UrlProtocolClass* protocolClass);
// The class that takes `request`, or null.
std::shared_ptr<UrlProtocolClass> classForRequest(const UrlRequest& request);
void unregisterAllForTesting();

} // namespace url_protocols

} // namespace host::net
