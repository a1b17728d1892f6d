#pragma once

#include <memory>
#include <string>

#include "VTRWebViewController.h"
#include "ads/detail/WebView.h"

namespace kcs::ads {

// Turns the ad web screen's reports into listener calls on the handle. Owns neither the handle
// nor the listener; drops every report until a listener is set. Main thread only.
class AdsWebViewDelegate : public VTRWebViewControllerDelegate {
public:
    explicit AdsWebViewDelegate(WebView* iface) : m_iface(iface) {}

    void setListener(WebView::Listener* listener) { m_listener = listener; }

    void onWebViewHidden() override;
    void onWebViewExpanded() override;
    void onWebViewCollapsed() override;
    void onWebViewLinkClicked(const std::string& url) override;
    void onKavelTrackEvent(const std::string& type, const std::string& eventId) override;
    void onVideoEnded(const std::string& videoId, float percentCompleted) override;
    void onVideoStarted() override;
    void onWebViewPageLoaded(bool ok) override;

private:
    WebView* m_iface;
    WebView::Listener* m_listener = nullptr;
};

// The platform side of a WebView handle: its delegate and its screen, both created with it. The
// screen's delegate is cleared before either is let go, so a screen still on screen stays silent.
// The screen and the delegate are shared, so a report that releases the handle finishes first.
class WebView::Impl : public lang::Object {
public:
    Impl(WebView* iface, bool newsFeed);
    ~Impl() override;

    const std::shared_ptr<AdsWebViewDelegate>& delegate() const { return m_delegate; }
    const std::shared_ptr<VTRWebViewController>& controller() const { return m_controller; }

private:
    std::shared_ptr<AdsWebViewDelegate> m_delegate;
    std::shared_ptr<VTRWebViewController> m_controller;
};

} // namespace kcs::ads
