#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ads/detail/View.h"

namespace kcs {
class ContentCache;
}

namespace kcs::ads {

struct Ad;
class Config;

// Picks and builds the view for an ad, and places rich-media views on the screen.
class ViewFactory {
public:
    // How the views other than the image view are built; each answers empty when it cannot.
    struct Makers {
        std::function<std::shared_ptr<View>(ViewListener* listener, bool newsFeed, int x, int y, int width,
                                            int height, float scale)>
            richMedia;
        std::function<std::shared_ptr<View>(ViewListener* listener, ContentCache* cache)> video;
        std::function<std::shared_ptr<View>(ViewListener* listener, ContentCache* cache)> network;
    };

    // The view for `record`'s ad, or empty (logged at ERROR) when no kind takes it. Reads the ad,
    // the renderer and the frame of `record` and the screen width of `config`.
    static std::shared_ptr<View> createView(const std::string& placement, ViewListener* listener, const Ad& record,
                                            const std::shared_ptr<Config>& config, ContentCache* cache);

    // Installs the makers of the views that are not the service's own (the ad screens install
    // the rich-media and video makers at start-up); empty functions keep the ones installed
    // before. Until a kind's maker is installed, an ad of that kind gets no view.
    static void installMakers(Makers makers);
    // Replaces the makers for a test; empty functions fall back to the installed ones.
    static void setMakersForTesting(Makers makers);
};

} // namespace kcs::ads
