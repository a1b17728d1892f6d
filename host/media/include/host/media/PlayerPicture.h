#pragma once

#include <string>

namespace host::media {

class Player;

// How a picture fills its layer, named as the platform names them.
enum class VideoGravity { RESIZE, RESIZE_ASPECT, RESIZE_ASPECT_FILL };
inline constexpr const char* VIDEO_GRAVITY_RESIZE = "AVLayerVideoGravityResize";
inline constexpr const char* VIDEO_GRAVITY_RESIZE_ASPECT = "AVLayerVideoGravityResizeAspect";
inline constexpr const char* VIDEO_GRAVITY_RESIZE_ASPECT_FILL = "AVLayerVideoGravityResizeAspectFill";

// The simulated pictures are 16:9.
constexpr double PICTURE_ASPECT_RATIO = 16.0 / 9.0;

struct PictureRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// Where the picture goes in a layer of `width` x `height`: the whole layer (RESIZE), the largest
// centred 16:9 rectangle inside it (RESIZE_ASPECT) or the smallest centred one that covers it,
// overflowing on one side (RESIZE_ASPECT_FILL). Thread-safe.
PictureRect pictureRect(double width, double height, VideoGravity gravity);

// "mm:ss" of whole seconds (minutes past 59 go on counting); "--:--" for a time that is not a
// finite number. Thread-safe.
std::string minutesAndSeconds(double seconds);

// What the placeholder picture shows: the name of the current item, a line break, then
// "mm:ss / mm:ss" of its current time and duration. The name is the title the media carries
// (an ad's creative names itself so, though it plays from a cache file named by a hash), else the
// last two path components of its URL, so episodes whose playlists share a file name
// ("v-meadow-1/index.m3u8") tell apart. Empty without an item. Main thread only.
std::string placeholderCaption(const Player& player);

} // namespace host::media
