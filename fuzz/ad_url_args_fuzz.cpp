/*
 * Feeds arbitrary bytes to the ad bridge's URL argument parser, its argument decoder and its URL
 * conversion. It aborts when a parsed key or value still holds the '&' separator, or when any
 * decoded argument is not strict UTF-8 as checked by validUtf8.
 */
#include "ads/detail/AdsUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Strict UTF-8: no over-long forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte sets the sequence length: 0xC3 >> 5 is 6, so it starts a 2-byte form.
        // Continuation bytes (0x80 to 0xBF) and 0xF8 and above give 0, which is rejected.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        // 0x7F >> n keeps the lead byte's payload bits; for n = 2 the mask is 0x1F, five bits.
        uint32_t v = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            v = (v << 6) | (b & 0x3F);
        }
        const uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
        // min is indexed by length, so the over-long pair C0 80 decodes to 0, is below 0x80 and is
        // refused.
        if (v < min[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

} // namespace

// Bridge commands come from ad pages: any bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto args = kcs::ads::AdsUtils::parseArgsFromURL(text)) {
        for (const auto& [key, value] : *args) {
            // A key or value holding '&' would mean the parser failed to split on the separator.
            if (key.find('&') != std::string::npos || value.find('&') != std::string::npos) std::abort();
            const std::string decoded = kcs::ads::decodeBridgeArgument(value);
            if (!validUtf8(decoded)) std::abort();
        }
    }
    const std::string decoded = kcs::ads::decodeBridgeArgument(text);
    if (!decoded.empty() && !validUtf8(decoded)) std::abort();
    (void)kcs::ads::AdsUtils::stringToURL(text);
    return 0;
}
