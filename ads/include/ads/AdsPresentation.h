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

} // namespace kcs::ads
