#pragma once

#include <memory>
#include <string>

#include "host/ui/Canvas.h"
#include "host/ui/View.h"

namespace host::ui {

// One or more lines of read-only text: plain (font, colour, shadow) or attributed runs. Not
// interactive by default. Main thread only.
class Label : public View {
public:
    Label() { setUserInteractionEnabled(false); }
    explicit Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }
    std::string className() const override { return "Label"; }
    std::string dumpText() const override { return text(); }

    // The plain text; setting it replaces any attributed text.
    std::string text() const;
    void setText(std::string text);
    // The runs as drawn: the attributed text, or the plain text in the label's look.
    AttributedString attributedText() const;
    void setAttributedText(AttributedString text);

    const Font& font() const { return m_font; }
    void setFont(Font font) { m_font = std::move(font); }
    Color textColor() const { return m_textColor; }
    void setTextColor(Color color) { m_textColor = color; }
    std::optional<Color> shadowColor() const { return m_shadowColor; }
    void setShadowColor(std::optional<Color> color) { m_shadowColor = color; }
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size offset) { m_shadowOffset = offset; }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { m_alignment = alignment; }
    // At most this many lines; 0 means as many as needed.
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines) { m_numberOfLines = lines; }
    // How text that needs more lines than the label allows ends: cut after the last whole line that
    // fits, or with an ellipsis (the default). Sizing and drawing agree.
    LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode) { m_lineBreakMode = mode; }
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { m_adjustsFontSize = adjusts; }
    double minimumScaleFactor() const { return m_minimumScaleFactor; }
    void setMinimumScaleFactor(double factor) { m_minimumScaleFactor = factor; }
    // The font size actually used: shrunk (not below the minimum scale) until one line fits the
    // width when shrinking is on.
    double effectiveFontScale() const;

    Size sizeThatFits(Size size) const override;
    void drawRect(Canvas& canvas, const Rect& rect) override;

private:
    std::optional<AttributedString> m_attributed;
    std::string m_text;
    Font m_font;
    Color m_textColor{0, 0, 0, 1};
    std::optional<Color> m_shadowColor;
    Size m_shadowOffset{0, -1};
    TextAlignment m_alignment = TextAlignment::NATURAL;
    int m_numberOfLines = 1;
    LineBreakMode m_lineBreakMode = LineBreakMode::TRUNCATING_TAIL;
    bool m_adjustsFontSize = false;
    double m_minimumScaleFactor = 0;
};

// Shows an image, or a sequence of images as an animation on the run loop's clock. Not
// interactive by default. Main thread only.
class ImageView : public View {
public:
    ImageView() { setUserInteractionEnabled(false); }
    explicit ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }
    // A view the size of `image` (in points).
    explicit ImageView(std::shared_ptr<const Image> image);
    std::string className() const override { return "ImageView"; }

    const std::shared_ptr<const Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<const Image> image) { m_image = std::move(image); }
    const std::shared_ptr<const Image>& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(std::shared_ptr<const Image> image) { m_highlightedImage = std::move(image); }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }

    const std::vector<std::shared_ptr<const Image>>& animationImages() const { return m_animationImages; }
    void setAnimationImages(std::vector<std::shared_ptr<const Image>> images) { m_animationImages = std::move(images); }
    // One pass through all images; 0 gives each image 1/30 s.
    double animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(double seconds) { m_animationDuration = seconds; }
    // 0 repeats for ever.
    int animationRepeatCount() const { return m_animationRepeatCount; }
    void setAnimationRepeatCount(int count) { m_animationRepeatCount = count; }
    void startAnimating();
    void stopAnimating() { m_animationStartMillis.reset(); }
    bool isAnimating() const;
    // What shows now: the animation's current frame while animating, else the (highlighted) image.
    std::shared_ptr<const Image> displayedImage() const;

    Size sizeThatFits(Size size) const override;

private:
    double passMillis() const;

    std::shared_ptr<const Image> m_image;
    std::shared_ptr<const Image> m_highlightedImage;
    bool m_highlighted = false;
    std::vector<std::shared_ptr<const Image>> m_animationImages;
    double m_animationDuration = 0;
    int m_animationRepeatCount = 0;
    std::optional<int64_t> m_animationStartMillis;
};

} // namespace host::ui
