#pragma once

#include <functional>
#include <memory>

namespace host::ui {
class ViewController;
}

namespace kcs::ads {

// Answers the view controller that ads present over, or null to let the ad code find it itself
// (the key window's root, or the first window's when an alert holds the key). The application
// installs one at start-up; null removes it. Main thread only.
using RootViewControllerProvider = std::function<std::shared_ptr<host::ui::ViewController>()>;
void setRootViewControllerProvider(RootViewControllerProvider provider);

// The view controller ads present over: the installed provider's answer when it gives one; else
// the key window's root controller, taken from the first window when the key window is not at the
// normal level. Null when there is no such window or root. Main thread only.
std::shared_ptr<host::ui::ViewController> getRootViewController();

// The device is the platform's simulator (its model names it so).
bool isSimulator();

} // namespace kcs::ads
