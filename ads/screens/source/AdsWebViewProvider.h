#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/web/WebView.h"

namespace kcs::ads {

// The web view of the ad screens. The platform has two web view families, a classic one and a
// newer one; both are played here by host/web's view, and the family the screen picked is
// recorded, since the two differ only in how a script's answer comes back. Main thread only.
class AdsWebViewProvider : public host::web::WebView {
public:
    enum class Family { CLASSIC, WEBKIT };

    explicit AdsWebViewProvider(Family family) : m_family(family) {}
    std::string className() const override { return "AdsWebView"; }
    Family family() const { return m_family; }

    void setDelegateView(std::weak_ptr<host::web::WebViewDelegate> delegate) { setDelegate(std::move(delegate)); }
    // Transparent, and the page does not bounce.
    void setConfiguration();
    void allowInlineMediaPlayback(bool allow, bool playbackRequiresUserAction);
    // The classic family answers at once; the newer one on a later turn. `completion` may be null.
    void evaluateJavaScript(const std::string& script,
                            std::function<void(const std::string& result, const std::optional<host::web::WebError>& error)>
                                completion);
    void reloadView() { reload(); }
    // Loads the URL of `AdsUtils::stringToURL`; nothing for text that is no URL.
    void loadRequestWithStringUrl(const std::string& url);
    void loadHTMLStringWithBase(const std::string& html, const std::optional<std::string>& baseUrl);

private:
    Family m_family;
};

} // namespace kcs::ads
