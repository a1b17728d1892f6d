/*
 * Builds an HTTP response header one raw line at a time. addLine sorts each line into one of four
 * kinds. A status line resets the block and reads the code, and a blank line marks it complete. An
 * indented line extends the last value, and a repeated name is merged into the first one's value
 * with ", ". field then looks values up by name without regard to case.
 */
#include "host/net/HeaderBlock.h"

#include <strings.h>

namespace host::net {
namespace {

constexpr std::string_view BLANKS = " \t";

// Trims only spaces and tabs; an all-blank text gives an empty view.
std::string_view trim(std::string_view text) {
    const size_t first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(BLANKS);
    return text.substr(first, last - first + 1);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

// Capitalises the first character and each one after '-', and lowercases the rest: "content-TYPE"
// gives "Content-Type".
std::string HeaderBlock::canonicalName(std::string_view name) {
    std::string result(name);
    bool startOfWord = true;
    for (char& c : result) {
        c = startOfWord ? upper(c) : lower(c);
        startOfWord = c == '-';
    }
    return result;
}

void HeaderBlock::reset() {
    m_statusCode = 0;
    m_complete = false;
    m_fields.clear();
}

// Trailing CR and LF are stripped first, so "\r\n" counts as the empty END line.
HeaderBlock::Line HeaderBlock::addLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        // Each status line, such as an interim 100 or a redirect's, drops the fields before it, so
        // only the last response's header remains.
        reset();
        // "HTTP/1.1 200 OK": the code is the three digits after the first blank, 100 to 999.
        const size_t blank = line.find(' ');
        if (blank != std::string_view::npos && line.size() >= blank + 4) {
            std::string_view code = line.substr(blank + 1, 3);
            bool digits = true;
            for (char c : code) digits = digits && c >= '0' && c <= '9';
            // "HTTP/1.1 200 OK": the blank is at 8, the code is "200" and a blank follows it,
            // giving 200. "HTTP/1.1 2000" or "HTTP/1.1 099" leaves the status at 0.
            const bool ends = line.size() == blank + 4 || line[blank + 4] == ' ';
            if (digits && ends && code[0] != '0') m_statusCode = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
        }
        return Line::STATUS;
    }
    if (line.empty()) {
        m_complete = true;
        return Line::END;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // An obsolete folded continuation of the previous value.
        if (m_fields.empty()) return Line::IGNORED;
        std::string_view more = trim(line);
        if (!more.empty()) {
            std::string& value = m_fields.back().second;
            if (!value.empty()) value += ' ';
            value += more;
        }
        return Line::FIELD;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Line::IGNORED;
    std::string_view name = trim(line.substr(0, colon));
    if (name.empty()) return Line::IGNORED;
    std::string_view value = trim(line.substr(colon + 1));
    // The merge keeps the first spelling: "Accept: a" then "accept: b" gives "Accept" with "a, b".
    for (auto& [existing, existingValue] : m_fields) {
        if (equalsIgnoringCase(existing, name)) {
            existingValue += ", ";
            existingValue += value;
            return Line::FIELD;
        }
    }
    m_fields.emplace_back(canonicalName(name), std::string(value));
    return Line::FIELD;
}

// A field present with an empty value gives an empty string, not nullopt.
std::optional<std::string> HeaderBlock::field(std::string_view name) const {
    for (const auto& [existing, value] : m_fields) {
        if (equalsIgnoringCase(existing, name)) return value;
    }
    return std::nullopt;
}

} // namespace host::net
