#pragma once

#include <memory>

#include "host/ui/ViewController.h"

namespace pf {

// The root view controller of the application's key window, or none. Main thread only.
std::shared_ptr<host::ui::ViewController> keyWindowRootViewController();

} // namespace pf
