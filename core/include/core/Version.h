#pragma once

#include <cstdint>
#include <string>

namespace kcs::core {

// A version of four numbers and its text, the numbers in decimal joined by "." ("3.4.0.0"). A
// value built at compile time, so a constant of it needs no construction or destruction at run
// time.
class Version {
public:
    constexpr Version(int32_t major, int32_t minor, int32_t patch, int32_t build)
        : m_major(major), m_minor(minor), m_patch(patch), m_build(build) {
        size_t length = 0;
        appendDecimal(m_text, length, major);
        m_text[length++] = '.';
        appendDecimal(m_text, length, minor);
        m_text[length++] = '.';
        appendDecimal(m_text, length, patch);
        m_text[length++] = '.';
        appendDecimal(m_text, length, build);
        m_text[length] = '\0';
    }

    constexpr int32_t getMajor() const { return m_major; }
    constexpr int32_t getMinor() const { return m_minor; }
    constexpr int32_t getPatch() const { return m_patch; }
    constexpr int32_t getBuild() const { return m_build; }
    // The text, valid as long as this version.
    constexpr const char* c_str() const { return m_text; }
    std::string toString() const { return m_text; }

private:
    // Four numbers of up to 11 characters ("-2147483648"), three dots and the terminator.
    static constexpr size_t TEXT_BYTES = 4 * 11 + 3 + 1;

    static constexpr void appendDecimal(char* text, size_t& length, int32_t value) {
        int64_t magnitude = value;
        if (magnitude < 0) {
            text[length++] = '-';
            magnitude = -magnitude;
        }
        char digits[10] = {};
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        while (count > 0) text[length++] = digits[--count];
    }

    int32_t m_major;
    int32_t m_minor;
    int32_t m_patch;
    int32_t m_build;
    char m_text[TEXT_BYTES] = {};
};

// The version of this SDK.
inline constexpr Version sdkVersion{3, 4, 0, 0};

} // namespace kcs::core
