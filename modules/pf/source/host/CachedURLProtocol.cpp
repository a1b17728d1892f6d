#include "pf/detail/CachedURLProtocol.h"

#include "pf/UrlCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "host/base/AppFolders.h"
#include "host/base/Dispatch.h"
#include "host/base/Files.h"
#include "host/base/PlatformLog.h"
#include "host/base/Url.h"
#include "host/net/Cookies.h"
#include "host/net/UrlResponseArchive.h"

namespace pf {
namespace {

using host::net::UrlCacheStoragePolicy;
using host::net::UrlRequest;
using host::net::UrlResponse;

constexpr const char* DATA_KEY = "data";
constexpr const char* RESPONSE_KEY = "response";
constexpr size_t MD5_HEX_DIGITS = 32;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of the header field `name` (compared without case), or none.
std::optional<std::string> headerValue(const UrlResponse& response, const std::string& name) {
    const std::string wanted = lower(name);
    for (const auto& [field, value] : response.allHeaderFields) {
        if (lower(field) == wanted) return value;
    }
    return std::nullopt;
}

// Whether the Cache-Control value holds the directive `name` (with or without an argument).
bool hasDirective(const std::string& cacheControl, const std::string& name) {
    size_t begin = 0;
    while (begin <= cacheControl.size()) {
        size_t comma = cacheControl.find(',', begin);
        if (comma == std::string::npos) comma = cacheControl.size();
        std::string directive = lower(trim(cacheControl.substr(begin, comma - begin)));
        if (directive.substr(0, directive.find('=')) == name) return true;
        begin = comma + 1;
    }
    return false;
}

// "scheme://hostpath" of a URL text for the log lines (the query is left out).
std::string describeUrl(const std::string& text) {
    auto url = host::base::Url::parse(text);
    if (!url) return "(null)://(null)";
    return url->scheme().value_or("(null)") + "://" + url->host().value_or("(null)") + url->path();
}

std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1 || length != 16) {
        throw std::runtime_error("MD5 is not available");
    }
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

bool isCacheFileName(const char* name) {
    size_t i = 0;
    for (; name[i]; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return i == MD5_HEX_DIGITS;
}

// Removes the oldest cache files of `folder` (by modification time) until the rest stay within
// `maxBytes`. Other files in the folder are neither counted nor touched.
void trimFolder(const std::string& folder, uint64_t maxBytes) {
    struct Entry {
        std::string name;
        int64_t modifiedNanos;
        uint64_t size;
    };
    std::vector<Entry> entries;
    uint64_t total = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        if (!isCacheFileName(entry->d_name)) continue;
        struct stat info;
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        entries.push_back({entry->d_name, int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec,
                           static_cast<uint64_t>(info.st_size)});
        total += static_cast<uint64_t>(info.st_size);
    }
    closedir(dir);
    if (total <= maxBytes) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.modifiedNanos != b.modifiedNanos ? a.modifiedNanos < b.modifiedNanos : a.name < b.name;
    });
    for (const Entry& entry : entries) {
        if (total <= maxBytes) break;
        // Another load may have removed or replaced it meanwhile; either way it is no longer counted.
        ::unlink((folder + "/" + entry.name).c_str());
        total -= entry.size;
    }
}

class ProtocolClass : public host::net::UrlProtocolClass {
public:
    bool canInitWithRequest(const UrlRequest& request) const override {
        return CachedURLProtocol::canInitWithRequest(request);
    }
    UrlRequest canonicalRequestForRequest(const UrlRequest& request) const override {
        return CachedURLProtocol::canonicalRequestForRequest(request);
    }
    std::shared_ptr<host::net::UrlProtocol> makeProtocol(
        const UrlRequest& request, std::shared_ptr<host::net::UrlProtocolClient> client) const override {
        return std::make_shared<CachedURLProtocol>(request, std::move(client));
    }
};

} // namespace

CachedURLData::CachedURLData(const host::base::KeyedUnarchiver& coder) {
    const auto* data = coder.decodeObject(DATA_KEY).as<host::base::Data>();
    auto response = coder.decodeObjectOfClass<host::net::ArchivedUrlResponse>(RESPONSE_KEY);
    if (!data || !response) throw std::runtime_error("no body or no response");
    m_data = *data;
    m_response = response->response();
}

void CachedURLData::encodeWithCoder(host::base::KeyedArchiver& coder) const {
    coder.encodeObject(DATA_KEY, m_data);
    coder.encodeObject(RESPONSE_KEY, std::make_shared<host::net::ArchivedUrlResponse>(m_response));
}

void CachedURLData::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        host::net::ArchivedUrlResponse::registerClass();
        host::base::registerArchivableClass<CachedURLData>(CLASS_NAME);
    });
}

std::shared_ptr<host::net::UrlProtocolClass> CachedURLProtocol::protocolClass() {
    static auto* shared = new std::shared_ptr<host::net::UrlProtocolClass>(std::make_shared<ProtocolClass>());
    return *shared;
}

bool CachedURLProtocol::canInitWithRequest(const UrlRequest& request) {
    auto url = host::base::Url::parse(request.url());
    if (!url || url->scheme() != "https") return false;
    if (UrlProtocol::propertyForKey(TAG_PROPERTY, request)) return false;
    // The request's default method, written as none, is GET.
    return request.httpMethod().empty() || request.httpMethod() == "GET";
}

std::string CachedURLProtocol::cachePathForRequest(const UrlRequest& request) {
    const std::string folder = host::base::cachesFolder();
    return folder.empty() ? std::string() : folder + "/" + md5Hex(request.url());
}

uint32_t CachedURLProtocol::maxAge(const std::string& cacheControl) {
    static const std::string key = "max-age=";
    const size_t at = cacheControl.find(key);
    if (at == std::string::npos) return 0;
    std::string text = cacheControl.substr(at + key.size());
    text = text.substr(0, text.find(','));
    size_t i = text.find_first_not_of(" \t\n\r\f\v");
    if (i == std::string::npos) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    uint64_t value = 0;
    bool digits = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        digits = true;
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(text[i] - '0'), UINT32_MAX);
    }
    // A negative age allows no caching at all; it must not wrap round to a huge one.
    if (!digits || negative) return 0;
    return static_cast<uint32_t>(value);
}

CachedURLProtocol::~CachedURLProtocol() {
    host::base::platformLog("CachedURLProtocol dealloc " + describeUrl(request().url()));
}

void CachedURLProtocol::startLoading() {
    m_shouldCache = false;
    m_isRedirect = false;
    CachedURLData::registerClasses();

    std::shared_ptr<CachedURLData> entry;
    std::string bytes;
    const std::string path = cachePathForRequest(request());
    if (!path.empty() && host::base::readWholeFile(path, bytes)) {
        entry = host::base::KeyedUnarchiver::unarchiveObjectOfClass<CachedURLData>(
            host::base::Data(bytes.begin(), bytes.end()));
    }
    host::base::platformLog("CachedURLProtocol startLoading: " + describeUrl(request().url()) +
                            " from cache: " + (entry ? "YES" : "NO"));
    if (entry) {
        client()->didReceiveResponse(*this, entry->response(), UrlCacheStoragePolicy::NOT_ALLOWED);
        client()->didLoadData(*this, entry->data().data(), entry->data().size());
        client()->didFinishLoading(*this);
        return;
    }
    UrlRequest outgoing = request().copyWithUrlPolicyTimeoutAndHeaders();
    UrlProtocol::setProperty(true, TAG_PROPERTY, outgoing);
    m_connection = host::net::UrlConnection::connectionWithRequest(outgoing, shared_from_this());
}

void CachedURLProtocol::stopLoading() {
    if (m_connection) m_connection->cancel();
}

bool CachedURLProtocol::mayStore(const UrlResponse& response) const {
    if (m_isRedirect || response.statusCode != 200) return false;
    std::optional<std::string> cacheControl = headerValue(response, "Cache-Control");
    if (!cacheControl || maxAge(*cacheControl) < MIN_CACHE_MAX_AGE_SECONDS) return false;
    // An answer meant for one user or for no store at all is never kept for everyone.
    if (hasDirective(*cacheControl, "no-store") || hasDirective(*cacheControl, "private")) return false;
    if (headerValue(response, "Set-Cookie")) return false;
    const UrlRequest& sent = request();
    if (sent.valueForHTTPHeaderField("Authorization") || sent.valueForHTTPHeaderField("Cookie")) return false;
    // The outgoing copy handles cookies: stored cookies for the URL went with it.
    if (sent.httpShouldHandleCookies() &&
        !host::net::CookieStorage::sharedHTTPCookieStorage().cookiesForURL(sent.url()).empty()) {
        return false;
    }
    return true;
}

void CachedURLProtocol::didReceiveResponse(host::net::UrlConnection&, const UrlResponse& response) {
    UrlCacheStoragePolicy policy = UrlCacheStoragePolicy::ALLOWED;
    if (mayStore(response)) {
        m_shouldCache = true;
        // The platform's own URL cache keeps no second copy.
        policy = UrlCacheStoragePolicy::NOT_ALLOWED;
    }
    m_response = response;
    client()->didReceiveResponse(*this, response, policy);
}

void CachedURLProtocol::didReceiveData(host::net::UrlConnection&, const void* data, size_t size) {
    client()->didLoadData(*this, data, size);
    appendData(data, size);
}

void CachedURLProtocol::appendData(const void* data, size_t size) {
    if (m_bodyTooLarge) return;
    if (size > MAX_BODY_BYTES - m_data.size()) {
        m_bodyTooLarge = true;
        m_shouldCache = false;
        host::base::Data().swap(m_data);
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_data.insert(m_data.end(), bytes, bytes + size);
}

void CachedURLProtocol::didFailWithError(host::net::UrlConnection&, const host::net::UrlError& error) {
    client()->didFailWithError(*this, error);
    clear();
}

void CachedURLProtocol::willSendRequest(host::net::UrlConnection&, const UrlRequest& newRequest,
                                        const UrlResponse& redirectResponse) {
    host::base::platformLog("CachedURLProtocol originRequest: " + describeUrl(request().url()) +
                            " willSendRedirectRequest: " + describeUrl(newRequest.url()));
    m_shouldCache = false;
    m_isRedirect = true;
    UrlRequest redirected = newRequest.copyWithUrlPolicyTimeoutAndHeaders();
    UrlProtocol::removePropertyForKey(TAG_PROPERTY, redirected);
    client()->wasRedirectedToRequest(*this, redirected, redirectResponse);
}

void CachedURLProtocol::connectionDidFinishLoading(host::net::UrlConnection&) {
    client()->didFinishLoading(*this);
    host::base::platformLog("CachedURLProtocol connectionDidFinishLoading: " + describeUrl(request().url()) +
                            ", save toDisk: " + (m_shouldCache ? "YES" : "NO"));
    if (!m_shouldCache || !m_response) {
        clear();
        return;
    }
    auto entry = std::make_shared<CachedURLData>(std::move(m_data), std::move(*m_response));
    clear();
    std::shared_ptr<CachedURLProtocol> self = shared_from_this();
    host::base::dispatchAsyncGlobal(
        [self, entry] {
            const std::string path = cachePathForRequest(self->request());
            if (path.empty()) return;
            host::base::Data archive = host::base::KeyedArchiver::archivedDataWithRootObject(entry);
            // A new 0600 file renamed over the old one: a reader, or a second load of the same URL,
            // never sees half a file. A failed write is not reported: the answer is delivered.
            if (host::base::writeFileAtomically(
                    path, std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()), nullptr,
                    host::base::AtomicFileWriter::Durability::PLAIN)) {
                trimFolder(path.substr(0, path.rfind('/')), MAX_FOLDER_BYTES);
            }
        },
        host::base::QueuePriority::LOW);
}

void CachedURLProtocol::clear() {
    m_connection.reset();
    host::base::Data().swap(m_data);
    m_response.reset();
}

void registerCachedURLProtocol() {
    host::net::url_protocols::registerClass(CachedURLProtocol::protocolClass());
}

void unregisterCachedURLProtocol() {
    host::net::url_protocols::unregisterClass(CachedURLProtocol::protocolClass().get());
}

} // namespace pf
