#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "host/ui/View.h"

namespace host::base {
class Timer;
}

namespace host::ui {

class ScrollView;

// What a scroll view tells about its scrolling. All optional. Main thread only.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // The content offset changed (by a drag, a deceleration step, an animation or code).
    virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
    // The finger lifted; `decelerate` tells whether the view moves on (a paging snap).
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) {
        (void)scrollView;
        (void)decelerate;
    }
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) { (void)scrollView; }
    // An offset set with animation arrived.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) { (void)scrollView; }
};

// A view whose bounds origin (the content offset) the user moves by dragging.
//
// A drag starts once a finger has moved 10 pt along an axis the view can scroll (along another
// axis the touches go on up the responder chain, to an enclosing scroll view); while it lasts the main run loop is in TRACKING
// mode (default-mode timers and display links wait) and the offset follows the finger, kept
// within the content; a paging view that bounces follows it past its first or last page at half
// the finger's pace. When the finger lifts, a paging view snaps over 0.3 s to the nearest page
// within the content, or to the next page in the direction of a fast flick, and reports the end
// of deceleration; one already resting on that page reports only the end of dragging. A view
// without paging stops where it is. A tap (no drag) goes to `tapAtPoint`; a finger that stopped
// a paging view between pages or past its ends lets it snap again when it lifts without
// dragging. Main thread only.
class ScrollView : public View {
public:
    // A drag begins after the finger moves this far.
    static constexpr double DRAG_START_POINTS = 10;
    // A lift faster than this (points per second) flicks to the next page.
    static constexpr double FLICK_POINTS_PER_SECOND = 300;
    // How long a paging snap and an animated offset take.
    static constexpr int64_t SNAP_MILLIS = 300;
    // A bouncing paging view moves this far past its ends for each point the finger moves beyond
    // them, so the pull feels held back.
    static constexpr double RUBBER_BAND_RATIO = 0.5;

    // A scroll view clips its content to its bounds, so content scrolled out of it is not drawn
    // over its neighbours; setClipsToBounds(false) lets it show.
    ScrollView() { setClipsToBounds(true); }
    explicit ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }
    ~ScrollView() override;
    std::string className() const override { return "ScrollView"; }

    Point contentOffset() const { return bounds().origin; }
    // Moves the bounds origin and reports did-scroll when it changed. Inside an animation block
    // the presentation value animates; the delegate hears of it at once.
    void setContentOffset(Point offset);
    // With `animated`, moves there over 0.3 s (did-scroll on every step, then
    // did-end-scrolling-animation); without, as `setContentOffset(offset)`.
    void setContentOffset(Point offset, bool animated);
    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size size) { m_contentSize = size; }
    EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(const EdgeInsets& inset) { m_contentInset = inset; }

    bool isPagingEnabled() const { return m_pagingEnabled; }
    void setPagingEnabled(bool enabled) { m_pagingEnabled = enabled; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    // Stored for the app's look; the stand-in draws no indicators.
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontalIndicator; }
    void setShowsHorizontalScrollIndicator(bool shows) { m_showsHorizontalIndicator = shows; }
    bool showsVerticalScrollIndicator() const { return m_showsVerticalIndicator; }
    void setShowsVerticalScrollIndicator(bool shows) { m_showsVerticalIndicator = shows; }
    // Only a paging view rubber-bands past its ends; `bounces` turns that off.
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool bounce) { m_alwaysBounceVertical = bounce; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool bounce) { m_alwaysBounceHorizontal = bounce; }
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool scrolls) { m_scrollsToTop = scrolls; }

    bool isTracking() const { return m_touchId != 0; }
    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }

    std::shared_ptr<ScrollViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // The smallest and largest offsets the content allows (the insets included).
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // `offset` brought within the two.
    Point clampedContentOffset(Point offset) const;

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;

protected:
    // A touch that lifted without dragging, at `point` in this view's coordinates.
    virtual void tapAtPoint(Point point) { (void)point; }

private:
    enum class Motion { NONE, DECELERATING, ANIMATING };
    bool canScrollAlong(bool horizontal) const;
    // Where the finger's unbounded offset `target` puts the content during a drag.
    Point draggedContentOffset(Point target) const;
    // The unbounded offset the finger would need for the content to be at `offset`.
    Point fingerOffsetFor(Point offset) const;
    bool rubberBandsAlong(bool horizontal) const;
    // After a finger that stopped a paging view lifts without dragging: the view, left between
    // pages or past its ends, snaps on as at the end of a drag.
    void settle();
    void beginDrag();
    void endDrag(bool cancelled);
    void startMotion(Point target, Motion motion);
    void stepMotion();
    void stopMotion();
    Point pageTarget(Point velocity) const;

    Size m_contentSize;
    EdgeInsets m_contentInset;
    bool m_pagingEnabled = false;
    bool m_scrollEnabled = true;
    bool m_showsHorizontalIndicator = true;
    bool m_showsVerticalIndicator = true;
    bool m_bounces = true;
    bool m_alwaysBounceVertical = false;
    bool m_alwaysBounceHorizontal = false;
    bool m_scrollsToTop = true;
    std::weak_ptr<ScrollViewDelegate> m_delegate;

    // The finger being followed.
    int64_t m_touchId = 0;
    Point m_touchStart;
    Point m_offsetAtTouchStart;
    Point m_lastLocation;
    int64_t m_lastMillis = 0;
    Point m_velocity;
    bool m_dragging = false;
    // The finger moved along an axis this view cannot scroll: an enclosing view has it.
    bool m_yielded = false;
    bool m_decelerating = false;
    // The finger landed on a view in motion and stopped it.
    bool m_touchStoppedMotion = false;

    // A snap or an animated offset in progress.
    Motion m_motion = Motion::NONE;
    Point m_motionFrom;
    Point m_motionTo;
    int64_t m_motionStartMillis = 0;
    std::shared_ptr<host::base::Timer> m_motionTimer;
};

} // namespace host::ui
