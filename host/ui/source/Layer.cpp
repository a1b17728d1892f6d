/*
 * BezierPath builders make rectangles, rounded rectangles and ovals, using cubic quarter-circle
 * curves, and compute a bounding box. A Layer keeps its sublayers in one list, each marked with
 * the subview it sits above, or with none to sit below every subview. insertSublayer maps one flat
 * index, across subviews and sublayers, onto a place in that list. Animations are keyed records
 * that may belong to an AnimationGroup, whose live-record count the layer updates as records are
 * added, replaced or removed. presentationValue interpolates a record from the current time.
 */
#include <algorithm>
#include <cmath>

#include "AnimationInternal.h"
#include "host/base/Clock.h"
#include "host/base/RunLoop.h"
#include "host/ui/View.h"

namespace host::ui {

BezierPath BezierPath::rect(const Rect& r) {
    BezierPath path;
    path.moveTo({r.minX(), r.minY()});
    path.lineTo({r.maxX(), r.minY()});
    path.lineTo({r.maxX(), r.maxY()});
    path.lineTo({r.minX(), r.maxY()});
    path.close();
    return path;
}

BezierPath BezierPath::roundedRect(const Rect& r, double radius) {
    // The radius is clamped to half the shorter side: a 100×40 rectangle with radius 30 gets 20,
    // which gives round ends.
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius == 0) return rect(r);
    // Control-point distance of a cubic that approximates a quarter circle.
    const double k = radius * 0.5522847498;
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    BezierPath path;
    path.moveTo({x0 + radius, y0});
    path.lineTo({x1 - radius, y0});
    // Each corner is a curveTo with the end point followed by two control points, each k from its
    // end along the edge.
    path.curveTo({x1, y0 + radius}, {x1 - radius + k, y0}, {x1, y0 + radius - k});
    path.lineTo({x1, y1 - radius});
    path.curveTo({x1 - radius, y1}, {x1, y1 - radius + k}, {x1 - radius + k, y1});
    path.lineTo({x0 + radius, y1});
    path.curveTo({x0, y1 - radius}, {x0 + radius - k, y1}, {x0, y1 - radius + k});
    path.lineTo({x0, y0 + radius});
    path.curveTo({x0 + radius, y0}, {x0, y0 + radius - k}, {x0 + radius - k, y0});
    path.close();
    return path;
}

BezierPath BezierPath::oval(const Rect& r) {
    // Separate horizontal and vertical control distances make an ellipse.
    const double kx = r.width() / 2 * 0.5522847498, ky = r.height() / 2 * 0.5522847498;
    double cx = r.midX(), cy = r.midY(), x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    BezierPath path;
    // Starts at the top midpoint and passes through the right, bottom and left midpoints.
    path.moveTo({cx, y0});
    path.curveTo({x1, cy}, {cx + kx, y0}, {x1, cy - ky});
    path.curveTo({cx, y1}, {x1, cy + ky}, {cx + kx, y1});
    path.curveTo({x0, cy}, {cx - kx, y1}, {x0, cy + ky});
    path.curveTo({cx, y0}, {x0, cy - ky}, {cx - kx, y0});
    path.close();
    return path;
}

Rect BezierPath::bounds() const {
    // Starts from the null rect, so the first point defines the box. Control points are included,
    // so curves can give a box larger than the drawn shape. An empty path returns the null rect.
    Rect box = Rect::null();
    for (const Element& e : elements) {
        int count = e.op == Op::CURVE ? 3 : e.op == Op::CLOSE ? 0 : 1;
        for (int i = 0; i < count; ++i) box = box.unionWith(Rect(e.points[i], Size{0, 0}));
    }
    return box;
}

// SIZE_MAX places the layer at the very top of the whole order.
void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, SIZE_MAX); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    // Null and self are ignored. The layer leaves any current superlayer first, possibly this one,
    // so the indices below are counted without it.
    if (!layer || layer.get() == this) return;
    auto keep = layer;
    keep->removeFromSuperlayer();
    // The one stacking order: the sublayers below every subview, then each subview followed by the
    // sublayers above it. An entry is the subview whose group it is in, plus the sublayer's place
    // in the list (none for the subview itself).
    struct Entry {
        std::shared_ptr<View> group;
        std::optional<size_t> sublayer;
    };
    std::vector<Entry> order;
    auto addGroup = [&](const std::shared_ptr<View>& group) {
        for (size_t i = 0; i < m_sublayers.size(); ++i) {
            if (m_sublayers[i]->m_stackedAbove.lock() == group) order.push_back({group, i});
        }
    };
    addGroup(nullptr);
    if (m_view) {
        for (const auto& subview : m_view->subviews()) {
            order.push_back({subview, std::nullopt});
            addGroup(subview);
        }
    }
    std::shared_ptr<View> group;
    size_t at = 0;
    // An index of 0, or an empty order, puts the layer at the bottom with no group. An index past
    // the end clamps to the last entry.
    if (index > 0 && !order.empty()) {
        // With sublayer A below everything, subviews V1 and V2, and sublayer B above V1, the order
        // is A, V1, B, V2 and the list is A, B. Index 2 lands after V1, so the layer goes into
        // V1's group at B's place, giving A, new, B. Index 3 lands after B and inserts just past
        // it.
        const Entry& below = order[std::min(index, order.size()) - 1];
        group = below.group;
        if (below.sublayer) {
            at = *below.sublayer + 1;
        } else {
            // First of the subview's group: before any sublayer already above it.
            at = m_sublayers.size();
            for (size_t i = 0; i < m_sublayers.size(); ++i) {
                if (m_sublayers[i]->m_stackedAbove.lock() == group) {
                    at = i;
                    break;
                }
            }
        }
    }
    m_sublayers.insert(m_sublayers.begin() + static_cast<ptrdiff_t>(at), keep);
    // The superlayer is kept as a raw pointer and cleared by removeFromSuperlayer.
    keep->m_superlayer = this;
    keep->m_stackedAbove = group;
}

void Layer::removeFromSuperlayer() {
    if (!m_superlayer) return;
    // Keeps this layer alive while it is erased, since the list may hold the last reference.
    auto keep = shared_from_this();
    auto& list = m_superlayer->m_sublayers;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    m_superlayer = nullptr;
    m_stackedAbove.reset();
}

void Layer::subviewLeavingInternal(const View* leaving, const std::shared_ptr<View>& below) {
    // They join the group below after the sublayers already in it: to the end of the list.
    std::vector<std::shared_ptr<Layer>> moved;
    for (auto it = m_sublayers.begin(); it != m_sublayers.end();) {
        // Every sublayer above the leaving subview moves to below's group, a null below meaning
        // the bottom group, and keeps its relative order.
        if ((*it)->m_stackedAbove.lock().get() == leaving) {
            moved.push_back(*it);
            it = m_sublayers.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& sublayer : moved) {
        sublayer->m_stackedAbove = below;
        m_sublayers.push_back(sublayer);
    }
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, record] : m_animations) keys.push_back(key);
    return keys;
}

void Layer::addAnimation(const std::string& key, AnimationRecord record) {
    auto old = m_animations.find(key);
    if (old != m_animations.end()) {
        // Replacing a record under the same key first takes the old one off its group's count.
        if (auto group = old->second.group.lock()) --group->liveRecords;
        m_animations.erase(old);
    }
    if (auto group = record.group.lock()) {
        ++group->liveRecords;
        // The layer is recorded weakly in the group, once per added record, so the same layer can
        // appear more than once.
        group->layers.push_back(weak_from_this());
    }
    m_animations.emplace(key, std::move(record));
}

// Unlike removeAllAnimations, this only lowers the count; it neither marks the group as having
// removals nor finishes it.
void Layer::removeAnimationsOfGroup(const AnimationGroup* group) {
    for (auto it = m_animations.begin(); it != m_animations.end();) {
        auto owner = it->second.group.lock();
        if (owner.get() == group) {
            --owner->liveRecords;
            it = m_animations.erase(it);
        } else {
            ++it;
        }
    }
}

void Layer::removeAllAnimations() {
    // The map is emptied before any group finishes, so finishing sees no leftover records on this
    // layer.
    auto records = std::move(m_animations);
    m_animations.clear();
    for (auto& [key, record] : records) {
        auto group = record.group.lock();
        if (!group) continue;
        --group->liveRecords;
        group->anyRemoved = true;
        // A group that has not finished yet is finished with false once its last live record is
        // gone.
        if (group->liveRecords == 0 && !group->done) AnimationGroup::finishLater(group, false);
    }
}

std::optional<AnimatedValue> Layer::presentationValue(const std::string& key) const {
    auto it = m_animations.find(key);
    if (it == m_animations.end()) return std::nullopt;
    const AnimationRecord& r = it->second;
    int64_t now = host::base::uptimeMillis();
    // Before the start the value is from, and at or after the end it is to. Both checks come
    // before the division, so a zero duration never divides by zero. With start 1000, duration 400
    // and now 1100, t is 0.25, passed through the curve.
    if (now <= r.startMillis) return r.from;
    if (now >= r.startMillis + r.durationMillis) return r.to;
    double t = static_cast<double>(now - r.startMillis) / static_cast<double>(r.durationMillis);
    return interpolate(r.from, r.to, curveProgress(r.curve, r.springDamping, t));
}

} // namespace host::ui
