/*
 * Label holds either plain text, with one font, colour and optional shadow, or an attributed
 * string that takes precedence. Drawing can shrink the fonts of a single-line label to fit its
 * width. ImageView shows its image, its highlighted image, or a frame of an animation picked from
 * the elapsed uptime.
 */
#include "host/ui/Label.h"

#include <algorithm>
#include <cmath>

#include "host/base/Clock.h"

namespace host::ui {

std::string Label::text() const {
    // Attributed text wins; its plain text is the runs joined together.
    if (!m_attributed) return m_text;
    std::string all;
    for (const auto& run : *m_attributed) all += run.text;
    return all;
}

void Label::setText(std::string text) {
    m_attributed.reset();
    m_text = std::move(text);
    setNeedsDisplay();
}

AttributedString Label::attributedText() const {
    if (m_attributed) return *m_attributed;
    // Empty plain text yields no runs at all.
    if (m_text.empty()) return {};
    TextRun run{m_text, m_font, m_textColor, std::nullopt};
    if (m_shadowColor) run.shadow = TextShadow{*m_shadowColor, m_shadowOffset, 0};
    return {run};
}

void Label::setAttributedText(AttributedString text) {
    m_attributed = std::move(text);
    setNeedsDisplay();
}

double Label::effectiveFontScale() const {
    // Shrinking applies only to single-line labels that allow it.
    if (!m_adjustsFontSize || m_numberOfLines != 1) return 1;
    double width = measureText(attributedText(), 0, 1).width;
    // For text 200 wide in bounds 150 with minimum 0.5, the scale is 0.75. In bounds 50 it would
    // be 0.25, clamped up to 0.5. A zero width returns 1 and avoids the division.
    if (width <= bounds().width() || width == 0) return 1;
    return std::max(m_minimumScaleFactor, bounds().width() / width);
}

Size Label::sizeThatFits(Size size) const {
    // A width of zero or less is passed as 0, leaving the width unconstrained. The result is
    // rounded up to whole points.
    Size fit = measureText(attributedText(), size.width > 0 ? size.width : 0, m_numberOfLines, m_lineBreakMode);
    return {std::ceil(fit.width), std::ceil(fit.height)};
}

void Label::drawRect(Canvas& canvas, const Rect& rect) {
    (void)rect;
    AttributedString runs = attributedText();
    double scale = effectiveFontScale();
    if (scale != 1) {
        // Only the local copy of the runs is scaled; the stored fonts stay unchanged.
        for (auto& run : runs) run.font.pointSize *= scale;
    }
    canvas.drawText(runs, bounds(), m_alignment, m_numberOfLines, m_lineBreakMode);
}

ImageView::ImageView(std::shared_ptr<const Image> image)
    : View(Rect(Point{}, image ? image->size() : Size{})), m_image(std::move(image)) {
    setUserInteractionEnabled(false);
}

double ImageView::passMillis() const {
    // A zero duration plays 30 images per second, so 15 images take 500 ms.
    double seconds = m_animationDuration > 0 ? m_animationDuration : static_cast<double>(m_animationImages.size()) / 30;
    return seconds * 1000;
}

void ImageView::startAnimating() {
    if (m_animationImages.empty()) return;
    // Calling it again restarts from now.
    m_animationStartMillis = host::base::uptimeMillis();
}

bool ImageView::isAnimating() const {
    if (!m_animationStartMillis || m_animationImages.empty()) return false;
    // A repeat count of 0 loops forever. Three repeats of a 500 ms pass animate for 1500 ms.
    if (m_animationRepeatCount == 0) return true;
    return static_cast<double>(host::base::uptimeMillis() - *m_animationStartMillis) <
           passMillis() * m_animationRepeatCount;
}

std::shared_ptr<const Image> ImageView::displayedImage() const {
    if (isAnimating()) {
        double pass = passMillis();
        double into = std::fmod(static_cast<double>(host::base::uptimeMillis() - *m_animationStartMillis), pass);
        // At 250 ms into a 500 ms pass of 10 images, the index is 5. The min guards against
        // rounding up to the count.
        auto index = static_cast<size_t>(into / pass * static_cast<double>(m_animationImages.size()));
        return m_animationImages[std::min(index, m_animationImages.size() - 1)];
    }
    // The highlighted image applies only when no animation is running.
    if (m_highlighted && m_highlightedImage) return m_highlightedImage;
    return m_image;
}

Size ImageView::sizeThatFits(Size size) const {
    (void)size;
    // The proposed size is ignored; the normal image sets the size even when highlighted.
    return m_image ? m_image->size() : Size{};
}

} // namespace host::ui
