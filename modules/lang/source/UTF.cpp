#include "lang/UTF.h"

#include <bit>
#include <cstdint>

namespace lang {
namespace {

// The largest value the four-byte UTF-8 form can carry (21 payload bits).
constexpr uint32_t UTF8_FOUR_BYTE_LIMIT = 0x200000;
// The largest code point a UTF-16 surrogate pair can carry.
constexpr uint32_t MAX_UTF16_CODE_POINT = 0x10FFFF;

int storedEncoding(int encoding) {
    constexpr bool little = std::endian::native == std::endian::little;
    if (encoding == UTFConverter::UTF16) return little ? UTFConverter::UTF16LE : UTFConverter::UTF16BE;
    if (encoding == UTFConverter::UTF32) return little ? UTFConverter::UTF32LE : UTFConverter::UTF32BE;
    return encoding;
}

uint32_t readUnit16(const unsigned char* p, bool bigEndian) {
    return bigEndian ? (uint32_t{p[0]} << 8 | p[1]) : (uint32_t{p[1]} << 8 | p[0]);
}

void writeUnit16(unsigned char* p, uint32_t unit, bool bigEndian) {
    p[bigEndian ? 0 : 1] = static_cast<unsigned char>(unit >> 8);
    p[bigEndian ? 1 : 0] = static_cast<unsigned char>(unit);
}

int decodeUTF8(const unsigned char* begin, const unsigned char* end, int* consumed, int* codePoint) {
    const unsigned lead = begin[0];
    *consumed = 1;
    if (lead < 0x80) {
        *codePoint = static_cast<int>(lead);
        return 1;
    }
    // Leading one bits give the sequence length; 10xxxxxx cannot start a sequence.
    const int length = std::countl_one(static_cast<unsigned char>(lead));
    if (length == 1 || length > 4 || end - begin < length) return 0;
    uint32_t value = lead & (0x7Fu >> length);
    for (int i = 1; i < length; ++i) value = value << 6 | (begin[i] & 0x3Fu);
    *consumed = length;
    *codePoint = static_cast<int>(value);
    return 1;
}

bool encodeUTF8(unsigned char* begin, unsigned char* end, int* written, uint32_t cp) {
    const int length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : cp < UTF8_FOUR_BYTE_LIMIT ? 4 : 0;
    if (length == 0 || end - begin < length) return false;
    if (length == 1) {
        begin[0] = static_cast<unsigned char>(cp);
    } else {
        static constexpr unsigned char LEAD_MARK[] = {0, 0, 0xC0, 0xE0, 0xF0};
        for (int i = length - 1; i > 0; --i) {
            begin[i] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            cp >>= 6;
        }
        begin[0] = static_cast<unsigned char>(LEAD_MARK[length] | cp);
    }
    *written = length;
    return true;
}

} // namespace

UTFConverter::UTFConverter(int encoding) : m_encoding(storedEncoding(encoding)) {}

int UTFConverter::decode(const unsigned char* begin, const unsigned char* end, int* consumed,
                         int* codePoint) {
    switch (m_encoding) {
        case SINGLE_BYTE:
            *consumed = begin < end ? 1 : 0;
            if (begin >= end) return 0;
            *codePoint = begin[0];
            return 1;
        case UTF8:
            if (begin >= end) {
                *consumed = 0;
                return 0;
            }
            return decodeUTF8(begin, end, consumed, codePoint);
        case UTF16BE:
        case UTF16LE: {
            const bool bigEndian = m_encoding == UTF16BE;
            if (end - begin < 2) {
                *consumed = 0;
                return 0;
            }
            const uint32_t unit = readUnit16(begin, bigEndian);
            if (unit < 0xD800 || unit > 0xDBFF) {
                *consumed = 2;
                *codePoint = static_cast<int>(unit);
                return 1;
            }
            if (end - begin < 4) {
                *consumed = 2;
                return 0;
            }
            const uint32_t low = readUnit16(begin + 2, bigEndian);
            *consumed = 4;
            // The second unit is not checked; its low ten bits carry the payload.
            *codePoint = static_cast<int>(((unit - 0xD800) << 10) + (low - 0xDC00) + 0x10000);
            return 1;
        }
        case UTF32BE:
        case UTF32LE: {
            if (end - begin < 4) {
                *consumed = 0;
                return 0;
            }
            uint32_t value = 0;
            for (int i = 0; i < 4; ++i) value = value << 8 | begin[m_encoding == UTF32BE ? i : 3 - i];
            *consumed = 4;
            *codePoint = static_cast<int>(value);
            return 1;
        }
        default: return 0;
    }
}

bool UTFConverter::encode(unsigned char* begin, unsigned char* end, int* written, int codePoint) {
    *written = 0;
    const uint32_t cp = static_cast<uint32_t>(codePoint);
    switch (m_encoding) {
        case SINGLE_BYTE:
            if (cp >= 0x80 || end - begin < 1) return false;
            begin[0] = static_cast<unsigned char>(cp);
            *written = 1;
            return true;
        case UTF8: return encodeUTF8(begin, end, written, cp);
        case UTF16BE:
        case UTF16LE: {
            const bool bigEndian = m_encoding == UTF16BE;
            if (cp < 0x10000) {
                if (end - begin < 2) return false;
                writeUnit16(begin, cp, bigEndian);
                *written = 2;
                return true;
            }
            if (cp > MAX_UTF16_CODE_POINT || end - begin < 4) return false;
            writeUnit16(begin, 0xD800 + ((cp - 0x10000) >> 10), bigEndian);
            writeUnit16(begin + 2, 0xDC00 + (cp & 0x3FF), bigEndian);
            *written = 4;
            return true;
        }
        case UTF32BE:
        case UTF32LE:
            if (end - begin < 4) return false;
            for (int i = 0; i < 4; ++i) {
                const int shift = 8 * (m_encoding == UTF32BE ? 3 - i : i);
                begin[i] = static_cast<unsigned char>(cp >> shift);
            }
            *written = 4;
            return true;
        default: return false;
    }
}

std::u16string toUTF16(const std::string& utf8) {
    UTFConverter decoder(UTFConverter::UTF8);
    UTFConverter encoder(UTFConverter::UTF16);
    std::u16string result;
    result.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        int consumed = 0;
        int codePoint = 0;
        if (!decoder.decode(p, end, &consumed, &codePoint)) {
            ++p;
            continue;
        }
        char16_t units[2];
        int written = 0;
        auto* room = reinterpret_cast<unsigned char*>(units);
        if (encoder.encode(room, room + sizeof units, &written, codePoint)) {
            result.append(units, static_cast<size_t>(written) / 2);
        }
        p += consumed;
    }
    return result;
}

bool isValidUTF8(std::string_view text) {
    static constexpr uint32_t MIN_VALUE[] = {0, 0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        size_t length;
        uint32_t value;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2, value = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3, value = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4, value = byte & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (size_t j = 1; j < length; ++j) {
            const auto next = static_cast<unsigned char>(text[i + j]);
            if ((next & 0xC0) != 0x80) return false;
            value = value << 6 | (next & 0x3F);
        }
        if (value < MIN_VALUE[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

} // namespace lang
