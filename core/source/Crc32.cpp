#include "core/Crc32.h"

#include <array>

namespace kcs::core {
namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320;

constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ POLYNOMIAL : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> TABLE = makeTable();

} // namespace

uint32_t crc32(const std::string& text) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : text) crc = TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFF;
}

} // namespace kcs::core
