/*
 * Sets up the ad web view and adapts script evaluation and loading to the family chosen at
 * construction. URL text goes through `AdsUtils::stringToURL` and is loaded by its absolute
 * string; text that does not parse loads nothing.
 */
#include "AdsWebViewProvider.h"

#include "ads/detail/AdsUtils.h"

namespace kcs::ads {

void AdsWebViewProvider::setConfiguration() {
    setOpaque(false);
    setBackgroundColor(host::base::Color{0, 0, 0, 0});
    scrollView()->setBounces(false);
}

void AdsWebViewProvider::allowInlineMediaPlayback(bool allow, bool playbackRequiresUserAction) {
    setAllowsInlineMediaPlayback(allow);
    setMediaPlaybackRequiresUserAction(playbackRequiresUserAction);
}

void AdsWebViewProvider::evaluateJavaScript(
    const std::string& script,
    std::function<void(const std::string& result, const std::optional<host::web::WebError>& error)> completion) {
    // The newer family uses the base class's evaluation; the classic family evaluates
    // synchronously and calls `completion` at once with no error.
    if (m_family == Family::WEBKIT) {
        host::web::WebView::evaluateJavaScript(script, std::move(completion));
        return;
    }
    const std::string result = stringByEvaluatingJavaScriptFromString(script);
    if (completion) completion(result, std::nullopt);
}

void AdsWebViewProvider::loadRequestWithStringUrl(const std::string& url) {
    if (auto parsed = AdsUtils::stringToURL(url)) loadRequest(parsed->absoluteString());
}

void AdsWebViewProvider::loadHTMLStringWithBase(const std::string& html, const std::optional<std::string>& baseUrl) {
    std::optional<std::string> base;
    if (baseUrl) {
        // A base that does not parse is dropped, and the HTML still loads with no base.
        if (auto parsed = AdsUtils::stringToURL(*baseUrl)) base = parsed->absoluteString();
    }
    loadHTMLString(html, base);
}

} // namespace kcs::ads
