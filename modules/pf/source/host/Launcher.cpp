/*
 * Passes URL opening and app checks to the shared application, and passes email sending to the
 * implementation's emailer, which presents from the key window's root controller.
 */
#include "pf/Launcher.h"

#include "EmailerSender.h"
#include "KeyWindowRoot.h"
#include "host/ui/Application.h"

namespace pf {

Launcher::Launcher() : m_impl(std::make_unique<LauncherImpl>()) {}

Launcher::~Launcher() = default;

bool Launcher::openURL(const std::string& url) {
    return host::ui::Application::sharedApplication().openURL(url);
}

bool Launcher::isAppInstalled(const std::string& scheme, const std::string& suffix) {
    std::string url = scheme;
    if (!suffix.empty()) url += "-" + suffix;
    url += "://open";
    return host::ui::Application::sharedApplication().canOpenURL(url);
}

void Launcher::sendEmail(const std::string& recipient, const std::string& subject, const std::string& body) {
    auto root = keyWindowRootViewController();
    // Without a key window root, nothing is presented and the request is dropped.
    if (!root) return;
    m_impl->emailer->sendEmail(recipient, subject, body, root);
}

void Launcher::setEmailDelegate(LauncherDelegate* delegate) {
    m_impl->emailer->setDelegate(delegate);
}

} // namespace pf
