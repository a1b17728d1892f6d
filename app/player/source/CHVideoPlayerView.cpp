/*
 * Builds a video player view that stacks a playback surface, two draggable title cards (next on
 * the right, previous on the left), a controls overlay, a buffering spinner and optional
 * recommendation and bad-network views. layoutSubviews sizes them, and the show/hide
 * recommendation methods cross-fade between the playback surface and the recommendation grid. Each
 * title card peeks in from its edge. A pan drags it, and on release it either springs back or
 * slides to the centre, zooms away and reports to the delegate. The controls fade in and out under
 * a one-shot countdown. Closures and the timer reach the view only through weak pointers, so the
 * view must be made by create, which gives it a shared owner.
 */
#include "app/player/CHVideoPlayerView.h"

#include "app/core/ColorExtensions.h"
#include "app/player/CHPostRecommendViewController.h"
#include "app/screens/CHSharedControls.h"
#include "host/base/BindWeak.h"
#include "host/device/Device.h"

#include <algorithm>
#include <cmath>

using host::ui::AffineTransform;
using host::ui::GestureState;
using host::ui::PanGestureRecognizer;
using host::ui::Point;
using host::ui::Rect;
using host::ui::Size;
using host::ui::View;

namespace {
// Whether the main screen's longer side, to the nearest whole point, is 568.
bool isScreen568() {
    auto screen = host::device::mainScreen();
    if (!screen) return false;
    return std::lround(std::max(screen->widthPoints, screen->heightPoints)) == 568;
}

// How many points of a card show at its edge.
double titleCardVisibleSlice() {
    // Devices other than phones show 45 points; phones show 60 on the 568 screen and 50 on any
    // other.
    if (!CHIsPhone()) return 45;
    return isScreen568() ? 60 : 50;
}

void setCenterX(View& view, double x) {
    view.setCenter(Point{x, view.center().y});
}

void setFrameX(View& view, double x) {
    Rect frame = view.frame();
    frame.origin.x = x;
    view.setFrame(frame);
}
} // namespace

// Construction goes through here because initWithFrame calls weakSelf, and shared_from_this only
// works once a shared_ptr owns the object.
std::shared_ptr<CHVideoPlayerView> CHVideoPlayerView::create(const Rect& frame) {
    std::shared_ptr<CHVideoPlayerView> view(new CHVideoPlayerView(frame));
    view->initWithFrame();
    return view;
}

CHVideoPlayerView::~CHVideoPlayerView() {
    // Invalidating here stops a pending countdown from firing once the view is gone.
    if (m_controlsDisappearTimer) m_controlsDisappearTimer->invalidate();
}

std::weak_ptr<CHVideoPlayerView> CHVideoPlayerView::weakSelf() {
    // Valid only after create has handed the object to a shared_ptr; the cast is sound because
    // shared_from_this returns this same object typed as its base.
    return std::static_pointer_cast<CHVideoPlayerView>(shared_from_this());
}

void CHVideoPlayerView::initWithFrame() {
    avPlayerView = CHAVPlayerView::create();
    addSubview(avPlayerView);

    std::weak_ptr<CHVideoPlayerView> weak = weakSelf();
    // One loop builds both cards; side picks the alignment, the pan handler the card calls and the
    // member that ends up holding the card.
    for (int side : {SIDE_NEXT, SIDE_PREVIOUS}) {
        auto card = CHNextTitleView::initWithAlignment(side == SIDE_NEXT ? CHNextTitleView::ALIGNMENT_RIGHT
                                                                         : CHNextTitleView::ALIGNMENT_LEFT);
        card->setHidden(true);
        card->interactionInProgress = false;
        card->playAnimationInProgress = false;
        // The handler captures the view only through a weak pointer, so the card's recognizer
        // holds no strong reference back to the view that owns the card.
        card->addGestureRecognizer(std::make_shared<PanGestureRecognizer>(host::base::bindWeak(
            weak, [side](std::shared_ptr<CHVideoPlayerView> self, host::ui::GestureRecognizer& recognizer) {
                auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
                if (side == SIDE_NEXT) {
                    self->nextTitleViewMoved(pan);
                } else {
                    self->previousTitleViewMoved(pan);
                }
            })));
        addSubview(card);
        (side == SIDE_NEXT ? nextTitleView : previousTitleView) = std::move(card);
    }

    videoPlayerControlsView = CHVideoPlayerControlsView::create();
    addSubview(videoPlayerControlsView);

    videoBufferingInProgressView =
        std::make_shared<host::ui::ActivityIndicatorView>(host::ui::ActivityIndicatorStyle::WHITE_LARGE);
    videoBufferingInProgressView->setHidesWhenStopped(true);
    addSubview(videoBufferingInProgressView);

    setBackgroundColor(colorFromHexString(std::string("#333333"), 1));
}

void CHVideoPlayerView::layoutSubviews() {
    View::layoutSubviews();
    const Rect bounds = this->bounds();
    const double W = bounds.size.width;
    const double H = bounds.size.height;
    const bool phone = CHIsPhone();
    // The two bar heights bound the band between the top and bottom controls in which the
    // recommendation grid sits.
    const double topH = videoPlayerControlsView->playerControlsTopViewHeight();
    const double botH = videoPlayerControlsView->playerControlsBottomViewHeightWithoutProgressBar();

    avPlayerView->setFrame(bounds);
    setCenterX(*avPlayerView, W / 2);
    videoPlayerControlsView->setFrame(bounds);
    if (auto recommendations = postRecommendationView()) {
        // Phones make the grid 150 points narrower than the view and fill the band; other devices
        // make it 250 narrower and 50 shorter. Example: a 1024x768 view with bars of 60 and 80
        // gives a 774x578 grid at y 60, centred on x 512.
        const double inset = phone ? 150 : 250;
        const double extra = phone ? 0 : 50;
        recommendations->setFrame(Rect(0, topH, W - inset, H - topH - botH - extra));
        setCenterX(*recommendations, W / 2);
    }
    videoBufferingInProgressView->setCenter(Point{W / 2, H / 2});
    if (m_badNetworkView) m_badNetworkView->setFrame(bounds);
}

void CHVideoPlayerView::setPostRecommendationView(const std::shared_ptr<View>& view) {
    auto current = postRecommendationView();
    // Passing the current view again changes nothing. A new view replaces the old one in the
    // hierarchy, and null just removes the current one. Layout is requested so a new view gets its
    // frame.
    if (current == view) return;
    if (current) current->removeFromSuperview();
    m_postRecommendationView = view;
    if (view) addSubview(view);
    setNeedsLayout();
}

void CHVideoPlayerView::setBadNetworkView(const std::shared_ptr<View>& view) {
    // Same rule as the recommendation setter: no change on the same view, and the old one is
    // removed before the new one is added and laid out.
    if (m_badNetworkView == view) return;
    if (m_badNetworkView) m_badNetworkView->removeFromSuperview();
    m_badNetworkView = view;
    if (view) addSubview(view);
    setNeedsLayout();
}

bool CHVideoPlayerView::postRecommendationViewIsVisible() const {
    auto recommendations = postRecommendationView();
    // Only the hidden flag counts, so a grid in the middle of a fade, even at alpha 0, reports as
    // visible.
    return recommendations && !recommendations->isHidden();
}

void CHVideoPlayerView::showPostRecommendationViewAnimated(bool animated) {
    auto recommendations = postRecommendationView();
    // The grid starts unhidden at alpha 0. In-flight animations on both views are removed so the
    // cross-fade starts from the values set here.
    if (animated) {
        if (recommendations) {
            recommendations->setAlpha(0);
            recommendations->setHidden(false);
            recommendations->layer()->removeAllAnimations();
        }
        avPlayerView->layer()->removeAllAnimations();
        std::weak_ptr<View> weakRecommendations = recommendations;
        std::weak_ptr<CHAVPlayerView> weakSurface = avPlayerView;
        View::animateWithDuration(
            CROSS_FADE_SECONDS,
            [weakRecommendations, weakSurface] {
                if (auto view = weakRecommendations.lock()) view->setAlpha(1);
                if (auto surface = weakSurface.lock()) surface->setAlpha(0);
            },
            host::base::bindWeak(weakSurface, [](CHAVPlayerView& surface, bool finished) {
                if (!finished) return;
                surface.setHidden(true);
                surface.setAlpha(1);
            }));
    } else {
        if (recommendations) recommendations->setHidden(false);
        avPlayerView->setHidden(true);
    }
    // Both paths hide the autoplay controls once the grid is coming in.
    videoPlayerControlsView->hideAutoplayControls();
}

void CHVideoPlayerView::hidePostRecommendationViewAnimated(bool animated) {
    auto recommendations = postRecommendationView();
    if (animated) {
        // A surface that is hidden or fully transparent starts unhidden at alpha 0 so it fades in
        // from nothing; otherwise it fades from its current alpha.
        if (avPlayerView->isHidden() || avPlayerView->alpha() == 0) {
            avPlayerView->setAlpha(0);
            avPlayerView->setHidden(false);
        }
        if (recommendations) recommendations->layer()->removeAllAnimations();
        avPlayerView->layer()->removeAllAnimations();
        std::weak_ptr<View> weakRecommendations = recommendations;
        std::weak_ptr<CHAVPlayerView> weakSurface = avPlayerView;
        std::weak_ptr<CHVideoPlayerControlsView> weakControls = videoPlayerControlsView;
        View::animateWithDuration(
            CROSS_FADE_SECONDS,
            [weakRecommendations, weakSurface] {
                if (auto view = weakRecommendations.lock()) view->setAlpha(0);
                if (auto surface = weakSurface.lock()) surface->setAlpha(1);
            },
            [weakRecommendations, weakControls](bool finished) {
                if (!finished) return;
                if (auto controls = weakControls.lock()) controls->showProgressBar();
                if (auto view = weakRecommendations.lock()) {
                    view->setHidden(true);
                    view->setAlpha(1);
                }
            });
    } else {
        if (recommendations) recommendations->setHidden(true);
        videoPlayerControlsView->showProgressBar();
        avPlayerView->setHidden(false);
    }
    videoPlayerControlsView->showAutoplayControls();
}

// On phones the card fills the band between the bars; elsewhere it takes the grid height minus the
// prompt label. Width follows 16:9. Example: a 375-high phone view with bars of 44 and 50 gives
// height 281 and width about 499.6.
Size CHVideoPlayerView::nextAndPreviousTitleCardSize() const {
    double height = 0;
    if (CHIsPhone()) {
        height = bounds().size.height - videoPlayerControlsView->playerControlsTopViewHeight() -
                 videoPlayerControlsView->playerControlsBottomViewHeightWithoutProgressBar();
    } else {
        auto recommendations = postRecommendationView();
        const double gridHeight = recommendations ? recommendations->frame().size.height : 0;
        height = gridHeight - CHPostRecommendViewController::postRecommendationPromptLabelHeight();
    }
    // A view too small for a card gets an empty one rather than a negative size.
    height = std::max(0.0, height);
    return Size{height * 16 / 9, height};
}

void CHVideoPlayerView::showNextTitleViewOnRightWithImageUrl(const std::string& url, int startPosition) {
    showTitleViewOnSide(SIDE_NEXT, url, startPosition);
}

void CHVideoPlayerView::showPrevTitleViewOnLeftWithImageUrl(const std::string& url, int startPosition) {
    showTitleViewOnSide(SIDE_PREVIOUS, url, startPosition);
}

std::shared_ptr<CHNextTitleView> CHVideoPlayerView::titleViewOnSide(int side) const {
    return side == SIDE_NEXT ? nextTitleView : previousTitleView;
}

void CHVideoPlayerView::showTitleViewOnSide(int side, const std::string& url, int startPosition) {
    auto card = titleViewOnSide(side);
    // An empty URL, or a card that is already showing, leaves everything as it is, so repeated
    // calls do not restart the peek animation.
    if (url.empty() || !card->isHidden()) return;
    card->setImageUrl(url);
    const Size size = nextAndPreviousTitleCardSize();
    double y = 0;
    if (CHIsPhone()) {
        y = videoPlayerControlsView->playerControlsTopContainerView->frame().size.height;
    } else {
        auto recommendations = postRecommendationView();
        y = (recommendations ? recommendations->frame().origin.y : 0) +
            CHPostRecommendViewController::postRecommendationPromptLabelHeight();
    }
    // Example: slice 50 on a 667-wide view with a 499.6-wide card. Next sits at x 617, so its left
    // 50 points show at the right edge. Previous sits at x -449.6, so its right 50 points show at
    // the left edge. The animation range is 40.
    const double offset = titleCardVisibleSlice();
    card->setAnimationRange(static_cast<float>(offset - 10));
    card->setAnimationStartOffset(static_cast<float>(offset));
    const double x = side == SIDE_NEXT ? bounds().size.width - offset : offset - size.width;
    card->setFrame(Rect(x, y, size.width, size.height));
    card->startAnimationFromPosition(startPosition, side == SIDE_NEXT ? 0.0 : 1.0);
    card->setHidden(false);
}

void CHVideoPlayerView::hideNextTitleView() {
    // A card that is sliding to the centre or zooming is left alone until playTitleView's last
    // completion clears the flag.
    if (nextTitleView->playAnimationInProgress) return;
    nextTitleView->setHidden(true);
    nextTitleView->stopAnimation();
}

// Same guard as hideNextTitleView, for the left card.
void CHVideoPlayerView::hidePrevTitleView() {
    if (previousTitleView->playAnimationInProgress) return;
    previousTitleView->setHidden(true);
    previousTitleView->stopAnimation();
}

void CHVideoPlayerView::nextTitleViewMoved(PanGestureRecognizer& recognizer) {
    titleViewMoved(SIDE_NEXT, recognizer);
}

void CHVideoPlayerView::previousTitleViewMoved(PanGestureRecognizer& recognizer) {
    titleViewMoved(SIDE_PREVIOUS, recognizer);
}

void CHVideoPlayerView::titleViewMoved(int side, PanGestureRecognizer& recognizer) {
    auto card = titleViewOnSide(side);
    const GestureState state = recognizer.state();
    // At the start of a drag the origin is saved for a later spring back, the peek animation stops
    // and the card is raised above its siblings.
    if (state == GestureState::BEGAN) {
        card->interactionInProgress = true;
        card->playAnimationInProgress = false;
        (side == SIDE_NEXT ? nextTitleViewOriginalPosition : previousTitleViewOriginalPosition) =
            card->frame().origin;
        card->stopAnimation();
        bringSubviewToFront(card.get());
    }
    // Each event adds the translation to x, clamps it, then zeroes the translation so the next
    // event carries only new movement. The next card's left edge stays within [0, W]; the previous
    // card's right edge stays within [0, W]. Example: W 667 and card 499.6 keep previous x within
    // [-499.6, 167.4].
    if (state == GestureState::BEGAN || state == GestureState::CHANGED) {
        auto superview = card->superview();
        const double W = bounds().size.width;
        const Rect frame = card->frame();
        const double moved = frame.origin.x + recognizer.translationInView(superview.get()).x;
        const double low = side == SIDE_NEXT ? 0.0 : -frame.size.width;
        const double high = side == SIDE_NEXT ? W : W - frame.size.width;
        const double x = std::max(low, std::min(moved, high));
        setFrameX(*card, x);
        recognizer.setTranslation(Point{0, 0}, superview.get());
        return;
    }
    if (state == GestureState::CANCELLED && card->interactionInProgress && !card->playAnimationInProgress) {
        // A drag the system took away (a call coming in) returns the card to its edge; left where
        // it was, it would stay held and keep the other card from ever playing.
        springBackTitleView(side);
        return;
    }
    // Other states, such as a failed gesture or a cancel with no drag under way, are ignored.
    if (state != GestureState::ENDED) return;
    const double W = bounds().size.width;
    const Rect frame = card->frame();
    // A card springs back if it was released short of the far two thirds of the view, or if the
    // other card is being dragged. Example: W 667 gives a threshold of 444.7, so next released at
    // x 500 springs back and at x 300 plays.
    const bool springBack =
        side == SIDE_NEXT ? frame.origin.x > 2 * W / 3 || previousTitleView->interactionInProgress
                          : frame.origin.x + frame.size.width < W / 3 || nextTitleView->interactionInProgress;
    if (springBack) {
        springBackTitleView(side);
    } else {
        playTitleView(side);
    }
}

void CHVideoPlayerView::springBackTitleView(int side) {
    std::weak_ptr<CHNextTitleView> weakCard = titleViewOnSide(side);
    const Point origin =
        side == SIDE_NEXT ? nextTitleViewOriginalPosition : previousTitleViewOriginalPosition;
    // The spring returns the card to the origin saved when the drag began. The completion ignores
    // the finished flag, so the hold is always cleared and the peek animation restarts.
    View::animateWithDuration(SPRING_BACK_SECONDS, 0, SPRING_DAMPING, SPRING_VELOCITY, 0,
                              host::base::bindWeak(weakCard,
                                                   [origin](CHNextTitleView& card) {
                                                       Rect frame = card.frame();
                                                       frame.origin = origin;
                                                       card.setFrame(frame);
                                                   }),
                              host::base::bindWeak(weakCard, [](CHNextTitleView& card, bool) {
                                  card.interactionInProgress = false;
                                  card.startAnimationFromPosition(1, 0);
                              }));
}

void CHVideoPlayerView::playTitleView(int side) {
    auto card = titleViewOnSide(side);
    // Set before any animation so the hide methods cannot hide the card during the slide and zoom.
    card->playAnimationInProgress = true;
    std::weak_ptr<CHVideoPlayerView> weak = weakSelf();
    std::weak_ptr<CHNextTitleView> weakCard = card;
    const double centreX = bounds().size.width / 2;
    View::animateWithDuration(
        SLIDE_TO_CENTRE_SECONDS,
        host::base::bindWeak(weakCard, [centreX](CHNextTitleView& card) { setCenterX(card, centreX); }),
        [weak, weakCard, side](bool) {
            auto self = weak.lock();
            auto card = weakCard.lock();
            if (!self || !card) return;
            self->hidePostRecommendationViewAnimated(true);
            self->titleViewOnSide(side == SIDE_NEXT ? SIDE_PREVIOUS : SIDE_NEXT)->setHidden(true);
            if (auto delegate = self->delegate.lock()) {
                if (side == SIDE_NEXT) {
                    delegate->nextTitleViewCentered();
                } else {
                    delegate->previousTitleViewCentered();
                }
            }
            // The zoom scales the card's current transform and pins the centre captured after the
            // slide, while the card fades out.
            const AffineTransform zoomed = card->transform().scaled(ZOOM_SCALE, ZOOM_SCALE);
            const Point centre = card->center();
            View::animateWithDuration(ZOOM_SECONDS, ZOOM_DELAY_SECONDS, 0,
                                      host::base::bindWeak(weakCard,
                                                           [zoomed, centre](CHNextTitleView& card) {
                                                               card.setAlpha(0);
                                                               card.setTransform(zoomed);
                                                               card.setCenter(centre);
                                                           }),
                                      [weak, weakCard](bool) {
                                          // The card is reset to unhidden-ready defaults (alpha 1,
                                          // identity transform, flags cleared) so it can be shown
                                          // again. The delegate is told last.
                                          auto card = weakCard.lock();
                                          if (!card) return;
                                          card->interactionInProgress = false;
                                          card->playAnimationInProgress = false;
                                          card->setHidden(true);
                                          card->setAlpha(1);
                                          card->setTransform(AffineTransform::identity());
                                          auto self = weak.lock();
                                          if (!self) return;
                                          if (auto delegate = self->delegate.lock())
                                              delegate->titleViewPlayAnimationComplete();
                                      });
        });
}

void CHVideoPlayerView::showPlayerControlsWithTimer(bool withTimer) {
    // Without a timer, any pending countdown stops so the controls stay until hidden explicitly.
    if (!withTimer) stopControlsDisappearTimer();
    auto& controls = *videoPlayerControlsView;
    // Hidden controls fade in from alpha 0, and the countdown starts only once the fade has run.
    // Visible controls with a timer just restart the countdown.
    if (controls.isHidden()) {
        controls.setAlpha(0);
        controls.setHidden(false);
        std::weak_ptr<CHVideoPlayerView> weak = weakSelf();
        View::animateWithDuration(
            CONTROLS_FADE_SECONDS,
            host::base::bindWeak(weak,
                                 [](CHVideoPlayerView& self) { self.videoPlayerControlsView->setAlpha(1); }),
            host::base::bindWeak(weak, [withTimer](std::shared_ptr<CHVideoPlayerView> self, bool) {
                self->videoPlayerControlsView->setHidden(false);
                if (withTimer) self->startControlsDisappearTimerForcedRestart(true);
            }));
    } else if (withTimer) {
        startControlsDisappearTimerForcedRestart(true);
    }
}

void CHVideoPlayerView::hidePlayerControlsAnimated(bool animated) {
    // The countdown stops first so it cannot fire and start a second hide.
    stopControlsDisappearTimer();
    if (videoPlayerControlsView->isHidden()) return;
    if (!animated) {
        videoPlayerControlsView->setHidden(true);
        return;
    }
    std::weak_ptr<CHVideoPlayerControlsView> weakControls = videoPlayerControlsView;
    View::animateWithDuration(
        CONTROLS_FADE_SECONDS,
        host::base::bindWeak(weakControls, [](CHVideoPlayerControlsView& controls) { controls.setAlpha(0); }),
        host::base::bindWeak(weakControls, [](CHVideoPlayerControlsView& controls, bool) {
            controls.setHidden(true);
            controls.setAlpha(1);
        }));
}

void CHVideoPlayerView::startControlsDisappearTimerForcedRestart(bool forced) {
    const bool running = m_controlsDisappearTimer && m_controlsDisappearTimer->isValid();
    // Without force, a running countdown is kept; with force it starts over. No countdown starts
    // while the controls are hidden.
    if (!forced && running) return;
    if (videoPlayerControlsView->isHidden()) return;
    stopControlsDisappearTimer();
    std::weak_ptr<CHVideoPlayerView> weak = weakSelf();
    m_controlsDisappearTimer = host::base::Timer::scheduledTimer(
        CONTROLS_DISAPPEAR_SECONDS, false, weak, &CHVideoPlayerView::controlsDisappearTimerFired);
}

void CHVideoPlayerView::stopControlsDisappearTimer() {
    if (m_controlsDisappearTimer) m_controlsDisappearTimer->invalidate();
    // Dropping the pointer makes the running check in startControlsDisappearTimerForcedRestart see
    // no timer.
    m_controlsDisappearTimer.reset();
}

void CHVideoPlayerView::controlsDisappearTimerFired() {
    // While the countdown to the next video shows, the controls stay.
    if (videoPlayerControlsView->nextVideoPreviewView->isHidden()) hidePlayerControlsAnimated(true);
}

void CHVideoPlayerView::startAnimatingVideoBufferingInProgressView() {
    videoBufferingInProgressView->startAnimating();
}

void CHVideoPlayerView::stopAnimatingVideoBufferingInProgressView() {
    videoBufferingInProgressView->stopAnimating();
}
