#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ui/Geometry.h"
#include "host/ui/Layer.h"

namespace host::ui {

class Canvas;
class GestureRecognizer;
class View;
class ViewController;
class Window;

// One finger on the screen. Location in window coordinates; `view` is the view it began in.
struct Touch {
    int64_t identifier = 0;
    enum class Phase { BEGAN, MOVED, STATIONARY, ENDED, CANCELLED } phase = Phase::BEGAN;
    Point locationInWindow;
    Point previousLocationInWindow;
    int tapCount = 1;
    int64_t timestampMillis = 0;
    std::weak_ptr<View> view;
    std::weak_ptr<Window> window;

    // The location in `view`'s coordinates (window coordinates for null).
    Point locationInView(const View* view) const;
};

using Touches = std::vector<std::shared_ptr<Touch>>;

// Something that takes part in touch handling. The default handlers pass the touches on to the
// next responder. Main thread only.
class Responder {
public:
    virtual ~Responder() = default;
    virtual Responder* nextResponder() const { return nullptr; }
    virtual void touchesBegan(const Touches& touches);
    virtual void touchesMoved(const Touches& touches);
    virtual void touchesEnded(const Touches& touches);
    virtual void touchesCancelled(const Touches& touches);
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return false; }
    virtual bool resignFirstResponder() { return true; }
    virtual bool isFirstResponder() const { return false; }
};

// How a view's subviews follow a change of its size: the flexible parts share the change.
enum AutoresizingMask : uint32_t {
    AUTORESIZING_NONE = 0,
    FLEXIBLE_LEFT_MARGIN = 1 << 0,
    FLEXIBLE_WIDTH = 1 << 1,
    FLEXIBLE_RIGHT_MARGIN = 1 << 2,
    FLEXIBLE_TOP_MARGIN = 1 << 3,
    FLEXIBLE_HEIGHT = 1 << 4,
    FLEXIBLE_BOTTOM_MARGIN = 1 << 5,
};

enum class ContentMode {
    SCALE_TO_FILL = 0,
    SCALE_ASPECT_FIT = 1,
    SCALE_ASPECT_FILL = 2,
    REDRAW = 3,
    CENTER = 4,
    TOP = 5,
    BOTTOM = 6,
    LEFT = 7,
    RIGHT = 8,
};

// A parallax effect the renderer may apply; stored, not simulated.
struct MotionEffect {
    std::string keyPath;
    bool horizontal = true;
    double minimumRelativeValue = 0;
    double maximumRelativeValue = 0;
};

// Animation options, as the platform numbers them.
enum AnimationOptions : uint32_t {
    ANIMATION_ALLOW_USER_INTERACTION = 1 << 1,
    ANIMATION_BEGIN_FROM_CURRENT_STATE = 1 << 2,
    ANIMATION_CURVE_EASE_IN_OUT = 0 << 16,
    ANIMATION_CURVE_EASE_IN = 1 << 16,
    ANIMATION_CURVE_EASE_OUT = 2 << 16,
    ANIMATION_CURVE_LINEAR = 3 << 16,
    ANIMATION_TRANSITION_NONE = 0 << 20,
    ANIMATION_TRANSITION_CROSS_DISSOLVE = 5 << 20,
};

// A rectangle of the screen: geometry, look, hierarchy, layout, hit testing and touches.
//
// `frame` is the bounding box of `bounds` turned by `transform` about `center`, in the
// superview's coordinates; the bounds origin is the scroll offset. Setting a property inside an
// animation block changes the model value at once and animates the presentation value (read by
// the renderer and tests). Parents own their subviews; the superview link is weak. Constructors
// make no virtual calls: the layer (its kind is virtual) is made on first use.
// Main thread only.
class View : public Responder, public std::enable_shared_from_this<View> {
public:
    View() = default;
    explicit View(const Rect& frame);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The class name shown by dumps.
    virtual std::string className() const { return "View"; }
    // The text a dump shows for the view (a label's text, a button's title); empty for most.
    virtual std::string dumpText() const { return ""; }
    // Called once a nib builder has made the view and filled its outlets.
    virtual void awakeFromNib() {}

    // Geometry.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return m_bounds; }
    void setBounds(const Rect& bounds);
    Point center() const { return m_center; }
    void setCenter(Point center);
    AffineTransform transform() const { return m_transform; }
    void setTransform(const AffineTransform& transform);
    // Presentation values: the model values unless an animation is running.
    Rect presentationFrame() const;
    Rect presentationBounds() const;
    Point presentationCenter() const;
    AffineTransform presentationTransform() const;
    double presentationAlpha() const;
    std::optional<Color> presentationBackgroundColor() const;

    // Look.
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    std::optional<Color> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<Color> color);
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips) { m_clipsToBounds = clips; }
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode) { m_contentMode = mode; }
    std::optional<Color> tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<Color> color) { m_tintColor = color; }
    // The view's layer; its kind comes from `makeLayer`.
    const std::shared_ptr<Layer>& layer() const;

    // Interaction and identity.
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    bool isMultipleTouchEnabled() const { return m_multipleTouchEnabled; }
    void setMultipleTouchEnabled(bool enabled) { m_multipleTouchEnabled = enabled; }
    bool isExclusiveTouch() const { return m_exclusiveTouch; }
    void setExclusiveTouch(bool exclusive) { m_exclusiveTouch = exclusive; }
    int64_t tag() const { return m_tag; }
    void setTag(int64_t tag) { m_tag = tag; }
    const std::string& accessibilityIdentifier() const { return m_accessibilityIdentifier; }
    void setAccessibilityIdentifier(std::string id) { m_accessibilityIdentifier = std::move(id); }
    std::string accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(std::string label) { m_accessibilityLabel = std::move(label); }
    uint32_t autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(uint32_t mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool autoresizes) { m_autoresizesSubviews = autoresizes; }
    const std::vector<MotionEffect>& motionEffects() const { return m_motionEffects; }
    void addMotionEffect(MotionEffect effect) { m_motionEffects.push_back(std::move(effect)); }
    void removeAllMotionEffects() { m_motionEffects.clear(); }

    // Hierarchy. Adding a view takes it from its former superview; subviews are back to front.
    std::shared_ptr<View> superview() const { return m_superview.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubviewAtIndex(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void removeFromSuperview();
    bool isDescendantOfView(const View* view) const;
    // This view or the first descendant (depth first) with `tag`.
    std::shared_ptr<View> viewWithTag(int64_t tag);
    // The window this view is in, or null.
    Window* window() const;
    // The controller whose root view this is, or null.
    ViewController* viewController() const { return m_viewController; }

    // Hierarchy hooks, called around every change.
    virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) { (void)subview; }
    virtual void willRemoveSubview(View* subview) { (void)subview; }

    // Layout. `setNeedsLayout` marks this view and asks for a layout pass on the next turn of the
    // loop; `layoutIfNeeded` runs the pass now for this view and its subviews, top-down, inside
    // the owning controller's will/did-layout. The pass only goes down into subtrees that hold a
    // marked view, so a pass over a laid-out tree costs next to nothing. A subview removed during
    // the pass is not laid out by it; one added during it is, or by the next pass.
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    // The size that suits the view best within `size`; the current size by default.
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // Drawing: `drawRect` runs when the renderer draws the view.
    void setNeedsDisplay() { m_needsDisplay = true; }
    bool needsDisplay() const { return m_needsDisplay; }
    void clearNeedsDisplay() { m_needsDisplay = false; }
    virtual void drawRect(Canvas& canvas, const Rect& rect) {
        (void)canvas;
        (void)rect;
    }
    // The layer made on first use of `layer()`.
    virtual std::shared_ptr<Layer> makeLayer() const { return std::make_shared<Layer>(); }

    // Hit testing. Skips hidden views, views with alpha below 0.01, views their transform flattens
    // to nothing (a scale of 0) and non-interactive views,
    // asks `pointInside`, then the subviews front to back; `point` is in this view's coordinates.
    virtual std::shared_ptr<View> hitTest(Point point);
    virtual bool pointInside(Point point) const;

    // Coordinate conversions; a null view means the window's coordinates.
    Point convertPointToView(Point point, const View* view) const;
    Point convertPointFromView(Point point, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Rect convertRectFromView(const Rect& rect, const View* view) const;

    // Touches: the controller whose root view this is, else the superview.
    Responder* nextResponder() const override;

    // Gesture recognisers attached to this view, in the order added.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_gestureRecognizers; }

    // Animations on the main run loop's clock. Inside `animations`, property changes of any view
    // are animated from their presentation value. The completion runs on a later turn of the
    // loop, never inside this call: with true at the end, with false when the animations were
    // removed first, on the next turn when nothing changed or the duration is 0.
    using Completion = std::function<void(bool finished)>;
    static void animateWithDuration(double durationSeconds, std::function<void()> animations,
                                    Completion completion = nullptr);
    static void animateWithDuration(double durationSeconds, double delaySeconds, uint32_t options,
                                    std::function<void()> animations, Completion completion);
    // A spring: `damping` 1 settles without overshoot, lower values swing past the target.
    static void animateWithDuration(double durationSeconds, double delaySeconds, double damping,
                                    double initialVelocity, uint32_t options, std::function<void()> animations,
                                    Completion completion);
    // Runs `animations` at once and shows the change with the option's transition (cross
    // dissolve) over the duration; the completion as for the other forms.
    static void transitionWithView(const std::shared_ptr<View>& view, double durationSeconds, uint32_t options,
                                   std::function<void()> animations, Completion completion);
    static void performWithoutAnimation(const std::function<void()>& actions);
    // Whether a change made now would be animated.
    static bool areAnimationsEnabledNow();

    // Used by the controller and window machinery.
    void setViewControllerInternal(ViewController* controller) { m_viewController = controller; }

protected:
    // Called when the bounds size changed; lays out the subviews by their masks.
    virtual void boundsSizeChanged(Size oldSize);

private:
    friend class Window;
    void animateProperty(const char* key, AnimatedValue from, AnimatedValue to);
    void moveToWindow(Window* oldWindow, Window* newWindow);
    void notifyWillMoveToWindow(Window* newWindow);
    void notifyDidMoveToWindow(Window* oldWindow);
    void autoresizeSubview(View& subview, Size oldSize, Size newSize);
    // Before the subview at `index` leaves its place: the sublayers above it move to the one below.
    void subviewLeaving(size_t index);
    void layoutPass();
    // This view's transform from its own coordinates to its superview's.
    AffineTransform toSuperview() const;
    AffineTransform toWindow() const;

    Rect m_bounds;
    Point m_center;
    AffineTransform m_transform;
    double m_alpha = 1;
    bool m_hidden = false;
    std::optional<Color> m_backgroundColor;
    bool m_clipsToBounds = false;
    bool m_opaque = true;
    ContentMode m_contentMode = ContentMode::SCALE_TO_FILL;
    std::optional<Color> m_tintColor;
    mutable std::shared_ptr<Layer> m_layer;
    bool m_userInteractionEnabled = true;
    bool m_multipleTouchEnabled = false;
    bool m_exclusiveTouch = false;
    int64_t m_tag = 0;
    std::string m_accessibilityIdentifier;
    std::string m_accessibilityLabel;
    uint32_t m_autoresizingMask = AUTORESIZING_NONE;
    bool m_autoresizesSubviews = true;
    std::vector<MotionEffect> m_motionEffects;
    std::weak_ptr<View> m_superview;
    View* m_superviewRaw = nullptr;
    std::vector<std::shared_ptr<View>> m_subviews;
    ViewController* m_viewController = nullptr;
    bool m_needsLayout = true;
    // Some descendant may need layout: set on the ancestors by `setNeedsLayout`, cleared when the
    // pass goes down into this view's subviews.
    bool m_subtreeNeedsLayout = false;
    bool m_layoutPassPosted = false;
    // Changes at every change of `m_subviews`, so the pass notices when a layout changed the list.
    uint64_t m_subviewsVersion = 0;
    // The pass that last went by this view (see `layoutPass`).
    uint64_t m_layoutVisit = 0;
    bool m_needsDisplay = true;
    std::vector<std::shared_ptr<GestureRecognizer>> m_gestureRecognizers;
};

} // namespace host::ui
