/*
 * Implements the view tree: geometry kept as bounds, center and transform; the subview hierarchy
 * and its move notifications; deferred layout; autoresizing; hit testing; and point conversion.
 * The frame is derived from bounds and center through toSuperview. Setters record animations on
 * the lazily made layer, and the presentation accessors read them back. Hierarchy changes go
 * through insertSubviewAtIndex and removeFromSuperview, which send will and did callbacks around
 * the change and bump m_subviewsVersion so a running layout walk notices. setNeedsLayout marks the
 * view and its ancestors, and posts a pass on the main run loop that runs layoutPass from the root
 * window down.
 */
#include "host/ui/View.h"

#include <algorithm>

#include "host/base/MainThread.h"
#include "host/base/RunLoop.h"
#include "host/ui/GestureRecognizer.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"

namespace host::ui {

// With no target the window location is returned unchanged.
Point Touch::locationInView(const View* target) const {
    if (!target) return locationInWindow;
    return target->convertPointFromView(locationInWindow, nullptr);
}

// The default handlers pass touches up the responder chain. A responder with no next responder
// drops them.
void Responder::touchesBegan(const Touches& touches) {
    if (auto* next = nextResponder()) next->touchesBegan(touches);
}
void Responder::touchesMoved(const Touches& touches) {
    if (auto* next = nextResponder()) next->touchesMoved(touches);
}
void Responder::touchesEnded(const Touches& touches) {
    if (auto* next = nextResponder()) next->touchesEnded(touches);
}
void Responder::touchesCancelled(const Touches& touches) {
    if (auto* next = nextResponder()) next->touchesCancelled(touches);
}

// A null frame becomes an empty rect. Bounds take the frame's size at origin 0,0, and center is
// the frame's middle. Example: frame (10,20,100,50) gives bounds (0,0,100,50) and center (60,45).
View::View(const Rect& frame) {
    Rect f = frame.isNull() ? Rect() : frame;
    m_bounds = Rect(0, 0, f.width(), f.height());
    m_center = {f.midX(), f.midY()};
}

// Subviews, recognisers and the layer may outlive this view through other owners, so their
// pointers back to it are cleared.
View::~View() {
    for (auto& subview : m_subviews) {
        subview->m_superview.reset();
        subview->m_superviewRaw = nullptr;
    }
    for (auto& recognizer : m_gestureRecognizers) recognizer->setViewInternal(nullptr);
    if (m_layer) m_layer->setViewInternal(nullptr);
}

// Made on first access, even from const code. It starts with the current background colour and a
// pointer back to this view.
const std::shared_ptr<Layer>& View::layer() const {
    if (!m_layer) {
        m_layer = makeLayer();
        m_layer->setBackgroundColor(m_backgroundColor);
        m_layer->setViewInternal(this);
    }
    return m_layer;
}

// Maps bounds coordinates to the superview's: move the bounds' middle to the origin, apply the
// transform, then move to center. Example: bounds (0,0,100,50), identity transform and center
// (60,45) map (0,0) to (10,20).
AffineTransform View::toSuperview() const {
    return AffineTransform::makeTranslation(-m_bounds.midX(), -m_bounds.midY())
        .concat(m_transform)
        .concat(AffineTransform::makeTranslation(m_center.x, m_center.y));
}

AffineTransform View::toWindow() const {
    AffineTransform t;
    // Chains toSuperview from this view up to, but not including, the root. The result is in the
    // root's coordinates, which are the window's when the view is attached.
    for (const View* v = this; v->m_superviewRaw; v = v->m_superviewRaw) t = t.concat(v->toSuperview());
    return t;
}

Rect View::frame() const { return toSuperview().apply(m_bounds); }

void View::setFrame(const Rect& frame) {
    HOST_ASSERT_MAIN_THREAD();
    if (frame.isNull()) return;
    // A null frame is ignored, and a negative size is standardized first. The bounds origin is
    // kept and only its size changes.
    Rect f = frame.standardized();
    setCenter({f.midX(), f.midY()});
    setBounds(Rect(m_bounds.origin, f.size));
}

void View::setBounds(const Rect& bounds) {
    HOST_ASSERT_MAIN_THREAD();
    if (bounds.isNull()) return;
    Rect old = m_bounds;
    // The animation runs from what is on screen now, which may be mid-animation, to the new value.
    animateProperty("bounds", presentationBounds(), bounds);
    m_bounds = bounds;
    // Only a size change triggers layout and autoresizing. Moving the origin does neither.
    if (old.size != bounds.size) boundsSizeChanged(old.size);
}

void View::setCenter(Point center) {
    HOST_ASSERT_MAIN_THREAD();
    animateProperty("center", presentationCenter(), center);
    m_center = center;
}

void View::setTransform(const AffineTransform& transform) {
    HOST_ASSERT_MAIN_THREAD();
    animateProperty("transform", presentationTransform(), transform);
    m_transform = transform;
}

void View::setAlpha(double alpha) {
    HOST_ASSERT_MAIN_THREAD();
    // Clamped to 0..1 before it is recorded.
    alpha = std::clamp(alpha, 0.0, 1.0);
    animateProperty("alpha", presentationAlpha(), alpha);
    m_alpha = alpha;
}

void View::setBackgroundColor(std::optional<Color> color) {
    HOST_ASSERT_MAIN_THREAD();
    // Animated only between two colours. Changing from or to no colour takes effect at once.
    if (color && m_backgroundColor) animateProperty("backgroundColor", *presentationBackgroundColor(), *color);
    m_backgroundColor = color;
    layer()->setBackgroundColor(color);
}

namespace {
// Returns the layer's in-flight value for the key when there is a layer and that value holds a T.
// Otherwise it returns the model value.
template <typename T>
T presented(const std::shared_ptr<Layer>& layer, const char* key, const T& model) {
    if (!layer) return model;
    auto value = layer->presentationValue(key);
    if (!value) return model;
    if (auto* v = std::get_if<T>(&*value)) return *v;
    return model;
}
} // namespace

Rect View::presentationBounds() const { return presented(m_layer, "bounds", m_bounds); }
Point View::presentationCenter() const { return presented(m_layer, "center", m_center); }
AffineTransform View::presentationTransform() const { return presented(m_layer, "transform", m_transform); }
double View::presentationAlpha() const { return presented(m_layer, "alpha", m_alpha); }

std::optional<Color> View::presentationBackgroundColor() const {
    if (!m_backgroundColor) return std::nullopt;
    return presented(m_layer, "backgroundColor", *m_backgroundColor);
}

// The same composition as toSuperview, but applied to the presented values, so it follows an
// animation.
Rect View::presentationFrame() const {
    Rect b = presentationBounds();
    Point c = presentationCenter();
    auto t = AffineTransform::makeTranslation(-b.midX(), -b.midY())
                 .concat(presentationTransform())
                 .concat(AffineTransform::makeTranslation(c.x, c.y));
    return t.apply(b);
}

// Hierarchy.

Window* View::window() const {
    // Climbs to the root. The result is null unless the root is a Window, and a Window returns
    // itself.
    const View* root = this;
    while (root->m_superviewRaw) root = root->m_superviewRaw;
    return dynamic_cast<Window*>(const_cast<View*>(root));
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubviewAtIndex(view, m_subviews.size()); }

// Refuses null, the view itself, and any ancestor of this view, which would make a cycle. An index
// past the end appends.
void View::insertSubviewAtIndex(const std::shared_ptr<View>& view, size_t index) {
    HOST_ASSERT_MAIN_THREAD();
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    // The hooks below may drop other owners of either view.
    auto self = weak_from_this().lock();
    auto keep = view;
    Window* oldWindow = keep->window();
    Window* newWindow = window();
    // Re-inserting into the same parent only reorders and sends no callbacks. The index counts the
    // view at its old place. Example: moving A in [A,B,C] to index 2 erases it to give [B,C], then
    // inserts at 1, giving [B,A,C].
    if (keep->m_superviewRaw == this) {
        auto it = std::find(m_subviews.begin(), m_subviews.end(), keep);
        size_t at = static_cast<size_t>(it - m_subviews.begin());
        subviewLeaving(at);
        m_subviews.erase(it);
        if (index > at) --index;
        m_subviews.insert(m_subviews.begin() + static_cast<ptrdiff_t>(std::min(index, m_subviews.size())), keep);
        ++m_subviewsVersion;
        return;
    }
    // Order: willMoveToSuperview, then willMoveToWindow down the subtree if the window changes,
    // then the old parent's willRemoveSubview. After the list change and the superview pointers
    // come didMoveToWindow, didMoveToSuperview and didAddSubview.
    keep->willMoveToSuperview(this);
    if (oldWindow != newWindow) keep->notifyWillMoveToWindow(newWindow);
    if (View* old = keep->m_superviewRaw) {
        old->willRemoveSubview(keep.get());
        auto& list = old->m_subviews;
        if (auto it = std::find(list.begin(), list.end(), keep); it != list.end())
            old->subviewLeaving(static_cast<size_t>(it - list.begin()));
        list.erase(std::remove(list.begin(), list.end(), keep), list.end());
        ++old->m_subviewsVersion;
    }
    m_subviews.insert(m_subviews.begin() + static_cast<ptrdiff_t>(std::min(index, m_subviews.size())), keep);
    ++m_subviewsVersion;
    keep->m_superview = weak_from_this();
    keep->m_superviewRaw = this;
    // Marking the moved view also marks this view and its ancestors, and posts a pass if the view
    // is owned by a shared_ptr.
    keep->setNeedsLayout();
    if (oldWindow != newWindow) keep->notifyDidMoveToWindow(oldWindow);
    keep->didMoveToSuperview();
    didAddSubview(keep.get());
}

// A sibling that isn't found gives index size, so the view goes last, where hitTest tries it
// first.
void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    HOST_ASSERT_MAIN_THREAD();
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    insertSubviewAtIndex(view, static_cast<size_t>(it - m_subviews.begin()));
}

// Also appends when the sibling isn't found.
void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    HOST_ASSERT_MAIN_THREAD();
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    if (it == m_subviews.end()) {
        addSubview(view);
        return;
    }
    insertSubviewAtIndex(view, static_cast<size_t>(it - m_subviews.begin()) + 1);
}

// Last in the list is the first subview hitTest tries. Reordering sends no move callbacks.
void View::bringSubviewToFront(const View* view) {
    HOST_ASSERT_MAIN_THREAD();
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end()) return;
    auto keep = *it;
    subviewLeaving(static_cast<size_t>(it - m_subviews.begin()));
    m_subviews.erase(it);
    m_subviews.push_back(keep);
    ++m_subviewsVersion;
}

void View::sendSubviewToBack(const View* view) {
    HOST_ASSERT_MAIN_THREAD();
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end()) return;
    auto keep = *it;
    subviewLeaving(static_cast<size_t>(it - m_subviews.begin()));
    m_subviews.erase(it);
    m_subviews.insert(m_subviews.begin(), keep);
    ++m_subviewsVersion;
}

void View::removeFromSuperview() {
    HOST_ASSERT_MAIN_THREAD();
    View* parent = m_superviewRaw;
    if (!parent) return;
    // The hooks below may drop the last other reference to this view or its parent.
    auto self = weak_from_this().lock();
    auto parentKeep = parent->weak_from_this().lock();
    // Read before unlinking, because window() follows the superview chain.
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWillMoveToWindow(nullptr);
    parent->willRemoveSubview(this);
    auto& list = parent->m_subviews;
    if (auto it = std::find_if(list.begin(), list.end(), [this](auto& v) { return v.get() == this; }); it != list.end())
        parent->subviewLeaving(static_cast<size_t>(it - list.begin()));
    list.erase(std::remove_if(list.begin(), list.end(), [this](auto& v) { return v.get() == this; }), list.end());
    ++parent->m_subviewsVersion;
    m_superview.reset();
    m_superviewRaw = nullptr;
    if (oldWindow) notifyDidMoveToWindow(oldWindow);
    didMoveToSuperview();
}

// Must be called while index is still valid, before the list changes. The layer is told the
// leaving subview and the one before it, or null for the first.
void View::subviewLeaving(size_t index) {
    if (m_layer) m_layer->subviewLeavingInternal(m_subviews[index].get(), index > 0 ? m_subviews[index - 1] : nullptr);
}

void View::notifyWillMoveToWindow(Window* newWindow) {
    auto self = weak_from_this().lock();
    willMoveToWindow(newWindow);
    if (m_viewController) m_viewController->viewWillMoveToWindowInternal(newWindow);
    // Children are copied so a callback that edits the list can't break the walk. A parent is
    // notified before its children.
    auto children = m_subviews;
    for (auto& child : children) child->notifyWillMoveToWindow(newWindow);
}

void View::notifyDidMoveToWindow(Window* oldWindow) {
    auto self = weak_from_this().lock();
    didMoveToWindow();
    if (m_viewController) m_viewController->viewDidMoveToWindowInternal(oldWindow, window());
    auto children = m_subviews;
    for (auto& child : children) child->notifyDidMoveToWindow(oldWindow);
    // Once the view has no window, its recognisers are reset.
    for (auto& recognizer : m_gestureRecognizers) {
        if (!window()) recognizer->resetInternal();
    }
}

// Inclusive: a view counts as its own descendant, which is how insertSubviewAtIndex refuses both
// itself and its ancestors.
bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v; v = v->m_superviewRaw) {
        if (v == view) return true;
    }
    return false;
}

// Preorder depth-first search: this view first, then each subtree in list order.
std::shared_ptr<View> View::viewWithTag(int64_t tag) {
    if (m_tag == tag) return shared_from_this();
    for (auto& child : m_subviews) {
        if (auto found = child->viewWithTag(tag)) return found;
    }
    return nullptr;
}

// Layout.

void View::setNeedsLayout() {
    HOST_ASSERT_MAIN_THREAD();
    m_needsLayout = true;
    // An ancestor already marked has its own ancestors marked, or is still ahead of a running pass.
    for (View* v = m_superviewRaw; v && !v->m_subtreeNeedsLayout; v = v->m_superviewRaw)
        v->m_subtreeNeedsLayout = true;
    // At most one pass is posted per view until that pass runs.
    if (m_layoutPassPosted) return;
    std::weak_ptr<View> weak = weak_from_this();
    // A view with no owning shared_ptr yet, such as one still being built, posts nothing. It keeps
    // its flags and is laid out when an ancestor's pass reaches it.
    if (weak.expired()) return;
    m_layoutPassPosted = true;
    host::base::MainRunLoop::shared().post([weak] {
        auto view = weak.lock();
        if (!view) return;
        view->m_layoutPassPosted = false;
        std::shared_ptr<View> root = view;
        while (auto parent = root->superview()) root = parent;
        // Lays out from the root, and only when the root is a Window. A detached tree keeps its
        // flags until it is attached, which marks it again.
        if (dynamic_cast<Window*>(root.get())) root->layoutIfNeeded();
    });
}

// Runs the pass right away instead of waiting for the posted one.
void View::layoutIfNeeded() {
    HOST_ASSERT_MAIN_THREAD();
    layoutPass();
}

namespace {
// Numbers the walks over a subview list, so a walk knows which subviews it went by.
uint64_t s_lastLayoutVisit = 0;
} // namespace

// Lays out this view if it is marked, then descends only into subviews that are marked themselves
// or have marked descendants.
void View::layoutPass() {
    auto self = weak_from_this().lock();
    if (m_needsLayout) {
        m_needsLayout = false;
        // The controller is captured before layout. viewDidLayoutSubviews runs only if that same
        // controller is still attached afterwards.
        ViewController* controller = m_viewController;
        if (controller) controller->viewWillLayoutSubviews();
        layoutSubviews();
        if (m_viewController && m_viewController == controller) controller->viewDidLayoutSubviews();
    }
    if (!m_subtreeNeedsLayout) return;
    // Cleared first: a subview marked from here on marks this view again for the next pass.
    m_subtreeNeedsLayout = false;
    // The subviews in order, each at most once. A layout that changes the list sends the walk back
    // to the start, where it skips the subviews already gone by: a removed subview is not visited,
    // an added one is.
    const uint64_t visit = ++s_lastLayoutVisit;
    uint64_t version = m_subviewsVersion;
    size_t i = 0;
    // Example: with [A,B,C], if A's layout removes B, the walk restarts at 0, skips A as visited,
    // and goes on to C.
    while (i < m_subviews.size()) {
        View* child = m_subviews[i++].get();
        if (child->m_layoutVisit == visit) continue;
        child->m_layoutVisit = visit;
        if (!child->m_needsLayout && !child->m_subtreeNeedsLayout) continue;
        child->layoutPass();
        if (m_subviewsVersion != version) {
            version = m_subviewsVersion;
            i = 0;
        }
    }
}

// By default returns the current bounds size, so sizeToFit changes nothing unless a subclass
// measures.
Size View::sizeThatFits(Size size) const {
    (void)size;
    return m_bounds.size;
}

void View::sizeToFit() {
    HOST_ASSERT_MAIN_THREAD();
    Size fitting = sizeThatFits(m_bounds.size);
    Rect f = frame();
    // Keeps the frame's origin and replaces only its size.
    setFrame(Rect(f.origin, fitting));
}

void View::boundsSizeChanged(Size oldSize) {
    setNeedsLayout();
    if (!m_autoresizesSubviews) return;
    // Each child is resized from the old to the new size according to its own mask.
    for (auto& child : m_subviews) autoresizeSubview(*child, oldSize, m_bounds.size);
}

void View::autoresizeSubview(View& subview, Size oldSize, Size newSize) {
    uint32_t mask = subview.m_autoresizingMask;
    if (mask == AUTORESIZING_NONE) return;
    Rect f = subview.frame();
    // Shares `delta` among the flexible parts of one axis in proportion to their sizes (evenly
    // when they are all 0).
    auto axis = [](double lead, double size, double trail, bool flexLead, bool flexSize, bool flexTrail,
                   double delta, double& outLead, double& outSize) {
        double parts[3] = {lead, size, trail};
        bool flex[3] = {flexLead, flexSize, flexTrail};
        double total = 0;
        int count = 0;
        for (int i = 0; i < 3; ++i) {
            if (flex[i]) {
                total += parts[i];
                ++count;
            }
        }
        outLead = lead;
        outSize = size;
        if (count == 0) return;
        for (int i = 0; i < 3; ++i) {
            if (!flex[i]) continue;
            // Example: a width change from 100 to 140, with a subview at x 10 and width 50 (right
            // margin 40) and flexible width and right margin, gives a total of 90. The width grows
            // by 40*50/90, about 22.2, and x stays the same. When every flexible part is 0 long,
            // the delta is split evenly.
            double share = total > 0 ? delta * parts[i] / total : delta / count;
            if (i == 0) outLead += share;
            if (i == 1) outSize += share;
        }
    };
    double x, w, y, h;
    axis(f.minX(), f.width(), oldSize.width - f.maxX(), mask & FLEXIBLE_LEFT_MARGIN, mask & FLEXIBLE_WIDTH,
         mask & FLEXIBLE_RIGHT_MARGIN, newSize.width - oldSize.width, x, w);
    axis(f.minY(), f.height(), oldSize.height - f.maxY(), mask & FLEXIBLE_TOP_MARGIN, mask & FLEXIBLE_HEIGHT,
         mask & FLEXIBLE_BOTTOM_MARGIN, newSize.height - oldSize.height, y, h);
    // The size is clamped at 0. The trailing margin's share has no output of its own; it is
    // whatever space remains.
    subview.setFrame(Rect(x, y, std::max(0.0, w), std::max(0.0, h)));
}

// Hit testing and conversions.

std::shared_ptr<View> View::hitTest(Point point) {
    HOST_ASSERT_MAIN_THREAD();
    // Hidden views, views with alpha below 0.01 and non-interactive views are skipped along with
    // all their subviews.
    if (m_hidden || m_alpha < 0.01 || !m_userInteractionEnabled) return nullptr;
    // Part of a subview lying outside its parent's bounds can't be hit there.
    if (!pointInside(point)) return nullptr;
    // The front-most subview, the last in the list, is tried first. The point is mapped into the
    // child's bounds space through the inverse of its transform.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        auto& child = *it;
        // A view flattened to nothing (a scale of 0) covers no point.
        const AffineTransform toParent = child->toSuperview();
        if (!toParent.isInvertible()) continue;
        Point local = toParent.inverted().apply(point);
        if (auto hit = child->hitTest(local)) return hit;
    }
    // When no subview takes the point, this view is the hit.
    return shared_from_this();
}

bool View::pointInside(Point point) const { return m_bounds.contains(point); }

Point View::convertPointToView(Point point, const View* view) const {
    Point inWindow = toWindow().apply(point);
    // A null view means window coordinates.
    return view ? view->toWindow().inverted().apply(inWindow) : inWindow;
}

Point View::convertPointFromView(Point point, const View* view) const {
    Point inWindow = view ? view->toWindow().apply(point) : point;
    return toWindow().inverted().apply(inWindow);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const {
    AffineTransform t = toWindow();
    if (view) t = t.concat(view->toWindow().inverted());
    return t.apply(rect);
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
    AffineTransform t = view ? view->toWindow() : AffineTransform();
    return t.concat(toWindow().inverted()).apply(rect);
}

// The view controller comes first in the chain, then the superview.
Responder* View::nextResponder() const {
    if (m_viewController) return m_viewController;
    return m_superviewRaw;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    HOST_ASSERT_MAIN_THREAD();
    if (!recognizer) return;
    // A recogniser belongs to one view, so it is taken off its old view first. Adding it again to
    // the same view moves it to the end without making a duplicate.
    if (auto old = recognizer->view()) old->removeGestureRecognizer(recognizer.get());
    m_gestureRecognizers.push_back(recognizer);
    recognizer->setViewInternal(this);
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    HOST_ASSERT_MAIN_THREAD();
    auto it = std::find_if(m_gestureRecognizers.begin(), m_gestureRecognizers.end(),
                           [&](auto& r) { return r.get() == recognizer; });
    if (it == m_gestureRecognizers.end()) return;
    // Held so the recogniser is still alive when it is detached.
    auto keep = *it;
    m_gestureRecognizers.erase(it);
    keep->setViewInternal(nullptr);
}

} // namespace host::ui
