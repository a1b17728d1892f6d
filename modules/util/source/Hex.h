#pragma once

namespace util::detail {

// The value of one hexadecimal digit (either case), or -1: host::base's decoder, the one copy.
int hexDigitValue(char c);

} // namespace util::detail
