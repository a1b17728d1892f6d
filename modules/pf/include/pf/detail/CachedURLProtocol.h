#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/base/KeyedArchive.h"
#include "host/net/UrlConnection.h"
#include "host/net/UrlProtocol.h"

namespace pf {

// One cache file: the body and the response of an answer, as a keyed archive with the keys
// "data" and "response". A value once made.
class CachedURLData : public host::base::Archivable {
public:
    static constexpr const char* CLASS_NAME = "CachedURLData";

    CachedURLData(host::base::Data data, host::net::UrlResponse response)
        : m_data(std::move(data)), m_response(std::move(response)) {}
    // Throws std::runtime_error when the archive holds no body bytes or no response.
    explicit CachedURLData(const host::base::KeyedUnarchiver& coder);

    const host::base::Data& data() const { return m_data; }
    const host::net::UrlResponse& response() const { return m_response; }

    std::string archiveClassName() const override { return CLASS_NAME; }
    void encodeWithCoder(host::base::KeyedArchiver& coder) const override;

    // Lets archives name this class and the archived response; only the first call registers.
    // Thread-safe.
    static void registerClasses();

private:
    host::base::Data m_data;
    host::net::UrlResponse m_response;
};

// A URL protocol that keeps HTTPS GET answers on disk and serves them again without the network.
// An answer that the server declares cacheable for at least seven days is written to the caches
// folder under the MD5 of its URL; a later request for that URL is answered from the file, however
// old. What is stored is limited: only status 200, never an answer to a request that carries
// credentials (Authorization, or cookies) nor one that sets cookies or says "no-store" or
// "private"; a body past MAX_BODY_BYTES is passed on but not kept; the folder's cache files are
// kept under MAX_FOLDER_BYTES, the oldest removed first. A file that cannot be read back is
// treated as absent. Register `protocolClass()` with host::net::url_protocols to switch it on.
//
// The URL loading system makes one object per load and calls it on the delegate thread, as does
// its connection; the file is written on a low-priority global queue.
class CachedURLProtocol : public host::net::UrlProtocol,
                          public host::net::UrlConnectionDelegate,
                          public std::enable_shared_from_this<CachedURLProtocol> {
public:
    // The request property that marks this protocol's own outgoing requests.
    static constexpr const char* TAG_PROPERTY = "com.kavel.tesselcache";
    // Answers allowed to live at least this long (seven days) are stored.
    static constexpr uint32_t MIN_CACHE_MAX_AGE_SECONDS = 604800;
    // A body larger than this is passed on to the client but not stored: one answer cannot fill
    // the memory or the disk.
    static constexpr size_t MAX_BODY_BYTES = 10 * 1024 * 1024;
    // The cache files together stay under this size.
    static constexpr uint64_t MAX_FOLDER_BYTES = 50 * 1024 * 1024;

    // The class to register. Thread-safe.
    static std::shared_ptr<host::net::UrlProtocolClass> protocolClass();

    // True for an https URL (scheme exactly "https"), the method GET and no tag.
    static bool canInitWithRequest(const host::net::UrlRequest& request);
    static host::net::UrlRequest canonicalRequestForRequest(const host::net::UrlRequest& request) { return request; }
    // The caches folder and the MD5 of the URL text as 32 lower-case hexadecimal digits; empty when
    // there is no caches folder (no data root), and then nothing is read or written.
    static std::string cachePathForRequest(const host::net::UrlRequest& request);
    // The number after "max-age=" in a Cache-Control value, up to the next ","; read as an integer
    // (leading blanks and a sign allowed, up to the first non-digit). 0 when absent, without
    // digits or negative; at most UINT32_MAX.
    static uint32_t maxAge(const std::string& cacheControl);

    CachedURLProtocol(const host::net::UrlRequest& request, std::shared_ptr<host::net::UrlProtocolClient> client)
        : UrlProtocol(request, std::move(client)) {}
    ~CachedURLProtocol() override;

    void startLoading() override;
    void stopLoading() override;

    // The connection's delegate.
    void willSendRequest(host::net::UrlConnection& connection, const host::net::UrlRequest& request,
                         const host::net::UrlResponse& redirectResponse) override;
    void didReceiveResponse(host::net::UrlConnection& connection, const host::net::UrlResponse& response) override;
    void didReceiveData(host::net::UrlConnection& connection, const void* data, size_t size) override;
    void didFailWithError(host::net::UrlConnection& connection, const host::net::UrlError& error) override;
    void connectionDidFinishLoading(host::net::UrlConnection& connection) override;

private:
    // Whether the answer `response` to this load's request may be written to disk.
    bool mayStore(const host::net::UrlResponse& response) const;
    void appendData(const void* data, size_t size);
    void clear();

    std::shared_ptr<host::net::UrlConnection> m_connection;
    host::base::Data m_data;
    std::optional<host::net::UrlResponse> m_response;
    bool m_shouldCache = false;
    bool m_isRedirect = false;
    // The body went past MAX_BODY_BYTES: nothing more is collected.
    bool m_bodyTooLarge = false;
};

} // namespace pf
