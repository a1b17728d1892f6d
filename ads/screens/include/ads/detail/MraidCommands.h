#pragma once

#include <string>

// The pure parts of the ad web screen's MRAID host: reading a page's command, its numbers, and
// the frame a resize asks for. Any thread.
namespace kcs::ads::mraid {

enum class Command { NONE, CLOSE, EXPAND, RESIZE, OPEN, PLAY_VIDEO, USE_CUSTOM_CLOSE };

// The first of close, expand, resize, open, playVideo and useCustomClose that `command` begins
// with; NONE for anything else.
Command selectCommand(const std::string& command);

// `text` read as the platform's string-to-int reading does: leading blanks, an optional sign,
// then digits up to the first other character; 0 when there are none; values beyond the int
// range give its limits.
int intValue(const std::string& text);

// A frame in points.
struct Frame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The frame a resize asks for: the bounds' origin moved by the offsets, the given size. Without
// `allowOffscreen` it is clamped onto a screen of `screenWidth` x `screenHeight` whole points: a
// side below 1 becomes 1 and is at most the screen's, and the origin is moved onto the screen.
// Computed in floating point, so no page number overflows.
Frame resizeFrame(double boundsX, double boundsY, int width, int height, int offsetX, int offsetY,
                  bool allowOffscreen, int screenWidth, int screenHeight);

// The close button's position bits for a "customClosePosition" name; top right for any other.
int closeGravityFromString(const std::string& position);

} // namespace kcs::ads::mraid
