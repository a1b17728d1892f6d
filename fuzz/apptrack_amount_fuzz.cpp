// The purchase amount reader: never a non-finite value, nothing but white space after the number,
// and the same answer as strtod in the "C" locale with the refusals of infinities, NaNs and
// hexadecimal numbers.
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apptrack/detail/Amount.h"

namespace {

std::optional<double> reference(const std::string& text) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (text.find('\0') != std::string::npos) return std::nullopt;
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (lower.find("inf") != std::string::npos || lower.find("nan") != std::string::npos ||
        lower.find("0x") != std::string::npos) {
        return std::nullopt;
    }
    const char* begin = text.c_str();
    char* stop = nullptr;
    const double value = strtod_l(begin, &stop, c);
    if (stop == begin) return std::nullopt;
    while (*stop && std::isspace(static_cast<unsigned char>(*stop))) ++stop;
    if (*stop || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto amount = kcs::parseAmount(text);
    if (amount && !std::isfinite(*amount)) std::abort();
    const auto expected = reference(text);
    if (amount.has_value() != expected.has_value()) std::abort();
    if (amount && std::memcmp(&*amount, &*expected, sizeof(double)) != 0) std::abort();
    return 0;
}
