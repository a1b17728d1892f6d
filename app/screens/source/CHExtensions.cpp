/*
 * Renders views into new bitmap images and composites one image over another through the host
 * image context. The three view functions snapshot a view and draw that picture into a context
 * sized to the view's bounds or to a given rect. The merge function grows a scale-1 canvas to hold
 * both inputs. It returns null for a missing image, a non-finite rect, or a canvas past the pixel
 * limits.
 */
#include "app/screens/CHExtensions.h"

#include "host/ui/Canvas.h"

#include <algorithm>
#include <cmath>

using host::ui::Image;
using host::ui::Rect;
using host::ui::Size;

std::shared_ptr<const Image> snapshotImage(host::ui::View& view) {
    const Rect bounds = view.bounds();
    // The context is always non-opaque here, unlike screenshot, which follows the view's own
    // opacity.
    auto context = host::ui::makeImageContext(bounds.size, false, 0);
    // When the snapshot fails, the blank context image is still returned rather than null.
    if (auto picture = host::ui::snapshotView(view)) {
        context->canvas().drawImage(*picture, Rect(0, 0, bounds.width(), bounds.height()));
    }
    return context->image();
}

std::shared_ptr<const Image> asImageInRect(host::ui::View& view, const Rect& rect) {
    const Rect previous = view.bounds();
    // Bounds are swapped only while the snapshot is taken and are restored before drawing, so the
    // view ends as it began.
    view.setBounds(rect);
    auto picture = host::ui::snapshotView(view);
    view.setBounds(previous);
    auto context = host::ui::makeImageContext(rect.size, false, 0);
    if (picture) context->canvas().drawImage(*picture, Rect(0, 0, rect.width(), rect.height()));
    return context->image();
}

std::shared_ptr<const Image> screenshot(host::ui::View& view) {
    const Rect bounds = view.bounds();
    // The view's isOpaque flag decides whether the context keeps an alpha channel.
    auto context = host::ui::makeImageContext(bounds.size, view.isOpaque(), 0);
    if (auto picture = host::ui::snapshotView(view)) {
        context->canvas().drawImage(*picture, Rect(0, 0, bounds.width(), bounds.height()));
    }
    return context->image();
}

std::shared_ptr<const Image> imageByMerginImage(const std::shared_ptr<const Image>& base,
                                                const std::shared_ptr<const Image>& overlay, const Rect& rect) {
    if (!base || !overlay) return nullptr;
    const double values[] = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
    if (!std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); })) return nullptr;
    const Size baseSize = base->size();
    // Example: base 100x50 with rect (80,40,40,40) gives a 120x80 canvas. The base is drawn
    // unscaled at the origin and the overlay fills rect. A negative origin never shrinks the
    // canvas below the base size.
    const double width = std::max(baseSize.width, rect.maxX());
    const double height = std::max(baseSize.height, rect.maxY());
    // The canvas is made at scale 1, so its points are its pixels.
    if (!(width >= 0 && height >= 0) || width > Image::MAX_PIXELS_PER_SIDE || height > Image::MAX_PIXELS_PER_SIDE ||
        std::ceil(width) * std::ceil(height) > static_cast<double>(Image::MAX_PIXELS)) {
        return nullptr;
    }
    auto context = host::ui::makeImageContext(Size{width, height}, false, 1);
    context->canvas().drawImage(*base, Rect(0, 0, baseSize.width, baseSize.height));
    context->canvas().drawImage(*overlay, rect);
    return context->image();
}
