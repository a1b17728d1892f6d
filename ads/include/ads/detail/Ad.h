#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/Ads.h"
#include "ads/detail/AdRequester.h"
#include "core/Timer.h"
#include "lang/Object.h"
#include "lang/event/Link.h"

namespace kcs::ads {

class View;

// The record of one placement in the ad manager: the current ad, its requester and view, its two
// timers, the frame asked for rich-media views, the application's renderer of image ads and the
// placement's display and reload flags. Value-initialised. Built in place and never copied or
// moved, since its timers cannot be. Main thread only.
struct Ad {
    Ad() = default;
    Ad(const Ad&) = delete;
    Ad& operator=(const Ad&) = delete;

    // The current ad's parameters (the flat ad answer).
    std::map<std::string, std::string> ad;
    lang::Ptr<AdRequester> requester;
    lang::Ptr<lang::event::Link> stateLink;
    lang::Ptr<lang::event::Link> trackingLink;
    // The view of the current ad, or empty.
    std::shared_ptr<View> view;
    // Retry and reload.
    Timer retryTimer;
    // Display duration and rotation.
    Timer displayTimer;
    // Frame in pixels for rich-media views; all 0 means none.
    int viewX = 0;
    int viewY = 0;
    int viewWidth = 0;
    int viewHeight = 0;
    // Draws image ads itself; answers whether it took the content.
    std::function<bool(const std::string& placement, const std::string& mimeType, const std::vector<uint8_t>& data)>
        renderer;
    // The current view is done (closed, failed or refreshed) and a new ad may replace it.
    bool viewReplaceable = false;
    // A new ad is to be requested as soon as the view allows.
    bool reloadRequested = false;
    // A banner with a positive display interval.
    bool rotating = false;
    // The placement holds the display.
    bool showRequested = false;
    // The next fetch sends the passback of the last answer.
    bool usePassback = false;
    // The previous ad was shown and closed.
    bool prevShown = false;
    int configCounter = 0;
    // Closes left before the passback is used.
    int configRemaining = 0;
    // The network name of the last ad.
    std::string sdkName;
    int unseenAds = 0;
    // Uptime milliseconds when the current ad arrived.
    int64_t receivedTime = 0;
    // Impression tracking held back until the close.
    std::function<void()> pendingImpression;
    // A reward waits for the service's confirmation.
    bool rewardPending = false;
    Ads::State state = Ads::CLOSED;
    // Outside tracking links of the current ad.
    std::vector<std::string> impressionLinks;
    std::vector<std::string> clickLinks;
};

} // namespace kcs::ads
