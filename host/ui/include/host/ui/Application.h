#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace host::ui {

// The phone's shared application: for now, its side of opening URLs. It never starts a browser
// or a command: it records every URL it is asked to open, and says a URL can be opened when the
// URL is well formed and an installed application handles its scheme. Thread-safe.
class Application {
public:
    // The schemes handled out of the box: the browser's and the mail application's.
    static const std::set<std::string>& defaultSchemes();

    // The one application of the process.
    static Application& sharedApplication();

    // Records `url` and answers canOpenURL(url).
    bool openURL(const std::string& url);
    // True when `url` has the form scheme ":" rest (RFC 3986 scheme; no blank or control
    // character anywhere) and its scheme, compared without case, is installed.
    bool canOpenURL(const std::string& url) const;

    // Test controls.
    // Every URL given to openURL, oldest first.
    std::vector<std::string> openedURLs() const;
    void clearOpenedURLs();
    // Replaces the handled schemes (lower-case).
    void setInstalledSchemes(std::set<std::string> schemes);
    // Back to the default schemes and no opened URLs.
    void resetForTesting();

private:
    Application();

    mutable std::mutex m_mutex;
    std::set<std::string> m_installedSchemes; // guarded by m_mutex
    std::vector<std::string> m_openedURLs;    // guarded by m_mutex
};

} // namespace host::ui
