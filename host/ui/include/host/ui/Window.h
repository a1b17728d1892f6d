#pragma once

#include <memory>

#include "host/ui/View.h"

namespace host::ui {

class ViewController;

// Window levels: windows of a higher level lie above; an alert's window lies above the app's.
constexpr double WINDOW_LEVEL_NORMAL = 0;
constexpr double WINDOW_LEVEL_STATUS_BAR = 1000;
constexpr double WINDOW_LEVEL_ALERT = 2000;

// The root of a view tree on screen. Its coordinates are the screen's. A new window is hidden:
// the application lists it, and the controllers of its views appear, once it has been made
// visible. One window at a time is the key window, which receives the touches of the touch
// driver. Main thread only.
class Window : public View {
public:
    explicit Window(const Rect& frame) : View(frame) { setHidden(true); }
    ~Window() override;

    std::string className() const override { return "Window"; }

    double windowLevel() const { return m_windowLevel; }
    void setWindowLevel(double level) { m_windowLevel = level; }

    // Installs the root controller: its view fills the window and follows its size.
    const std::shared_ptr<ViewController>& rootViewController() const { return m_rootViewController; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // Shows the window and makes it the key window.
    void makeKeyAndVisible();
    void makeKeyWindow();
    // Shows the window (the application lists it, the root controller appears) without making it
    // key.
    void makeVisible();
    bool isKeyWindow() const;
    virtual void becomeKeyWindow() {}
    virtual void resignKeyWindow() {}

    // The controller shown on top: the root controller's topmost presented controller.
    std::shared_ptr<ViewController> topViewController() const;

    Responder* nextResponder() const override;

private:
    double m_windowLevel = WINDOW_LEVEL_NORMAL;
    std::shared_ptr<ViewController> m_rootViewController;
};

} // namespace host::ui
