#pragma once

#include <memory>
#include <string>

#include "host/ui/Geometry.h"
#include "host/ui/ViewController.h"
#include "host/web/WebView.h"
#include "pf/WebViewController.h"
#include "pf/WebViewListener.h"

namespace pf {

// The framework's embedded web view: a controller over the platform web view that loads a remote
// page or an HTML file of the application bundle, shows, hides, moves and resizes itself, runs
// script in the page, and gives the page a bridge. After every finished load it injects
// `callNativeFunction(message)` (messages reach the listener) and `callWebViewFunction(name)`
// with the namespace "Kavel.Platform.WebView" (version 1, `show()` and `hide()`).
//
// Bridge navigations ("js-call:", "wv-call:") are taken only when the page's main frame started
// them and its origin is the origin of the page the main frame holds (after a redirect, the page
// it was sent to; a file origin for a bundle page); others are refused silently. A link the
// listener sends to the system is handed over only for http, https and mailto. The view starts
// transparent (alpha 0). Main thread only.
class KWWebViewController : public WebViewController,
                            public host::ui::ViewController,
                            public host::web::WebViewDelegate {
public:
    // A controller whose web view will have `frame`, with a clear, non-opaque background when
    // `transparentBackground` is set. The view is made on first use of `view()`.
    static std::shared_ptr<KWWebViewController> initWithFrame(const host::ui::Rect& frame, bool transparentBackground);
    ~KWWebViewController() override;

    std::string className() const override { return "KWWebViewController"; }
    void loadView() override;

    // Loading; each does nothing before the view has been made.
    void loadUrl(const std::string& url) override;
    // Reads "directory/name.type": the type follows the first dot, the name is the last
    // slash-separated part before it, the directory what precedes that name's slash (empty
    // without a slash; the type is empty without a dot).
    void loadLocalUrl(const std::string& path) override;
    // Loads the bundle's HTML file as UTF-8 with its own file URL as base; nothing when the
    // resource is missing, climbs out of the bundle or is not UTF-8.
    void loadLocalUrl(const std::string& name, const std::string& type, const std::string& directory);
    void reload() override;

    // Brings the view to the front and fades it in over 0.5 s, then tells the page.
    void show() override;
    // Makes the view transparent at once, then tells the page.
    void hide() override;
    void relocateWithPoint(host::ui::Point point);
    void resize(host::ui::Size size);
    // Animated when `durationSeconds` is above 0, else at once.
    void resizeWithFrame(const host::ui::Rect& frame, double durationSeconds);
    void relocate(double x, double y) override { relocateWithPoint(host::ui::Point{x, y}); }
    void resize(double width, double height) override { resize(host::ui::Size{width, height}); }
    void resizeWithFrame(double x, double y, double width, double height, double durationSeconds) override {
        resizeWithFrame(host::ui::Rect(x, y, width, height), durationSeconds);
    }

    // Runs `script` in the page now; its result ("" without a view).
    std::string executeJavaScript(const std::string& script) override;
    // Runs `script` on the page's next turn; its result is dropped.
    void asyncExecuteJavaScript(const std::string& script) override;
    // Calls the page's `Kavel.Platform.WebView.onVisibilityChanged(visible)` when it defines one.
    void onVisibilityChanged(bool visible);

    void injectJSToLuaInterface();
    void injectJSToNativeInterface();
    // "Kavel.Platform.WebView.show" shows, "Kavel.Platform.WebView.hide" hides; others do nothing.
    void dispatchCallFromJavaScript(const std::string& callName);

    // Web view delegate.
    bool shouldStartLoad(host::web::WebView& webView, const host::web::WebRequest& request,
                         host::web::NavigationType type) override;
    void didFinishLoad(host::web::WebView& webView) override;
    void didFailLoad(host::web::WebView& webView, const host::web::WebError& error) override;

    const std::shared_ptr<host::web::WebView>& webView() const { return m_webView; }
    const host::ui::Rect& viewRect() const { return m_viewRect; }
    bool createWithTransparentBackground() const { return m_createWithTransparentBackground; }
    // Not owned; null for none.
    WebViewListener* webViewObserver() const override { return m_webViewObserver; }
    void setWebViewObserver(WebViewListener* listener) override { m_webViewObserver = listener; }

    KWWebViewController(const host::ui::Rect& frame, bool transparentBackground)
        : m_viewRect(frame), m_createWithTransparentBackground(transparentBackground) {}

private:
    // Whether a bridge navigation described by `request` comes from the main frame's page.
    bool isFromShownPage(const host::web::WebRequest& request) const;
    // The page's "document.title".
    std::string pageTitle();

    std::shared_ptr<host::web::WebView> m_webView;
    host::ui::Rect m_viewRect;
    WebViewListener* m_webViewObserver = nullptr;
    bool m_createWithTransparentBackground;
};

} // namespace pf
