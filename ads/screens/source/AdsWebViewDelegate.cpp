/*
 * Passes each report from the platform ad web screen on to the handle's listener, and gives the
 * WebView handle its platform side. Each `AdsWebViewDelegate` report becomes the matching listener
 * call with the handle as first argument, or is dropped while no listener is set. `WebView::Impl`
 * builds the delegate first and hands it to the controller, and every `WebView` method is a direct
 * call on that controller. On destruction the controller's delegate is cleared before the
 * controller and the delegate are released.
 */
#include "AdsWebViewDelegate.h"

namespace kcs::ads {

void AdsWebViewDelegate::onWebViewHidden() {
    // `m_iface` is dereferenced without a check; it is the handle given at construction, and every
    // forwarder below relies on it the same way.
    if (m_listener) m_listener->onHidden(*m_iface);
}

void AdsWebViewDelegate::onWebViewExpanded() {
    if (m_listener) m_listener->onExpanded(*m_iface);
}

void AdsWebViewDelegate::onWebViewCollapsed() {
    if (m_listener) m_listener->onCollapsed(*m_iface);
}

void AdsWebViewDelegate::onWebViewLinkClicked(const std::string& url) {
    if (m_listener) m_listener->onLinkClicked(*m_iface, url);
}

void AdsWebViewDelegate::onKavelTrackEvent(const std::string& type, const std::string& eventId) {
    if (m_listener) m_listener->onTrackEvent(*m_iface, type, eventId);
}

void AdsWebViewDelegate::onVideoEnded(const std::string& videoId, float percentCompleted) {
    if (m_listener) m_listener->onVideoEnded(*m_iface, videoId, percentCompleted);
}

void AdsWebViewDelegate::onVideoStarted() {
    if (m_listener) m_listener->onVideoStarted(*m_iface);
}

void AdsWebViewDelegate::onWebViewPageLoaded(bool ok) {
    if (m_listener) m_listener->onPageLoaded(*m_iface, ok);
}

WebView::Impl::Impl(WebView* iface, bool newsFeed)
    : m_delegate(std::make_shared<AdsWebViewDelegate>(iface)),
      m_controller(VTRWebViewController::initWithDelegate(m_delegate, newsFeed)) {}

WebView::Impl::~Impl() {
    // The delegate is cleared before either pointer is reset, so the controller has nowhere to
    // report while the handle is being torn down.
    m_controller->setDelegate({});
    m_controller.reset();
    m_delegate.reset();
}

WebView::WebView(bool newsFeed) : m_impl(lang::makePtr<Impl>(this, newsFeed)) {}

WebView::~WebView() = default;

void WebView::setListener(Listener* listener) {
    // A null listener is ignored, so a listener once set cannot be cleared through this call.
    if (listener) m_impl->delegate()->setListener(listener);
}

void WebView::setFrame(int x, int y, int w, int h) {
    // The controller's `setX` takes the whole frame (x, y, width, height) as floats.
    m_impl->controller()->setX(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                               static_cast<float>(h));
}

void WebView::setScale(float scale) {
    m_impl->controller()->setScale(scale);
}

void WebView::setUIProperties(const std::string& json) {
    m_impl->controller()->setUIProperties(json);
}

void WebView::setRichMediaStandard(const std::string& standard) {
    m_impl->controller()->setRichMediaStandard(standard);
}

void WebView::load(const std::string& url) {
    m_impl->controller()->load(url);
}

void WebView::loadHtml(const std::string& html) {
    // The HTML is loaded with no base URL.
    m_impl->controller()->loadHTML(html, std::nullopt);
}

void WebView::present() {
    m_impl->controller()->present();
}

void WebView::dismiss(bool animated) {
    m_impl->controller()->dismissAnimated(animated);
}

} // namespace kcs::ads
