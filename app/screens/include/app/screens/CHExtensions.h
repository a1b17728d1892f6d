#pragma once

#include "host/ui/Image.h"
#include "host/ui/View.h"

#include <memory>

// Pictures of views and images. Main thread only.

// The view's hierarchy as shown now, at its bounds size and the screen's scale, not opaque.
std::shared_ptr<const host::ui::Image> snapshotImage(host::ui::View& view);
// The view drawn with its bounds set to `rect` for the moment, at the screen's scale.
std::shared_ptr<const host::ui::Image> asImageInRect(host::ui::View& view, const host::ui::Rect& rect);
// The view's picture at its bounds size, opaque when the view is, at the screen's scale.
std::shared_ptr<const host::ui::Image> screenshot(host::ui::View& view);
// `base` at the origin in its own size with `overlay` drawn into `rect`, at scale 1, on a canvas
// reaching the larger of the base's far corner and the rectangle's. None for a missing image, a
// rectangle that is not finite or a canvas beyond the image limits.
std::shared_ptr<const host::ui::Image> imageByMerginImage(const std::shared_ptr<const host::ui::Image>& base,
                                                          const std::shared_ptr<const host::ui::Image>& overlay,
                                                          const host::ui::Rect& rect);
