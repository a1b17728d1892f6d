#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kcs::ads {

class View;

// The record of one placement in the ad manager: the current ad, its view, the frame asked for
// rich-media views and the application's renderer of image ads. Value-initialised.
struct Ad {
    // The current ad's parameters (the flat ad answer).
    std::map<std::string, std::string> ad;
    // The view of the current ad, or empty.
    std::shared_ptr<View> view;
    // Frame in pixels for rich-media views; all 0 means none.
    int viewX = 0;
    int viewY = 0;
    int viewWidth = 0;
    int viewHeight = 0;
    // Draws image ads itself; answers whether it took the content.
    std::function<bool(const std::string& placement, const std::string& mimeType, const std::vector<uint8_t>& data)>
        renderer;
};

} // namespace kcs::ads
