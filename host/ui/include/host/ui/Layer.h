#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/base/Color.h"
#include "host/ui/Geometry.h"
#include "host/ui/Image.h"

namespace host::ui {

class Canvas;
class View;

using host::base::Color;

// A path of straight and cubic segments, in the coordinates of the view or layer it belongs to.
struct BezierPath {
    enum class Op { MOVE, LINE, CURVE, CLOSE };
    struct Element {
        Op op;
        Point points[3];
    };
    std::vector<Element> elements;
    double lineWidth = 1;

    static BezierPath rect(const Rect& r);
    // A rectangle with quarter-circle corners of `radius` (clamped to half the shorter side).
    static BezierPath roundedRect(const Rect& r, double radius);
    static BezierPath oval(const Rect& r);
    void moveTo(Point p) { elements.push_back({Op::MOVE, {p, {}, {}}}); }
    void lineTo(Point p) { elements.push_back({Op::LINE, {p, {}, {}}}); }
    void curveTo(Point p, Point c1, Point c2) { elements.push_back({Op::CURVE, {c1, c2, p}}); }
    void close() { elements.push_back({Op::CLOSE, {}}); }
    // The bounding box of every point (control points included); null when empty.
    Rect bounds() const;
};

// Animation curves. The numbers are the platform's option bits (curve << 16).
enum class AnimationCurve { EASE_IN_OUT = 0, EASE_IN = 1, EASE_OUT = 2, LINEAR = 3, SPRING = 100 };

using AnimatedValue = std::variant<double, Point, Rect, AffineTransform, Color>;

struct AnimationGroup;

// One running property animation: `from` (the presentation value when it began) to `to` over
// [startMillis, startMillis + durationMillis] of uptime.
struct AnimationRecord {
    AnimatedValue from;
    AnimatedValue to;
    int64_t startMillis = 0;
    int64_t durationMillis = 0;
    AnimationCurve curve = AnimationCurve::EASE_IN_OUT;
    double springDamping = 1;
    // Owned by the run loop's task that ends the group, so a completion that holds its view does
    // not keep itself alive through the view's layer when that task is dropped.
    std::weak_ptr<AnimationGroup> group;
};

// The drawn side of a view: fill, corners, border, shadow, mask, contents and sublayers, plus the
// animations running on its view's properties. Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer() = default;
    virtual ~Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // "Layer", "GradientLayer", "ShapeLayer": what the renderer draws it as.
    virtual const char* kind() const { return "Layer"; }
    // What a layer kind draws by itself, over its fill and contents and under its sublayers, in
    // the layer's coordinates for a layer of `size`. Nothing by default.
    virtual void drawContent(Canvas& /*canvas*/, Size /*size*/) const {}

    // The frame of a free-standing sublayer in its superlayer (a view's own layer follows the view).
    Rect frame() const { return m_frame; }
    void setFrame(const Rect& frame) { m_frame = frame; }
    std::optional<Color> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<Color> color) { m_backgroundColor = color; }
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius) { m_cornerRadius = radius; }
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks) { m_masksToBounds = masks; }
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width) { m_borderWidth = width; }
    Color borderColor() const { return m_borderColor; }
    void setBorderColor(Color color) { m_borderColor = color; }
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) { m_opacity = opacity; }

    Color shadowColor() const { return m_shadowColor; }
    void setShadowColor(Color color) { m_shadowColor = color; }
    double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double opacity) { m_shadowOpacity = opacity; }
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size offset) { m_shadowOffset = offset; }
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double radius) { m_shadowRadius = radius; }
    const std::optional<BezierPath>& shadowPath() const { return m_shadowPath; }
    void setShadowPath(std::optional<BezierPath> path) { m_shadowPath = std::move(path); }

    // A layer whose alpha (its contents' alpha, or its path for a shape layer) masks this one.
    const std::shared_ptr<Layer>& mask() const { return m_mask; }
    void setMask(std::shared_ptr<Layer> mask) { m_mask = std::move(mask); }
    const std::shared_ptr<const Image>& contents() const { return m_contents; }
    void setContents(std::shared_ptr<const Image> image) { m_contents = std::move(image); }

    // Sublayers. Adding a layer takes it from its former superlayer. A view's layer stacks its
    // sublayers and its subviews' layers in one order, back to front: `addSublayer` puts a layer
    // above everything there is, subviews included; `insertSublayer` counts the subviews among the
    // positions (0 is below them all); a subview added later lies above the sublayers there are.
    // The list keeps sublayers that lie above the same subview in their order; see
    // `stackedAboveSubview` for where each one lies.
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
    void removeFromSuperlayer();
    Layer* superlayer() const { return m_superlayer; }
    // For a sublayer of a view's layer: the subview it lies directly above (with the sublayers
    // before it in the list that lie above the same subview); null when it lies below every
    // subview, and for any other layer.
    std::shared_ptr<View> stackedAboveSubview() const { return m_stackedAbove.lock(); }

    // Used by the view machinery: the view whose own layer this is (null when none or once the view
    // is gone), and the move of the sublayers above a subview that leaves its place to the subview
    // that was below it (`below` null: the bottom).
    void setViewInternal(const View* view) { m_view = view; }
    void subviewLeavingInternal(const View* leaving, const std::shared_ptr<View>& below);

    // Running animations by property ("center", "bounds", "alpha", "transform",
    // "backgroundColor", "transition").
    const std::map<std::string, AnimationRecord>& animations() const { return m_animations; }
    std::vector<std::string> animationKeys() const;
    // Stops every animation at once: presentation values jump to the model values and each
    // stopped animation's completion runs on the next turn of the loop with `finished` false.
    void removeAllAnimations();

    // Used by the animation machinery.
    void addAnimation(const std::string& key, AnimationRecord record);
    void removeAnimationsOfGroup(const AnimationGroup* group);
    // The value `key` shows now, or none when no animation of `key` is running.
    std::optional<AnimatedValue> presentationValue(const std::string& key) const;

private:
    Rect m_frame;
    std::optional<Color> m_backgroundColor;
    double m_cornerRadius = 0;
    bool m_masksToBounds = false;
    double m_borderWidth = 0;
    Color m_borderColor{0, 0, 0, 1};
    double m_opacity = 1;
    Color m_shadowColor{0, 0, 0, 1};
    double m_shadowOpacity = 0;
    Size m_shadowOffset{0, -3};
    double m_shadowRadius = 3;
    std::optional<BezierPath> m_shadowPath;
    std::shared_ptr<Layer> m_mask;
    std::shared_ptr<const Image> m_contents;
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    Layer* m_superlayer = nullptr;
    const View* m_view = nullptr;
    std::weak_ptr<View> m_stackedAbove;
    std::map<std::string, AnimationRecord> m_animations;
};

// A layer filled with a linear gradient between `startPoint` and `endPoint` (unit coordinates of
// its bounds).
class GradientLayer : public Layer {
public:
    const char* kind() const override { return "GradientLayer"; }
    std::vector<Color> colors;
    // Stops from 0 to 1, one per colour; empty spreads the colours evenly.
    std::vector<double> locations;
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};
};

// A layer that fills and strokes a path.
class ShapeLayer : public Layer {
public:
    const char* kind() const override { return "ShapeLayer"; }
    std::optional<BezierPath> path;
    std::optional<Color> fillColor = Color{0, 0, 0, 1};
    std::optional<Color> strokeColor;
    double lineWidth = 1;
};

} // namespace host::ui
