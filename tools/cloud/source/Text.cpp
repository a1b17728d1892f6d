/*
 * Byte-wise ASCII text helpers for request handling: trimming, case-insensitive comparison, header
 * lookup, form decoding and output cleanup, none depending on the locale.
 */
#include "Text.h"

namespace cloud {
namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Accepts both letter cases, unlike the upper-case-only check used for signatures.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::string trim(std::string_view text) {
    // Only blanks and tabs are trimmed; a value made only of them becomes empty.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string findHeader(const HeaderList& headers, std::string_view name) {
    // Returns the first matching header, so later values of a repeated header are ignored.
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return trim(value);
    }
    return {};
}

std::optional<std::string> formDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // A "%" needs two more characters: "%4" at the end fails, while "%41" decodes to "A".
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Where char is signed, bytes from 0x80 up are negative and caught by the first test; 0x7F
        // is caught by the second.
        if (c < 0x20 || c > 0x7E) c = '?';
    }
    return out;
}

} // namespace cloud
