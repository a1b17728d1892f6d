#pragma once

#include <string>

// One element of the channel-promotion overlay (or, for the overlay itself, its area), as the
// caller fills it. Sizes and positions are in device pixels. Passed by value.
struct PromoViewParams {
    int x = 0;                       // left edge when no alignment is given
    int y = 0;                       // top edge when no alignment is given
    int width = 0;                   // not read
    int height = 0;                  // not read
    int referenceWidth = 0;          // width of the design the element was made for
    int referenceHeight = 0;         // height of that design
    float durationInSeconds = 0;     // how long the element stays; 0 or less: until tapped
    float widthFraction = 0;         // element width, fraction of the screen width
    float heightFraction = 0;        // element height, fraction of the scaled design height
    float pressedWidthFraction = 0;  // width while pressed
    float pressedHeightFraction = 0; // height while pressed
    float spareFraction = 0;         // not read
    std::string type;
    std::string name;                // keys the element in the overlay
    std::string horizontalAlignment; // "left", "right", anything else centres
    std::string verticalAlignment;   // "top", "bottom", anything else centres
    std::string imageUrlLow;         // image for small screens
    std::string imageUrlMedium;      // image for medium screens
    std::string imageUrlHigh;        // image for large screens
    std::string animationType;       // "slide" or "fade"; anything else: no animation
    std::string animationFromDirection; // "top", "left", "bottom" or "right" for "slide"
    std::string actionUrl;           // opened when the element is tapped
    std::string spareUrl;            // not read
    std::string actionUrlOverride;   // when not empty, replaces actionUrl
};

// Hears what the overlay showed and what was tapped. Main thread.
class ChannelPromoViewControllerDelegate {
public:
    virtual ~ChannelPromoViewControllerDelegate() = default;
    virtual void promoViewDidShown(const std::string& name) = 0;
    virtual void promoViewClicked(const std::string& name) = 0;
    // The overlay has removed itself from the screen.
    virtual void promoViewDidClose() = 0;
    virtual void sentPromoLogEvent(const std::string& name, const std::string& action) = 0;
};
