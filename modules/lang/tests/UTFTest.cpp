/*
 * Checks the UTF conversions case by case. UTFConverter decodes one code point laxly (over-long
 * forms, unchecked continuation bytes and lone low surrogates pass) and encodes one code point or
 * writes nothing. UTF16 and UTF32 become their little-endian codes, toUTF16 drops what does not
 * decode, and isValidUTF8 is strict where decode is lax.
 */
#include "lang/UTF.h"

#include <gtest/gtest.h>

#include <vector>

namespace lang {
namespace {

// result is 1 for a decoded code point and 0 otherwise. consumed is how far decode advances: one
// byte on a bad UTF-8 lead, so a caller can skip it, and zero on UTF-16 or UTF-32 input too short
// for a unit.
struct DecodeCase {
    int encoding;
    std::vector<unsigned char> bytes;
    int result;
    int consumed;
    int codePoint;
};

TEST(UTFConverterTest, DecodesOneCodePointLaxly) {
    // Worked case: 0xE2 0x41 0x41 takes the low four bits of the lead (0010) and the low six bits
    // of each following byte (000001, 000001), giving 0x2041 although 0x41 is no continuation
    // byte.
    const DecodeCase cases[] = {
        {UTFConverter::UTF8, {0xC3, 0xA9}, 1, 2, 0xE9},
        {UTFConverter::UTF8, {0xA9}, 0, 1, -1},       // continuation byte as lead
        {UTFConverter::UTF8, {0xE2, 0x82}, 0, 1, -1}, // truncated three-byte form
        {UTFConverter::UTF8, {0xFF, 0x41}, 0, 1, -1}, // no such length
        {UTFConverter::UTF8, {0xF0, 0x9F, 0x98, 0x80}, 1, 4, 0x1F600},
        {UTFConverter::UTF8, {0xC0, 0x80}, 1, 2, 0},            // over-long form accepted
        {UTFConverter::UTF8, {0xE2, 0x41, 0x41}, 1, 3, 0x2041}, // continuations not checked
        {UTFConverter::UTF8, {}, 0, 0, -1},
        {UTFConverter::SINGLE_BYTE, {0xE9}, 1, 1, 0xE9},
        {UTFConverter::UTF16LE, {0x3D, 0xD8, 0x00, 0xDE}, 1, 4, 0x1F600},
        {UTFConverter::UTF16BE, {0xD8, 0x3D, 0xDE, 0x00}, 1, 4, 0x1F600},
        {UTFConverter::UTF16BE, {0xDC, 0x00}, 1, 2, 0xDC00}, // lone low surrogate passes
        {UTFConverter::UTF16BE, {0xD8, 0x3D}, 0, 2, -1},     // high surrogate without its pair
        {UTFConverter::UTF16LE, {0x41}, 0, 0, -1},
        {UTFConverter::UTF32BE, {0x00, 0x01, 0xF6, 0x00}, 1, 4, 0x1F600},
        {UTFConverter::UTF32LE, {0x00, 0xF6, 0x01, 0x00}, 1, 4, 0x1F600},
        {UTFConverter::UTF32LE, {0x00, 0xF6, 0x01}, 0, 0, -1},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "encoding " << c.encoding << ", " << c.bytes.size() << " bytes");
        UTFConverter converter(c.encoding);
        // Preset to -1 so that an output decode leaves alone shows up as -1.
        int consumed = -1;
        int codePoint = -1;
        EXPECT_EQ(converter.decode(c.bytes.data(), c.bytes.data() + c.bytes.size(), &consumed, &codePoint),
                  c.result);
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(codePoint, c.codePoint);
    }
}

// room is how many bytes encode may use out of a four-byte buffer; an empty bytes list means
// encode must fail and write nothing.
struct EncodeCase {
    int encoding;
    int codePoint;
    size_t room;
    std::vector<unsigned char> bytes; // empty: fails
};

TEST(UTFConverterTest, EncodesOneCodePointOrWritesNothing) {
    // Worked case: 0x1F600 minus 0x10000 is 0xF600; its top ten bits, 0x3D, give 0xD83D and its
    // low ten bits, 0x200, give 0xDE00, so three bytes of room fail. SINGLE_BYTE refuses 0xE9
    // although decoding 0xE9 yields 0xE9.
    const EncodeCase cases[] = {
        {UTFConverter::UTF16BE, 0x1F600, 4, {0xD8, 0x3D, 0xDE, 0x00}},
        {UTFConverter::UTF16LE, 0x1F600, 4, {0x3D, 0xD8, 0x00, 0xDE}},
        {UTFConverter::UTF16BE, 0x1F600, 3, {}},
        {UTFConverter::UTF16BE, 0x110000, 4, {}}, // no surrogate pair can hold it
        {UTFConverter::UTF16BE, -1, 4, {}},
        {UTFConverter::SINGLE_BYTE, 0xE9, 4, {}},
        {UTFConverter::SINGLE_BYTE, 0x41, 1, {0x41}},
        {UTFConverter::UTF8, 0xE9, 1, {}},
        {UTFConverter::UTF8, 0xE9, 2, {0xC3, 0xA9}},
        {UTFConverter::UTF8, 0x20AC, 3, {0xE2, 0x82, 0xAC}},
        {UTFConverter::UTF8, 0x1F600, 4, {0xF0, 0x9F, 0x98, 0x80}},
        {UTFConverter::UTF8, 0x200000, 4, {}},
        {UTFConverter::UTF8, -1, 4, {}},
        {UTFConverter::UTF32BE, 0x1F600, 4, {0x00, 0x01, 0xF6, 0x00}},
        {UTFConverter::UTF32LE, 0x1F600, 4, {0x00, 0xF6, 0x01, 0x00}},
        {9, 0x41, 4, {}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "encoding " << c.encoding << ", code point " << c.codePoint);
        UTFConverter converter(c.encoding);
        // Each untouched byte keeps 0xAA, so the loop below catches any write past written,
        // including a partial write on failure.
        unsigned char room[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        int written = -1;
        const bool ok = converter.encode(room, room + c.room, &written, c.codePoint);
        EXPECT_EQ(ok, !c.bytes.empty());
        EXPECT_EQ(written, static_cast<int>(c.bytes.size()));
        EXPECT_EQ(std::vector<unsigned char>(room, room + written), c.bytes);
        for (int i = written; i < 4; ++i) EXPECT_EQ(room[i], 0xAA) << "byte " << i << " was touched";
    }
}

// getEncoding reports the explicit little-endian code, which is what this test expects machine
// order to be.
TEST(UTFConverterTest, MachineOrderIsStoredAsItsExplicitOrder) {
    EXPECT_EQ(UTFConverter(UTFConverter::UTF16).getEncoding(), UTFConverter::UTF16LE);
    EXPECT_EQ(UTFConverter(UTFConverter::UTF32).getEncoding(), UTFConverter::UTF32LE);
}

// toUTF16 skips bytes that fail to decode. The four-byte form led by 0xF7 decodes laxly to a value
// above U+10FFFF, which has no UTF-16 form, so all four bytes go. The embedded-NUL case shows that
// the string's length, not its first NUL, bounds the input.
TEST(ToUTF16Test, ConvertsAndSkipsWhatDoesNotDecode) {
    const struct {
        std::string utf8;
        std::u16string units;
    } cases[] = {
        {"a\xFF"
         "b",
         u"ab"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        {"\xE2\x82", u""}, // a truncated lead, then a continuation byte: both skipped
        {"\xF7\xBF\xBF\xBF"
         "a",
         u"a"}, // beyond U+10FFFF: decoded, then dropped whole
        {std::string("x\0y", 3), std::u16string(u"x\0y", 3)},
        {"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(toUTF16(c.utf8), c.units) << c.utf8;
}

// Unlike decode, which turns 0xC0 0x80 into 0, isValidUTF8 rejects over-long forms, surrogates and
// values above U+10FFFF.
TEST(IsValidUTF8Test, AcceptsOnlyWellFormedText) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {std::string("a\0b", 3), true},
        {"\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF", true}, // U+00E9, U+20AC, U+10FFFF
        {"\xC0\xAF", false},                                  // over-long "/"
        {"\xE0\x80\xAF", false},                              // over-long, three bytes
        {"\xED\xA0\x80", false},                              // a surrogate
        {"\xF4\x90\x80\x80", false},                          // above U+10FFFF
        {"\xE2\x82", false},                                   // truncated
        {"\x80", false},                                       // a lone continuation byte
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUTF8(c.text), c.valid) << c.text;
}

} // namespace
} // namespace lang
