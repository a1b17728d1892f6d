#include "app/core/ColorExtensions.h"

#include <cstdint>
#include <string_view>

namespace {

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one unsigned 32-bit hex number the way the platform's scanner does: white space first,
// then an optional "0x", then digits up to the first other character; 0 without digits, all bits
// set when the digits overflow.
uint32_t scanHexInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    uint32_t number = 0;
    bool overflowed = false;
    for (; i < text.size(); ++i) {
        int digit = hexDigitValue(text[i]);
        if (digit < 0) break;
        if (number > (UINT32_MAX >> 4)) overflowed = true;
        number = (number << 4) | static_cast<uint32_t>(digit);
    }
    return overflowed ? UINT32_MAX : number;
}

} // namespace

std::optional<host::base::Color> colorFromHexString(const std::optional<std::string>& hexString, double alpha) {
    if (!hexString) return std::nullopt;
    std::string_view text = *hexString;
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    uint32_t number = scanHexInt(text);
    return host::base::Color{static_cast<double>((number >> 16) & 0xFF) / 255.0,
                             static_cast<double>((number >> 8) & 0xFF) / 255.0,
                             static_cast<double>(number & 0xFF) / 255.0, alpha};
}
