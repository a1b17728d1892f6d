#pragma once

#include <cstdint>
#include <string>

// Builders of small ISO movie files for the parser and asset tests.
namespace host::media {

// An ISO box of `type` around `payload`, with a 32-bit size or, when `large`, a 64-bit one.
inline std::string box(const char* type, const std::string& payload, bool large = false) {
    std::string out;
    auto put32 = [&out](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
    };
    if (large) {
        put32(1);
        out += type;
        uint64_t size = 16 + payload.size();
        put32(static_cast<uint32_t>(size >> 32));
        put32(static_cast<uint32_t>(size));
    } else {
        put32(static_cast<uint32_t>(8 + payload.size()));
        out += type;
    }
    return out + payload;
}

inline std::string be(uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

inline std::string movieHeader(int version, uint32_t timescale, uint64_t duration) {
    if (version == 0)
        return box("mvhd", be(0, 4) + be(1, 4) + be(2, 4) + be(timescale, 4) + be(duration, 4) +
                               std::string(80, '\0'));
    return box("mvhd", be(0x01000000, 4) + be(1, 8) + be(2, 8) + be(timescale, 4) + be(duration, 8) +
                           std::string(80, '\0'));
}

// The user data box of a movie named `title` (English).
inline std::string titleData(const std::string& title) {
    return box("udta", box("\xA9nam", be(title.size(), 2) + be(0x15C7, 2) + title));
}

inline std::string movieFile(const std::string& header, bool large = false) {
    return box("ftyp", "isom" + be(0, 4) + "isomavc1") + box("moov", box("udta", "x") + header, large) +
           box("mdat", std::string(64, '\x55'));
}

} // namespace host::media
