/*
 * Implements window behavior on top of the shared Application: installing a root view controller,
 * showing the window, making it key and finding the top presented controller. The root
 * controller's view fills the window bounds and resizes with it. makeKeyAndVisible first registers
 * and shows the window, then makes it key. Every mutating call asserts the main thread.
 * makeVisible replays the controller's move-to-window callbacks only when a hidden window whose
 * root view is already loaded and inside it comes on screen.
 */
#include "host/ui/Window.h"

#include "host/base/MainThread.h"
#include "host/ui/Application.h"
#include "host/ui/ViewController.h"

namespace host::ui {

Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    HOST_ASSERT_MAIN_THREAD();
    // Holds a strong reference for the rest of the call when the window is owned by a shared_ptr;
    // lock gives null otherwise.
    auto self = weak_from_this().lock();
    // The old controller is moved out before the new one is stored. Its view is detached only if
    // it is still a direct child of this window, so re-setting the same controller, or one whose
    // view has moved elsewhere, leaves that view alone.
    auto old = std::move(m_rootViewController);
    m_rootViewController = controller;
    if (old && old != controller && old->isViewLoaded() && old->view()->superview().get() == this) {
        old->view()->removeFromSuperview();
    }
    if (!controller) return;
    const auto& rootView = controller->view();
    // The flexible mask keeps the root view matching the window bounds after later resizes.
    rootView->setFrame(bounds());
    rootView->setAutoresizingMask(FLEXIBLE_WIDTH | FLEXIBLE_HEIGHT);
    addSubview(rootView);
}

void Window::makeKeyAndVisible() {
    HOST_ASSERT_MAIN_THREAD();
    makeVisible();
    makeKeyWindow();
}

void Window::makeVisible() {
    HOST_ASSERT_MAIN_THREAD();
    // shared_from_this needs the window to be owned by a shared_ptr, or it throws
    // std::bad_weak_ptr.
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    bool wasHidden = isHidden();
    setHidden(false);
    Application::sharedApplication().addWindowInternal(self);
    // Registration with the application happens on every call, but the callbacks below run only
    // for a hidden window that becomes visible and has a loaded root view.
    if (!wasHidden || !m_rootViewController || !m_rootViewController->isViewLoaded()) return;
    auto root = m_rootViewController;
    // A root view installed in another window gets no callbacks from this one.
    if (root->view()->window() != this) return;
    // The views were already in the window; now they come on screen.
    root->viewWillMoveToWindowInternal(this);
    root->viewDidMoveToWindowInternal(nullptr, this);
}

void Window::makeKeyWindow() {
    HOST_ASSERT_MAIN_THREAD();
    Application::sharedApplication().setKeyWindowInternal(std::static_pointer_cast<Window>(shared_from_this()));
}

bool Window::isKeyWindow() const { return Application::sharedApplication().keyWindow().get() == this; }

std::shared_ptr<ViewController> Window::topViewController() const {
    // Follows the presentedViewController chain to its end; the result is null when there is no
    // root controller.
    auto top = m_rootViewController;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

// The responder chain continues from a window to the application.
Responder* Window::nextResponder() const { return &Application::sharedApplication(); }

} // namespace host::ui
