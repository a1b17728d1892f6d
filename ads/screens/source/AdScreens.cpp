/*
 * Registers this library's screens with the ad service: the rich-media and video views that
 * ViewFactory builds for loaded ads, and the in-app browser that EmbeddedBrowser opens links in.
 */
#include "ads/AdScreens.h"

#include <memory>

#include "VTRBrowserController.h"
#include "VideoView.h"
#include "ads/detail/EmbeddedBrowser.h"
#include "ads/detail/RichMediaView.h"
#include "ads/detail/ViewFactory.h"

namespace kcs::ads {

void installAdScreens() {
    ViewFactory::Makers makers;
    // The RichMediaView pointer is converted to the View pointer the maker must return.
    makers.richMedia = [](ViewListener* listener, bool newsFeed, int x, int y, int width, int height, float scale) {
        return std::shared_ptr<View>(std::make_shared<RichMediaView>(listener, newsFeed, x, y, width, height, scale));
    };
    makers.video = [](ViewListener* listener, ContentCache* cache) -> std::shared_ptr<View> {
        return std::make_shared<VideoView>(listener, cache);
    };
    ViewFactory::installMakers(std::move(makers));
    // Each browser is handed the callback it runs when it is hidden.
    EmbeddedBrowser::setMaker([](const std::function<void()>& onHidden) -> lang::Ptr<EmbeddedBrowser> {
        return lang::makePtr<VTREmbeddedBrowser>(onHidden);
    });
}

} // namespace kcs::ads
