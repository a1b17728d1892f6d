/*
 * Implements a view controller that creates its view on first use and tracks appearance through a
 * will/did state machine. The will/did callbacks cascade to child controllers, and window moves
 * start them too. Modal presentation and dismissal link a presenter to the presented controller
 * and add a container view to the window. They then animate, hand off to a custom animator through
 * TransitionContext, or post a finish step. Only one presentation or dismissal runs at a time: a
 * shared weak pointer marks it and is cleared when the finish step runs. Each
 * beginAppearanceTransition must be paired with a later endAppearanceTransition; the finish steps
 * supply that end during presentation and dismissal.
 */
#include "host/ui/ViewController.h"

#include <algorithm>

#include "host/base/MainThread.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/ui/Application.h"
#include "host/ui/Diagnostics.h"
#include "host/ui/Nib.h"
#include "host/ui/Window.h"

namespace host::ui {
namespace {

// The controller whose presentation or dismissal is under way, if any.
std::weak_ptr<ViewController>& transitioningController() {
    // Allocated once and never deleted, so it stays usable during static destruction. Being weak,
    // it also expires on its own if the transitioning controller is destroyed, which ends
    // isTransitionInProgress.
    static auto* controller = new std::weak_ptr<ViewController>;
    return *controller;
}

} // namespace

// The context handed to a custom animator. Holds both controllers until the transition ends.
class ViewController::TransitionContext : public ViewControllerContextTransitioning {
public:
    // Wraps the finish callback so that it runs at most once, however many times the animator
    // calls completeTransition.
    TransitionContext(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                      std::shared_ptr<View> container, std::function<void(bool)> onComplete)
        : m_from(std::move(from)), m_to(std::move(to)), m_container(std::move(container)),
          m_onComplete(std::move(onComplete)) {}

    std::shared_ptr<View> containerView() const override { return m_container; }
    std::shared_ptr<ViewController> viewControllerForKey(TransitionKey key) const override {
        // Any key other than FROM yields the destination controller.
        return key == TransitionKey::FROM ? m_from : m_to;
    }
    std::shared_ptr<View> viewForKey(TransitionKey key) const override {
        const auto& controller = key == TransitionKey::FROM ? m_from : m_to;
        return controller ? controller->view() : nullptr;
    }
    // A context is only created when an animator exists, so the transition always counts as
    // animated.
    bool isAnimated() const override { return true; }
    bool transitionWasCancelled() const override { return m_cancelled; }
    // The callback is moved out and then explicitly nulled, because a moved-from std::function is
    // not guaranteed to be empty. That keeps the guard above working for repeat calls.
    void completeTransition(bool didComplete) override {
        if (!m_onComplete) return;
        m_cancelled = !didComplete;
        auto onComplete = std::move(m_onComplete);
        m_onComplete = nullptr;
        // An animator that completes inside `animateTransition` gets the rest on a later turn.
        if (m_starting) {
            // Posting keeps finishPresentation and finishDismissal from running while the animator
            // is still inside animateTransition. The animator therefore sees its own call return
            // before the controllers are torn down or completions fire.
            host::base::MainRunLoop::shared().post([onComplete, didComplete] { onComplete(didComplete); });
        } else {
            onComplete(didComplete);
        }
    }

    // Runs `animator` on this context.
    static void start(const std::shared_ptr<TransitionContext>& context,
                      const std::shared_ptr<ViewControllerAnimatedTransitioning>& animator) {
        // The flag is true only while animateTransition runs, so a synchronous completeTransition
        // is deferred. If the animator keeps no reference to the context, the context is released
        // when start returns.
        context->m_starting = true;
        animator->animateTransition(context);
        context->m_starting = false;
    }

private:
    std::shared_ptr<ViewController> m_from;
    std::shared_ptr<ViewController> m_to;
    std::shared_ptr<View> m_container;
    std::function<void(bool)> m_onComplete;
    bool m_cancelled = false;
    bool m_starting = false;
};

ViewController::~ViewController() {
    // The back-pointer is cleared only when the view still names this controller, so a view
    // already handed to another controller keeps that link.
    if (m_view && m_view->viewController() == this) m_view->setViewControllerInternal(nullptr);
}

const std::shared_ptr<View>& ViewController::view() {
    HOST_ASSERT_MAIN_THREAD();
    if (!m_view) {
        // Holds a strong reference while loadView and viewDidLoad run; it is null if the
        // controller is not owned by a shared_ptr.
        auto self = weak_from_this().lock();
        loadView();
        // Fallback for an overridden loadView that set no view, so view() never returns null after
        // loading.
        if (!m_view) setView(std::make_shared<View>(Application::sharedApplication().screenBounds()));
        viewDidLoad();
    }
    return m_view;
}

void ViewController::setView(std::shared_ptr<View> view) {
    HOST_ASSERT_MAIN_THREAD();
    // Detaches the old view only if it belongs to this controller before the new one is linked.
    if (m_view && m_view->viewController() == this) m_view->setViewControllerInternal(nullptr);
    m_view = std::move(view);
    if (m_view) m_view->setViewControllerInternal(this);
}

void ViewController::loadView() {
    // Uses the first top-level view from the nib if one loads; otherwise, or if no nib name is
    // set, uses a screen-sized plain view.
    if (!m_nibName.empty()) {
        auto views = Nib::loadNibNamed(m_nibName, this);
        if (!views.empty() && views.front()) {
            setView(views.front());
            return;
        }
    }
    setView(std::make_shared<View>(Application::sharedApplication().screenBounds()));
}

// Appearance.

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    HOST_ASSERT_MAIN_THREAD();
    // Keeps this controller alive in case a callback drops its last owner.
    auto self = weak_from_this().lock();
    if (appearing) {
        // Repeated requests in the same direction are ignored, so the will-callbacks fire once per
        // transition.
        if (m_appearance == Appearance::APPEARED || m_appearance == Appearance::APPEARING) return;
        m_appearance = Appearance::APPEARING;
        m_appearanceAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearance == Appearance::DISAPPEARED || m_appearance == Appearance::DISAPPEARING) return;
        m_appearance = Appearance::DISAPPEARING;
        m_appearanceAnimated = animated;
        viewWillDisappear(animated);
    }
    // Iterates over a copy because callbacks may add or remove children. Only children whose
    // loaded view lies inside this view follow the transition.
    auto children = m_children;
    for (auto& child : children) {
        if (child->isViewLoaded() && m_view && child->m_view->isDescendantOfView(m_view.get())) {
            child->beginAppearanceTransition(appearing, animated);
        }
    }
}

void ViewController::endAppearanceTransition() {
    HOST_ASSERT_MAIN_THREAD();
    auto self = weak_from_this().lock();
    if (m_appearance == Appearance::APPEARING) {
        m_appearance = Appearance::APPEARED;
        viewDidAppear(m_appearanceAnimated);
    } else if (m_appearance == Appearance::DISAPPEARING) {
        m_appearance = Appearance::DISAPPEARED;
        viewDidDisappear(m_appearanceAnimated);
    } else {
        // A controller not mid-transition, for example one already APPEARED, ignores the call, and
        // so do its children.
        return;
    }
    auto children = m_children;
    // Every child is asked, but each one only acts if its own begin moved it into a transition.
    for (auto& child : children) child->endAppearanceTransition();
}

bool ViewController::appearanceAllowedByAncestors() const {
    auto parent = m_parent.lock();
    // A child may appear only while its parent is appearing or has appeared.
    if (parent) return parent->m_appearance == Appearance::APPEARING || parent->m_appearance == Appearance::APPEARED;
    // A presenter covered by a full-screen presentation stays disappeared.
    return !(m_presented && m_presented->m_presentationStyle == ModalPresentationStyle::FULL_SCREEN &&
             !m_presented->m_beingDismissed);
}

bool ViewController::hasAncestorInTransition() const {
    // Walks the whole parent chain; an ancestor mid-transition will cascade the end down, so the
    // caller need not schedule its own.
    for (auto parent = m_parent.lock(); parent; parent = parent->m_parent.lock()) {
        if (parent->m_appearance == Appearance::APPEARING || parent->m_appearance == Appearance::DISAPPEARING)
            return true;
    }
    return false;
}

void ViewController::viewWillMoveToWindowInternal(Window* newWindow) {
    // A hidden window defers appearance until it is shown.
    if (newWindow && newWindow->isHidden()) return; // appears when the window is shown
    if (newWindow) {
        if (m_appearance == Appearance::DISAPPEARED && appearanceAllowedByAncestors())
            beginAppearanceTransition(true, false);
    } else if (m_appearance == Appearance::APPEARED || m_appearance == Appearance::APPEARING) {
        beginAppearanceTransition(false, false);
    }
}

void ViewController::viewDidMoveToWindowInternal(Window* oldWindow, Window* newWindow) {
    (void)oldWindow;
    // There is only something to end if the matching begin left the controller APPEARING or
    // DISAPPEARING.
    bool pending = newWindow ? m_appearance == Appearance::APPEARING : m_appearance == Appearance::DISAPPEARING;
    // Presentation and dismissal finish appearance themselves in their finish steps, so posting
    // here as well would end it early.
    if (!pending || m_beingPresented || m_beingDismissed || hasAncestorInTransition()) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The weak capture lets a controller destroyed before the next turn skip the callback.
    host::base::MainRunLoop::shared().post([weak] {
        if (auto self = weak.lock()) self->endAppearanceTransition();
    });
}

// Containment.

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    HOST_ASSERT_MAIN_THREAD();
    // Null, self and a controller already parented here are ignored, so adding twice is harmless.
    if (!child || child.get() == this || child->m_parent.lock().get() == this) return;
    auto self = weak_from_this().lock();
    auto keep = child;
    // Re-parenting first detaches from the old parent, which sends it
    // didMoveToParentViewController(nullptr).
    if (keep->m_parent.lock()) keep->removeFromParentViewController();
    keep->willMoveToParentViewController(this);
    m_children.push_back(keep);
    keep->m_parent = weak_from_this();
}

void ViewController::removeFromParentViewController() {
    HOST_ASSERT_MAIN_THREAD();
    auto parent = m_parent.lock();
    if (!parent) return;
    // The parent's list may hold the last owner, so this reference keeps the controller alive
    // through the erase and the callback.
    auto self = shared_from_this();
    auto& list = parent->m_children;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    m_parent.reset();
    didMoveToParentViewController(nullptr);
}

// Presentation.

bool ViewController::isTransitionInProgress() { return !transitioningController().expired(); }

std::shared_ptr<ViewController> ViewController::presentedViewController() const { return m_presented; }

std::shared_ptr<ViewController> ViewController::presentingViewController() const { return m_presenting.lock(); }

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    HOST_ASSERT_MAIN_THREAD();
    if (!controller) return;
    // A child presents through the controller at the root of its family.
    auto presenter = shared_from_this();
    while (auto parent = presenter->m_parent.lock()) presenter = parent;
    auto presented = controller;
    std::string what = "Attempt to present " + presented->className() + " on " + presenter->className();
    if (isTransitionInProgress()) {
        logMessage(LogLevel::WARNING, what + " while a presentation or dismissal is in progress");
        return;
    }
    if (presenter->m_presented) {
        logMessage(LogLevel::WARNING, what + " which is already presenting");
        return;
    }
    // Refuses a controller that is already presented, is a child, or is the presenter itself.
    if (presented->m_presenting.lock() || presented->m_parent.lock() || presented == presenter) {
        logMessage(LogLevel::WARNING, what + ": it is already presented or a child");
        return;
    }
    Window* window = presenter->isViewLoaded() ? presenter->m_view->window() : nullptr;
    if (!window) {
        logMessage(LogLevel::WARNING, what + " whose view is not in a window");
        return;
    }
    // Keeps the window alive until the transition finishes.
    auto windowKeep = std::static_pointer_cast<Window>(window->shared_from_this());

    presenter->m_presented = presented;
    presented->m_presenting = presenter;
    presented->m_beingPresented = true;
    transitioningController() = presented;

    bool fullScreen = presented->m_presentationStyle == ModalPresentationStyle::FULL_SCREEN;
    // Calling view() loads the presented view before its appearance callbacks run.
    const auto& presentedView = presented->view();
    // Only full-screen presentations hide the presenter; other styles leave it APPEARED.
    if (fullScreen) presenter->beginAppearanceTransition(false, animated);
    presented->beginAppearanceTransition(true, animated);

    auto container = std::make_shared<View>(windowKeep->bounds());
    container->setAutoresizingMask(FLEXIBLE_WIDTH | FLEXIBLE_HEIGHT);
    // A fresh full-window container is stored so dismissal can remove it along with the view.
    presented->m_transitionContainer = container;
    windowKeep->addSubview(container);

    std::shared_ptr<ViewControllerAnimatedTransitioning> animator;
    if (animated && presented->m_presentationStyle == ModalPresentationStyle::CUSTOM) {
        // The controller that made the call is passed as the source, which may be a child of the
        // presenter.
        if (auto delegate = presented->transitioningDelegate())
            animator = delegate->animationControllerForPresentedController(presented, presenter, shared_from_this());
    }
    auto finish = [presented, presenter, completion](bool completed) mutable {
        presented->finishPresentation(presenter, completed, std::move(completion));
    };
    if (animator) {
        TransitionContext::start(std::make_shared<TransitionContext>(presenter, presented, container, finish), animator);
        return;
    }
    presentedView->setFrame(container->bounds());
    presentedView->setAutoresizingMask(FLEXIBLE_WIDTH | FLEXIBLE_HEIGHT);
    container->addSubview(presentedView);
    if (!animated) {
        // Posting makes even an instant presentation finish on a later turn, so completion never
        // runs inside this call.
        host::base::MainRunLoop::shared().post([finish]() mutable { finish(true); });
        return;
    }
    // The start position is set without animation. For a slide, a container 800 high with the view
    // centred at y 400 moves the view to y 1200, and the animation below brings it back to midY
    // 400.
    View::performWithoutAnimation([&] {
        if (presented->m_transitionStyle == ModalTransitionStyle::CROSS_DISSOLVE) {
            presentedView->setAlpha(0);
        } else {
            Point c = presentedView->center();
            presentedView->setCenter({c.x, c.y + container->bounds().height()});
        }
    });
    Point finalCenter{container->bounds().midX(), container->bounds().midY()};
    View::animateWithDuration(
        TRANSITION_SECONDS, 0, ANIMATION_CURVE_EASE_IN_OUT,
        [&] {
            presentedView->setAlpha(1);
            presentedView->setCenter(finalCenter);
        },
        [finish](bool) mutable { finish(true); });
}

void ViewController::finishPresentation(const std::shared_ptr<ViewController>& presenter, bool completed,
                                        std::function<void()> completion) {
    auto self = shared_from_this();
    // Cleared first, so a completion that starts a new presentation is not refused.
    transitioningController().reset();
    bool fullScreen = m_presentationStyle == ModalPresentationStyle::FULL_SCREEN;
    // Without completion, the animator called the presentation off; the completion block is then
    // never run.
    if (!completed) {
        m_beingPresented = false;
        // The animator called the presentation off: back to where it started.
        if (m_transitionContainer) m_transitionContainer->removeFromSuperview();
        if (m_view) m_view->removeFromSuperview();
        m_transitionContainer.reset();
        presenter->m_presented.reset();
        m_presenting.reset();
        // Runs a full disappearance so the APPEARING state from presentViewController is closed
        // with viewWillDisappear and viewDidDisappear.
        beginAppearanceTransition(false, true);
        endAppearanceTransition();
        if (fullScreen) {
            // The presenter was left DISAPPEARING; its state is set straight to APPEARED with no
            // appearance callbacks.
            presenter->m_appearance = Appearance::APPEARED;
        }
        return;
    }
    if (fullScreen) presenter->endAppearanceTransition();
    endAppearanceTransition();
    m_beingPresented = false;
    if (completion) completion();
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    HOST_ASSERT_MAIN_THREAD();
    // The controller that presents, or the presented one itself, or one of their children.
    for (auto c = shared_from_this(); c; c = c->m_parent.lock()) {
        if (c->m_presented) {
            c->m_presented->dismissPresented(animated, std::move(completion));
            return;
        }
        if (c->m_presenting.lock()) {
            c->dismissPresented(animated, std::move(completion));
            return;
        }
    }
    // Nothing is presented: the completion never runs.
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
    auto self = shared_from_this();
    auto presenter = m_presenting.lock();
    // Only a controller that is currently presented can be dismissed.
    if (!presenter) return;
    if (isTransitionInProgress()) {
        logMessage(LogLevel::WARNING,
                   "Attempt to dismiss " + className() + " while a presentation or dismissal is in progress");
        return;
    }
    // Controllers presented on top of this one leave with it.
    std::vector<std::shared_ptr<ViewController>> above;
    // Example: with A→B→C→D and B dismissed, above holds C then D. The reverse loops visit D
    // before C, so the topmost leaves first.
    for (auto c = m_presented; c; c = c->m_presented) above.push_back(c);

    m_beingDismissed = true;
    transitioningController() = self;
    bool fullScreen = m_presentationStyle == ModalPresentationStyle::FULL_SCREEN;
    // Stacked controllers disappear without animation; only this controller uses the requested
    // animated flag.
    for (auto it = above.rbegin(); it != above.rend(); ++it) (*it)->beginAppearanceTransition(false, false);
    beginAppearanceTransition(false, animated);
    if (fullScreen) presenter->beginAppearanceTransition(true, animated);

    // The finish step ignores the animator's completed flag, so a dismissal cannot be called off.
    auto finish = [self, presenter, above, completion](bool) mutable {
        self->finishDismissal(presenter, std::move(above), std::move(completion));
    };
    std::shared_ptr<ViewControllerAnimatedTransitioning> animator;
    if (animated && m_presentationStyle == ModalPresentationStyle::CUSTOM) {
        if (auto delegate = transitioningDelegate()) animator = delegate->animationControllerForDismissedController(self);
    }
    if (animator) {
        TransitionContext::start(std::make_shared<TransitionContext>(self, presenter, m_transitionContainer, finish),
                                 animator);
        return;
    }
    // With no animation, or no view to animate, the finish step is still posted so completion runs
    // on a later turn.
    if (!animated || !m_view) {
        host::base::MainRunLoop::shared().post([finish]() mutable { finish(true); });
        return;
    }
    auto view = m_view;
    // The slide distance is the container height, or the view's own height if no container exists.
    Rect area = m_transitionContainer ? m_transitionContainer->bounds() : view->frame();
    bool dissolve = m_transitionStyle == ModalTransitionStyle::CROSS_DISSOLVE;
    View::animateWithDuration(
        TRANSITION_SECONDS, 0, ANIMATION_CURVE_EASE_IN_OUT,
        [&] {
            if (dissolve) {
                view->setAlpha(0);
            } else {
                view->setCenter({view->center().x, view->center().y + area.height()});
            }
        },
        [finish](bool) mutable { finish(true); });
}

void ViewController::finishDismissal(const std::shared_ptr<ViewController>& presenter,
                                     std::vector<std::shared_ptr<ViewController>> above,
                                     std::function<void()> completion) {
    auto self = shared_from_this();
    transitioningController().reset();
    // Tears down the stack topmost first, unlinking each presenter and ending each disappearance.
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
        auto& c = *it;
        if (c->m_transitionContainer) c->m_transitionContainer->removeFromSuperview();
        if (c->m_view) c->m_view->removeFromSuperview();
        c->m_transitionContainer.reset();
        if (auto p = c->m_presenting.lock()) p->m_presented.reset();
        c->m_presenting.reset();
        c->endAppearanceTransition();
    }
    if (m_transitionContainer) m_transitionContainer->removeFromSuperview();
    if (m_view) {
        m_view->removeFromSuperview();
        // Restores full opacity after a cross-dissolve, so the controller looks right if it is
        // presented again.
        View::performWithoutAnimation([&] { m_view->setAlpha(1); });
    }
    m_transitionContainer.reset();
    presenter->m_presented.reset();
    m_presenting.reset();
    bool fullScreen = m_presentationStyle == ModalPresentationStyle::FULL_SCREEN;
    // This controller's viewDidDisappear runs before the presenter's viewDidAppear, matching the
    // order of the begin calls.
    endAppearanceTransition();
    m_beingDismissed = false;
    if (fullScreen) presenter->endAppearanceTransition();
    if (completion) completion();
}

// Status bar and orientation.

void ViewController::setNeedsStatusBarAppearanceUpdate() {
    HOST_ASSERT_MAIN_THREAD();
    // Reads the current preferences and applies both to the shared application state at once.
    Application& app = Application::sharedApplication();
    app.setStatusBarHidden(prefersStatusBarHidden());
    app.setStatusBarStyle(preferredStatusBarStyle());
}

uint32_t ViewController::supportedInterfaceOrientations() const {
    // Pads allow all orientations; other idioms exclude upside down.
    return host::device::interfaceIdiom() == host::device::IDIOM_PAD ? ORIENTATION_MASK_ALL
                                                                      : ORIENTATION_MASK_ALL_BUT_UPSIDE_DOWN;
}

int32_t ViewController::preferredInterfaceOrientationForPresentation() const { return interfaceOrientation(); }

int32_t ViewController::interfaceOrientation() const { return host::device::statusBarOrientation(); }

TraitCollection ViewController::traitCollection() const {
    // Example: a phone in LANDSCAPE_LEFT gives compact width and compact height, a phone in
    // portrait gives compact and regular, and a pad always gives regular and regular.
    TraitCollection traits;
    bool pad = host::device::interfaceIdiom() == host::device::IDIOM_PAD;
    int32_t o = interfaceOrientation();
    bool landscape = o == host::device::LANDSCAPE_LEFT || o == host::device::LANDSCAPE_RIGHT;
    traits.horizontalSizeClass = pad ? UserInterfaceSizeClass::REGULAR : UserInterfaceSizeClass::COMPACT;
    traits.verticalSizeClass = pad || !landscape ? UserInterfaceSizeClass::REGULAR : UserInterfaceSizeClass::COMPACT;
    return traits;
}

void ViewController::forwardRotationInternal(int phase, int32_t orientation, double durationSeconds) {
    auto self = shared_from_this();
    // Phases 0, 1 and 2 map to will-rotate, will-animate and did-rotate; any other phase only
    // forwards.
    if (phase == 0) willRotateToInterfaceOrientation(orientation, durationSeconds);
    if (phase == 1) willAnimateRotationToInterfaceOrientation(orientation, durationSeconds);
    if (phase == 2) didRotateFromInterfaceOrientation(orientation);
    auto children = m_children;
    // Order is depth-first: this controller, then its children, then the controller it presents.
    for (auto& child : children) child->forwardRotationInternal(phase, orientation, durationSeconds);
    if (auto presented = m_presented) presented->forwardRotationInternal(phase, orientation, durationSeconds);
}

Responder* ViewController::nextResponder() const {
    // A view without a superview, or no view at all, ends the responder chain here.
    if (m_view) {
        if (auto superview = m_view->superview()) return superview.get();
    }
    return nullptr;
}

} // namespace host::ui
