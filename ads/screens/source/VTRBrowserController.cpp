/*
 * Runs an in-app browser screen for ad links: a toolbar with close, spinner, refresh, back,
 * forward and action buttons above a web view. `initWithCallback` builds the controller and its
 * web view with the controller as weak delegate. `present` and `dismiss` go through `AdsUtils`,
 * and a dismiss requested during a transition waits for `viewDidAppear`. The web view's load
 * callbacks keep a pending-load count that drives the spinner and the back/forward buttons.
 * Non-web schemes are blocked, and the store scheme is opened outside the app. The error alert and
 * the action sheet are created lazily, one of each at a time, and released when dismissed.
 */
#include "VTRBrowserController.h"

#include <algorithm>

#include "ads/detail/AdsUtils.h"
#include "host/base/Url.h"
#include "host/ui/Application.h"
#include "host/ui/Image.h"
#include "host/ui/Pickers.h"

namespace kcs::ads {
namespace {

std::string lowerScheme(const std::string& url) {
    auto parsed = host::base::Url::parse(url);
    // Text that does not parse or has no scheme gives "", so it is never a web URL; lowercasing
    // lets "HTTPS" match.
    if (!parsed || !parsed->scheme()) return "";
    std::string scheme = *parsed->scheme();
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

bool isWebUrl(const std::string& url) {
    const std::string scheme = lowerScheme(url);
    return scheme == "http" || scheme == "https";
}

} // namespace

std::shared_ptr<VTRBrowserController> VTRBrowserController::initWithCallback(const std::function<void()>& onHidden) {
    auto controller = std::make_shared<VTRBrowserController>();
    controller->m_onHidden = onHidden;
    auto webView = std::make_shared<host::web::WebView>();
    webView->setAutoresizingMask(host::ui::FLEXIBLE_WIDTH | host::ui::FLEXIBLE_HEIGHT);
    webView->setScalesPageToFit(true);
    webView->setDataDetectorTypes(host::web::DATA_DETECTOR_PHONE_NUMBER);
    // The delegate is weak, so the web view that the controller owns does not keep the controller
    // alive.
    webView->setDelegate(std::weak_ptr<host::web::WebViewDelegate>(controller));
    controller->m_webView = std::move(webView);
    controller->setModalTransitionStyle(host::ui::ModalTransitionStyle::CROSS_DISSOLVE);
    return controller;
}

VTRBrowserController::~VTRBrowserController() {
    // Each delegate is cleared so the alert, the sheet and the web view cannot report to a
    // controller being destroyed.
    if (m_errorView) m_errorView->setDelegate({});
    if (m_actionSheet) m_actionSheet->setDelegate({});
    if (m_webView) {
        m_webView->setDelegate({});
        m_webView->stopLoading();
    }
}

std::shared_ptr<VTRBrowserController> VTRBrowserController::self() {
    // This needs the controller to be owned by a `shared_ptr`, as `initWithCallback` does.
    return std::static_pointer_cast<VTRBrowserController>(shared_from_this());
}

void VTRBrowserController::load(const std::string& url) {
    std::string target = url;
    auto parsed = host::base::Url::parse(url);
    if (!parsed || !parsed->scheme()) target = "http://" + url;
    if (host::base::Url::parse(target)) m_webView->loadRequest(target);
    m_url = url;
}

void VTRBrowserController::present() {
    // Presenting cancels any dismiss still waiting for `viewDidAppear`.
    m_dismissWhenVisible = false;
    AdsUtils::presentViewController(self(), true);
}

void VTRBrowserController::dismiss() {
    m_webView->stopLoading();
    if (m_spinner) m_spinner->stopAnimating();
    // The count is zeroed so the spinner stays stopped after the loads are stopped.
    m_pendingLoads = 0;
    // During a transition the dismiss is only marked, and `viewDidAppear` carries it out.
    if (m_isBeingPresentedOrDismissed) {
        m_dismissWhenVisible = true;
        return;
    }
    AdsUtils::dismissViewController(self(), true);
}

void VTRBrowserController::closeTapped() {
    dismiss();
}

void VTRBrowserController::refreshTapped() {
    m_webView->reload();
}

void VTRBrowserController::backTapped() {
    m_webView->goBack();
}

void VTRBrowserController::fwdTapped() {
    m_webView->goForward();
}

void VTRBrowserController::actionTapped(const std::shared_ptr<host::ui::View>& sender) {
    (void)sender;
    if (!m_actionSheet) {
        std::optional<std::string> cancel;
        // On iPad the sheet gets no cancel title.
        if (!AdsUtils::interfaceIdiomIsIpad()) cancel = "Cancel";
        m_actionSheet = std::make_shared<host::ui::ActionSheet>("", cancel, std::nullopt,
                                                                std::vector<std::string>{"Open in Safari", "Copy link"});
        m_actionSheet->setDelegate(std::weak_ptr<host::ui::AlertViewDelegate>(self()));
    }
    m_actionSheet->showInView(view());
}

std::shared_ptr<host::ui::Button> VTRBrowserController::makeButton(const std::string& image, std::function<void()> action) {
    auto button = std::make_shared<host::ui::Button>(host::ui::ButtonType::CUSTOM);
    button->setBackgroundImage(host::ui::Image::imageNamed(image), host::ui::CONTROL_STATE_NORMAL);
    // The pressed image uses the same name with "_down" appended.
    button->setBackgroundImage(host::ui::Image::imageNamed(image + "_down"), host::ui::CONTROL_STATE_HIGHLIGHTED);
    button->setAccessibilityIdentifier(image);
    button->addTarget([action = std::move(action)](host::ui::Control&) { action(); },
                      host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    return button;
}

void VTRBrowserController::viewDidLoad() {
    const auto& root = view();
    root->setAutoresizesSubviews(true);
    root->setClipsToBounds(true);
    // The toolbar is built once; if the view loads again, the same toolbar is added again.
    if (!m_toolbar) {
        m_toolbar = std::make_shared<host::ui::View>();
        m_toolbar->setBackgroundColor(host::base::Color{0, 0, 0, 1});
        m_toolbar->setAutoresizingMask(host::ui::FLEXIBLE_WIDTH);
        m_spinner = std::make_shared<host::ui::ActivityIndicatorView>(host::ui::ActivityIndicatorStyle::WHITE);
        m_spinner->setHidesWhenStopped(true);
        std::weak_ptr<VTRBrowserController> weak = self();
        // Buttons capture the controller weakly, so a tap after it is released does nothing and
        // the buttons it owns do not keep it alive.
        auto on = [weak](void (VTRBrowserController::*method)()) {
            return [weak, method] {
                if (auto c = weak.lock()) (c.get()->*method)();
            };
        };
        m_closeButton = makeButton("ads_browser_back", on(&VTRBrowserController::closeTapped));
        m_refreshButton = makeButton("ads_browser_refresh", on(&VTRBrowserController::refreshTapped));
        m_backButton = makeButton("ads_browser_backward", on(&VTRBrowserController::backTapped));
        m_fwdButton = makeButton("ads_browser_forward", on(&VTRBrowserController::fwdTapped));
        m_actionButton = makeButton("ads_browser_open_in_browser", [weak] {
            // The action button passes itself as the sender.
            if (auto c = weak.lock()) c->actionTapped(c->m_actionButton);
        });
        m_toolbar->addSubview(m_closeButton);
        m_toolbar->addSubview(m_spinner);
        m_toolbar->addSubview(m_refreshButton);
        m_toolbar->addSubview(m_backButton);
        m_toolbar->addSubview(m_fwdButton);
        m_toolbar->addSubview(m_actionButton);
    }
    root->addSubview(m_toolbar);
    root->addSubview(m_webView);
    updateToolbar();
}

void VTRBrowserController::doLayout() {
    // Before the view and toolbar exist there is nothing to lay out.
    if (!isViewLoaded() || !m_toolbar) return;
    const host::ui::Rect bounds = view()->bounds();
    const double width = bounds.width();
    m_toolbar->setFrame(host::ui::Rect(0, 0, width, TOOLBAR_HEIGHT));
    m_webView->setFrame(host::ui::Rect(0, TOOLBAR_HEIGHT, width, bounds.height() - TOOLBAR_HEIGHT));
    auto place = [](const std::shared_ptr<host::ui::View>& v, double x) {
        v->setFrame(host::ui::Rect(x, BUTTON_Y, BUTTON_SIDE, BUTTON_SIDE));
    };
    // Buttons are placed right to left from the action button, BUTTON_STEP apart; the spinner sits
    // 40 left of refresh and the close button at x 15.
    const double action = width - BUTTON_STEP;
    place(m_closeButton, 15);
    place(m_actionButton, action);
    place(m_fwdButton, action - BUTTON_STEP);
    place(m_backButton, action - 2 * BUTTON_STEP);
    place(m_refreshButton, action - 3 * BUTTON_STEP);
    place(m_spinner, action - 3 * BUTTON_STEP - 40);
}

void VTRBrowserController::updateToolbar() {
    if (!m_toolbar) return;
    m_backButton->setEnabled(m_webView->canGoBack());
    m_fwdButton->setEnabled(m_webView->canGoForward());
    // The spinner runs while any load is pending.
    if (m_pendingLoads > 0) m_spinner->startAnimating();
    else m_spinner->stopAnimating();
}

void VTRBrowserController::viewWillAppear(bool) {
    doLayout();
    // The flag is true between the will and did callbacks of both appearing and disappearing.
    m_isBeingPresentedOrDismissed = true;
}

void VTRBrowserController::viewDidAppear(bool) {
    m_isBeingPresentedOrDismissed = false;
    // A dismiss asked for during presentation is carried out now.
    if (m_dismissWhenVisible) {
        m_dismissWhenVisible = false;
        dismiss();
    }
}

void VTRBrowserController::viewWillDisappear(bool) {
    m_isBeingPresentedOrDismissed = true;
}

void VTRBrowserController::viewDidDisappear(bool) {
    m_isBeingPresentedOrDismissed = false;
    // A copy: the callback may release the handle that holds this controller.
    if (std::function<void()> onHidden = m_onHidden) onHidden();
}

bool VTRBrowserController::shouldStartLoad(host::web::WebView&, const host::web::WebRequest& request,
                                           host::web::NavigationType) {
    // The toolbar is refreshed before every navigation decision.
    updateToolbar();
    const std::string scheme = lowerScheme(request.url);
    // Only http, https and about load inside the view; every other scheme is refused.
    if (scheme == "http" || scheme == "https" || scheme == "about") return true;
    auto& application = host::ui::Application::sharedApplication();
    // The store scheme opens outside the app only for the main frame and when the app can open it;
    // `keep` holds the controller through `openURL` and `dismiss`.
    if (scheme == STORE_SCHEME && request.targetsMainFrame && application.canOpenURL(request.url)) {
        auto keep = self();
        application.openURL(request.url);
        dismiss();
    }
    return false;
}

void VTRBrowserController::didStartLoad(host::web::WebView&) {
    ++m_pendingLoads;
    updateToolbar();
}

void VTRBrowserController::didFinishLoad(host::web::WebView&) {
    // `max` keeps the count at 0 or above when finishes outnumber starts, for example after
    // `dismiss` has zeroed it.
    m_pendingLoads = std::max(0, m_pendingLoads - 1);
    updateToolbar();
}

void VTRBrowserController::didFailLoad(host::web::WebView&, const host::web::WebError& error) {
    m_pendingLoads = std::max(0, m_pendingLoads - 1);
    updateToolbar();
    // Only one error alert shows at a time; errors arriving while it is up are dropped.
    if (m_errorView) return;
    // Interrupted frame loads and cancelled requests show no alert.
    if (error.domain == host::web::WEB_KIT_ERROR_DOMAIN && error.code == host::web::WEB_KIT_ERROR_FRAME_LOAD_INTERRUPTED)
        return;
    if (error.domain == host::web::URL_ERROR_DOMAIN && error.code == host::web::URL_ERROR_CANCELLED) return;
    m_errorView = std::make_shared<host::ui::AlertView>("Error", error.localizedDescription, "OK", std::vector<std::string>{});
    m_errorView->setDelegate(std::weak_ptr<host::ui::AlertViewDelegate>(self()));
    m_errorView->show();
}

void VTRBrowserController::didDismissWithButtonIndex(host::ui::AlertView& alert, int buttonIndex) {
    // The alert is identified by address, as either the error view or the action sheet.
    if (&alert == m_errorView.get()) {
        m_errorView->setDelegate({});
        m_errorView.reset();
        return;
    }
    if (&alert != m_actionSheet.get()) return;
    m_actionSheet->setDelegate({});
    m_actionSheet.reset();
    if (buttonIndex == 0) {
        // The page is opened outside the app only if `m_url` is http or https; "Copy link" copies
        // the raw text.
        if (isWebUrl(m_url)) host::ui::Application::sharedApplication().openURL(m_url);
    } else if (buttonIndex == 1) {
        host::ui::Pasteboard::generalPasteboard().setString(m_url);
    }
}

VTREmbeddedBrowser::VTREmbeddedBrowser(const std::function<void()>& onHidden)
    : m_controller(VTRBrowserController::initWithCallback(onHidden)) {}

void VTREmbeddedBrowser::load(const std::string& url) {
    m_controller->load(url);
}

void VTREmbeddedBrowser::present() {
    m_controller->present();
}

} // namespace kcs::ads
