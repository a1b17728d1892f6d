/*
 * Returns the root view controller of the shared application's key window, or null when there is
 * no key window.
 */
#include "KeyWindowRoot.h"

#include "host/ui/Application.h"
#include "host/ui/Window.h"

namespace pf {

std::shared_ptr<host::ui::ViewController> keyWindowRootViewController() {
    auto window = host::ui::Application::sharedApplication().keyWindow();
    return window ? window->rootViewController() : nullptr;
}

} // namespace pf
