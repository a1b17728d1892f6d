/*
 * Turns the product's pixel-based promotion params into point rects, one image URL and optional
 * strings for the promo view, and hosts that view as a view controller. Sizes follow the screen in
 * pixels, with the longer side counted as width in landscape. Heights scale from a design height
 * derived from the screen width, and aligned elements keep 2 % margins, the top one taken from the
 * width. The controller builds its ChannelPromoUIView in loadView, acts as its delegate, and
 * forwards each report to its own delegate, removing the view when the overlay closes.
 */
#include <cmath>

#include "ChannelPromo.h"
#include "host/base/PlatformLog.h"
#include "host/device/Device.h"

namespace {

// A fraction or duration as the overlay uses it: anything not finite counts as 0.
float finite(float value) { return std::isfinite(value) ? value : 0.0f; }

bool isLandscape(int32_t orientation) {
    return orientation == host::device::LANDSCAPE_LEFT || orientation == host::device::LANDSCAPE_RIGHT;
}

// Empty text becomes absent, so an empty field counts as not given. For example, an absent image
// URL makes addPromoSubview skip the element.
std::optional<std::string> nonEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

} // namespace

int screenWidthInPixels() {
    const auto screen = host::device::mainScreen();
    if (!screen) return 0;
    double width = screen->widthPoints;
    // In landscape, a screen that reports portrait sizes is turned so width is the longer side.
    // Pixels round half up: 667 points at scale 2 give 1334.
    if (isLandscape(host::device::statusBarOrientation()) && screen->widthPoints < screen->heightPoints) {
        width = screen->heightPoints;
    }
    return static_cast<int>(std::floor(width * screen->scale + 0.5));
}

int screenHeightInPixels() {
    const auto screen = host::device::mainScreen();
    if (!screen) return 0;
    double height = screen->heightPoints;
    // This mirrors the width rule: in landscape, height is the shorter side, so 375 points at
    // scale 2 give 750.
    if (isLandscape(host::device::statusBarOrientation()) && screen->heightPoints > screen->widthPoints) {
        height = screen->widthPoints;
    }
    return static_cast<int>(std::floor(height * screen->scale + 0.5));
}

std::shared_ptr<ChannelPromoViewParams> ChannelPromoViewController::convertPromoViewParams(
    const PromoViewParams* params) {
    if (!params) return nullptr;
    auto converted = std::make_shared<ChannelPromoViewParams>();
    converted->durationInSeconds = finite(params->durationInSeconds);

    const auto screenW = static_cast<float>(screenWidthInPixels());
    const auto screenH = static_cast<float>(screenHeightInPixels());
    // Tiers follow screen pixels. Either side above 1900 picks high, both sides below 900 pick
    // low, and anything else picks medium. Example: 950 x 320 is medium because its width is not
    // below 900. An empty URL for the chosen tier yields no image, with no fall-back.
    const std::string* imageUrl = &params->imageUrlMedium;
    if (screenW > 1900 || screenH > 1900) {
        imageUrl = &params->imageUrlHigh;
    } else if (screenW < 900 && screenH < 900) {
        imageUrl = &params->imageUrlLow;
    }

    const float widthFraction = finite(params->widthFraction);
    const float heightFraction = finite(params->heightFraction);
    float w = screenW;
    float pw = screenW;
    // Only a fraction strictly between 0 and 1 scales the width. A value of 0, 1, below 0 or not
    // finite keeps the full screen width, and then the pressed width is the full width too.
    if (widthFraction > 0 && widthFraction < 1) {
        w = widthFraction * screenW;
        pw = finite(params->pressedWidthFraction) * screenW;
    }
    // A design without a width gives no height to scale.
    const float designHeight = params->referenceWidth > 0 ? (screenW / static_cast<float>(params->referenceWidth)) *
                                                                static_cast<float>(params->referenceHeight)
                                                          : 0.0f;
    float h = screenH;
    float ph = screenH;
    // The height fraction applies to the design height, not the screen. A 1334 x 750 design on a
    // 1334-pixel-wide screen gives 750, so a fraction of 100/750 yields 100 pixels.
    if (heightFraction > 0 && heightFraction < 1) {
        h = heightFraction * designHeight;
        ph = finite(params->pressedHeightFraction) * designHeight;
    }

    // Without any alignment, x and y are used as the given pixels.
    float x = static_cast<float>(params->x);
    float px = x;
    float y = static_cast<float>(params->y);
    float py = y;
    // Setting either alignment applies both, and an unknown or empty value centres on that axis.
    // Pressed positions use the pressed size, so right, bottom and centred elements keep their
    // anchored edge or centre, while left and top share one origin.
    if (!params->horizontalAlignment.empty() || !params->verticalAlignment.empty()) {
        if (params->horizontalAlignment == "left") {
            x = px = 0.02f * screenW;
        } else if (params->horizontalAlignment == "right") {
            x = 0.98f * screenW - w;
            px = 0.98f * screenW - pw;
        } else {
            x = (screenW - w) / 2;
            px = (screenW - pw) / 2;
        }
        if (params->verticalAlignment == "top") {
            y = py = 0.02f * screenW; // a margin of 2 % of the width, as designed
        } else if (params->verticalAlignment == "bottom") {
            y = 0.98f * screenH - h;
            py = 0.98f * screenH - ph;
        } else {
            y = (screenH - h) / 2;
            py = (screenH - ph) / 2;
        }
    }

    const auto screen = host::device::mainScreen();
    // Dividing by the screen scale turns pixels into points. A missing screen or a scale of 0 or
    // below divides by 1.
    const float scale = screen && screen->scale > 0 ? screen->scale : 1.0f;
    converted->rect = host::ui::Rect(x / scale, y / scale, w / scale, h / scale);
    converted->rectPressed = host::ui::Rect(px / scale, py / scale, pw / scale, ph / scale);
    converted->name = nonEmpty(params->name);
    converted->type = nonEmpty(params->type);
    converted->animationType = nonEmpty(params->animationType);
    converted->animationFromDirection = nonEmpty(params->animationFromDirection);
    converted->imageUrl = nonEmpty(*imageUrl);
    converted->actionUrl = nonEmpty(params->actionUrl);
    // A non-empty override replaces the action URL, and an empty one leaves it as it is.
    if (!params->actionUrlOverride.empty()) converted->actionUrl = params->actionUrlOverride;
    return converted;
}

ChannelPromoViewController::ChannelPromoViewController(const PromoViewParams& params)
    : m_params(convertPromoViewParams(&params)) {}

ChannelPromoViewController::~ChannelPromoViewController() {
    host::base::platformLog("ChannelPromoViewController - dealloc");
    if (isViewLoaded()) {
        // Clears the view's raw delegate pointer so it no longer points at this controller. The
        // isViewLoaded check keeps view() from being asked for a view that was never made.
        if (auto* promoView = dynamic_cast<ChannelPromoUIView*>(view().get())) promoView->setDelegate(nullptr);
    }
}

void ChannelPromoViewController::loadView() {
    if (!m_params) {
        host::ui::ViewController::loadView();
        return;
    }
    auto promoView = ChannelPromoUIView::initWithParams(m_params);
    // The controller becomes the view's delegate as a raw pointer, which the destructor clears.
    promoView->setDelegate(this);
    setView(promoView);
}

void ChannelPromoViewController::addPromoElement(const PromoViewParams& params) {
    // Elements go only into a ChannelPromoUIView; otherwise the call does nothing.
    if (auto* promoView = dynamic_cast<ChannelPromoUIView*>(view().get())) {
        promoView->addPromoSubview(convertPromoViewParams(&params));
    }
}

void ChannelPromoViewController::promoViewDidShown(const std::optional<std::string>& name) {
    if (m_delegate) m_delegate->promoViewDidShown(name.value_or(""));
}

void ChannelPromoViewController::promoViewClicked(const std::optional<std::string>& name) {
    if (m_delegate) m_delegate->promoViewClicked(name.value_or(""));
}

void ChannelPromoViewController::promoViewDidClose() {
    // The view leaves its superview before the delegate is told of the close.
    if (isViewLoaded()) view()->removeFromSuperview();
    if (m_delegate) m_delegate->promoViewDidClose();
}

void ChannelPromoViewController::sentPromoLogEvent(const std::string& name, const std::string& action) {
    if (m_delegate) m_delegate->sentPromoLogEvent(name, action);
}

std::shared_ptr<ChannelPromoOverlay> ChannelPromoOverlay::create(const PromoViewParams& params) {
    // Products see only the ChannelPromoOverlay interface, but the object is the controller
    // itself.
    return std::make_shared<ChannelPromoViewController>(params);
}
