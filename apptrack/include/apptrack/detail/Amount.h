#pragma once

#include <optional>
#include <string>

namespace kcs {

// Reads a purchase amount as a double: a decimal number in the "C" locale, whatever the process's
// locale, with optional white space around it. None for an empty text, text after the number,
// "inf", "nan", hexadecimal numbers and results that are not finite.
std::optional<double> parseAmount(const std::string& text);

} // namespace kcs
