#pragma once

#include "host/ui/Control.h"
#include "host/ui/Label.h"
#include "host/ui/Layer.h"
#include "host/ui/View.h"

#include <memory>
#include <optional>
#include <string>

// The small controls every screen draws its buttons, icons and texts with. Main thread only;
// nothing here keeps shared state.

// The text of `key` in the main bundle's default table (the key itself when missing).
std::string CHLocalizedString(const std::string& key);
// Whether the device is a phone (user-interface idiom 0); every other idiom takes the tablet sizes.
bool CHIsPhone();

// A plain colour pair of a rounded button's gradient.
struct CHButtonGradientColors {
    std::optional<host::base::Color> startColor;
    std::optional<host::base::Color> endColor;
};

// A label that sizes itself 2 points wider than its text.
class CHSlightlyLargerLabel : public host::ui::Label {
public:
    std::string className() const override { return "CHSlightlyLargerLabel"; }
    host::ui::Size sizeThatFits(host::ui::Size size) const override;
};

// The app's call-to-action pill: a gradient capsule with a white border and a drop shadow, a glyph
// icon and a shadowed text. It floats centred above the bottom edge of its container view and
// slides below it while an associated scroll view scrolls.
class CHRoundedButton : public host::ui::Button {
public:
    // The default gradient, top to bottom: the brand red.
    static constexpr const char* DEFAULT_START_HEX = "#b21c13";
    static constexpr const char* DEFAULT_END_HEX = "#4a1101";
    // Shown and hidden moves take this long when animated.
    static constexpr double MOVE_SECONDS = 0.3;
    // The pill floats this far above the container's bottom edge (plus `padding`).
    static constexpr double BOTTOM_MARGIN = 10;

    // A button with a zero frame; null or an incomplete pair gives the default red.
    static std::shared_ptr<CHRoundedButton> initWithBackgroundGradientColors(
        std::shared_ptr<CHButtonGradientColors> colors);
    static std::shared_ptr<CHRoundedButton> init() { return initWithBackgroundGradientColors(nullptr); }

    std::string className() const override { return "CHRoundedButton"; }
    std::string dumpText() const override { return m_buttonTextLabel ? m_buttonTextLabel->text() : ""; }

    // The text, as attributed text in the text label's font with the text shadow.
    void setText(const std::string& text);
    // The icon glyph in `fontName` (15 points on a phone, 18 on a tablet); none shows no icon.
    void setIcon(const std::optional<std::string>& glyph, const std::string& fontName);
    void setButtonGradientColors(std::shared_ptr<CHButtonGradientColors> colors);
    const std::shared_ptr<CHButtonGradientColors>& buttonGradientColors() const { return m_buttonGradientColors; }
    // Colours the icon, the text and the border.
    void setLineColor(host::base::Color color);
    // The container is not owned: it holds the button.
    void setContainerView(const std::shared_ptr<host::ui::View>& containerView) { m_containerView = containerView; }
    std::shared_ptr<host::ui::View> containerView() const { return m_containerView.lock(); }
    void setPadding(double padding) { m_padding = padding; }
    double padding() const { return m_padding; }
    void setMoveIcon(bool moveIcon) { m_moveIcon = moveIcon; }
    bool moveIcon() const { return m_moveIcon; }

    // Moves the button to its shown or hidden place, in 0.3 s when animated.
    void showAnimated(bool animated);
    void hideAnimated(bool animated);
    // Forwarded scroll events: a scroll hides the button, the end of a drag or of the deceleration
    // shows it again. The scroll view is not used.
    void associatedScrollViewDidScroll(host::ui::View* scrollView);
    void associatedScrollViewDidEndDragging(host::ui::View* scrollView);
    void associatedScrollViewDidEndDecelerating(host::ui::View* scrollView);

    const std::shared_ptr<host::ui::View>& visibleButtonView() const { return m_visibleButtonView; }
    const std::shared_ptr<host::ui::GradientLayer>& gradientLayer() const { return m_gradientLayer; }
    const std::shared_ptr<host::ui::Label>& iconLabel() const { return m_iconLabel; }
    const std::shared_ptr<CHSlightlyLargerLabel>& buttonTextLabel() const { return m_buttonTextLabel; }

    void layoutSubviews() override;

private:
    void updateGradient();
    void moveToCenterY(bool shown, bool animated);
    std::optional<host::ui::TextShadow> textShadow() const;

    std::shared_ptr<host::ui::View> m_visibleButtonView;
    std::shared_ptr<host::ui::GradientLayer> m_gradientLayer;
    std::shared_ptr<host::ui::Label> m_iconLabel;
    std::shared_ptr<CHSlightlyLargerLabel> m_buttonTextLabel;
    std::shared_ptr<CHButtonGradientColors> m_buttonGradientColors;
    std::weak_ptr<host::ui::View> m_containerView;
    double m_padding = 0;
    bool m_moveIcon = false;
    std::string m_text;
    std::optional<std::string> m_icon;
    host::base::Color m_lineColor{1, 1, 1, 1};
};

// A plain button that springs to 1.2 times its size while a finger is on it.
class CHAnimatedButton : public host::ui::Button {
public:
    static constexpr double PRESSED_SCALE = 1.2;
    static constexpr double SPRING_SECONDS = 0.5;
    static constexpr double SPRING_DAMPING = 0.4;
    static constexpr double SPRING_VELOCITY = 0.5;

    static std::shared_ptr<CHAnimatedButton> initWithFrame(const host::ui::Rect& frame);
    std::string className() const override { return "CHAnimatedButton"; }

    void pressedDown();
    void pressedUp();

    using host::ui::Button::Button;
};

// Turns an icon name into the character that draws it in one of the app's icon fonts.
class CHSymbolFontManager {
public:
    // The glyph of `key` in the bundle's "<fontName>.json" ({"glyphs": {key: glyph}}), read afresh
    // at every call; none for a missing or unreadable file, bad JSON, a top level that is not an
    // object, no "glyphs" object, no such key or a value that is not a string.
    static std::optional<std::string> symbolicCharacterForKey(const std::string& key, const std::string& fontName);
};

// The test for the smallest phone screen.
class CHSmallScreenUtil {
public:
    // Width at most 320 and height at most 480 points.
    static bool isLessThan3_5InchScreen(host::ui::Size size);
    // The same after swapping width and height when `landscape`.
    static bool isLessThan3_5InchScreen(host::ui::Size size, bool landscape);
};
