/*
 * Animates presenting and dismissing a video player, either as a zoom from a source view or as a
 * plain fade. The animator returns itself for both directions. animateTransition works out the
 * direction, puts the moving view on top in the container and hands off to presentView or
 * dismissPresentedView, which finish by completing the context. Zooming needs a source view with
 * positive height and a system version of at least 8.0; below that version, views also get a
 * rotation transform and rotated frames. videoPlayerIsOpenAndWasOpenedWithAnAnimation is set after
 * an animated open and cleared after dismissal.
 */
#include "app/screens/CHVideoPlayerPresentationAnimator.h"

#include "app/screens/CHExtensions.h"
#include "app/screens/CHSharedControls.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/ui/Application.h"
#include "host/ui/Label.h"

#include <cctype>
#include <cmath>

using host::ui::AffineTransform;
using host::ui::Point;
using host::ui::Rect;
using host::ui::View;

namespace {

// Below this version there is no zoom, and the rotated transform and frames apply.
constexpr const char* ZOOM_SYSTEM_VERSION = "8.0";

// -1, 0 or 1 as `a` orders before, with or after `b`: runs of digits compare by their value,
// other characters by code; a prefix orders first.
int numericCompare(const std::string& a, const std::string& b) {
    // For example, "8.0" against "10.1" compares the runs 8 and 10; after leading zeros are
    // trimmed, the shorter run is the smaller number, so 8 orders first, and "08" ties with "8".
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string ra = a.substr(i, ei - i), rb = b.substr(j, ej - j);
            ra.erase(0, std::min(ra.find_first_not_of('0'), ra.size()));
            rb.erase(0, std::min(rb.find_first_not_of('0'), rb.size()));
            if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
            if (ra != rb) return ra < rb ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// `point` of `view`'s superview in `target`'s coordinates (the point itself without a superview).
Point convertFromSuperview(const View& view, Point point, const View* target) {
    auto superview = view.superview();
    return superview ? superview->convertPointToView(point, target) : point;
}

// Same as convertFromSuperview, for a rect.
Rect convertRectFromSuperview(const View& view, const Rect& rect, const View* target) {
    auto superview = view.superview();
    return superview ? superview->convertRectToView(rect, target) : rect;
}

AffineTransform uniformScale(double scale) { return AffineTransform::makeScale(scale, scale); }

} // namespace

// True when the device version orders before `version`, e.g. 7.1.2 against 8.0.
bool CHSystemVersionIsBelow(const std::string& version) {
    return numericCompare(host::device::systemVersion(), version) < 0;
}

// sourceViewBlock is asked again on every call. A missing source, or one without positive height,
// yields null, which selects the fade.
std::shared_ptr<View> CHVideoPlayerPresentationAnimator::sourceView() const {
    if (!sourceViewBlock) return nullptr;
    auto view = sourceViewBlock();
    if (!view || !(view->frame().height() > 0)) return nullptr;
    return view;
}

bool CHVideoPlayerPresentationAnimator::shouldAnimateWithZoom() const {
    return sourceView() != nullptr && !CHSystemVersionIsBelow(ZOOM_SYSTEM_VERSION);
}

// From 8.0 on, no correction is applied. Below that, views are rotated by `quarter`, negated when
// presentingViewOrientation is 4.
AffineTransform CHVideoPlayerPresentationAnimator::effectiveIdentityTransform() const {
    if (!CHSystemVersionIsBelow(ZOOM_SYSTEM_VERSION)) return AffineTransform::identity();
    const double quarter = static_cast<double>(1.5707964f);
    return AffineTransform::makeRotation(presentingViewOrientation == 4 ? -quarter : quarter);
}

// Below 8.0 the rect is rotated into container coordinates: width and height swap, and x becomes
// the distance from the rect's bottom edge to the screen width. On a screen 320 wide, a rect at
// (0, 10) sized 480 by 300 becomes (10, 0) sized 300 by 480.
Rect CHVideoPlayerPresentationAnimator::translateToContainerViewCoordinates(const Rect& rect) {
    if (!CHSystemVersionIsBelow(ZOOM_SYSTEM_VERSION)) return rect;
    const double screenWidth = host::ui::Application::sharedApplication().screenBounds().width();
    return Rect(screenWidth - (rect.origin.y + rect.size.height), rect.origin.x, rect.size.height, rect.size.width);
}

// Returning itself for both directions lets presentation and dismissal share the source view block
// and the open flag.
std::shared_ptr<host::ui::ViewControllerAnimatedTransitioning>
CHVideoPlayerPresentationAnimator::animationControllerForPresentedController(
    const std::shared_ptr<host::ui::ViewController>&, const std::shared_ptr<host::ui::ViewController>&,
    const std::shared_ptr<host::ui::ViewController>&) {
    return shared_from_this();
}

std::shared_ptr<host::ui::ViewControllerAnimatedTransitioning>
CHVideoPlayerPresentationAnimator::animationControllerForDismissedController(
    const std::shared_ptr<host::ui::ViewController>&) {
    return shared_from_this();
}

// The zoom length is used whenever a source view exists, even when the version rules out zooming.
double CHVideoPlayerPresentationAnimator::transitionDuration(const Context&) {
    return sourceView() ? ZOOM_SECONDS : FADE_SECONDS;
}

// A dismissal is recognised when the destination controller has the source controller presented on
// it. The moving view is the leaving one on dismissal and the arriving one otherwise. Without a
// moving view or a container, the transition completes at once.
void CHVideoPlayerPresentationAnimator::animateTransition(const Context& context) {
    auto fromController = context->viewControllerForKey(host::ui::TransitionKey::FROM);
    auto toController = context->viewControllerForKey(host::ui::TransitionKey::TO);
    auto fromView = context->viewForKey(host::ui::TransitionKey::FROM);
    auto toView = context->viewForKey(host::ui::TransitionKey::TO);
    auto container = context->containerView();
    const bool dismissal = fromController && toController && toController->presentedViewController() == fromController;
    auto moving = dismissal ? fromView : toView;
    auto covered = dismissal ? toView : fromView;
    if (!moving || !container) {
        context->completeTransition(!context->transitionWasCancelled());
        return;
    }
    container->addSubview(moving);
    container->bringSubviewToFront(moving.get());
    const double duration = transitionDuration(context);
    // Reports success unless the context says the transition was cancelled.
    Completion done = [context] { context->completeTransition(!context->transitionWasCancelled()); };
    if (dismissal) {
        dismissPresentedView(moving, covered, container, duration, std::move(done));
    } else {
        presentView(moving, covered, container, duration, std::move(done));
    }
}

// The start rect and centre come from the source view when there is one, else from the covered
// view. The player is hidden, placed at its final frame and made transparent before it shows.
void CHVideoPlayerPresentationAnimator::presentView(const std::shared_ptr<View>& presented,
                                                    const std::shared_ptr<View>& covered,
                                                    const std::shared_ptr<View>& container, double duration,
                                                    Completion onCompletion) {
    auto source = sourceView();
    const bool zoom = shouldAnimateWithZoom();
    std::shared_ptr<host::ui::ImageView> snapshot;
    // With animateSourceViewWithVideoPlayer, a snapshot of the source zooms instead of the player;
    // without a source the snapshot has no image.
    if (animateSourceViewWithVideoPlayer) {
        snapshot = std::make_shared<host::ui::ImageView>();
        if (source) snapshot->setImage(snapshotImage(*source));
    }
    const Rect coveredBounds = covered ? covered->bounds() : container->bounds();
    Rect startRect = covered ? covered->frame() : coveredBounds;
    Point startCenter = covered ? container->convertPointFromView(covered->center(), nullptr) : Point{};
    if (source) {
        startRect = convertRectFromSuperview(*source, source->frame(), container.get());
        startCenter = convertFromSuperview(*source, source->center(), container.get());
    }
    if (snapshot) snapshot->setTransform(effectiveIdentityTransform());
    if (zoom && snapshot) {
        snapshot->setFrame(startRect);
        snapshot->setBackgroundColor(host::base::Color{0, 0, 0, 0});
        container->addSubview(snapshot);
    }
    presented->setTransform(effectiveIdentityTransform());
    presented->setHidden(true);
    const Rect finalFrame = translateToContainerViewCoordinates(coveredBounds);
    presented->setFrame(finalFrame);
    // Without a snapshot, the player itself starts scaled to the source's height and centred on
    // it, e.g. a 60-high source and a 600-high player give scale 0.1.
    if (zoom && !snapshot) {
        const double height = presented->frame().height();
        presented->setTransform(height > 0 ? uniformScale(source->frame().height() / height) : effectiveIdentityTransform());
        presented->setCenter(startCenter);
    }
    presented->setAlpha(0);
    presented->setHidden(false);

    std::weak_ptr<CHVideoPlayerPresentationAnimator> weakSelf = weak_from_this();
    // The fade path only animates alpha to 1.
    if (!zoom) {
        View::animateWithDuration(
            duration, [presented] { presented->setAlpha(1); },
            [weakSelf, onCompletion](bool) {
                if (auto self = weakSelf.lock()) self->videoPlayerIsOpenAndWasOpenedWithAnAnimation = true;
                if (onCompletion) onCompletion();
            });
        return;
    }

    // The snapshot scales from its own height to the covered height, more on phones, and moves its
    // centre to the middle of the covered bounds. Without a snapshot, the player grows back to its
    // final frame and full alpha.
    const bool phone = CHIsPhone();
    View::animateWithDuration(
        duration,
        [this, snapshot, presented, coveredBounds, startCenter, finalFrame, phone] {
            if (snapshot) {
                const double snapshotHeight = snapshot->bounds().height();
                const double scale = snapshotHeight > 0 ? coveredBounds.height() / snapshotHeight : 1.0;
                snapshot->setTransform(uniformScale(scale * (phone ? PHONE_SNAPSHOT_OVERSCALE : 1.0))
                                           .concat(AffineTransform::makeTranslation(
                                               coveredBounds.width() * 0.5 - startCenter.x,
                                               coveredBounds.height() * 0.5 - startCenter.y)));
            } else {
                presented->setTransform(effectiveIdentityTransform());
                presented->setFrame(finalFrame);
                presented->setAlpha(1);
            }
        },
        [weakSelf, snapshot, presented, coveredBounds, onCompletion](bool) {
            // The player ends on the covered bounds rather than finalFrame; the two differ below
            // 8.0.
            if (snapshot) snapshot->removeFromSuperview();
            presented->setFrame(coveredBounds);
            if (auto self = weakSelf.lock()) self->videoPlayerIsOpenAndWasOpenedWithAnAnimation = true;
            if (onCompletion) onCompletion();
        });
    // The player jumps to full alpha SNAPSHOT_FADE_SECONDS before the zoom ends, while the
    // snapshot fades out over that same span. If the zoom is no longer than that span, both start
    // at once. A zoom of 0.5 with a fade of 0.2 gives a delay of 0.3.
    const bool shortZoom = duration <= SNAPSHOT_FADE_SECONDS;
    const double fadeDelay = shortZoom ? 0 : duration - SNAPSHOT_FADE_SECONDS;
    host::base::MainRunLoop::shared().postAfter(static_cast<int64_t>(std::llround(fadeDelay * 1000)), [presented] {
        View::performWithoutAnimation([presented] { presented->setAlpha(1); });
    });
    if (snapshot) {
        View::animateWithDuration(shortZoom ? duration : SNAPSHOT_FADE_SECONDS, fadeDelay, 0,
                                  [snapshot] { snapshot->setAlpha(0); }, nullptr);
    }
}

void CHVideoPlayerPresentationAnimator::dismissPresentedView(const std::shared_ptr<View>& presented,
                                                             const std::shared_ptr<View>& covered,
                                                             const std::shared_ptr<View>&, double duration,
                                                             Completion onCompletion) {
    // When zooming, the player shrinks to the source's height and moves to the source's centre in
    // the covered view's coordinates, then gets the corrected identity transform back.
    presented->setTransform(effectiveIdentityTransform());
    auto source = sourceView();
    const bool zoom = shouldAnimateWithZoom();
    std::weak_ptr<CHVideoPlayerPresentationAnimator> weakSelf = weak_from_this();
    if (zoom) {
        const Point target = convertFromSuperview(*source, source->center(), covered.get());
        const double height = presented->frame().height();
        const AffineTransform shrink = height > 0 ? uniformScale(source->frame().height() / height) : AffineTransform{};
        View::animateWithDuration(
            duration,
            [presented, shrink, target] {
                presented->setTransform(shrink);
                presented->setCenter(target);
            },
            [weakSelf, presented](bool) {
                auto self = weakSelf.lock();
                presented->setTransform(self ? self->effectiveIdentityTransform() : AffineTransform{});
            });
    }
    // The fade runs over the last FADE_SECONDS of a longer zoom, and over the whole duration
    // otherwise; duration 0.5 with fade 0.2 waits 0.3. When it ends, the player is hidden, its
    // alpha is reset to 1 and the open flag is cleared.
    const double fade = zoom && duration > FADE_SECONDS ? FADE_SECONDS : duration;
    View::animateWithDuration(
        fade, duration - fade, 0, [presented] { presented->setAlpha(0); },
        [weakSelf, presented, onCompletion](bool) {
            presented->setHidden(true);
            presented->setAlpha(1);
            if (auto self = weakSelf.lock()) self->videoPlayerIsOpenAndWasOpenedWithAnAnimation = false;
            if (onCompletion) onCompletion();
        });
}
