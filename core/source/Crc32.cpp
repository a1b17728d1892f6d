#include "core/Crc32.h"

#include <zlib.h>

namespace kcs::core {

uint32_t crc32(const std::string& text) {
    return static_cast<uint32_t>(::crc32_z(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
}

} // namespace kcs::core
