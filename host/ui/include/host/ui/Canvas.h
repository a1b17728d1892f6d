#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ui/Geometry.h"
#include "host/ui/Image.h"
#include "host/ui/Layer.h"

namespace host::ui {

class View;

// A font by name and size. The renderer maps names to installed fonts; until one is installed
// the text measurer uses fixed metrics. A value.
struct Font {
    static constexpr const char* SYSTEM_FONT_NAME = "System";
    static constexpr const char* BOLD_SYSTEM_FONT_NAME = "System-Bold";

    std::string fontName = SYSTEM_FONT_NAME;
    double pointSize = 17;

    static Font systemFontOfSize(double size) { return {SYSTEM_FONT_NAME, size}; }
    static Font boldSystemFontOfSize(double size) { return {BOLD_SYSTEM_FONT_NAME, size}; }
    static Font fontWithName(std::string name, double size) { return {std::move(name), size}; }
    Font fontWithSize(double size) const { return {fontName, size}; }
    // The height of one line: 1.2 times the size.
    double lineHeight() const { return pointSize * 1.2; }

    friend bool operator==(const Font&, const Font&) = default;
};

struct TextShadow {
    Color color{0, 0, 0, 1 / 3.0};
    Size offset{0, -1};
    double blurRadius = 0;
    friend bool operator==(const TextShadow&, const TextShadow&) = default;
};

// A piece of text with one look.
struct TextRun {
    std::string text; // UTF-8
    Font font;
    Color color{0, 0, 0, 1};
    std::optional<TextShadow> shadow{};
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

using AttributedString = std::vector<TextRun>;

enum class TextAlignment { LEFT = 0, CENTER = 1, RIGHT = 2, JUSTIFIED = 3, NATURAL = 4 };

// How text wrapped into a limited number of lines ends when it needs more. Either way lines break
// between words, and inside a word only when the word alone is wider than a line.
enum class LineBreakMode {
    // The lines past the limit are left out; no ellipsis, and no hyphen where a word is broken.
    WORD_WRAP = 0,
    // The last line ends in an ellipsis where the text is cut.
    TRUNCATING_TAIL = 4,
};

enum class BlendMode { NORMAL, MULTIPLY, DESTINATION_IN };

// What `drawRect` draws on. host/render provides the real one; without it drawing goes nowhere.
// Coordinates are the view's (or the image context's) points. Main thread only.
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void save() {}
    virtual void restore() {}
    virtual void translate(double dx, double dy) {
        (void)dx;
        (void)dy;
    }
    virtual void clipToRect(const Rect& rect) { (void)rect; }
    virtual void fillRect(const Rect& rect, const Color& color) {
        (void)rect;
        (void)color;
    }
    virtual void fillPath(const BezierPath& path, const Color& color) {
        (void)path;
        (void)color;
    }
    virtual void strokePath(const BezierPath& path, const Color& color, double lineWidth) {
        (void)path;
        (void)color;
        (void)lineWidth;
    }
    virtual void drawImage(const Image& image, const Rect& rect, BlendMode mode = BlendMode::NORMAL,
                           double alpha = 1) {
        (void)image;
        (void)rect;
        (void)mode;
        (void)alpha;
    }
    // Draws `text` wrapped into `rect` with at most `lines` lines (0: no limit), cut as `lineBreak`
    // says when it needs more.
    virtual void drawText(const AttributedString& text, const Rect& rect, TextAlignment alignment, int lines,
                          LineBreakMode lineBreak) {
        (void)text;
        (void)rect;
        (void)alignment;
        (void)lines;
        (void)lineBreak;
    }
};

// The size `text` takes when wrapped at `maxWidth` into at most `lines` lines (0: no limit), cut as
// `lineBreak` says.
using TextMeasurer =
    std::function<Size(const AttributedString& text, double maxWidth, int lines, LineBreakMode lineBreak)>;

// An offscreen picture being drawn: its canvas, then the finished image.
class ImageContext {
public:
    virtual ~ImageContext() = default;
    virtual Canvas& canvas() = 0;
    virtual std::shared_ptr<const Image> image() = 0;
};

using ImageContextFactory = std::function<std::unique_ptr<ImageContext>(Size size, bool opaque, double scale)>;
// A picture of `view` and its subviews as shown now.
using Snapshotter = std::function<std::shared_ptr<const Image>(View& view)>;

// The hooks host/render installs (null restores the built-in ones). Main thread only.
void setTextMeasurer(TextMeasurer measurer);
void setImageContextFactory(ImageContextFactory factory);
void setSnapshotter(Snapshotter snapshotter);

// Measures with the installed measurer; the built-in one gives every character (code point) half
// the font size in width and each line 1.2 times the size in height, whatever `lineBreak`.
Size measureText(const AttributedString& text, double maxWidth, int lines,
                 LineBreakMode lineBreak = LineBreakMode::TRUNCATING_TAIL);
// A new image context; `scale` 0 means the screen's scale. The built-in one gives a clear image.
std::unique_ptr<ImageContext> makeImageContext(Size size, bool opaque, double scale);
// The snapshot of `view`; the built-in one is a clear image of the view's size.
std::shared_ptr<const Image> snapshotView(View& view);

} // namespace host::ui
