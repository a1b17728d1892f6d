#pragma once

#include "host/ui/ViewController.h"

#include <functional>
#include <memory>

// Animates the player's modal presentation and dismissal: it zooms in from the view that
// `sourceViewBlock` names and back into it (0.4 s), or fades in and out without one (0.3 s).
// The root view controller owns it and makes it the player's transitioning delegate.
// Main thread only.
class CHVideoPlayerPresentationAnimator : public host::ui::ViewControllerTransitioningDelegate,
                                          public host::ui::ViewControllerAnimatedTransitioning,
                                          public std::enable_shared_from_this<CHVideoPlayerPresentationAnimator> {
public:
    static constexpr double ZOOM_SECONDS = 0.4;
    static constexpr double FADE_SECONDS = 0.3;
    // The snapshot fades out over the last part of the zoom.
    static constexpr double SNAPSHOT_FADE_SECONDS = 0.2;
    // On a phone the snapshot grows past the screen height by this factor.
    static constexpr double PHONE_SNAPSHOT_OVERSCALE = 1.1;

    using SourceViewBlock = std::function<std::shared_ptr<host::ui::View>()>;
    using Completion = std::function<void()>;

    // The view to zoom from and to; a null block, a null view or a view of zero height: no zoom.
    SourceViewBlock sourceViewBlock;
    // Whether a snapshot of the source view zooms (a tile) instead of the player view itself.
    bool animateSourceViewWithVideoPlayer = false;
    // From the end of an animated presentation to the end of the dismissal.
    bool videoPlayerIsOpenAndWasOpenedWithAnAnimation = false;
    // The interface orientation the fix-ups for systems before 8.0 turn by.
    int presentingViewOrientation = 0;

    // Whether there is a source view and the system is not older than 8.0.
    bool shouldAnimateWithZoom() const;
    // The transform at rest: the identity from system 8.0 on.
    host::ui::AffineTransform effectiveIdentityTransform() const;
    // `rect` in the container's coordinates: unchanged from system 8.0 on.
    static host::ui::Rect translateToContainerViewCoordinates(const host::ui::Rect& rect);

    std::shared_ptr<host::ui::ViewControllerAnimatedTransitioning> animationControllerForPresentedController(
        const std::shared_ptr<host::ui::ViewController>& presented,
        const std::shared_ptr<host::ui::ViewController>& presenting,
        const std::shared_ptr<host::ui::ViewController>& source) override;
    std::shared_ptr<host::ui::ViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        const std::shared_ptr<host::ui::ViewController>& dismissed) override;

    double transitionDuration(const Context& context) override;
    void animateTransition(const Context& context) override;

    void presentView(const std::shared_ptr<host::ui::View>& presentedView, const std::shared_ptr<host::ui::View>& coveredView,
                     const std::shared_ptr<host::ui::View>& containerView, double durationSeconds, Completion onCompletion);
    void dismissPresentedView(const std::shared_ptr<host::ui::View>& presentedView,
                              const std::shared_ptr<host::ui::View>& coveredView,
                              const std::shared_ptr<host::ui::View>& containerView, double durationSeconds,
                              Completion onCompletion);

private:
    // The block's view, or null (also for a view of zero height, which cannot be scaled from).
    std::shared_ptr<host::ui::View> sourceView() const;
};

// Whether the host's system version is older than `version`, compared as the platform's numeric
// string comparison does (runs of digits by value).
bool CHSystemVersionIsBelow(const std::string& version);
