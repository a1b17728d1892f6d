#pragma once

#include <string>
#include <string_view>

#include "lang/Object.h"

namespace lang {

// Converts single code points between a byte encoding and their numeric value. Stateless; any
// thread.
class Converter : public Object {
public:
    ~Converter() override = default;

    // Decodes one code point from [begin, end): returns 1 and stores it in `codePoint` on
    // success, 0 otherwise. `consumed` receives the bytes used (or to skip).
    virtual int decode(const unsigned char* begin, const unsigned char* end, int* consumed,
                       int* codePoint) = 0;
    // Encodes `codePoint` into [begin, end), storing the byte count in `written`. Returns false,
    // writing nothing, when the encoding cannot hold the code point or the room is too small.
    virtual bool encode(unsigned char* begin, unsigned char* end, int* written, int codePoint) = 0;
};

// The lax UTF converter: decoding accepts over-long forms, surrogate values and unchecked
// continuation bytes, so that any input yields some text. Any thread.
class UTFConverter final : public Converter {
public:
    enum Encoding : int {
        SINGLE_BYTE = 1, // decodes as ISO 8859-1; encodes only ASCII
        UTF8 = 2,
        UTF16 = 3, // machine order; stored as UTF16BE or UTF16LE
        UTF16BE = 4,
        UTF16LE = 5,
        UTF32 = 6, // machine order; stored as UTF32BE or UTF32LE
        UTF32BE = 7,
        UTF32LE = 8,
    };

    explicit UTFConverter(int encoding);

    int decode(const unsigned char* begin, const unsigned char* end, int* consumed, int* codePoint) override;
    bool encode(unsigned char* begin, unsigned char* end, int* written, int codePoint) override;

    int getEncoding() const { return m_encoding; }

private:
    int m_encoding;
};

// The UTF-16 code units (machine order) of UTF-8 text. A byte that does not start a decodable
// sequence is skipped; a decoded value that UTF-16 cannot hold (above U+10FFFF) is dropped.
std::u16string toUTF16(const std::string& utf8);

// Whether `text` is well-formed UTF-8: no over-long forms, surrogates or values above U+10FFFF.
bool isValidUTF8(std::string_view text);

} // namespace lang
