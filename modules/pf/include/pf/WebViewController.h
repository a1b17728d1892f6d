#pragma once

#include <memory>
#include <string>

#include "pf/WebViewListener.h"

namespace pf {

// The framework's embedded web view: loads a remote page or an HTML file of the application
// bundle, shows, hides, moves and resizes itself, runs script in the page, and gives the page a
// bridge to its listener ("callNativeFunction(message)") and to itself (the script namespace
// "Kavel.Platform.WebView" with show() and hide()). It starts transparent. The object is also the
// platform's view controller: a product adds its view where the page belongs
// (std::dynamic_pointer_cast to host::ui::ViewController). Main thread only.
class WebViewController {
public:
    // A controller whose view, made at once, has the given frame in points, with a clear,
    // non-opaque background when `transparentBackground` is set.
    static std::shared_ptr<WebViewController> create(double x, double y, double width, double height,
                                                     bool transparentBackground);
    virtual ~WebViewController() = default;

    // Not owned; null for none.
    virtual WebViewListener* webViewObserver() const = 0;
    virtual void setWebViewObserver(WebViewListener* listener) = 0;

    virtual void loadUrl(const std::string& url) = 0;
    // "directory/name.type" of the application bundle.
    virtual void loadLocalUrl(const std::string& path) = 0;
    virtual void reload() = 0;

    // Fades the view in over 0.5 s, then tells the page.
    virtual void show() = 0;
    // Makes the view transparent at once, then tells the page.
    virtual void hide() = 0;
    virtual void relocate(double x, double y) = 0;
    virtual void resize(double width, double height) = 0;
    // Animated when `durationSeconds` is above 0, else at once.
    virtual void resizeWithFrame(double x, double y, double width, double height, double durationSeconds) = 0;

    // Runs `script` in the page now; its result.
    virtual std::string executeJavaScript(const std::string& script) = 0;
    // Runs `script` on the page's next turn; its result is dropped.
    virtual void asyncExecuteJavaScript(const std::string& script) = 0;
};

} // namespace pf
