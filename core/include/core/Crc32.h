#pragma once

#include <cstdint>
#include <string>

namespace kcs::core {

// The CRC-32 of IEEE 802.3 and zlib (reflected polynomial 0xEDB88320, initial value and final
// complement 0xFFFFFFFF) of the bytes of `text`; 0 for an empty text. Any thread.
uint32_t crc32(const std::string& text);

} // namespace kcs::core
