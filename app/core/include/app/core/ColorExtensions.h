#pragma once

#include "host/base/Color.h"

#include <optional>
#include <string>

// The colour of a hex string such as "#FF8000" (red FF, green 80, blue 00) with `alpha` (0 to 1);
// none for none. After an optional "#", leading ASCII white space and an optional "0x" or "0X",
// the hex digits up to the first other character form a 32-bit number (all bits set when the
// digits overflow it); red, green and blue are its bits 16-23, 8-15 and 0-7, the top byte is
// ignored. Text without digits gives black, never none. Any thread.
std::optional<host::base::Color> colorFromHexString(const std::optional<std::string>& hexString, double alpha);
