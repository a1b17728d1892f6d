/*
 * Turns a UrlResponse into a keyed archive and back, and derives its MIME type from the
 * Content-Type header. Encoding writes the URL, status, header pairs as two-string arrays, and the
 * MIME type. Decoding throws runtime_error when the URL or status is missing, the status lies
 * outside 0 to 999, or a header entry is not a pair of strings. Headers and MIME type may be
 * absent. registerClass registers the archivable class under CLASS_NAME once.
 */
#include "host/net/UrlResponseArchive.h"

#include <cctype>
#include <mutex>
#include <stdexcept>

namespace host::net {
namespace {

constexpr const char* URL_KEY = "URL";
constexpr const char* STATUS_KEY = "statusCode";
constexpr const char* HEADERS_KEY = "allHeaderFields";
constexpr const char* MIME_TYPE_KEY = "MIMEType";

// ASCII case-insensitive comparison with a NUL-terminated string; the lengths must match too.
bool equalsIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return i == a.size() && !b[i];
}

} // namespace

// Uses only the first Content-Type field: "Text/HTML; charset=utf-8" gives "text/html", while a
// blank value gives an empty string rather than nullopt.
std::optional<std::string> mimeTypeOfResponse(const UrlResponse& response) {
    for (const auto& [name, value] : response.allHeaderFields) {
        if (!equalsIgnoringCase(name, "Content-Type")) continue;
        std::string type = value.substr(0, value.find(';'));
        size_t begin = type.find_first_not_of(" \t");
        size_t end = type.find_last_not_of(" \t");
        type = begin == std::string::npos ? std::string() : type.substr(begin, end - begin + 1);
        for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return type;
    }
    return std::nullopt;
}

ArchivedUrlResponse::ArchivedUrlResponse(UrlResponse response)
    : m_response(std::move(response)), m_mimeType(mimeTypeOfResponse(m_response)) {}

// A missing header array gives no header fields. The MIME type is decoded as stored, not derived
// again from the headers.
ArchivedUrlResponse::ArchivedUrlResponse(const host::base::KeyedUnarchiver& coder) {
    std::optional<std::string> url = coder.decodeString(URL_KEY);
    const int64_t* status = coder.decodeObject(STATUS_KEY).as<int64_t>();
    if (!url || !status || *status < 0 || *status > 999) throw std::runtime_error("no URL or status");
    m_response.url = *url;
    m_response.statusCode = static_cast<int32_t>(*status);
    if (const auto* fields = coder.decodeObject(HEADERS_KEY).as<host::base::ArchiveArray>()) {
        for (const auto& field : *fields) {
            const auto* pair = field.as<host::base::ArchiveArray>();
            const std::string* name = pair && pair->size() == 2 ? (*pair)[0].as<std::string>() : nullptr;
            const std::string* value = pair && pair->size() == 2 ? (*pair)[1].as<std::string>() : nullptr;
            if (!name || !value) throw std::runtime_error("a header field is no pair of strings");
            m_response.allHeaderFields.emplace_back(*name, *value);
        }
    }
    m_mimeType = coder.decodeString(MIME_TYPE_KEY);
}

void ArchivedUrlResponse::encodeWithCoder(host::base::KeyedArchiver& coder) const {
    coder.encodeObject(URL_KEY, m_response.url);
    coder.encodeInteger(STATUS_KEY, m_response.statusCode);
    host::base::ArchiveArray fields;
    for (const auto& [name, value] : m_response.allHeaderFields) {
        // Header order is kept.
        fields.emplace_back(host::base::ArchiveArray{name, value});
    }
    coder.encodeObject(HEADERS_KEY, std::move(fields));
    coder.encodeObject(MIME_TYPE_KEY, m_mimeType);
}

void ArchivedUrlResponse::registerClass() {
    static std::once_flag once;
    // call_once makes repeated or concurrent calls register only once.
    std::call_once(once, [] { host::base::registerArchivableClass<ArchivedUrlResponse>(CLASS_NAME); });
}

} // namespace host::net
