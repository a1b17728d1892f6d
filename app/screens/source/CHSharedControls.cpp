/*
 * Provides localized strings, the phone check, a label that fits 2 points wider, a pill-shaped
 * gradient button with icon and text that slides in and out at its container's bottom, a button
 * that springs to PRESSED_SCALE while pressed, glyph lookup in a JSON resource named after a font,
 * and a small-screen size test. CHRoundedButton stores its text, icon and line colour so any of
 * them can change and the attributed runs be rebuilt. Its layout sizes the visible pill to the
 * text, then asks its container to lay out again.
 */
#include "app/screens/CHSharedControls.h"

#include "app/core/ColorExtensions.h"
#include "host/base/BindWeak.h"
#include "host/base/Bundle.h"
#include "host/base/Files.h"
#include "host/device/Device.h"
#include "util/JSON.h"

#include <vector>

using host::base::Color;
using host::ui::AffineTransform;
using host::ui::Point;
using host::ui::Rect;
using host::ui::Size;

namespace {

constexpr Color WHITE{1, 1, 1, 1};

Color hexColor(const char* hex) { return colorFromHexString(std::string(hex), 1.0).value_or(Color{0, 0, 0, 1}); }

} // namespace

std::string CHLocalizedString(const std::string& key) {
    return host::base::Bundle::mainBundle()->localizedString(key, "", "");
}

bool CHIsPhone() { return host::device::interfaceIdiom() == host::device::IDIOM_PHONE; }

// ---- CHSlightlyLargerLabel ------------------------------------------------------------------------

Size CHSlightlyLargerLabel::sizeThatFits(Size size) const {
    // Adds 2 points to the width the base label reports as fitting.
    Size fitting = Label::sizeThatFits(size);
    fitting.width += 2;
    return fitting;
}

// ---- CHRoundedButton ------------------------------------------------------------------------------

std::shared_ptr<CHRoundedButton> CHRoundedButton::initWithBackgroundGradientColors(
    std::shared_ptr<CHButtonGradientColors> colors) {
    auto button = std::make_shared<CHRoundedButton>();
    const bool phone = CHIsPhone();
    button->setBackgroundColor(Color{0, 0, 0, 0});

    button->m_visibleButtonView = std::make_shared<host::ui::View>();
    auto& pill = button->m_visibleButtonView;
    // With interaction off, touches on the pill go to the button itself.
    pill->setUserInteractionEnabled(false);
    pill->layer()->setShadowColor(Color{0, 0, 0, 1});
    pill->layer()->setShadowOffset(Size{3, 5});
    pill->layer()->setShadowOpacity(0.8);
    pill->layer()->setShadowRadius(2);
    button->addSubview(pill);

    button->m_iconLabel = std::make_shared<host::ui::Label>();
    button->m_iconLabel->setBackgroundColor(Color{0, 0, 0, 0});
    button->m_iconLabel->setTextColor(WHITE);
    pill->addSubview(button->m_iconLabel);

    button->m_buttonTextLabel = std::make_shared<CHSlightlyLargerLabel>();
    auto& text = button->m_buttonTextLabel;
    text->setBackgroundColor(Color{0, 0, 0, 0});
    text->setTextColor(WHITE);
    text->setTextAlignment(host::ui::TextAlignment::CENTER);
    text->setClipsToBounds(false);
    text->setFont(host::ui::Font::fontWithName(CHLocalizedString("font_name"), phone ? 17 : 22));
    pill->addSubview(text);

    button->m_gradientLayer = std::make_shared<host::ui::GradientLayer>();
    button->m_gradientLayer->locations = {0, 1};
    button->m_gradientLayer->setBorderColor(WHITE);
    button->m_gradientLayer->setBorderWidth(phone ? 2 : 3);
    // Index 0 puts the gradient beneath the icon and text labels.
    pill->layer()->insertSublayer(button->m_gradientLayer, 0);

    button->m_buttonGradientColors = std::move(colors);
    // Null or incomplete colours fall back to the defaults in updateGradient.
    button->updateGradient();
    return button;
}

std::optional<host::ui::TextShadow> CHRoundedButton::textShadow() const {
    // Always returns a shadow: darker off a phone, offset 1 right and 2 down, radius 3.
    return host::ui::TextShadow{Color{0, 0, 0, CHIsPhone() ? 0.6 : 0.8}, Size{1, 2}, 3};
}

void CHRoundedButton::setText(const std::string& text) {
    // Stored so setLineColor can rebuild the run in a new colour; the run uses the label's current
    // font and m_lineColor.
    m_text = text;
    m_buttonTextLabel->setAttributedText({host::ui::TextRun{text, m_buttonTextLabel->font(), m_lineColor, textShadow()}});
    // The pill's width follows the text, so the button needs a new layout.
    setNeedsLayout();
}

void CHRoundedButton::setIcon(const std::optional<std::string>& glyph, const std::string& fontName) {
    m_icon = glyph;
    m_iconLabel->setFont(host::ui::Font::fontWithName(fontName, CHIsPhone() ? 15 : 18));
    // A missing glyph shows as an empty run; the icon font is 15 on a phone and 18 otherwise.
    m_iconLabel->setAttributedText({host::ui::TextRun{glyph.value_or(""), m_iconLabel->font(), m_lineColor, textShadow()}});
    setNeedsLayout();
}

void CHRoundedButton::setButtonGradientColors(std::shared_ptr<CHButtonGradientColors> colors) {
    m_buttonGradientColors = std::move(colors);
    updateGradient();
}

void CHRoundedButton::updateGradient() {
    const auto& pair = m_buttonGradientColors;
    std::vector<Color> colors;
    // Both colours must be present; otherwise both come from the default hex strings, and an
    // unparsable one becomes opaque black.
    if (pair && pair->startColor && pair->endColor) {
        colors = {*pair->startColor, *pair->endColor};
    } else {
        colors = {hexColor(DEFAULT_START_HEX), hexColor(DEFAULT_END_HEX)};
    }
    // The featured page hands its buttons their colours on every scroll: the same ones repaint nothing.
    if (colors == m_gradientLayer->colors) return;
    m_gradientLayer->colors = std::move(colors);
    m_visibleButtonView->setNeedsDisplay();
}

void CHRoundedButton::setLineColor(Color color) {
    m_lineColor = color;
    m_iconLabel->setTextColor(color);
    m_buttonTextLabel->setTextColor(color);
    // Both runs are rebuilt because the colour lives in the attributed text; the pill's border
    // takes the same colour.
    m_iconLabel->setAttributedText({host::ui::TextRun{m_icon.value_or(""), m_iconLabel->font(), color, textShadow()}});
    m_buttonTextLabel->setAttributedText({host::ui::TextRun{m_text, m_buttonTextLabel->font(), color, textShadow()}});
    m_gradientLayer->setBorderColor(color);
}

void CHRoundedButton::layoutSubviews() {
    Button::layoutSubviews();
    const bool phone = CHIsPhone();
    m_buttonTextLabel->sizeToFit();
    m_iconLabel->sizeToFit();
    const double t = m_buttonTextLabel->frame().width();
    const double i = m_iconLabel->frame().width();
    const double h = bounds().height();
    // Example on a phone: text 60 wide and icon 14 give a pill of 60+14+29 = 103. The margin is
    // (103-74)/2 = 14.5, so the icon is at x 14.5 and the text at 14.5+14+4 = 32.5.
    m_visibleButtonView->setFrame(Rect(0, 0, t + i + (phone ? 29 : 40), h));
    const Rect pill = m_visibleButtonView->bounds();
    m_gradientLayer->setFrame(pill);
    // A radius of half the height gives fully round ends.
    m_gradientLayer->setCornerRadius(pill.height() / 2);
    const double margin = (pill.width() - (t + i)) / 2;
    const double textHeight = pill.height() - (phone ? 0 : 2);
    if (!m_moveIcon) {
        m_iconLabel->setFrame(Rect(margin, 0, i, pill.height()));
        m_buttonTextLabel->setFrame(Rect(margin + i + (phone ? 4 : 5), 0, t, textHeight));
    } else {
        m_buttonTextLabel->setFrame(Rect(margin, 0, t, textHeight));
        m_iconLabel->setFrame(Rect(margin + t, 0, margin, pill.height()));
    }
    // The container, CHNotificationView for one, reads the pill width in its own layout.
    if (auto container = m_containerView.lock()) container->setNeedsLayout();
}

void CHRoundedButton::moveToCenterY(bool shown, bool animated) {
    Size container;
    // If the container is already gone, its size stays at zero.
    if (auto view = m_containerView.lock()) container = view->bounds().size;
    const double h = bounds().height();
    const double offset = h / 2 + BOTTOM_MARGIN + m_padding;
    // Shown: the centre sits offset above the container's bottom edge. Hidden: the same distance
    // below it, out of view.
    const Point target{container.width / 2, shown ? container.height - offset : container.height + offset};
    if (!animated) {
        setCenter(target);
        return;
    }
    std::weak_ptr<host::ui::View> weakSelf = weak_from_this();
    host::ui::View::animateWithDuration(
        MOVE_SECONDS,
        host::base::bindWeak(weakSelf, [target](host::ui::View& self) { self.setCenter(target); }));
}

void CHRoundedButton::showAnimated(bool animated) { moveToCenterY(true, animated); }
void CHRoundedButton::hideAnimated(bool animated) { moveToCenterY(false, animated); }
// Hides while the associated scroll view scrolls, and comes back when dragging or deceleration
// ends.
void CHRoundedButton::associatedScrollViewDidScroll(host::ui::View*) { hideAnimated(true); }
void CHRoundedButton::associatedScrollViewDidEndDragging(host::ui::View*) { showAnimated(true); }
void CHRoundedButton::associatedScrollViewDidEndDecelerating(host::ui::View*) { showAnimated(true); }

// ---- CHAnimatedButton -----------------------------------------------------------------------------

std::shared_ptr<CHAnimatedButton> CHAnimatedButton::initWithFrame(const Rect& frame) {
    auto button = std::make_shared<CHAnimatedButton>(frame);
    // Targets hold the button weakly. Release both inside and outside restores the normal size, so
    // the button never stays shrunk.
    std::weak_ptr<CHAnimatedButton> weak = button;
    button->addTarget(weak, &CHAnimatedButton::pressedDown, host::ui::CONTROL_EVENT_TOUCH_DOWN);
    button->addTarget(weak, &CHAnimatedButton::pressedUp,
                      host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE | host::ui::CONTROL_EVENT_TOUCH_UP_OUTSIDE);
    return button;
}

void CHAnimatedButton::pressedDown() {
    std::weak_ptr<host::ui::View> weak = weak_from_this();
    // Spring animation with no delay and no completion.
    host::ui::View::animateWithDuration(
        SPRING_SECONDS, 0, SPRING_DAMPING, SPRING_VELOCITY, 0,
        host::base::bindWeak(weak,
                             [](host::ui::View& self) {
                                 self.setTransform(AffineTransform::makeScale(PRESSED_SCALE, PRESSED_SCALE));
                             }),
        nullptr);
}

void CHAnimatedButton::pressedUp() {
    std::weak_ptr<host::ui::View> weak = weak_from_this();
    host::ui::View::animateWithDuration(
        SPRING_SECONDS, 0, SPRING_DAMPING, SPRING_VELOCITY, 0,
        host::base::bindWeak(weak,
                             [](host::ui::View& self) { self.setTransform(AffineTransform::identity()); }),
        nullptr);
}

// ---- CHSymbolFontManager --------------------------------------------------------------------------

std::optional<std::string> CHSymbolFontManager::symbolicCharacterForKey(const std::string& key,
                                                                        const std::string& fontName) {
    // Each call reads and parses the whole resource file named after the font.
    auto path = host::base::Bundle::mainBundle()->pathForResource(fontName, "json");
    if (!path) return std::nullopt;
    std::string text;
    if (!host::base::readWholeFile(*path, text)) return std::nullopt;
    try {
        util::JSON root = util::JSON::parse(text);
        // Expects an object whose "glyphs" object maps keys to strings. A missing file, unreadable
        // text, wrong types, an absent key or a parse exception all give nullopt.
        if (root.getType() != util::JSON::Type::Object) return std::nullopt;
        const util::JSON* glyphs = root.findMemberOfType("glyphs", util::JSON::Type::Object);
        if (!glyphs) return std::nullopt;
        const util::JSON* glyph = glyphs->findMemberOfType(key, util::JSON::Type::String);
        if (!glyph) return std::nullopt;
        return glyph->getString();
    } catch (const util::JSON::JSONException&) {
        return std::nullopt;
    }
}

// ---- CHSmallScreenUtil ----------------------------------------------------------------------------

bool CHSmallScreenUtil::isLessThan3_5InchScreen(Size size) { return size.width <= 320 && size.height <= 480; }

bool CHSmallScreenUtil::isLessThan3_5InchScreen(Size size, bool landscape) {
    // Landscape sizes are swapped first: 480x320 becomes 320x480 and passes. Both limits are
    // inclusive, so 320x568 fails.
    if (landscape) std::swap(size.width, size.height);
    return isLessThan3_5InchScreen(size);
}
