#pragma once

#include <string>

namespace pf {

// The framework's web-view facade that a listener belongs to (defined by the facade's code).
class WebView;

// Hears what the embedded web page does. Main thread only.
class WebViewListener {
public:
    // How the listener answers a link tap.
    enum LinkDecision : int {
        LINK_DO_NOT_LOAD = 0,
        LINK_LOAD = 1,
        // Hand the link to the system's URL opener; the page does not load it.
        LINK_OPEN_WITH_SYSTEM = 2,
    };

    // `webView` (not owned) is the facade passed back with every call; it may be null.
    explicit WebViewListener(WebView* webView = nullptr) : m_webView(webView) {}
    virtual ~WebViewListener() = default;

    WebView* getWebView() const { return m_webView; }

    // A page load ended: on success with the page's title, on failure with an empty title.
    virtual void onPageLoadEnded(bool success, const std::string& title, WebView* webView) = 0;
    // The user tapped a link to `url`; returns a LinkDecision (any other value loads).
    virtual int onLinkTapped(const std::string& url, WebView* webView) = 0;
    // The page sent `message` (percent-decoded UTF-8) through its bridge function.
    virtual void onMessageFromPage(const std::string& message, WebView* webView) = 0;

private:
    WebView* m_webView;
};

} // namespace pf
