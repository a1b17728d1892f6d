/*
 * Routes text measurement, offscreen image contexts and view snapshots through replaceable hooks
 * held in one process-wide Hooks record. When a hook is unset it falls back to built-ins: a
 * fixed-width text metric, a context whose image is a zero-filled bitmap, and a snapshot made from
 * such a context at the view's size.
 */
#include "host/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "host/device/Device.h"
#include "host/ui/View.h"

namespace host::ui {
namespace {

struct Hooks {
    TextMeasurer measurer;
    ImageContextFactory imageContexts;
    Snapshotter snapshotter;
};

Hooks& hooks() {
    // Allocated once and never deleted, so the hooks outlive static destruction.
    static auto* h = new Hooks;
    return *h;
}

size_t codePoints(const std::string& text) {
    // Counts UTF-8 lead bytes by skipping continuation bytes (10xxxxxx), so "é" in two bytes
    // counts as one.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

Size fixedMetrics(const AttributedString& text, double maxWidth, int lines) {
    double width = 0, lineHeight = 0;
    for (const auto& run : text) {
        // Each code point is taken as half its font's point size wide. Ten characters at 12 points
        // measure 60 wide, and the tallest font line height sets the line height.
        width += static_cast<double>(codePoints(run.text)) * run.font.pointSize / 2;
        lineHeight = std::max(lineHeight, run.font.lineHeight());
    }
    if (width == 0) return {0, 0};
    int needed = 1;
    // With maxWidth 25 the 60-wide run wraps to ceil(60/25) = 3 lines at width 25. A positive
    // `lines` then caps that count, so lines = 2 gives a height of two line heights.
    if (maxWidth > 0 && width > maxWidth) {
        needed = static_cast<int>(std::ceil(width / maxWidth));
        width = maxWidth;
    }
    if (lines > 0) needed = std::min(needed, lines);
    return {width, needed * lineHeight};
}

double screenScale() {
    auto screen = host::device::mainScreen();
    return screen ? screen->scale : 1.0;
}

class ClearImageContext : public ImageContext {
public:
    ClearImageContext(Size size, double scale) : m_size(size), m_scale(scale) {}
    Canvas& canvas() override { return m_canvas; }
    std::shared_ptr<const Image> image() override {
        Bitmap bitmap;
        // Pixel sizes round up: 10.2 by 5 points at scale 2 give 21 by 10 pixels. The RGBA bytes
        // are all zero, and the canvas contents are not read.
        bitmap.width = std::max(0, static_cast<int>(std::ceil(m_size.width * m_scale)));
        bitmap.height = std::max(0, static_cast<int>(std::ceil(m_size.height * m_scale)));
        bitmap.rgba.assign(static_cast<size_t>(bitmap.width) * bitmap.height * 4, 0);
        return Image::imageWithBitmap(std::move(bitmap), m_scale);
    }

private:
    Canvas m_canvas;
    Size m_size;
    double m_scale;
};

} // namespace

void setTextMeasurer(TextMeasurer measurer) { hooks().measurer = std::move(measurer); }
void setImageContextFactory(ImageContextFactory factory) { hooks().imageContexts = std::move(factory); }
void setSnapshotter(Snapshotter snapshotter) { hooks().snapshotter = std::move(snapshotter); }

Size measureText(const AttributedString& text, double maxWidth, int lines, LineBreakMode lineBreak) {
    if (hooks().measurer) return hooks().measurer(text, maxWidth, lines, lineBreak);
    return fixedMetrics(text, maxWidth, lines);
}

std::unique_ptr<ImageContext> makeImageContext(Size size, bool opaque, double scale) {
    // A scale of zero or less means the main screen's scale, or 1 with no screen, and the hook
    // also receives that resolved scale.
    if (scale <= 0) scale = screenScale();
    if (hooks().imageContexts) return hooks().imageContexts(size, opaque, scale);
    return std::make_unique<ClearImageContext>(size, scale);
}

std::shared_ptr<const Image> snapshotView(View& view) {
    if (hooks().snapshotter) return hooks().snapshotter(view);
    // Without a snapshotter, the image comes from a context sized to the view's bounds at screen
    // scale. This goes through the image-context hook when one is set.
    return makeImageContext(view.bounds().size, false, 0)->image();
}

} // namespace host::ui
