#include "ads/detail/MraidCommands.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The platform's string-to-int reading, written again: the digits are counted first, so a long
// run saturates without arithmetic.
int referenceIntValue(const std::string& text) {
    size_t i = text.find_first_not_of(" \t\n\r\v\f");
    if (i == std::string::npos) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    while (i < text.size() && text[i] == '0') ++i;
    std::string digits;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
    if (digits.size() > 10) return negative ? INT_MIN : INT_MAX;
    const long long value = digits.empty() ? 0 : std::stoll(digits);
    if (negative) return value > 2147483648LL ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

} // namespace

// A page's commands: any text. Input: two bytes of screen size, then lines: the command, then
// width, height, offsetX, offsetY.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int screenWidth = 1 + data[0] * 4;
    const int screenHeight = 1 + data[1] * 4;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size() && lines.size() < 5) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.resize(5);
    (void)kcs::ads::mraid::selectCommand(lines[0]);
    (void)kcs::ads::mraid::closeGravityFromString(lines[0]);
    int values[4];
    for (int i = 0; i < 4; ++i) {
        values[i] = kcs::ads::mraid::intValue(lines[i + 1]);
        if (values[i] != referenceIntValue(lines[i + 1])) std::abort();
    }
    for (bool allowOffscreen : {false, true}) {
        const auto frame = kcs::ads::mraid::resizeFrame(0, 0, values[0], values[1], values[2], values[3], allowOffscreen,
                                                        screenWidth, screenHeight);
        if (allowOffscreen) continue;
        if (frame.width < 1 || frame.width > screenWidth || frame.x < 0 || frame.x + frame.width > screenWidth)
            std::abort();
        if (frame.height < 1 || frame.height > screenHeight || frame.y < 0 || frame.y + frame.height > screenHeight)
            std::abort();
    }
    return 0;
}
