#include "apptrack/detail/Amount.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace kcs {
namespace {

// White space of the "C" locale, whatever the process's locale.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

} // namespace

std::optional<double> parseAmount(const std::string& text) {
    size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin])) ++begin;
    size_t end = text.size();
    while (end > begin && isBlank(text[end - 1])) --end;
    if (begin == end) return std::nullopt;
    // Only a plain decimal number: an optional sign, digits with at most one point, an exponent.
    // This refuses "inf", "nan" and "0x…", which strtod would take.
    const std::string number = text.substr(begin, end - begin);
    size_t i = 0;
    if (number[i] == '+' || number[i] == '-') ++i;
    if (i + 1 < number.size() && number[i] == '0' && (number[i + 1] == 'x' || number[i + 1] == 'X')) {
        return std::nullopt;
    }
    if (i >= number.size() || !(std::isdigit(static_cast<unsigned char>(number[i])) || number[i] == '.')) {
        return std::nullopt;
    }
    if (number.find('\0') != std::string::npos) return std::nullopt;
    char* stop = nullptr;
    const double value = strtod_l(number.c_str(), &stop, cLocale());
    if (stop != number.c_str() + number.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace kcs
