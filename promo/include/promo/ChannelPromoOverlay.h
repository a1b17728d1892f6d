#pragma once

#include <memory>

#include "promo/PromoViewParams.h"

// The channel-promotion overlay: promotional image buttons over the application's screen, each
// coming in with its animation, staying for its time and opening its action URL when tapped; a
// tap anywhere else closes the overlay. The object is also the platform's view controller: a
// product adds its view over its own (std::dynamic_pointer_cast to host::ui::ViewController),
// then adds the elements. Main thread only.
class ChannelPromoOverlay {
public:
    // An overlay over the area that `params` describes.
    static std::shared_ptr<ChannelPromoOverlay> create(const PromoViewParams& params);
    virtual ~ChannelPromoOverlay() = default;

    // Not owned; null for none.
    virtual ChannelPromoViewControllerDelegate* delegate() const = 0;
    virtual void setDelegate(ChannelPromoViewControllerDelegate* delegate) = 0;
    // Adds the element that `params` describes, or replaces the one of the same name; its image
    // is loaded first.
    virtual void addPromoElement(const PromoViewParams& params) = 0;
};
