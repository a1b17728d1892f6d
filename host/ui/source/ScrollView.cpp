/*
 * A view whose bounds origin is its content offset, scrolled by one tracked finger. Until the
 * finger passes a distance threshold, or when it moves along an axis this view cannot scroll,
 * events go on to the base View handling so an enclosing view can take them; after that the offset
 * follows the finger, rubber-banding past the edges in paging views with bounces. When the finger
 * lifts, a paging view snaps to a page through a timed motion that eases from the current offset
 * to its target, one step per frame. The run loop stays in tracking mode during a drag, and motion
 * timers run in common mode so they keep firing.
 */
#include "host/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "host/base/Clock.h"
#include "host/base/RunLoop.h"

namespace host::ui {
namespace {

using host::base::MainRunLoop;
using host::base::RunLoopMode;

// Steps of a snap or an animated offset: one per display frame.
constexpr double MOTION_STEP_SECONDS = 1.0 / 60;

// Starts fast and slows to a stop: t = 0.5 gives 0.75.
double easeOut(double t) { return 1 - (1 - t) * (1 - t); }

} // namespace

ScrollView::~ScrollView() {
    if (m_motionTimer) m_motionTimer->invalidate();
    // Puts the run loop back in default mode if the view goes away in the middle of a drag.
    if (m_dragging) MainRunLoop::shared().setMode(RunLoopMode::DEFAULT);
}

void ScrollView::setContentOffset(Point offset) {
    // Non-finite offsets are ignored; finite ones are not clamped here.
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    Rect b = bounds();
    // An unchanged offset causes no layout and no delegate call.
    if (b.origin == offset) return;
    setBounds(Rect(offset, b.size));
    setNeedsLayout();
    // The delegate may drop this view: hold it for the call.
    auto self = weak_from_this().lock();
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    // A direct offset cancels any running snap or animation first.
    if (!animated) {
        stopMotion();
        setContentOffset(offset);
        return;
    }
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    startMotion(offset, Motion::ANIMATING);
}

// Insets let content scroll past its top-left edge: a top inset of 20 allows an offset of -20.
Point ScrollView::minimumContentOffset() const { return {-m_contentInset.left, -m_contentInset.top}; }

Point ScrollView::maximumContentOffset() const {
    Rect b = bounds();
    Point min = minimumContentOffset();
    // Content 1000 high with bounds 400 high and no bottom inset allows up to 600; content that
    // fits leaves the maximum at the minimum.
    return {std::max(min.x, m_contentSize.width + m_contentInset.right - b.width()),
            std::max(min.y, m_contentSize.height + m_contentInset.bottom - b.height())};
}

Point ScrollView::clampedContentOffset(Point offset) const {
    Point min = minimumContentOffset();
    Point max = maximumContentOffset();
    return {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
}

void ScrollView::touchesBegan(const Touches& touches) {
    // A touch id of 0 means no touch is tracked; a second finger is ignored.
    if (m_touchId != 0 || touches.empty()) return;
    const Touch& touch = *touches.front();
    m_touchId = touch.identifier;
    m_touchStart = touch.locationInWindow;
    m_lastLocation = touch.locationInWindow;
    m_lastMillis = touch.timestampMillis;
    m_velocity = {};
    // A finger on a moving view stops it where it is.
    m_touchStoppedMotion = m_motion != Motion::NONE;
    if (m_touchStoppedMotion) stopMotion();
    // Stored in finger terms, so a drag that starts while rubber-banded goes on without a jump.
    m_offsetAtTouchStart = fingerOffsetFor(contentOffset());
    m_yielded = false;
    // An enclosing scroll view follows the finger too until one of them claims the drag.
    View::touchesBegan(touches);
}

bool ScrollView::canScrollAlong(bool horizontal) const {
    if (!m_scrollEnabled) return false;
    Rect b = bounds();
    // The bounce flags allow scrolling along an axis even when the content fits.
    if (horizontal) return m_alwaysBounceHorizontal || m_contentSize.width + m_contentInset.left + m_contentInset.right > b.width();
    return m_alwaysBounceVertical || m_contentSize.height + m_contentInset.top + m_contentInset.bottom > b.height();
}

bool ScrollView::rubberBandsAlong(bool horizontal) const {
    return m_pagingEnabled && m_bounces && canScrollAlong(horizontal);
}

// Past an edge only RUBBER_BAND_RATIO of the overshoot is shown: a target 100 beyond a maximum of
// 600 lands at 600 + 100 * RUBBER_BAND_RATIO.
Point ScrollView::draggedContentOffset(Point target) const {
    Point clamped = clampedContentOffset(target);
    if (rubberBandsAlong(true)) clamped.x += (target.x - clamped.x) * RUBBER_BAND_RATIO;
    if (rubberBandsAlong(false)) clamped.y += (target.y - clamped.y) * RUBBER_BAND_RATIO;
    return clamped;
}

// The inverse of draggedContentOffset, along each rubber-banding axis: it turns a shown offset
// back into the finger position that would produce it.
Point ScrollView::fingerOffsetFor(Point offset) const {
    Point clamped = clampedContentOffset(offset);
    Point finger = offset;
    if (rubberBandsAlong(true)) finger.x = clamped.x + (offset.x - clamped.x) / RUBBER_BAND_RATIO;
    if (rubberBandsAlong(false)) finger.y = clamped.y + (offset.y - clamped.y) / RUBBER_BAND_RATIO;
    return finger;
}

void ScrollView::touchesMoved(const Touches& touches) {
    // Once this view has yielded, every later move goes to the enclosing view.
    if (m_yielded) {
        View::touchesMoved(touches);
        return;
    }
    for (auto& touch : touches) {
        if (touch->identifier != m_touchId) continue;
        Point p = touch->locationInWindow;
        if (!m_dragging) {
            double dx = p.x - m_touchStart.x;
            double dy = p.y - m_touchStart.y;
            // Small moves are forwarded, so taps and enclosing views still see the touch.
            if (std::hypot(dx, dy) < DRAG_START_POINTS) {
                View::touchesMoved(touches);
                return;
            }
            // A drag along an axis this view cannot scroll belongs to an enclosing view.
            if (!canScrollAlong(std::fabs(dx) > std::fabs(dy))) {
                m_yielded = true;
                View::touchesMoved(touches);
                return;
            }
            // Claiming the drag cancels the touch that was being passed on.
            View::touchesCancelled(touches);
            beginDrag();
        }
        // Velocity in points per second from the latest two samples: 10 points in 16 ms gives 625;
        // with no time between them, the old value stays.
        int64_t dt = touch->timestampMillis - m_lastMillis;
        if (dt > 0) {
            m_velocity = {(p.x - m_lastLocation.x) * 1000.0 / dt, (p.y - m_lastLocation.y) * 1000.0 / dt};
        }
        m_lastLocation = p;
        m_lastMillis = touch->timestampMillis;
        // Content follows the finger: moving down 30 points lowers the offset by 30.
        Point target{m_offsetAtTouchStart.x - (p.x - m_touchStart.x), m_offsetAtTouchStart.y - (p.y - m_touchStart.y)};
        setContentOffset(draggedContentOffset(target));
    }
}

void ScrollView::touchesEnded(const Touches& touches) {
    for (auto& touch : touches) {
        if (touch->identifier != m_touchId) continue;
        // Clearing the id lets the next touch begin.
        m_touchId = 0;
        if (m_dragging) {
            endDrag(false);
            return;
        }
        // Keeps the view alive through forwarded events and the tap handler.
        auto self = weak_from_this().lock();
        if (m_yielded) {
            View::touchesEnded(touches);
        } else {
            View::touchesCancelled(touches);
            // A touch that never became a drag counts as a tap; the forwarded touch is cancelled
            // first.
            tapAtPoint(touch->locationInView(this));
        }
        settle();
        return;
    }
}

void ScrollView::touchesCancelled(const Touches& touches) {
    for (auto& touch : touches) {
        if (touch->identifier != m_touchId) continue;
        m_touchId = 0;
        if (m_dragging) {
            endDrag(true);
            return;
        }
        auto self = weak_from_this().lock();
        View::touchesCancelled(touches);
        settle();
        return;
    }
}

void ScrollView::settle() {
    const bool stopped = m_touchStoppedMotion;
    m_touchStoppedMotion = false;
    // A tap's handler may have moved the view on itself.
    if (!stopped || !m_pagingEnabled || m_motion != Motion::NONE) return;
    // With no velocity this is the nearest page.
    Point target = pageTarget({});
    if (target != contentOffset()) startMotion(target, Motion::DECELERATING);
}

void ScrollView::beginDrag() {
    auto self = weak_from_this().lock();
    m_dragging = true;
    // Tracking mode holds back run-loop work scheduled for default mode during the drag.
    MainRunLoop::shared().setMode(RunLoopMode::TRACKING);
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
}

Point ScrollView::pageTarget(Point velocity) const {
    Size page = bounds().size;
    Point offset = contentOffset();
    auto axis = [](double offset, double start, double pageSize, double velocity) {
        // A page with no size leaves the offset as it is.
        if (pageSize <= 0) return offset;
        double startPage = std::round(start / pageSize);
        double page = std::round(offset / pageSize);
        // A fast enough flick moves at least one page on from where the touch began: at offset 100
        // on 320-point pages, a leftward flick goes to 320 where a slow release returns to 0.
        if (velocity <= -FLICK_POINTS_PER_SECOND) page = std::max(page, startPage + 1);
        if (velocity >= FLICK_POINTS_PER_SECOND) page = std::min(page, startPage - 1);
        return page * pageSize;
    };
    // A finger moving left or up (negative velocity) moves the content on to the next page.
    return clampedContentOffset({axis(offset.x, m_offsetAtTouchStart.x, page.width, velocity.x),
                                 axis(offset.y, m_offsetAtTouchStart.y, page.height, velocity.y)});
}

void ScrollView::endDrag(bool cancelled) {
    auto self = weak_from_this().lock();
    m_dragging = false;
    m_touchStoppedMotion = false;
    // Restores the mode set by beginDrag.
    MainRunLoop::shared().setMode(RunLoopMode::DEFAULT);
    Point target = contentOffset();
    // A cancelled drag ignores velocity and snaps to the nearest page; without paging the target
    // is the current offset, so nothing moves.
    if (m_pagingEnabled) target = pageTarget(cancelled ? Point{} : m_velocity);
    bool decelerate = target != contentOffset();
    // The delegate learns whether a snap follows before it starts.
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, decelerate);
    if (decelerate) startMotion(target, Motion::DECELERATING);
}

void ScrollView::startMotion(Point target, Motion motion) {
    // Starting a motion always replaces any running one.
    stopMotion();
    m_motion = motion;
    m_decelerating = motion == Motion::DECELERATING;
    m_motionFrom = contentOffset();
    m_motionTo = target;
    m_motionStartMillis = host::base::uptimeMillis();
    // The timer holds the view only weakly and stops itself once the view is gone.
    std::weak_ptr<View> weak = weak_from_this();
    m_motionTimer = host::base::Timer::scheduledTimer(
        MOTION_STEP_SECONDS, true,
        [weak](host::base::Timer& timer) {
            auto view = std::static_pointer_cast<ScrollView>(weak.lock());
            if (!view) {
                timer.invalidate();
                return;
            }
            view->stepMotion();
        },
        RunLoopMode::COMMON);
}

void ScrollView::stepMotion() {
    auto self = weak_from_this().lock();
    // Fraction of SNAP_MILLIS gone by, capped at 1; each motion takes that long, whatever its
    // distance.
    double t = std::min(1.0, static_cast<double>(host::base::uptimeMillis() - m_motionStartMillis) / SNAP_MILLIS);
    double e = easeOut(t);
    Point p{m_motionFrom.x + (m_motionTo.x - m_motionFrom.x) * e, m_motionFrom.y + (m_motionTo.y - m_motionFrom.y) * e};
    // The last step lands exactly on the target, free of rounding.
    if (t >= 1) p = m_motionTo;
    Motion motion = m_motion;
    performWithoutAnimation([&] { setContentOffset(p); });
    // Stops if the motion has more to run, or if the scroll callback stopped or replaced it; the
    // replacement keeps running.
    if (t < 1 || m_motion != motion) return;
    // The timer is stopped before the delegate hears, so the delegate may start a new motion.
    stopMotion();
    if (auto d = delegate()) {
        if (motion == Motion::DECELERATING) {
            d->scrollViewDidEndDecelerating(*this);
        } else {
            d->scrollViewDidEndScrollingAnimation(*this);
        }
    }
}

void ScrollView::stopMotion() {
    if (m_motionTimer) m_motionTimer->invalidate();
    m_motionTimer.reset();
    m_motion = Motion::NONE;
    m_decelerating = false;
}

} // namespace host::ui
