#include "KWWebViewController.h"

#include <algorithm>
#include <cctype>

#include "FileUrl.h"
#include "WebViewScripts.h"
#include "host/base/Bundle.h"
#include "host/base/Files.h"
#include "host/base/Url.h"
#include "host/ui/Application.h"
#include "lang/UTF.h"

namespace pf {
namespace {

namespace scripts = webview_scripts;

constexpr double SHOW_SECONDS = 0.5;
constexpr size_t BRIDGE_PREFIX_LENGTH = 8; // "js-call:" and "wv-call:"

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Only these links leave the app for the system: web pages and mail. Any other scheme could start
// another application with text that the page chose.
bool mayOpenWithSystem(const std::string& url) {
    auto parsed = host::base::Url::parse(url);
    if (!parsed || !parsed->scheme()) return false;
    std::string scheme = *parsed->scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

} // namespace

std::shared_ptr<KWWebViewController> KWWebViewController::initWithFrame(const host::ui::Rect& frame,
                                                                        bool transparentBackground) {
    return std::make_shared<KWWebViewController>(frame, transparentBackground);
}

KWWebViewController::~KWWebViewController() {
    if (m_webView) {
        m_webView->stopLoading();
        m_webView->setDelegate({});
    }
}

void KWWebViewController::loadView() {
    ViewController::loadView();
    m_webView = std::make_shared<host::web::WebView>(m_viewRect);
    setView(m_webView);
    m_webView->setAlpha(0);
    if (m_createWithTransparentBackground) {
        m_webView->setOpaque(false);
        m_webView->setBackgroundColor(host::ui::Color{0, 0, 0, 0});
    }
    m_webView->setDelegate(std::static_pointer_cast<KWWebViewController>(shared_from_this()));
}

void KWWebViewController::loadUrl(const std::string& url) {
    if (!m_webView) return;
    m_webView->loadRequest(url);
}

void KWWebViewController::loadLocalUrl(const std::string& path) {
    const size_t dot = path.find('.');
    const std::string type = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    const std::string stem = path.substr(0, dot);
    const size_t slash = stem.rfind('/');
    const std::string name = slash == std::string::npos ? stem : stem.substr(slash + 1);
    const std::string directory = slash == std::string::npos ? std::string() : stem.substr(0, slash);
    loadLocalUrl(name, type, directory);
}

void KWWebViewController::loadLocalUrl(const std::string& name, const std::string& type,
                                       const std::string& directory) {
    if (!m_webView) return;
    // The bundle refuses absolute names and names that climb out with "..".
    const std::string resource = directory.empty() ? name : directory + "/" + name;
    std::optional<std::string> path = host::base::Bundle::mainBundle()->pathForResource(resource, type);
    if (!path) return;
    std::string html;
    if (!host::base::readWholeFile(*path, html) || !lang::isValidUTF8(html)) return;
    m_webView->loadHTMLString(html, fileUrlForPath(*path));
}

void KWWebViewController::reload() {
    if (m_webView) m_webView->reload();
}

void KWWebViewController::show() {
    if (!m_webView) return;
    if (auto superview = m_webView->superview()) superview->bringSubviewToFront(m_webView.get());
    auto webView = m_webView;
    host::ui::View::animateWithDuration(SHOW_SECONDS, 0, host::ui::ANIMATION_BEGIN_FROM_CURRENT_STATE,
                                        [webView] { webView->setAlpha(1); }, nullptr);
    onVisibilityChanged(true);
}

void KWWebViewController::hide() {
    if (!m_webView) return;
    m_webView->setAlpha(0);
    onVisibilityChanged(false);
}

void KWWebViewController::relocateWithPoint(host::ui::Point point) {
    if (!m_webView) return;
    host::ui::Rect frame = m_webView->frame();
    frame.origin = point;
    m_webView->setFrame(frame);
}

void KWWebViewController::resize(host::ui::Size size) {
    if (!m_webView) return;
    host::ui::Rect frame = m_webView->frame();
    frame.size = size;
    m_webView->setFrame(frame);
}

void KWWebViewController::resizeWithFrame(const host::ui::Rect& frame, double durationSeconds) {
    if (!m_webView) return;
    if (durationSeconds > 0) {
        auto webView = m_webView;
        host::ui::View::animateWithDuration(durationSeconds, 0, host::ui::ANIMATION_BEGIN_FROM_CURRENT_STATE,
                                            [webView, frame] { webView->setFrame(frame); }, nullptr);
    } else {
        m_webView->setFrame(frame);
    }
}

std::string KWWebViewController::executeJavaScript(const std::string& script) {
    return m_webView ? m_webView->stringByEvaluatingJavaScriptFromString(script) : std::string();
}

void KWWebViewController::asyncExecuteJavaScript(const std::string& script) {
    executeJavaScript(scripts::asyncScript(script));
}

void KWWebViewController::onVisibilityChanged(bool visible) {
    asyncExecuteJavaScript(scripts::visibilityChangedScript(visible));
}

void KWWebViewController::injectJSToLuaInterface() {
    executeJavaScript(scripts::nativeFunctionScript());
}

void KWWebViewController::injectJSToNativeInterface() {
    executeJavaScript(scripts::webViewFunctionScript() + "\n" +
                      scripts::namespaceScript(scripts::WEB_VIEW_NAMESPACE, {"show", "hide"},
                                               scripts::WEB_VIEW_NAMESPACE_VERSION));
}

void KWWebViewController::dispatchCallFromJavaScript(const std::string& callName) {
    if (callName == scripts::SHOW_CALL) show();
    else if (callName == scripts::HIDE_CALL) hide();
}

std::string KWWebViewController::pageTitle() {
    return executeJavaScript("document.title");
}

bool KWWebViewController::isFromShownPage(const host::web::WebRequest& request) const {
    // The page the main frame holds now, wherever the load that brought it was redirected; not
    // the address first asked for.
    if (!m_webView || !m_webView->currentUrl()) return false;
    return request.sourceFrame && request.sourceFrame->isMainFrame &&
           request.sourceFrame->origin == m_webView->mainFrame().origin;
}

bool KWWebViewController::shouldStartLoad(host::web::WebView&, const host::web::WebRequest& request,
                                          host::web::NavigationType type) {
    const std::string& url = request.url;
    if (startsWith(url, scripts::NATIVE_CALL_PREFIX)) {
        if (m_webViewObserver && isFromShownPage(request)) {
            // A message that is no percent-encoded UTF-8 has no text to pass on.
            auto message = host::base::percentDecode(std::string_view(url).substr(BRIDGE_PREFIX_LENGTH));
            if (message && lang::isValidUTF8(*message)) {
                m_webViewObserver->onMessageFromPage(*message, m_webViewObserver->getWebView());
            }
        }
        return false;
    }
    if (startsWith(url, scripts::WEB_VIEW_CALL_PREFIX)) {
        if (isFromShownPage(request)) dispatchCallFromJavaScript(url.substr(BRIDGE_PREFIX_LENGTH));
        return false;
    }
    if (type != host::web::NavigationType::LINK_CLICKED || !m_webViewObserver) return true;
    switch (m_webViewObserver->onLinkTapped(url, m_webViewObserver->getWebView())) {
        case WebViewListener::LINK_DO_NOT_LOAD: return false;
        case WebViewListener::LINK_OPEN_WITH_SYSTEM:
            if (mayOpenWithSystem(url)) host::ui::Application::sharedApplication().openURL(url);
            return false;
        default: return true;
    }
}

void KWWebViewController::didFinishLoad(host::web::WebView&) {
    injectJSToLuaInterface();
    injectJSToNativeInterface();
    if (m_webViewObserver) m_webViewObserver->onPageLoadEnded(true, pageTitle(), m_webViewObserver->getWebView());
}

void KWWebViewController::didFailLoad(host::web::WebView&, const host::web::WebError& error) {
    if (!m_webViewObserver) return;
    if (error.domain == host::web::URL_ERROR_DOMAIN && error.code == host::web::URL_ERROR_CANCELLED) {
        m_webViewObserver->onPageLoadEnded(true, pageTitle(), m_webViewObserver->getWebView());
    } else {
        m_webViewObserver->onPageLoadEnded(false, "", m_webViewObserver->getWebView());
    }
}

std::shared_ptr<WebViewController> WebViewController::create(double x, double y, double width, double height,
                                                             bool transparentBackground) {
    auto controller = KWWebViewController::initWithFrame(host::ui::Rect(x, y, width, height), transparentBackground);
    controller->view();
    return controller;
}

} // namespace pf
