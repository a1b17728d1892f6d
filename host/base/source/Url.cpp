/*
 * Parses a URI reference into offsets into its own copy of the text, and percent-encodes and
 * decodes strings. `parse` first checks that every byte is allowed and every `%` escape is
 * complete. It then cuts the fragment and query off the end, takes an optional scheme, then an
 * optional `//` authority (dropping any user info, splitting host and port), and keeps the rest as
 * the path. Each piece is a `Part` of begin, length and presence, so an empty piece differs from
 * an absent one. `path()` decodes its piece on each call.
 */
#include "host/base/Url.h"

#include "host/base/Files.h"

#include <charconv>
#include <cstring>

namespace host::base {
namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isReserved(char c) {
    // `strchr` would match the string's terminating NUL for `'\0'`, so the NUL is excluded
    // explicitly.
    return c != '\0' && std::strchr(":/?#[]@!$&'()*+,;=", c) != nullptr;
}

// Whether each byte may stand in a URI as it is: the unreserved and reserved characters.
struct AllowedCharacters {
    bool allowed[256] = {};
    // Built once on first use of `isAllowed`; bytes outside ASCII and controls such as space stay
    // false.
    AllowedCharacters() {
        for (int c = 0; c < 256; ++c) allowed[c] = isUnreserved(static_cast<char>(c)) || isReserved(static_cast<char>(c));
    }
};

bool isAllowed(char c) {
    static const AllowedCharacters table;
    // The cast to `unsigned char` maps bytes 0x80–0xFF to indexes 128–255 instead of negative
    // ones.
    return table.allowed[static_cast<unsigned char>(c)];
}

bool hasValidCharacters(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // An escape needs two more bytes: in "a%4" (size 3, i = 1), i + 2 = 3 is not below 3,
            // so it fails.
            if (i + 2 >= text.size()) return false;
            if (hexDigitValue(text[i + 1]) < 0 || hexDigitValue(text[i + 2]) < 0) return false;
            // The two hex digits are skipped, so "%25" is not read again as a bare "%".
            i += 2;
        } else if (!isAllowed(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (!hasValidCharacters(text)) return std::nullopt;
    Url url;
    // The position of `piece`, a view into `text` (or an empty view of its own), as a part.
    auto partOf = [text](std::string_view piece) {
        // An empty piece is stored as present with length 0, so "x#" has an empty fragment while
        // "x" has none.
        if (piece.empty()) return Part{0, 0, true};
        return Part{static_cast<size_t>(piece.data() - text.data()), piece.size(), true};
    };
    std::string_view rest = text;

    // Fragment and query come off the end first; neither may hold the other's delimiter before it.
    if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
        // The fragment is cut first, so "a#b?c" has fragment "b?c" and no query.
        url.m_fragment = partOf(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (size_t question = rest.find('?'); question != std::string_view::npos) {
        url.m_query = partOf(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    // A scheme ends at the first ":" if that comes before any "/".
    size_t colon = rest.find(':');
    // When there is no "/", `find` returns `npos`, which is above any colon, so "mailto:x" has a
    // scheme while "a/b:c" does not.
    if (colon != std::string_view::npos && colon < rest.find('/')) {
        std::string_view scheme = rest.substr(0, colon);
        // A scheme must start with a letter and hold only letters, digits, "+", "-" and ".";
        // "1a:x" is rejected.
        if (scheme.empty() || !isAlpha(scheme[0])) return std::nullopt;
        for (char c : scheme) {
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        }
        url.m_scheme = partOf(scheme);
        rest = rest.substr(colon + 1);
    }

    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        // With no "/" after the authority, the path is empty.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // Everything up to the last "@" is user info and is dropped; only host and port are kept.
        if (size_t at = authority.rfind('@'); at != std::string_view::npos)
            authority = authority.substr(at + 1);
        std::string_view hostPart = authority;
        std::string_view portPart;
        // A bracketed host such as "[::1]:8080" gives host "::1" and port "8080"; anything after
        // "]" other than ":" is rejected.
        if (!authority.empty() && authority[0] == '[') {
            size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            hostPart = authority.substr(1, close - 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                portPart = after.substr(1);
            }
        } else if (size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
            hostPart = authority.substr(0, portColon);
            portPart = authority.substr(portColon + 1);
        }
        // Brackets are allowed only as the delimiters of a bracketed host.
        if (hostPart.find_first_of("[]") != std::string_view::npos) return std::nullopt;
        url.m_host = partOf(hostPart);
        if (!portPart.empty()) {
            int port = 0;
            auto [parsedEnd, error] =
                std::from_chars(portPart.data(), portPart.data() + portPart.size(), port);
            // `from_chars` accepts a leading "-", which the range check then rejects; "80x" fails
            // the end check, and an overlong number fails with a range error.
            if (error != std::errc() || parsedEnd != portPart.data() + portPart.size() || port < 0 ||
                port > 65535) {
                return std::nullopt;
            }
            url.m_port = port;
        }
    } else if (!url.m_scheme.present && rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
        return std::nullopt; // a relative path's first segment may not hold ":"
    }
    // Brackets are never allowed in the path.
    if (rest.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    url.m_path = partOf(rest);
    // The parts are offsets, so the text is copied to keep them valid after the caller's view goes
    // away.
    url.m_text = std::string(text);
    return url;
}

std::string Url::path() const {
    std::string_view encoded = std::string_view(m_text).substr(m_path.begin, m_path.length);
    return percentDecode(encoded).value_or(std::string(encoded)); // always valid: checked when parsed
}

std::string percentEncode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Each byte becomes at most three, as in "%20".
    out.reserve(text.size() * 3);
    for (char c : text) {
        if (isUnreserved(c)) {
            out += c;
        } else {
            auto byte = static_cast<unsigned char>(c);
            out += '%';
            // The high nibble comes first: byte 0xC3 becomes "%C3", and a space becomes "%20".
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A truncated or non-hex escape fails the whole decode rather than giving a partial
        // result.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexDigitValue(text[i + 1]);
        int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // Decoding can yield reserved bytes: "a%2Fb" decodes to "a/b".
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace host::base
