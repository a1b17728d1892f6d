#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host::base {

// An RFC 3986 URI reference (absolute or relative), kept as the text it was made from.
// A value; thread-safe as any const value.
class Url {
public:
    // None unless `text` is a well-formed URI reference: only the RFC's unreserved and reserved
    // characters, "%" always followed by two hex digits, a scheme (when present) of a letter then
    // letters, digits, "+", "-" or ".", and a numeric port.
    static std::optional<Url> parse(std::string_view text);

    // The text as given.
    const std::string& absoluteString() const { return m_text; }
    // The parts, none when absent. The scheme and host are as written; `path` is percent-decoded
    // (empty when absent); the query and fragment stay encoded, as written.
    std::optional<std::string> scheme() const { return part(m_scheme); }
    std::optional<std::string> host() const { return part(m_host); }
    const std::optional<int>& port() const { return m_port; }
    std::string path() const;
    std::string encodedPath() const { return part(m_path).value_or(std::string()); }
    std::optional<std::string> query() const { return part(m_query); }
    std::optional<std::string> fragment() const { return part(m_fragment); }

    friend bool operator==(const Url& a, const Url& b) { return a.m_text == b.m_text; }

private:
    // Where a part lies in the text, when present. Parts are kept as positions rather than
    // strings of their own, so a URL costs one allocation to make and to copy.
    struct Part {
        size_t begin = 0;
        size_t length = 0;
        bool present = false;
    };

    Url() = default;
    std::optional<std::string> part(const Part& p) const {
        return p.present ? std::optional<std::string>(m_text.substr(p.begin, p.length)) : std::nullopt;
    }

    std::string m_text;
    Part m_scheme;
    Part m_host;
    std::optional<int> m_port;
    Part m_path;
    Part m_query;
    Part m_fragment;
};

// Percent-encodes every byte but the unreserved characters of RFC 3986 (letters, digits, "-",
// ".", "_", "~") as "%" and two upper-case hex digits; a blank becomes "%20".
std::string percentEncode(std::string_view text);
// Decodes every "%" and two hex digits (either case) to its byte; other characters pass through.
// None when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

} // namespace host::base
