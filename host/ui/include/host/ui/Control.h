#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/base/BindWeak.h"
#include "host/ui/Label.h"
#include "host/ui/View.h"

namespace host::ui {

// Control events, as the platform numbers them.
enum ControlEvents : uint32_t {
    CONTROL_EVENT_TOUCH_DOWN = 1 << 0,
    CONTROL_EVENT_TOUCH_DRAG_INSIDE = 1 << 2,
    CONTROL_EVENT_TOUCH_DRAG_OUTSIDE = 1 << 3,
    CONTROL_EVENT_TOUCH_UP_INSIDE = 1 << 6,
    CONTROL_EVENT_TOUCH_UP_OUTSIDE = 1 << 7,
    CONTROL_EVENT_TOUCH_CANCEL = 1 << 8,
    CONTROL_EVENT_VALUE_CHANGED = 1 << 12,
    CONTROL_EVENT_EDITING_DID_BEGIN = 1 << 16,
    CONTROL_EVENT_EDITING_CHANGED = 1 << 17,
    CONTROL_EVENT_EDITING_DID_END = 1 << 18,
    CONTROL_EVENT_EDITING_DID_END_ON_EXIT = 1 << 19,
};

// Control states, as the platform numbers them; a state is a combination.
enum ControlState : uint32_t {
    CONTROL_STATE_NORMAL = 0,
    CONTROL_STATE_HIGHLIGHTED = 1 << 0,
    CONTROL_STATE_DISABLED = 1 << 1,
    CONTROL_STATE_SELECTED = 1 << 2,
};

// A view that turns touches into events for its targets: down, drag, up inside (within 70 pt of
// its bounds), up outside, cancel; value changed for controls with a value. Highlighted while a
// touch inside holds it. Setting a value from code sends nothing. While it calls a target it
// holds itself and a copy of the target, so a target may remove the control, its target or
// both. Main thread only.
class Control : public View {
public:
    // How far outside its bounds a touch still counts as inside.
    static constexpr double TOUCH_SLOP_POINTS = 70;

    using Action = std::function<void(Control& sender)>;
    using TargetToken = uint64_t;

    using View::View;
    std::string className() const override { return "Control"; }

    // Adds an action for `events`; the token removes it again.
    TargetToken addTarget(Action action, uint32_t events);
    // The same with `method` of the object behind `weak`, which takes the sender or nothing; once the
    // object is gone the action stays registered but calls nothing.
    template <typename Base, typename Method>
        requires std::is_member_function_pointer_v<Method>
    TargetToken addTarget(const std::weak_ptr<Base>& weak, Method method, uint32_t events) {
        return addTarget(Action(host::base::detail::bindWeakFor<Control&>(weak, method)), events);
    }
    void removeTarget(TargetToken token);
    void removeAllTargets() { m_targets.clear(); }
    size_t targetCount() const { return m_targets.size(); }
    // Whether an action is registered for any of `events`.
    bool hasActionsForControlEvents(uint32_t events) const;
    // Calls the actions registered for any of `events`, in the order they were added.
    void sendActionsForControlEvents(uint32_t events);

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected) { m_selected = selected; }
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    uint32_t state() const;
    bool isTracking() const { return m_tracking; }

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;

protected:
    // Called on a touch up inside, before the events are sent; a value control changes there
    // and returns the further events to send after touch up inside (value changed).
    virtual uint32_t touchUpInside() { return 0; }
    bool isInsideWithSlop(Point point) const;

private:
    struct Target {
        TargetToken token;
        uint32_t events;
        Action action;
    };
    std::vector<Target> m_targets;
    TargetToken m_nextToken = 1;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_tracking = false;
};

enum class ButtonType { CUSTOM = 0, SYSTEM = 1 };

// A control with a title and an image per state, laid out in its content rectangle.
class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::CUSTOM) : m_type(type) {}
    explicit Button(const Rect& frame, ButtonType type = ButtonType::CUSTOM) : Control(frame), m_type(type) {}
    std::string className() const override { return "Button"; }
    std::string dumpText() const override { return currentTitle().value_or(""); }
    ButtonType buttonType() const { return m_type; }

    // Per-state values; a state without its own value shows the normal one.
    void setTitle(std::optional<std::string> title, uint32_t state);
    void setTitleColor(std::optional<Color> color, uint32_t state);
    void setImage(std::shared_ptr<const Image> image, uint32_t state);
    void setBackgroundImage(std::shared_ptr<const Image> image, uint32_t state);
    std::optional<std::string> titleForState(uint32_t state) const;
    std::optional<Color> titleColorForState(uint32_t state) const;
    std::shared_ptr<const Image> imageForState(uint32_t state) const;
    std::shared_ptr<const Image> backgroundImageForState(uint32_t state) const;
    // The values for the current state.
    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    std::shared_ptr<const Image> currentImage() const { return imageForState(state()); }
    std::shared_ptr<const Image> currentBackgroundImage() const { return backgroundImageForState(state()); }

    EdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(EdgeInsets insets) { m_contentInsets = insets; setNeedsLayout(); }
    EdgeInsets titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(EdgeInsets insets) { m_titleInsets = insets; setNeedsLayout(); }
    EdgeInsets imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(EdgeInsets insets) { m_imageInsets = insets; setNeedsLayout(); }
    bool adjustsImageWhenHighlighted() const { return m_adjustsImageWhenHighlighted; }
    void setAdjustsImageWhenHighlighted(bool adjusts) { m_adjustsImageWhenHighlighted = adjusts; }

    // The label and image view showing the current title and image (made on first use).
    const std::shared_ptr<Label>& titleLabel();
    const std::shared_ptr<ImageView>& imageView();

    void setHighlighted(bool highlighted) override;
    void setSelected(bool selected) override;
    void setEnabled(bool enabled) override;
    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;

private:
    template <typename T>
    static T forState(const std::map<uint32_t, T>& values, uint32_t state);
    void refreshContent();

    ButtonType m_type;
    std::map<uint32_t, std::string> m_titles;
    std::map<uint32_t, Color> m_titleColors;
    std::map<uint32_t, std::shared_ptr<const Image>> m_images;
    std::map<uint32_t, std::shared_ptr<const Image>> m_backgroundImages;
    EdgeInsets m_contentInsets;
    EdgeInsets m_titleInsets;
    EdgeInsets m_imageInsets;
    bool m_adjustsImageWhenHighlighted = true;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
};

// An on/off switch: a tap flips it and sends value changed; `setOn` from code is silent.
class Switch : public Control {
public:
    static constexpr double WIDTH = 51;
    static constexpr double HEIGHT = 31;

    Switch() : Control(Rect(0, 0, WIDTH, HEIGHT)) {}
    explicit Switch(const Rect& frame) : Control(Rect(frame.origin, Size{WIDTH, HEIGHT})) {}
    std::string className() const override { return "Switch"; }
    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false) {
        (void)animated;
        m_on = on;
    }
    std::optional<Color> onTintColor() const { return m_onTintColor; }
    void setOnTintColor(std::optional<Color> color) { m_onTintColor = color; }
    Size sizeThatFits(Size) const override { return {WIDTH, HEIGHT}; }
    // The position, "on" or "off".
    std::string dumpText() const override { return m_on ? "on" : "off"; }

    // Looks kept for drawing; none draws the platform's default. The track is `onTintColor` when
    // on and `inactiveColor` when off (`activeColor` while a finger holds it), the border and the
    // thumb follow the position.
    std::optional<Color> activeColor;
    std::optional<Color> inactiveColor;
    std::optional<Color> thumbTintColor;
    std::optional<Color> onThumbTintColor;
    std::optional<Color> activeBorderColor;
    std::optional<Color> inactiveBorderColor;
    std::shared_ptr<const Image> onThumbImage;
    std::shared_ptr<const Image> offThumbImage;

protected:
    uint32_t touchUpInside() override;

private:
    bool m_on = false;
    std::optional<Color> m_onTintColor;
};

enum class ActivityIndicatorStyle { WHITE_LARGE = 0, WHITE = 1, GRAY = 2 };

// A spinner; hidden while stopped unless told otherwise.
class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::WHITE);
    std::string className() const override { return "ActivityIndicatorView"; }
    ActivityIndicatorStyle style() const { return m_style; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);
    std::optional<Color> color() const { return m_color; }
    void setColor(std::optional<Color> color) { m_color = color; }

private:
    ActivityIndicatorStyle m_style;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
    std::optional<Color> m_color;
};

} // namespace host::ui
