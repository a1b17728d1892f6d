/*
 * Parses Content-Length values and splits header lines; bad input yields no value instead of an
 * exception.
 */
#include "net/HttpResponse.h"

#include <limits>

namespace net {

std::optional<uint32_t> parseContentLength(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked after every digit in 64 bits, so "4294967296" fails while leading zeros pass.
        if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::optional<HeaderField> splitHeaderLine(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return HeaderField{std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))};
}

} // namespace net
