/*
 * Implements value operations on rects and affine transforms. A null rect passes through most rect
 * operations unchanged or makes them return null, and operations whose result would have negative
 * size also return null. The transform inverse is computed once in a helper, and both isInvertible
 * and inverted rely on it.
 */
#include "host/ui/Geometry.h"

#include <algorithm>
#include <optional>

namespace host::ui {

Rect Rect::standardized() const {
    if (isNull()) return *this;
    // Rebuilds the rect from its minimum corner and its width and height.
    return Rect(minX(), minY(), width(), height());
}

Rect Rect::integral() const {
    if (isNull()) return *this;
    double x = std::floor(minX());
    double y = std::floor(minY());
    // Floors the origin and ceils the far edges, so the result covers the original. For example,
    // (1.5, 2.2, 3, 1) becomes (1, 2, 4, 2).
    return Rect(x, y, std::ceil(maxX()) - x, std::ceil(maxY()) - y);
}

// Positive values shrink the rect and negative values grow it. Insetting a 10 × 10 rect by 6 gives
// width −2, so the result is null.
Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) return *this;
    return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
}

Rect Rect::intersection(const Rect& other) const {
    if (isNull() || other.isNull()) return null();
    double x1 = std::max(minX(), other.minX());
    double y1 = std::max(minY(), other.minY());
    double x2 = std::min(maxX(), other.maxX());
    double y2 = std::min(maxY(), other.maxY());
    // Rects that only touch give a zero-size rect, not null. Null is returned only when they are
    // apart.
    if (x2 < x1 || y2 < y1) return null();
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

Rect Rect::unionWith(const Rect& other) const {
    // A null rect adds nothing to a union, so it can seed an accumulated union.
    if (isNull()) return other;
    if (other.isNull()) return *this;
    double x1 = std::min(minX(), other.minX());
    double y1 = std::min(minY(), other.minY());
    return Rect(x1, y1, std::max(maxX(), other.maxX()) - x1, std::max(maxY(), other.maxY()) - y1);
}

bool Rect::contains(Point p) const {
    if (isNull()) return false;
    // Half-open: a point on the max edge is outside, so touching rects never both contain it.
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

Rect insetRect(const Rect& rect, const EdgeInsets& insets) {
    if (rect.isNull()) return rect;
    Rect r = rect.standardized();
    r.origin.x += insets.left;
    r.origin.y += insets.top;
    r.size.width -= insets.left + insets.right;
    r.size.height -= insets.top + insets.bottom;
    if (r.size.width < 0 || r.size.height < 0) return Rect::null();
    return r;
}

AffineTransform AffineTransform::makeRotation(double radians) {
    double c = std::cos(radians);
    double s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& t) const {
    // Matrix product of this and t, with tx and ty as the third row.
    return {a * t.a + b * t.c,        a * t.b + b * t.d,        c * t.a + d * t.c,
            c * t.b + d * t.d,        tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

namespace {
bool finiteTransform(const AffineTransform& t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

// The inverse, or none when there is no finite one.
std::optional<AffineTransform> inverse(const AffineTransform& t) {
    double det = t.a * t.d - t.b * t.c;
    // A zero or non-finite determinant means there is no usable inverse.
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    AffineTransform result{t.d / det,  -t.b / det, -t.c / det, t.a / det, (t.c * t.ty - t.d * t.tx) / det,
                           (t.b * t.tx - t.a * t.ty) / det};
    if (!finiteTransform(result)) return std::nullopt;
    return result;
}
} // namespace

bool AffineTransform::isInvertible() const { return finiteTransform(*this) && inverse(*this).has_value(); }

// When no inverse exists, the transform is returned unchanged; callers that need to know should
// check isInvertible.
AffineTransform AffineTransform::inverted() const { return inverse(*this).value_or(*this); }

Rect AffineTransform::apply(const Rect& r) const {
    if (r.isNull()) return r;
    // Transforms all four corners because a rotation or skew can move any corner to an extreme.
    // The result is their axis-aligned bounding box.
    Point corners[] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                       apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x1 = corners[0].x, x2 = x1, y1 = corners[0].y, y2 = y1;
    for (const Point& p : corners) {
        x1 = std::min(x1, p.x);
        x2 = std::max(x2, p.x);
        y1 = std::min(y1, p.y);
        y2 = std::max(y2, p.y);
    }
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

} // namespace host::ui
