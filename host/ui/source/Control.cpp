/*
 * Implements the behavior shared by controls, and the button, switch and activity indicator built
 * on it. A control keeps a list of targets, each an action with an event mask and a token for
 * removal. The touch handlers track one touch: they set the highlight, fire control events through
 * sendActionsForControlEvents, and on a release inside call the touchUpInside hook for any extra
 * events. Button stores titles, colors and images per state bitmask and resolves them through
 * forState. Each setter then calls refreshContent, which updates the lazily created subviews and
 * asks for a layout.
 */
#include "host/ui/Control.h"

#include <algorithm>

#include "host/base/MainThread.h"

namespace host::ui {

// Tokens come from a counter, so each target added to this control gets a distinct token, even
// when the same action is added twice.
Control::TargetToken Control::addTarget(Action action, uint32_t events) {
    HOST_ASSERT_MAIN_THREAD();
    TargetToken token = m_nextToken++;
    m_targets.push_back({token, events, std::move(action)});
    return token;
}

// An unknown or already removed token leaves the list unchanged.
void Control::removeTarget(TargetToken token) {
    HOST_ASSERT_MAIN_THREAD();
    m_targets.erase(std::remove_if(m_targets.begin(), m_targets.end(), [&](auto& t) { return t.token == token; }),
                    m_targets.end());
}

// Matches if any bit is shared, so asking with several events ORed together is true when a target
// wants any one of them.
bool Control::hasActionsForControlEvents(uint32_t events) const {
    for (const auto& target : m_targets) {
        if ((target.events & events) != 0) return true;
    }
    return false;
}

void Control::sendActionsForControlEvents(uint32_t events) {
    HOST_ASSERT_MAIN_THREAD();
    // Holding a strong reference keeps the control alive until the round ends, even if an action
    // drops the last outside owner.
    auto self = weak_from_this().lock();
    // A copy: an action may add or remove targets, or drop the control.
    std::vector<Target> targets = m_targets;
    for (auto& target : targets) {
        // Targets with an empty action are skipped rather than called.
        if ((target.events & events) == 0 || !target.action) continue;
        // An action removed by an earlier one in this round is not called.
        bool stillThere = std::any_of(m_targets.begin(), m_targets.end(), [&](auto& t) { return t.token == target.token; });
        if (stillThere) target.action(*this);
    }
}

// Builds a bitmask, so several flags can be set at once. For example, a highlighted, selected
// control gives NORMAL | HIGHLIGHTED | SELECTED.
uint32_t Control::state() const {
    uint32_t s = CONTROL_STATE_NORMAL;
    if (m_highlighted) s |= CONTROL_STATE_HIGHLIGHTED;
    if (!m_enabled) s |= CONTROL_STATE_DISABLED;
    if (m_selected) s |= CONTROL_STATE_SELECTED;
    return s;
}

// A negative inset grows the rect, so the hit area extends TOUCH_SLOP_POINTS past each edge of the
// bounds. A bounds of width w becomes w + 2 × TOUCH_SLOP_POINTS wide.
bool Control::isInsideWithSlop(Point point) const {
    return bounds().insetBy(-TOUCH_SLOP_POINTS, -TOUCH_SLOP_POINTS).contains(point);
}

void Control::touchesBegan(const Touches& touches) {
    // A disabled control starts no tracking, so the moved, ended and cancelled handlers that
    // follow do nothing for this touch.
    if (!m_enabled || touches.empty()) return;
    auto self = weak_from_this().lock();
    m_tracking = true;
    setHighlighted(true);
    sendActionsForControlEvents(CONTROL_EVENT_TOUCH_DOWN);
}

void Control::touchesMoved(const Touches& touches) {
    if (!m_tracking || touches.empty()) return;
    auto self = weak_from_this().lock();
    // Only the first touch decides the result. Leaving the slop area removes the highlight, and
    // coming back restores it.
    bool inside = isInsideWithSlop(touches.front()->locationInView(this));
    setHighlighted(inside);
    sendActionsForControlEvents(inside ? CONTROL_EVENT_TOUCH_DRAG_INSIDE : CONTROL_EVENT_TOUCH_DRAG_OUTSIDE);
}

void Control::touchesEnded(const Touches& touches) {
    if (!m_tracking || touches.empty()) return;
    auto self = weak_from_this().lock();
    // Tracking and highlight are cleared before any action runs, so actions see the control in its
    // released state.
    m_tracking = false;
    setHighlighted(false);
    if (isInsideWithSlop(touches.front()->locationInView(this))) {
        // The hook runs first, so a switch has already flipped its value when the TOUCH_UP_INSIDE
        // actions see it. The extra events it returns are sent only after those actions.
        uint32_t more = touchUpInside();
        sendActionsForControlEvents(CONTROL_EVENT_TOUCH_UP_INSIDE);
        if (more) sendActionsForControlEvents(more);
    } else {
        sendActionsForControlEvents(CONTROL_EVENT_TOUCH_UP_OUTSIDE);
    }
}

void Control::touchesCancelled(const Touches& touches) {
    (void)touches;
    // Cancel is sent only if a touch was being tracked. The touch list itself is not looked at.
    if (!m_tracking) return;
    auto self = weak_from_this().lock();
    m_tracking = false;
    setHighlighted(false);
    sendActionsForControlEvents(CONTROL_EVENT_TOUCH_CANCEL);
}

// Button.

template <typename T>
T Button::forState(const std::map<uint32_t, T>& values, uint32_t state) {
    // For example, with state HIGHLIGHTED | SELECTED and only SELECTED and NORMAL stored, the
    // exact lookup misses, HIGHLIGHTED misses, and the SELECTED value is returned.
    auto it = values.find(state);
    if (it != values.end()) return it->second;
    // A combined state falls back to its highlighted, selected or disabled part, then to normal.
    for (uint32_t part : {CONTROL_STATE_HIGHLIGHTED, CONTROL_STATE_SELECTED, CONTROL_STATE_DISABLED}) {
        if ((state & part) == 0) continue;
        it = values.find(part);
        if (it != values.end()) return it->second;
    }
    it = values.find(CONTROL_STATE_NORMAL);
    // If nothing matches, the result is a default-constructed T: an empty pointer for images, or
    // nullopt for optionals.
    return it != values.end() ? it->second : T{};
}

void Button::setTitle(std::optional<std::string> title, uint32_t state) {
    HOST_ASSERT_MAIN_THREAD();
    // Passing nullopt clears this state's title, so lookups fall back to other states.
    if (title) {
        m_titles[state] = *title;
    } else {
        m_titles.erase(state);
    }
    refreshContent();
}

void Button::setTitleColor(std::optional<Color> color, uint32_t state) {
    HOST_ASSERT_MAIN_THREAD();
    if (color) {
        m_titleColors[state] = *color;
    } else {
        m_titleColors.erase(state);
    }
    refreshContent();
}

void Button::setImage(std::shared_ptr<const Image> image, uint32_t state) {
    HOST_ASSERT_MAIN_THREAD();
    // A null image is stored under the state rather than erased, so it is found by the exact
    // lookup and stops the fallback.
    m_images[state] = std::move(image);
    refreshContent();
}

void Button::setBackgroundImage(std::shared_ptr<const Image> image, uint32_t state) {
    HOST_ASSERT_MAIN_THREAD();
    m_backgroundImages[state] = std::move(image);
    refreshContent();
}

std::optional<std::string> Button::titleForState(uint32_t state) const {
    // Copies into a map of optionals so that a missing title comes back from forState as nullopt
    // instead of an empty string.
    std::map<uint32_t, std::optional<std::string>> titles(m_titles.begin(), m_titles.end());
    return forState(titles, state);
}

std::optional<Color> Button::titleColorForState(uint32_t state) const {
    std::map<uint32_t, std::optional<Color>> colors(m_titleColors.begin(), m_titleColors.end());
    return forState(colors, state);
}

std::shared_ptr<const Image> Button::imageForState(uint32_t state) const { return forState(m_images, state); }

std::shared_ptr<const Image> Button::backgroundImageForState(uint32_t state) const {
    return forState(m_backgroundImages, state);
}

const std::shared_ptr<Label>& Button::titleLabel() {
    // The label is created on first access, added as a subview and filled right away. Before that,
    // refreshContent and layout skip the title.
    if (!m_titleLabel) {
        m_titleLabel = std::make_shared<Label>();
        m_titleLabel->setFont(Font::systemFontOfSize(15));
        m_titleLabel->setTextAlignment(TextAlignment::CENTER);
        addSubview(m_titleLabel);
        refreshContent();
    }
    return m_titleLabel;
}

const std::shared_ptr<ImageView>& Button::imageView() {
    if (!m_imageView) {
        m_imageView = std::make_shared<ImageView>();
        addSubview(m_imageView);
        refreshContent();
    }
    return m_imageView;
}

void Button::refreshContent() {
    if (m_titleLabel) {
        // A missing title shows as empty text. A missing color uses a fixed fallback that depends
        // on the button type.
        m_titleLabel->setText(currentTitle().value_or(""));
        Color fallback = m_type == ButtonType::SYSTEM ? Color{0, 0.478, 1, 1} : Color{1, 1, 1, 1};
        m_titleLabel->setTextColor(titleColorForState(state()).value_or(fallback));
    }
    if (m_imageView) m_imageView->setImage(currentImage());
    setNeedsLayout();
}

void Button::setHighlighted(bool highlighted) {
    HOST_ASSERT_MAIN_THREAD();
    Control::setHighlighted(highlighted);
    refreshContent();
}

void Button::setSelected(bool selected) {
    HOST_ASSERT_MAIN_THREAD();
    Control::setSelected(selected);
    refreshContent();
}

void Button::setEnabled(bool enabled) {
    HOST_ASSERT_MAIN_THREAD();
    Control::setEnabled(enabled);
    refreshContent();
}

// Image and title sit side by side, centered as one group horizontally and each centered
// vertically. For example, a content midX of 50, image width 20 and title width 40 give a total of
// 60 and x = 20, so the image starts at 20 and the title at 40.
void Button::layoutSubviews() {
    Rect content = insetRect(bounds(), m_contentInsets);
    // Insets larger than the bounds give a null rect; a zero-size rect at the bounds' center is
    // used in its place.
    if (content.isNull()) content = Rect(bounds().midX(), bounds().midY(), 0, 0);
    Size imageSize = currentImage() ? currentImage()->size() : Size{};
    Size titleSize = m_titleLabel ? m_titleLabel->sizeThatFits({0, 0}) : Size{};
    double total = imageSize.width + titleSize.width;
    double x = content.midX() - total / 2;
    if (m_imageView) {
        Rect r(x, content.midY() - imageSize.height / 2, imageSize.width, imageSize.height);
        // An inset moves the frame without resizing it: it shifts by left − right and top −
        // bottom.
        r = r.offsetBy(m_imageInsets.left - m_imageInsets.right, m_imageInsets.top - m_imageInsets.bottom);
        m_imageView->setFrame(r);
    }
    if (m_titleLabel) {
        Rect r(x + imageSize.width, content.midY() - titleSize.height / 2, titleSize.width, titleSize.height);
        r = r.offsetBy(m_titleInsets.left - m_titleInsets.right, m_titleInsets.top - m_titleInsets.bottom);
        m_titleLabel->setFrame(r);
    }
}

Size Button::sizeThatFits(Size size) const {
    (void)size;
    Size imageSize = currentImage() ? currentImage()->size() : Size{};
    Size titleSize;
    if (auto title = currentTitle()) {
        // The title is measured with the label's font if the label exists, otherwise with the same
        // 15-point system font the label would be created with.
        Font font = m_titleLabel ? m_titleLabel->font() : Font::systemFontOfSize(15);
        titleSize = measureText({TextRun{*title, font, {}, std::nullopt}}, 0, 1);
    }
    Size fit{imageSize.width + titleSize.width + m_contentInsets.left + m_contentInsets.right,
             std::max(imageSize.height, titleSize.height) + m_contentInsets.top + m_contentInsets.bottom};
    // A background image is never cut: the button is at least its size.
    if (auto background = currentBackgroundImage()) {
        fit.width = std::max(fit.width, background->size().width);
        fit.height = std::max(fit.height, background->size().height);
    }
    return fit;
}

uint32_t Switch::touchUpInside() {
    // Flips the value on every release inside and asks Control::touchesEnded to send VALUE_CHANGED
    // as well.
    m_on = !m_on;
    return CONTROL_EVENT_VALUE_CHANGED;
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(Rect(0, 0, style == ActivityIndicatorStyle::WHITE_LARGE ? 37 : 20,
                style == ActivityIndicatorStyle::WHITE_LARGE ? 37 : 20)),
      m_style(style) {
    // The indicator starts hidden and never takes touches. It becomes visible only through
    // startAnimating.
    setHidden(true);
    setUserInteractionEnabled(false);
}

void ActivityIndicatorView::startAnimating() {
    HOST_ASSERT_MAIN_THREAD();
    m_animating = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    HOST_ASSERT_MAIN_THREAD();
    m_animating = false;
    if (m_hidesWhenStopped) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    m_hidesWhenStopped = hides;
    // Turning the option off does not unhide a stopped indicator.
    if (hides && !m_animating) setHidden(true);
}

} // namespace host::ui
