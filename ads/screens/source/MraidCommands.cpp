/*
 * Reads MRAID command text and works out the values a command needs. `selectCommand` maps a
 * command string to its enum by prefix. `intValue` parses a signed integer and saturates at the
 * int range. `resizeFrame` offsets a frame and can keep it on screen. `closeGravityFromString`
 * turns a close-button position name into TOP/BOTTOM/LEFT/RIGHT/CENTER bits.
 */
#include "ads/detail/MraidCommands.h"

#include <climits>
#include <cstdint>

namespace kcs::ads::mraid {
namespace {

// Close-button position bits, as the screen reads them.
constexpr int TOP = 1;
constexpr int BOTTOM = 2;
constexpr int RIGHT = 4;
constexpr int LEFT = 8;
constexpr int CENTER_HORIZONTAL = 16;
constexpr int CENTER_VERTICAL = 32;

bool startsWith(const std::string& text, const char* prefix) {
    // `rfind` starting at position 0 can only match at 0, so this is a prefix test.
    return text.rfind(prefix, 0) == 0;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One side of the clamp: the side between 1 and the screen's, the origin on the screen.
void clampSide(double& origin, double& side, int screenSide) {
    // The side is clamped first so the origin's upper bound uses the final side: screen 320, side
    // 400, origin 50 gives side 320, then origin 0.
    if (side < 1) side = 1;
    else if (side > screenSide) side = screenSide;
    if (origin < 0) origin = 0;
    else if (origin > screenSide - side) origin = screenSide - side;
}

} // namespace

Command selectCommand(const std::string& command) {
    static const struct {
        const char* name;
        Command command;
    } COMMANDS[] = {
        {"close", Command::CLOSE},       {"expand", Command::EXPAND},        {"resize", Command::RESIZE},
        {"open", Command::OPEN},         {"playVideo", Command::PLAY_VIDEO}, {"useCustomClose", Command::USE_CUSTOM_CLOSE},
    };
    for (const auto& entry : COMMANDS) {
        // Matching is by prefix and the first entry wins, so "closeNow" yields CLOSE; text
        // matching no entry yields NONE.
        if (startsWith(command, entry.name)) return entry.command;
    }
    return Command::NONE;
}

int intValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated in 64 bits and stopped at the first step beyond the int range.
    int64_t value = 0;
    // The negative limit is 2^31, so "-2147483648" reaches INT_MIN. "99999999999" stops at
    // 2147483647, and any digits after the stop are ignored.
    const int64_t limit = negative ? -int64_t{INT_MIN} : int64_t{INT_MAX};
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value >= limit) {
            value = limit;
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

Frame resizeFrame(double boundsX, double boundsY, int width, int height, int offsetX, int offsetY,
                  bool allowOffscreen, int screenWidth, int screenHeight) {
    // The offsets move the bounds' origin; width and height are taken as given.
    Frame frame{boundsX + offsetX, boundsY + offsetY, static_cast<double>(width), static_cast<double>(height)};
    if (!allowOffscreen) {
        clampSide(frame.x, frame.width, screenWidth);
        clampSide(frame.y, frame.height, screenHeight);
    }
    return frame;
}

int closeGravityFromString(const std::string& position) {
    static const struct {
        const char* name;
        int gravity;
    } POSITIONS[] = {
        {"top-right", TOP | RIGHT},
        {"top-left", TOP | LEFT},
        {"top-center", TOP | CENTER_HORIZONTAL},
        {"center", CENTER_HORIZONTAL | CENTER_VERTICAL},
        {"bottom-right", BOTTOM | RIGHT},
        {"bottom-left", BOTTOM | LEFT},
        {"bottom-center", BOTTOM | CENTER_HORIZONTAL},
    };
    for (const auto& entry : POSITIONS) {
        // The match is exact and case-sensitive.
        if (position == entry.name) return entry.gravity;
    }
    // An unknown or empty name falls back to the same bits as "top-right".
    return TOP | RIGHT;
}

} // namespace kcs::ads::mraid
