/*
 * Helpers for the placeholder. pictureRect places a picture of PICTURE_ASPECT_RATIO in a layer
 * according to the gravity, minutesAndSeconds formats a time, and placeholderCaption builds the
 * name-and-times text from the player's current item.
 */
#include "host/media/PlayerPicture.h"

#include "host/media/Player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host::media {

PictureRect pictureRect(double width, double height, VideoGravity gravity) {
    // Stretching, or an empty or negative layer, takes the whole layer, with negative sizes
    // clamped to zero.
    if (gravity == VideoGravity::RESIZE || width <= 0 || height <= 0)
        return {0, 0, std::max(0.0, width), std::max(0.0, height)};
    bool widerThanPicture = width / height > PICTURE_ASPECT_RATIO;
    // Fit keeps the picture inside, so the wider layer gives its height; fill covers, so the other way.
    bool byHeight = gravity == VideoGravity::RESIZE_ASPECT ? widerThanPicture : !widerThanPicture;
    // One side keeps the layer's length and the other follows from the ratio. The leftover is
    // split evenly, so the bars on each side match.
    double pictureWidth = byHeight ? height * PICTURE_ASPECT_RATIO : width;
    double pictureHeight = byHeight ? height : width / PICTURE_ASPECT_RATIO;
    return {(width - pictureWidth) / 2, (height - pictureHeight) / 2, pictureWidth, pictureHeight};
}

std::string minutesAndSeconds(double seconds) {
    // Unknown, negative or huge times show as --:--. Minutes are not wrapped into hours, so 3725 s
    // gives 62:05.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e12) return "--:--";
    long long whole = static_cast<long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
    return text;
}

std::string placeholderCaption(const Player& player) {
    const std::shared_ptr<PlayerItem>& item = player.currentItem().get();
    if (!item) return {};
    std::string name = item->asset() ? item->asset()->title() : std::string();
    if (name.empty()) {
        std::string path = item->asset() ? item->asset()->url().path() : std::string();
        while (!path.empty() && path.back() == '/') path.pop_back();
        // From the start of the second-last component on.
        size_t start = 0;
        // Trailing slashes are already stripped, so /media/show/ep1.mp4/ yields show/ep1.mp4.
        const size_t last = path.rfind('/');
        if (last != std::string::npos && last > 0) {
            const size_t before = path.rfind('/', last - 1);
            start = before == std::string::npos ? 0 : before + 1;
        }
        name = path.substr(start);
        // For //a the second-last component is empty and the result is /a, so its slash is dropped
        // to give a.
        if (!name.empty() && name.front() == '/') name.erase(0, 1);
    }
    // Before the item is ready its duration is indefinite, which gives NaN seconds and shows as
    // --:--.
    return name + "\n" + minutesAndSeconds(item->currentTime().seconds()) + " / " +
           minutesAndSeconds(item->duration().seconds());
}

} // namespace host::media
