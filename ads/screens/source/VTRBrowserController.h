#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ads/detail/EmbeddedBrowser.h"
#include "host/ui/AlertView.h"
#include "host/ui/Control.h"
#include "host/ui/ViewController.h"
#include "host/web/WebView.h"

namespace kcs::ads {

// The in-app browser: a web view under a black toolbar (close, spinner, refresh, back, forward,
// open in the system browser), an error alert and an action sheet. Web pages load here; a store
// link the main frame is sent to leaves for the system and closes the browser; every other
// scheme is refused and the page stays. Landscape only. Main thread only.
class VTRBrowserController : public host::ui::ViewController,
                             public host::web::WebViewDelegate,
                             public host::ui::AlertViewDelegate {
public:
    static constexpr double TOOLBAR_HEIGHT = 44;
    static constexpr double BUTTON_SIDE = 30;
    static constexpr double BUTTON_Y = 7;
    static constexpr double BUTTON_STEP = 45;
    // The one non-web scheme that leaves the browser: the store's.
    static constexpr const char* STORE_SCHEME = "itms-apps";

    static std::shared_ptr<VTRBrowserController> initWithCallback(const std::function<void()>& onHidden);
    ~VTRBrowserController() override;

    void load(const std::string& url);
    void present();
    void dismiss();

    void closeTapped();
    void refreshTapped();
    void backTapped();
    void fwdTapped();
    void actionTapped(const std::shared_ptr<host::ui::View>& sender);
    void updateToolbar();
    void doLayout();

    // View controller.
    std::string className() const override { return "VTRBrowserController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override { doLayout(); }
    bool prefersStatusBarHidden() const override { return true; }
    bool shouldAutorotate() const override { return true; }
    uint32_t supportedInterfaceOrientations() const override { return host::ui::ORIENTATION_MASK_LANDSCAPE; }

    // Web view delegate.
    bool shouldStartLoad(host::web::WebView& webView, const host::web::WebRequest& request,
                         host::web::NavigationType type) override;
    void didStartLoad(host::web::WebView& webView) override;
    void didFinishLoad(host::web::WebView& webView) override;
    void didFailLoad(host::web::WebView& webView, const host::web::WebError& error) override;

    // Alert and action sheet.
    void didDismissWithButtonIndex(host::ui::AlertView& alert, int buttonIndex) override;

    const std::shared_ptr<host::web::WebView>& webView() const { return m_webView; }
    const std::shared_ptr<host::ui::View>& toolbar() const { return m_toolbar; }
    const std::shared_ptr<host::ui::Button>& closeButton() const { return m_closeButton; }
    const std::shared_ptr<host::ui::Button>& refreshButton() const { return m_refreshButton; }
    const std::shared_ptr<host::ui::Button>& backButton() const { return m_backButton; }
    const std::shared_ptr<host::ui::Button>& fwdButton() const { return m_fwdButton; }
    const std::shared_ptr<host::ui::Button>& actionButton() const { return m_actionButton; }
    const std::shared_ptr<host::ui::ActivityIndicatorView>& spinner() const { return m_spinner; }
    const std::shared_ptr<host::ui::AlertView>& errorView() const { return m_errorView; }
    const std::shared_ptr<host::ui::ActionSheet>& actionSheet() const { return m_actionSheet; }
    const std::string& url() const { return m_url; }
    int pendingLoads() const { return m_pendingLoads; }

    VTRBrowserController() = default;

private:
    std::shared_ptr<VTRBrowserController> self();
    std::shared_ptr<host::ui::Button> makeButton(const std::string& image, std::function<void()> action);

    std::shared_ptr<host::ui::View> m_toolbar;
    std::shared_ptr<host::web::WebView> m_webView;
    std::shared_ptr<host::ui::Button> m_closeButton;
    std::shared_ptr<host::ui::Button> m_refreshButton;
    std::shared_ptr<host::ui::Button> m_backButton;
    std::shared_ptr<host::ui::Button> m_fwdButton;
    std::shared_ptr<host::ui::Button> m_actionButton;
    std::shared_ptr<host::ui::ActionSheet> m_actionSheet;
    std::shared_ptr<host::ui::AlertView> m_errorView;
    std::shared_ptr<host::ui::ActivityIndicatorView> m_spinner;
    std::function<void()> m_onHidden;
    std::string m_url;
    int m_pendingLoads = 0;
    bool m_isBeingPresentedOrDismissed = false;
    bool m_dismissWhenVisible = false;
};

// The in-app browser the ad manager opens links in, on the browser controller.
class VTREmbeddedBrowser final : public EmbeddedBrowser {
public:
    explicit VTREmbeddedBrowser(const std::function<void()>& onHidden);

    void load(const std::string& url) override;
    void present() override;

    const std::shared_ptr<VTRBrowserController>& controller() const { return m_controller; }

private:
    std::shared_ptr<VTRBrowserController> m_controller;
};

} // namespace kcs::ads
