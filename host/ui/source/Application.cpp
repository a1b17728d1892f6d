#include "host/ui/Application.h"

#include <cctype>

namespace host::ui {
namespace {

// The scheme of `url` in lower case, or empty when `url` is not a well-formed URL.
std::string schemeOf(const std::string& url) {
    for (unsigned char c : url) {
        if (c <= ' ' || c == 0x7F) return "";
    }
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return "";
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

} // namespace

const std::set<std::string>& Application::defaultSchemes() {
    static const std::set<std::string> schemes = {"http", "https", "mailto"};
    return schemes;
}

Application& Application::sharedApplication() {
    static Application instance;
    return instance;
}

Application::Application() : m_installedSchemes(defaultSchemes()) {}

bool Application::openURL(const std::string& url) {
    {
        std::lock_guard lock(m_mutex);
        m_openedURLs.push_back(url);
    }
    return canOpenURL(url);
}

bool Application::canOpenURL(const std::string& url) const {
    std::string scheme = schemeOf(url);
    std::lock_guard lock(m_mutex);
    return !scheme.empty() && m_installedSchemes.count(scheme) != 0;
}

std::vector<std::string> Application::openedURLs() const {
    std::lock_guard lock(m_mutex);
    return m_openedURLs;
}

void Application::clearOpenedURLs() {
    std::lock_guard lock(m_mutex);
    m_openedURLs.clear();
}

void Application::setInstalledSchemes(std::set<std::string> schemes) {
    std::lock_guard lock(m_mutex);
    m_installedSchemes = std::move(schemes);
}

void Application::resetForTesting() {
    std::lock_guard lock(m_mutex);
    m_installedSchemes = defaultSchemes();
    m_openedURLs.clear();
}

} // namespace host::ui
