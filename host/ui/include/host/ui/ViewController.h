#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/ui/View.h"

namespace host::ui {

class ViewController;
class Window;

// How a presented controller covers the screen, as the platform numbers them. FULL_SCREEN makes
// the presenter disappear; the others leave it on screen beneath.
enum class ModalPresentationStyle { FULL_SCREEN = 0, CUSTOM = 4, OVER_FULL_SCREEN = 5 };
// The built-in transition of an animated presentation without a custom animator.
enum class ModalTransitionStyle { COVER_VERTICAL = 0, CROSS_DISSOLVE = 2 };

// Interface orientation masks: bit (1 << orientation).
enum InterfaceOrientationMask : uint32_t {
    ORIENTATION_MASK_PORTRAIT = 1 << 1,
    ORIENTATION_MASK_PORTRAIT_UPSIDE_DOWN = 1 << 2,
    ORIENTATION_MASK_LANDSCAPE_RIGHT = 1 << 3,
    ORIENTATION_MASK_LANDSCAPE_LEFT = 1 << 4,
    ORIENTATION_MASK_LANDSCAPE = (1 << 3) | (1 << 4),
    ORIENTATION_MASK_ALL_BUT_UPSIDE_DOWN = (1 << 1) | (1 << 3) | (1 << 4),
    ORIENTATION_MASK_ALL = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4),
};

enum class UserInterfaceSizeClass { UNSPECIFIED = 0, COMPACT = 1, REGULAR = 2 };

struct TraitCollection {
    UserInterfaceSizeClass horizontalSizeClass = UserInterfaceSizeClass::COMPACT;
    UserInterfaceSizeClass verticalSizeClass = UserInterfaceSizeClass::REGULAR;
};

// The two sides of a presentation or dismissal.
enum class TransitionKey { FROM, TO };

// What a custom animator is given: the container view the transition runs in, the controllers
// and views on both sides. The animator adds the moving view to the container and calls
// `completeTransition` once it is done. Main thread only.
class ViewControllerContextTransitioning {
public:
    virtual ~ViewControllerContextTransitioning() = default;
    virtual std::shared_ptr<View> containerView() const = 0;
    virtual std::shared_ptr<ViewController> viewControllerForKey(TransitionKey key) const = 0;
    virtual std::shared_ptr<View> viewForKey(TransitionKey key) const = 0;
    virtual bool isAnimated() const = 0;
    virtual bool transitionWasCancelled() const = 0;
    // Ends the transition; the presentation's completion runs on a later turn of the loop.
    virtual void completeTransition(bool didComplete) = 0;
};

// A custom presentation or dismissal animation.
class ViewControllerAnimatedTransitioning {
public:
    virtual ~ViewControllerAnimatedTransitioning() = default;
    using Context = std::shared_ptr<ViewControllerContextTransitioning>;
    virtual double transitionDuration(const Context& context) = 0;
    // Keeps `context` (a copy of the pointer) until it calls `completeTransition`.
    virtual void animateTransition(const Context& context) = 0;
};

// Hands out the animators of a custom presentation; null means the built-in transition.
class ViewControllerTransitioningDelegate {
public:
    virtual ~ViewControllerTransitioningDelegate() = default;
    virtual std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForPresentedController(
        const std::shared_ptr<ViewController>& presented, const std::shared_ptr<ViewController>& presenting,
        const std::shared_ptr<ViewController>& source) {
        (void)presented;
        (void)presenting;
        (void)source;
        return nullptr;
    }
    virtual std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        const std::shared_ptr<ViewController>& dismissed) {
        (void)dismissed;
        return nullptr;
    }
};

// A screen's controller: its view (made on first use), appearance, child controllers, modal
// presentation, status-bar and orientation preferences.
//
// Appearance follows the platform's order: will-appear at once, did-appear at the end of the
// presentation's transition, or on the next turn of the loop when the view simply entered a
// window; children follow their parents. Presentations and dismissals complete on a later turn,
// never inside the call that starts them; one that is refused (a transition is running, the
// presenter already presents, nothing is presented) never completes. While the stand-in calls
// out (appearance, containment, completions) it holds the controllers concerned, so a callback
// may drop the last other reference to them. The constructor makes no virtual calls.
// Main thread only.
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    // The duration of the built-in presentation and dismissal transitions.
    static constexpr double TRANSITION_SECONDS = 0.3;

    ViewController() = default;
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    virtual std::string className() const { return "ViewController"; }

    // The root view: `loadView` then `viewDidLoad` on first use.
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<View> view);
    // The nib whose first top-level view `loadView` takes (owner: this controller).
    const std::string& nibName() const { return m_nibName; }
    void setNibName(std::string name) { m_nibName = std::move(name); }
    // Takes the view from the nib when one is named and registered, else makes a plain view the
    // size of the main screen.
    virtual void loadView();
    virtual void viewDidLoad() {}

    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // From will-appear to did-appear of a presentation, both included; from will-disappear to
    // did-disappear of a dismissal likewise.
    bool isBeingPresented() const { return m_beingPresented; }
    bool isBeingDismissed() const { return m_beingDismissed; }
    // Whether the view is on screen (between did-appear and will-disappear, both included).
    bool isVisible() const { return m_appearance == Appearance::APPEARED; }

    // Containment. Adding calls the child's `willMoveToParentViewController(this)`; removing
    // calls its `didMoveToParentViewController(nullptr)`; the other two are the caller's.
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    std::shared_ptr<ViewController> parentViewController() const { return m_parent.lock(); }

    // Presentation.
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion);
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion);
    std::shared_ptr<ViewController> presentedViewController() const;
    std::shared_ptr<ViewController> presentingViewController() const;
    ModalPresentationStyle modalPresentationStyle() const { return m_presentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_presentationStyle = style; }
    ModalTransitionStyle modalTransitionStyle() const { return m_transitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle style) { m_transitionStyle = style; }
    // Not owned: the caller keeps it alive.
    void setTransitioningDelegate(std::weak_ptr<ViewControllerTransitioningDelegate> delegate) {
        m_transitioningDelegate = std::move(delegate);
    }
    std::shared_ptr<ViewControllerTransitioningDelegate> transitioningDelegate() const {
        return m_transitioningDelegate.lock();
    }
    // Whether any presentation or dismissal is under way in the process.
    static bool isTransitionInProgress();

    // Status bar and orientation preferences.
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual int preferredStatusBarStyle() const { return 0; }
    void setNeedsStatusBarAppearanceUpdate();
    virtual bool shouldAutorotate() const { return true; }
    // All but upside down on a phone, all on a pad.
    virtual uint32_t supportedInterfaceOrientations() const;
    virtual int32_t preferredInterfaceOrientationForPresentation() const;
    int32_t interfaceOrientation() const;
    TraitCollection traitCollection() const;

    // Rotation, forwarded to the children and the presented controller.
    virtual void willRotateToInterfaceOrientation(int32_t orientation, double durationSeconds) {
        (void)orientation;
        (void)durationSeconds;
    }
    virtual void willAnimateRotationToInterfaceOrientation(int32_t orientation, double durationSeconds) {
        (void)orientation;
        (void)durationSeconds;
    }
    virtual void didRotateFromInterfaceOrientation(int32_t fromOrientation) { (void)fromOrientation; }

    // Touches that reach the controller go on to its view's superview.
    Responder* nextResponder() const override;

    // Used by views, windows and the application.
    void viewWillMoveToWindowInternal(Window* newWindow);
    void viewDidMoveToWindowInternal(Window* oldWindow, Window* newWindow);
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    void forwardRotationInternal(int phase, int32_t orientation, double durationSeconds);

private:
    enum class Appearance { DISAPPEARED, APPEARING, APPEARED, DISAPPEARING };
    class TransitionContext;
    friend class TransitionContext;

    bool appearanceAllowedByAncestors() const;
    bool hasAncestorInTransition() const;
    void finishPresentation(const std::shared_ptr<ViewController>& presenter, bool completed,
                            std::function<void()> completion);
    void finishDismissal(const std::shared_ptr<ViewController>& presenter,
                         std::vector<std::shared_ptr<ViewController>> above, std::function<void()> completion);
    void dismissPresented(bool animated, std::function<void()> completion);

    std::shared_ptr<View> m_view;
    std::string m_nibName;
    std::vector<std::shared_ptr<ViewController>> m_children;
    std::weak_ptr<ViewController> m_parent;
    std::shared_ptr<ViewController> m_presented;
    std::weak_ptr<ViewController> m_presenting;
    std::shared_ptr<View> m_transitionContainer;
    std::weak_ptr<ViewControllerTransitioningDelegate> m_transitioningDelegate;
    ModalPresentationStyle m_presentationStyle = ModalPresentationStyle::FULL_SCREEN;
    ModalTransitionStyle m_transitionStyle = ModalTransitionStyle::COVER_VERTICAL;
    Appearance m_appearance = Appearance::DISAPPEARED;
    bool m_appearanceAnimated = false;
    bool m_beingPresented = false;
    bool m_beingDismissed = false;
};

} // namespace host::ui
