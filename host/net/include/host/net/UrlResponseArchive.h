#pragma once

#include <optional>
#include <string>

#include "host/base/KeyedArchive.h"
#include "host/net/UrlSession.h"

namespace host::net {

// The MIME type of an answer: its "Content-Type" without parameters, trimmed and in lower case;
// none when the answer has no such field.
std::optional<std::string> mimeTypeOfResponse(const UrlResponse& response);

// A URL response as a keyed-archive record: its URL, status, header fields (in order) and MIME
// type, under the keys "URL", "statusCode", "allHeaderFields" (an array of [name, value] pairs)
// and "MIMEType". Reading refuses a record without a URL text or status, or with a header entry
// that is no pair of strings. A value once made; thread-safe as any const value.
class ArchivedUrlResponse : public host::base::Archivable {
public:
    static constexpr const char* CLASS_NAME = "HTTPURLResponse";

    explicit ArchivedUrlResponse(UrlResponse response);
    // Throws std::runtime_error for a refused record (see above).
    explicit ArchivedUrlResponse(const host::base::KeyedUnarchiver& coder);

    const UrlResponse& response() const { return m_response; }
    const std::optional<std::string>& mimeType() const { return m_mimeType; }

    std::string archiveClassName() const override { return CLASS_NAME; }
    void encodeWithCoder(host::base::KeyedArchiver& coder) const override;

    // Lets archives name the class; only the first call registers. Thread-safe.
    static void registerClass();

private:
    UrlResponse m_response;
    std::optional<std::string> m_mimeType;
};

} // namespace host::net
