/*
 * Runs a web screen that shows an ad page either full screen, presented over the current screen,
 * or inline as a subview with a frame set by setX. It also hosts two page bridges, the injected
 * "kavel" script and an MRAID host. Pages send commands by navigating a frame to "js-call:" URLs,
 * which decidePolicy intercepts, checks against the shown page and dispatches; links the user taps
 * are reported, not followed. present and dismissAnimated set m_visibilityChangeExpected, and the
 * appear and disappear callbacks clear it, tell the page about visibility and report
 * onWebViewHidden. m_loadGeneration discards failures posted for an earlier load. Page videos play
 * in a VTRVideoPlayerController whose reports PageVideo passes on, and the weakly held delegate is
 * reached only through tellDelegate.
 */
#include "VTRWebViewController.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "VTRVideoPlayerController.h"
#include "ads/detail/AdsUtils.h"
#include "ads/detail/MraidCommands.h"
#include "host/base/Clock.h"
#include "host/base/PlatformLog.h"
#include "host/base/Url.h"
#include "host/device/Device.h"
#include "host/ui/Image.h"
#include "lang/Exception.h"
#include "util/JSON.h"

namespace kcs::ads {
namespace {

// Scheme of the bridge frames' navigations; decidePolicy strips it, so
// "js-call:track?type=click&id=7" gives the command "track?type=click&id=7".
constexpr const char* JS_CALL_PREFIX = "js-call:";
// With ASYNC_WRAPPER_END, wraps a script in a function run by setTimeout 0, so it runs on a later
// turn of the page's event loop, not during the evaluation call.
constexpr const char* ASYNC_WRAPPER_BEGIN = "function VantrelAsyncExec() {";
constexpr const char* ASYNC_WRAPPER_END = "}; setTimeout(VantrelAsyncExec, 0);";
// Calls the page's handler only if the page defined one, so a page without it raises no script
// error.
constexpr const char* VISIBILITY_SCRIPT_BEGIN =
    "if (typeof Kavel.Platform.WebView.onVisibilityChanged === 'function'){Kavel.Platform.WebView.onVisibilityChanged(";
constexpr const char* VISIBILITY_SCRIPT_END = ");}";
// The newer web view family exists from this system version on.
constexpr int WEBKIT_MAJOR_VERSION = 9;

// rfind from position 0 can only match at the start, so "xjs-call:" does not count as starting
// with "js-call:"; an empty prefix always matches.
bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Takes a copy; each char is cast to unsigned char because tolower is undefined for negative
// values other than EOF.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Falls back to 1 when there is no screen or its scale is not positive, so the divisions in setX
// and setScale never divide by zero.
double screenScale() {
    auto screen = host::device::mainScreen();
    return screen && screen->scale > 0 ? screen->scale : 1.0;
}

// An http or https URL.
bool isWebUrl(const std::string& url) {
    // The scheme compare ignores case, so "HTTPS:" passes; a bare path, another scheme or
    // unparsable text gives an empty or other scheme and false.
    const std::optional<host::base::Url> parsed = AdsUtils::stringToURL(url);
    const std::string scheme = parsed && parsed->scheme() ? lower(*parsed->scheme()) : "";
    return scheme == "http" || scheme == "https";
}

// The platform's description of an error, as its log lines show it.
std::string describe(const host::web::WebError& error) {
    // For example domain D, code 5 and description "bad" give: Error Domain=D Code=5 "bad".
    return "Error Domain=" + error.domain + " Code=" + std::to_string(error.code) + " \"" +
           error.localizedDescription + "\"";
}

} // namespace

// Built once and deliberately never freed, so the reference stays valid even during static
// destruction. Namespaces are created only when absent, so members the page already set survive
// injection. Arguments are joined unescaped: trackClick("42") navigates a frame to
// "js-call:track?type=click&id=42".
const std::string& VTRWebViewController::bridgeScript() {
    // Each command leaves the page as a navigation of a short-lived frame; the screen refuses it
    // and reads the command from its URL.
    static const auto* script = new std::string(
        "(function(){"
        "if (typeof Kavel === 'undefined') { Kavel = {}; }"
        "if (typeof Kavel.Platform === 'undefined') { Kavel.Platform = {}; }"
        "if (typeof Kavel.Platform.WebView === 'undefined') { Kavel.Platform.WebView = {}; }"
        "if (typeof Kavel.Vantrel === 'undefined') { Kavel.Vantrel = {}; }"
        "if (typeof Kavel.Vantrel.Ads === 'undefined') { Kavel.Vantrel.Ads = {}; }"
        "window.callNativeFunction = function(message) {"
        "var frame = document.createElement('IFRAME');"
        "frame.setAttribute('src', 'js-call:' + message);"
        "document.documentElement.appendChild(frame);"
        "frame.parentNode.removeChild(frame);"
        "frame = null;"
        "};"
        "Kavel.Vantrel.Ads.trackImpression = function(adId) {"
        "callNativeFunction('track?type=impression&id=' + adId); };"
        "Kavel.Vantrel.Ads.trackClick = function(linkId) {"
        "callNativeFunction('track?type=click&id=' + linkId); };"
        "Kavel.Vantrel.Ads.trackCustom = function(customId) {"
        "callNativeFunction('track?type=custom&id=' + customId); };"
        "Kavel.Vantrel.Ads.playVideo = function(videoUrl, videoId, link, linkId) {"
        "callNativeFunction('playVideo?url=' + videoUrl + '&id=' + videoId + '&link=' + link + '&linkId=' + linkId); };"
        "})();");
    // Every call returns the same string object.
    return *script;
}

// The controller is owned by a shared_ptr before setUp runs, because setUp calls self(), which
// needs shared_from_this to find an owner.
std::shared_ptr<VTRWebViewController> VTRWebViewController::initWithDelegate(std::weak_ptr<Delegate> delegate,
                                                                             bool isNewsFeed) {
    auto controller = std::make_shared<VTRWebViewController>();
    controller->setUp(std::move(delegate), isNewsFeed);
    return controller;
}

// Differs only in m_isEndCard, which makes every full-screen dismissal of it unanimated.
std::shared_ptr<VTRWebViewController> VTRWebViewController::initEndCardWithDelegate(std::weak_ptr<Delegate> delegate) {
    auto controller = initWithDelegate(std::move(delegate), false);
    controller->m_isEndCard = true;
    return controller;
}

// Defaults to full screen and closable; setX later switches a screen to inline and not closable.
void VTRWebViewController::setUp(std::weak_ptr<Delegate> delegate, bool isNewsFeed) {
    m_fullScreen = true;
    m_closable = true;
    m_delegate = std::move(delegate);
    // atoi reads the leading integer, so "9.3" gives 9; an unreadable version gives 0. The newer
    // family is used only for news feed screens on version 9 or later.
    const bool webKit = isNewsFeed && std::atoi(host::device::systemVersion().c_str()) >= WEBKIT_MAJOR_VERSION;
    m_webView = std::make_shared<AdsWebViewProvider>(webKit ? AdsWebViewProvider::Family::WEBKIT
                                                            : AdsWebViewProvider::Family::CLASSIC);
    m_webView->setConfiguration();
    // The web view gets its delegate as a weak reference, so it never keeps this controller alive.
    m_webView->setDelegateView(std::weak_ptr<host::web::WebViewDelegate>(self()));
    // The close button starts at the top right; an MRAID resize or expand sets it again.
    m_mraid.closeGravity = GRAVITY_TOP | GRAVITY_RIGHT;
    setModalTransitionStyle(host::ui::ModalTransitionStyle::CROSS_DISSOLVE);
    setScrollable(false);
}

VTRWebViewController::~VTRWebViewController() {
    // Cleared first so nothing below, such as the second part's dismissal, reports to the
    // delegate.
    m_delegate.reset();
    // Moved out of the field before dismissing, so the field is already empty while the second
    // part goes away.
    if (auto second = std::move(m_mraid.secondPartController)) second->dismissAnimated(false);
    dropVideoPlayer();
    // Only an inline screen was added into another controller's view; a full-screen one was
    // presented and leaves with its presenter.
    if (isViewLoaded() && !m_fullScreen) {
        // The view leaves without calling back into a controller that is going away.
        const auto& root = view();
        // Detached only when the view still points back at this controller.
        if (root->viewController() == this) root->setViewControllerInternal(nullptr);
        root->removeFromSuperview();
    }
    // Both timers are invalidated so neither fires after the controller is gone.
    if (m_closeButtonTimer) m_closeButtonTimer->invalidate();
    if (m_hideTimer) m_hideTimer->invalidate();
    if (m_webView) {
        m_webView->stopLoading();
        // The web view stops and loses its delegate, so no late load callback reaches a controller
        // being destroyed.
        m_webView->setDelegate({});
        m_webView->removeFromSuperview();
    }
    // Recognisers may outlive this controller on the web view's scroll view, so their delegate is
    // cleared too.
    if (m_tapRecognizer) m_tapRecognizer->setDelegate({});
    if (m_mraidTapRecognizer) m_mraidTapRecognizer->setDelegate({});
}

// Works only when a shared_ptr owns the object, as the factories ensure.
std::shared_ptr<VTRWebViewController> VTRWebViewController::self() {
    return std::static_pointer_cast<VTRWebViewController>(shared_from_this());
}

// Holds a strong reference to itself for the call, so a delegate that drops its last reference to
// this controller during the callback does not destroy it mid-call. Nothing is called when the
// delegate is gone.
void VTRWebViewController::tellDelegate(const std::function<void(Delegate&)>& call) {
    auto keep = self();
    if (auto delegate = m_delegate.lock()) call(*delegate);
}

// Takes pixels and converts them to points: on a 2x screen, 100, 40, 640, 100 become 50, 20, 320,
// 50. The screen also becomes inline and not closable.
void VTRWebViewController::setX(float x, float y, float w, float h) {
    m_fullScreen = false;
    m_closable = false;
    const double scale = screenScale();
    view()->setFrame(host::ui::Rect(x / scale, y / scale, w / scale, h / scale).integral());
    doLayout();
}

// The factor is relative to the screen scale: a scale of 3 on a 2x screen gives a 1.5 transform.
void VTRWebViewController::setScale(float scale) {
    const double factor = scale / screenScale();
    m_webView->setTransform(host::ui::AffineTransform::makeScale(factor, factor));
}

// Defaults are restored first, so a setting left out falls back to its default instead of keeping
// the last call's value; empty text keeps all defaults. Unknown animation names keep slide, and
// the two second counts take only the number's integer part.
void VTRWebViewController::setUIProperties(const std::string& json) {
    m_animation = ANIMATION_SLIDE;
    m_closeButtonTimeoutSeconds = 0;
    m_closable = true;
    m_hideTimeoutSeconds = 0;
    if (json.empty()) return;
    try {
        const util::JSON properties = util::JSON::parse(json);
        properties.checkType(util::JSON::Type::Object);
        if (const util::JSON* animation = properties.find("animation")) {
            const std::string& name = animation->getString();
            if (name == "fade") m_animation = ANIMATION_FADE;
            else if (name == "fade-in") m_animation = ANIMATION_FADE_IN;
            else if (name == "none") m_animation = ANIMATION_NONE;
        }
        if (const util::JSON* seconds = properties.find("minViewTimeSeconds"))
            m_closeButtonTimeoutSeconds = static_cast<double>(seconds->getNumber().integer);
        if (const util::JSON* closable = properties.find("userClosable")) m_closable = closable->getBool();
        if (const util::JSON* scrollable = properties.find("scrollable")) setScrollable(scrollable->getBool());
        if (const util::JSON* seconds = properties.find("autoHideSeconds"))
            m_hideTimeoutSeconds = static_cast<double>(seconds->getNumber().integer);
    } catch (const lang::Exception&) {
        // Unreadable settings end the reading; what was read stays.
    }
}

// MRAID allows inline playback and starts watching taps, which mraid.open needs. Any other text,
// empty included, means plain unless it is "kavel".
void VTRWebViewController::setRichMediaStandard(const std::string& standard) {
    if (standard == "mraid") {
        m_rms = RMS_MRAID;
        m_webView->allowInlineMediaPlayback(true, false);
        mraidWatchTaps();
        return;
    }
    m_rms = standard == "kavel" ? RMS_KAVEL : RMS_PLAIN;
    m_webView->allowInlineMediaPlayback(false, true);
}

// Only direct subviews that are web scroll views are changed.
void VTRWebViewController::setScrollable(bool scrollable) {
    for (const auto& subview : m_webView->subviews()) {
        if (auto* scrollView = dynamic_cast<host::web::WebScrollView*>(subview.get()))
            scrollView->setScrollEnabled(scrollable);
    }
}

// m_loaded is cleared so this load reports onWebViewPageLoaded once more.
void VTRWebViewController::load(const std::string& url) {
    m_loaded = false;
    // A new page starts from "loading" and gets its own ready event.
    if (m_rms == RMS_MRAID) m_mraid.state = MRAID_LOADING;
    // Bumped before anything else, so a failure posted for an earlier load no longer applies.
    ++m_loadGeneration;
    // The failure is posted rather than reported at once, so the caller hears it only after load
    // has returned.
    if (!isWebUrl(url)) {
        failLater({host::web::URL_ERROR_DOMAIN, URL_ERROR_UNSUPPORTED_URL, "unsupported URL"});
        return;
    }
    // Bindings go in before the request starts.
    injectBindings();
    m_webView->loadRequestWithStringUrl(url);
}

// For example, load("foo") posts a failure at generation 4; if loadHTML raises it to 5 before the
// post runs, that failure is dropped. A controller gone by then drops it too.
void VTRWebViewController::failLater(const host::web::WebError& error) {
    std::weak_ptr<VTRWebViewController> weak = self();
    const uint64_t generation = m_loadGeneration;
    host::base::MainRunLoop::shared().post([weak, generation, error] {
        auto controller = weak.lock();
        if (controller && controller->m_loadGeneration == generation) controller->didFailLoadOrNavigation(error);
    });
}

// No URL check here; bindings and generation are handled as in load.
void VTRWebViewController::loadHTML(const std::string& html, const std::optional<std::string>& baseURL) {
    m_loaded = false;
    if (m_rms == RMS_MRAID) m_mraid.state = MRAID_LOADING;
    ++m_loadGeneration;
    injectBindings();
    m_webView->loadHTMLStringWithBase(html, baseURL);
}

// Neither m_loaded nor the generation changes, so a reload reports no second page loaded event.
void VTRWebViewController::reload() {
    m_webView->reloadView();
}

// The script's result is not read; async scripts are wrapped in the setTimeout wrapper.
void VTRWebViewController::executeJavaScript(const std::string& script, bool async) {
    m_webView->evaluateJavaScript(async ? ASYNC_WRAPPER_BEGIN + script + ASYNC_WRAPPER_END : script, nullptr);
}

// Plain pages get no script; each standard gets only its own.
void VTRWebViewController::injectBindings() {
    if (m_rms == RMS_KAVEL) executeJavaScript(bridgeScript(), false);
    if (m_rms == RMS_MRAID) executeJavaScript(mraidScript(), false);
}

// A full-screen screen goes over the current screen; an inline one into the root controller's
// view.
void VTRWebViewController::present() {
    present(m_fullScreen ? AdsUtils::getCurrentViewController() : AdsUtils::getRootViewController(), nullptr);
}

void VTRWebViewController::present(const std::shared_ptr<host::ui::ViewController>& parent,
                                   std::function<void()> completion) {
    // A new presentation cancels any pending request to dismiss once visible.
    m_dismissWhenVisible = false;
    if (visible()) return;
    if (!parent) {
        reportFailedPresentation();
        return;
    }
    // Set before showing, so the appear callbacks treat this appearance as started here: they set
    // up timers and tell the page it is visible.
    m_visibilityChangeExpected = true;
    if (m_fullScreen) {
        parent->presentViewController(self(), true, std::move(completion));
        // No presenting controller after the call means the presentation was refused; the flag is
        // cleared first so the posted hidden report is not skipped.
        if (!presentingViewController()) {
            m_visibilityChangeExpected = false;
            reportFailedPresentation();
        }
        return;
    }
    // The completion is used only on the full-screen path.
    const auto& root = view();
    const auto& parentView = parent->view();
    switch (m_animation) {
    case ANIMATION_FADE:
    case ANIMATION_FADE_IN:
        root->setAlpha(0);
        parentView->addSubview(root);
        host::ui::View::animateWithDuration(FADE_SECONDS, [root] { root->setAlpha(1); });
        break;
    case ANIMATION_SLIDE: {
        const host::ui::Rect frame = root->frame();
        // The slide starts with the view one height above the top and moves down to its frame.
        root->setFrame(host::ui::Rect(frame.minX(), -frame.height(), frame.width(), frame.height()));
        parentView->addSubview(root);
        host::ui::View::animateWithDuration(SLIDE_SECONDS, [root, frame] { root->setFrame(frame); });
        break;
    }
    default:
        parentView->addSubview(root);
        break;
    }
}

// Reports hidden so callers waiting for the screen to close still hear it end.
void VTRWebViewController::reportFailedPresentation() {
    host::base::platformLog("present refused: no screen to present on");
    // On the next turn: the caller is still inside its own show, which must be over before its end.
    std::weak_ptr<VTRWebViewController> weak = self();
    host::base::dispatchAsyncMain([weak] {
        auto controller = weak.lock();
        // A later presentation that went up meanwhile is not hidden.
        if (!controller || controller->visible() || controller->m_visibilityChangeExpected) return;
        controller->tellDelegate([](Delegate& d) { d.onWebViewHidden(); });
    });
}

// Visible means the view is loaded and sits in a window; view() is reached through a non-const
// this.
bool VTRWebViewController::visible() const {
    return isViewLoaded() && const_cast<VTRWebViewController*>(this)->view()->window() != nullptr;
}

void VTRWebViewController::dismissAnimated(bool animated) {
    // A presentation under way cannot be reversed; the dismissal waits for its end.
    if (m_fullScreen && isBeingPresented() && m_visibilityChangeExpected) {
        m_dismissWhenVisible = true;
        return;
    }
    // Marks the coming disappearance as started here, so viewDidDisappear reports it.
    if (visible()) {
        m_visibilityChangeExpected = true;
        if (m_fullScreen) {
            // End cards always leave without animation.
            AdsUtils::dismissViewController(self(), animated && !m_isEndCard);
            return;
        }
        const auto& root = view();
        std::weak_ptr<host::ui::View> weakRoot = root;
        // After the fade or slide the view is removed and given back its alpha or frame, so a
        // later present starts from the usual state.
        if (animated && m_animation == ANIMATION_FADE) {
            host::ui::View::animateWithDuration(FADE_SECONDS, [root] { root->setAlpha(0); }, [weakRoot](bool) {
                if (auto view = weakRoot.lock()) {
                    view->removeFromSuperview();
                    view->setAlpha(1);
                }
            });
        } else if (animated && m_animation == ANIMATION_SLIDE) {
            const host::ui::Rect frame = root->frame();
            host::ui::View::animateWithDuration(
                SLIDE_SECONDS,
                [root, frame] {
                    root->setFrame(host::ui::Rect(frame.minX(), -frame.height(), frame.width(), frame.height()));
                },
                [weakRoot, frame](bool) {
                    if (auto view = weakRoot.lock()) {
                        view->removeFromSuperview();
                        view->setFrame(frame);
                    }
                });
        } else {
            root->removeFromSuperview();
        }
        // Only the inline path drops the page video player here.
        dropVideoPlayer();
        return;
    }
    // Not visible but still presenting another screen: the dismissal waits until this one shows
    // again.
    if (m_fullScreen && AdsUtils::getPresentedViewController(self())) {
        m_dismissWhenVisible = true;
        return;
    }
    // Nothing shown and nothing pending: hidden is reported at once, so dismissing a screen that
    // never came up still ends with onWebViewHidden.
    if (!m_visibilityChangeExpected) tellDelegate([](Delegate& d) { d.onWebViewHidden(); });
}

void VTRWebViewController::viewDidLoad() {
    view()->addSubview(m_webView);
    // Full-screen screens are opaque black, inline ones transparent.
    view()->setBackgroundColor(m_fullScreen ? host::base::Color{0, 0, 0, 1} : host::base::Color{0, 0, 0, 0});
}

// Layout and the long-press disabling run on every appearance; the rest only for an appearance
// this controller started.
void VTRWebViewController::viewWillAppear(bool) {
    doLayout();
    disableWebViewLongPressGestures(*m_webView);
    if (!m_visibilityChangeExpected) return;
    std::weak_ptr<VTRWebViewController> weak = self();
    // The close button is made once and only for a closable full-screen screen: after a timeout
    // when one is set, else at once.
    if (!m_closeButton && m_fullScreen && !m_closeButtonTimer && m_closable) {
        if (m_closeButtonTimeoutSeconds > 0) {
            m_closeButtonTimer = host::base::Timer::scheduledTimer(m_closeButtonTimeoutSeconds, false,
                                                                   [weak](host::base::Timer& timer) {
                                                                       if (auto c = weak.lock()) c->onCloseButtonTimeout(timer);
                                                                   });
        } else {
            showCloseButtonAnimated(false);
        }
    }
    // The auto-hide timer restarts on each appearance; its tap recogniser is made only once.
    if (m_fullScreen && m_hideTimeoutSeconds > 0) {
        if (m_hideTimer) m_hideTimer->invalidate();
        m_hideTimer = host::base::Timer::scheduledTimer(m_hideTimeoutSeconds, false, [weak](host::base::Timer& timer) {
            if (auto c = weak.lock()) c->onHideTimeout(timer);
        });
        if (!m_tapRecognizer) {
            m_tapRecognizer = std::make_shared<host::ui::TapGestureRecognizer>([weak](host::ui::GestureRecognizer& r) {
                auto c = weak.lock();
                if (c && r.state() == host::ui::GestureState::ENDED) c->handleTap();
            });
            m_tapRecognizer->setDelegate(std::weak_ptr<host::ui::GestureRecognizerDelegate>(self()));
            // On the page's scroll view, which fills the web view: touches on the page land there.
            m_webView->scrollView()->addGestureRecognizer(m_tapRecognizer);
        }
    }
}

// A dismissal asked for during the presentation runs now; otherwise the page hears it is visible.
void VTRWebViewController::viewDidAppear(bool) {
    if (m_dismissWhenVisible) {
        m_dismissWhenVisible = false;
        m_visibilityChangeExpected = false;
        dismissAnimated(true);
    } else if (m_visibilityChangeExpected) {
        m_visibilityChangeExpected = false;
        fireVisibilityChange(true);
    }
}

void VTRWebViewController::viewWillDisappear(bool) {
    // Cancelled so the next appearance schedules a fresh close button delay.
    if (m_closeButtonTimer) {
        m_closeButtonTimer->invalidate();
        m_closeButtonTimer.reset();
    }
    // An auto-hide after the screen has gone would report it hidden a second time.
    if (m_hideTimer) {
        m_hideTimer->invalidate();
        m_hideTimer.reset();
    }
}

void VTRWebViewController::viewDidDisappear(bool) {
    // A disappearance this controller did not start, such as being covered, reports nothing.
    if (!m_visibilityChangeExpected) return;
    m_visibilityChangeExpected = false;
    fireVisibilityChange(false);
    tellDelegate([](Delegate& d) { d.onWebViewHidden(); });
}

void VTRWebViewController::fireVisibilityChange(bool isVisible) {
    // Kavel pages get their handler called with true or false, MRAID pages a viewable change,
    // plain pages nothing.
    if (m_rms == RMS_KAVEL)
        executeJavaScript(std::string(VISIBILITY_SCRIPT_BEGIN) + (isVisible ? "true" : "false") + VISIBILITY_SCRIPT_END,
                          false);
    if (m_rms == RMS_MRAID) fireViewableChange(isVisible);
}

void VTRWebViewController::viewDidLayoutSubviews() {
    doLayout();
}

// The web view fills the bounds, and MRAID pages get their position on every layout.
void VTRWebViewController::doLayout() {
    if (!isViewLoaded()) return;
    m_webView->setFrame(view()->bounds());
    layoutCloseButton();
    if (m_rms == RMS_MRAID) mraidFirePositionChange();
}

// Follows the root controller, except when this controller is the root.
bool VTRWebViewController::shouldAutorotate() const {
    auto root = AdsUtils::getRootViewController();
    return root && root.get() != this ? root->shouldAutorotate() : ViewController::shouldAutorotate();
}

uint32_t VTRWebViewController::supportedInterfaceOrientations() const {
    auto root = AdsUtils::getRootViewController();
    return root && root.get() != this ? root->supportedInterfaceOrientations()
                                      : ViewController::supportedInterfaceOrientations();
}

// The button is made once; its action holds the controller weakly.
void VTRWebViewController::showCloseButtonAnimated(bool animated) {
    if (!m_closeButton) {
        m_closeButton = std::make_shared<host::ui::Button>(host::ui::ButtonType::CUSTOM);
        m_closeButton->setAccessibilityIdentifier("ads-close");
        std::weak_ptr<VTRWebViewController> weak = self();
        m_closeButton->addTarget(
            [weak](host::ui::Control&) {
                if (auto c = weak.lock()) c->onCloseClicked();
            },
            host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    }
    // With custom close the button stays tappable but has no image, leaving the page to draw its
    // own.
    if (m_rms == RMS_MRAID && m_mraid.customClose) {
        m_closeButton->setImage(nullptr, host::ui::CONTROL_STATE_NORMAL);
        m_closeButton->setImage(nullptr, host::ui::CONTROL_STATE_HIGHLIGHTED);
    } else {
        m_closeButton->setImage(host::ui::Image::imageNamed("ads_close"), host::ui::CONTROL_STATE_NORMAL);
        m_closeButton->setImage(host::ui::Image::imageNamed("ads_close_down"), host::ui::CONTROL_STATE_HIGHLIGHTED);
    }
    layoutCloseButton();
    const auto& root = view();
    // Added and faded in only when not already in the view.
    if (m_closeButton->superview() != root) {
        root->addSubview(m_closeButton);
        if (animated) {
            m_closeButton->setAlpha(0);
            auto button = m_closeButton;
            host::ui::View::animateWithDuration(CLOSE_BUTTON_FADE_SECONDS, [button] { button->setAlpha(1); });
        }
    }
}

void VTRWebViewController::layoutCloseButton() {
    if (!m_closeButton || !isViewLoaded()) return;
    const bool pad = AdsUtils::interfaceIdiomIsIpad();
    // The side is 60 points when the iPad idiom check holds, else 50.
    const double side = pad ? 60 : 50;
    m_closeButton->setImageEdgeInsets(pad ? host::ui::EdgeInsets{23, 7, 1, 17} : host::ui::EdgeInsets{15, 15, 11, 11});
    const host::ui::Rect bounds = view()->bounds();
    const int gravity = m_mraid.closeGravity;
    double x = 0;
    // For example, bounds of 320 by 480 with top and right gravity give x 270, y 0. Centering wins
    // over right and bottom; no bits give the top left.
    if (gravity & GRAVITY_CENTER_HORIZONTAL) x = (bounds.width() - side) / 2;
    else if (gravity & GRAVITY_RIGHT) x = bounds.width() - side;
    double y = 0;
    if (gravity & GRAVITY_CENTER_VERTICAL) y = (bounds.height() - side) / 2;
    else if (gravity & GRAVITY_BOTTOM) y = bounds.height() - side;
    m_closeButton->setFrame(host::ui::Rect(x, y, side, side));
}

void VTRWebViewController::onCloseClicked() {
    // A second part closes its expansion also before its page loaded, so the first part is told.
    if (m_rms == RMS_MRAID && (m_mraid.state == MRAID_EXPANDED || m_mraid.secondPart)) {
        mraidCollapse();
        return;
    }
    dismissAnimated(true);
}

// The pointer compare keeps a stale timer from clearing a newer one; the same holds in
// onHideTimeout.
void VTRWebViewController::onCloseButtonTimeout(host::base::Timer& timer) {
    if (&timer == m_closeButtonTimer.get()) m_closeButtonTimer.reset();
    showCloseButtonAnimated(true);
}

void VTRWebViewController::onHideTimeout(host::base::Timer& timer) {
    if (&timer == m_hideTimer.get()) m_hideTimer.reset();
    dismissAnimated(true);
}

// A tap cancels the auto-hide until the next appearance schedules it again.
void VTRWebViewController::handleTap() {
    if (m_hideTimer) {
        m_hideTimer->invalidate();
        m_hideTimer.reset();
    }
}

// Walks every level below the view, not the view itself, disabling each long-press recogniser.
void VTRWebViewController::disableWebViewLongPressGestures(const host::ui::View& view) {
    for (const auto& subview : view.subviews()) {
        for (const auto& recognizer : subview->gestureRecognizers()) {
            if (dynamic_cast<host::ui::LongPressGestureRecognizer*>(recognizer.get())) recognizer->setEnabled(false);
        }
        disableWebViewLongPressGestures(*subview);
    }
}

// Returns true to let the navigation go ahead. Bridge URLs are handled only for kavel and MRAID
// pages; on a plain page they fall through like any other URL.
bool VTRWebViewController::decidePolicy(const host::web::WebRequest& request, bool activatedByUser) {
    const std::string& url = request.url;
    if (m_rms != RMS_PLAIN && startsWith(url, JS_CALL_PREFIX)) {
        if (!isFromShownPage(request)) return false;
        const std::string command = url.substr(std::char_traits<char>::length(JS_CALL_PREFIX));
        if (m_rms == RMS_MRAID) {
            mraidProcessCommand(command);
            return false;
        }
        if (m_rms != RMS_KAVEL) return false;
        // For example "track?type=click&id=7" reports type "click" with the decoded id "7"; other
        // kavel commands are dropped.
        if (startsWith(command, "playVideo")) {
            mraidHandlePlayVideo(AdsUtils::parseArgsFromURL(command).value_or(std::map<std::string, std::string>()));
        } else if (startsWith(command, "track")) {
            const auto args = AdsUtils::parseArgsFromURL(command).value_or(std::map<std::string, std::string>());
            auto value = [&args](const char* key) {
                auto it = args.find(key);
                return it == args.end() ? std::string() : it->second;
            };
            const std::string type = value("type");
            const std::string id = decodeBridgeArgument(value("id"));
            tellDelegate([&](Delegate& d) { d.onKavelTrackEvent(type, id); });
        }
        return false;
    }
    // A link the user tapped is reported and not loaded here; redirects and page-driven
    // navigations load.
    if (activatedByUser) {
        const std::string link = url;
        tellDelegate([&](Delegate& d) { d.onWebViewLinkClicked(link); });
        return false;
    }
    return true;
}

bool VTRWebViewController::isFromShownPage(const host::web::WebRequest& request) const {
    // Only the main frame of the page it holds now may drive the bridge: the page a redirect led
    // to, not the address first asked for, and not a page the frame was sent to that never came.
    if (!m_webView->currentUrl()) return false;
    return request.sourceFrame && request.sourceFrame->isMainFrame &&
           request.sourceFrame->origin == m_webView->mainFrame().origin;
}

bool VTRWebViewController::shouldStartLoad(host::web::WebView&, const host::web::WebRequest& request,
                                           host::web::NavigationType type) {
    // Only LINK_CLICKED counts as activated by the user.
    return decidePolicy(request, type == host::web::NavigationType::LINK_CLICKED);
}

void VTRWebViewController::didFinishLoad(host::web::WebView&) {
    didFinishLoadOrNavigation();
}

void VTRWebViewController::didFailLoad(host::web::WebView&, const host::web::WebError& error) {
    didFailLoadOrNavigation(error);
}

void VTRWebViewController::didFinishLoadOrNavigation() {
    // MRAID pages leave loading on each finish while still loading: a second part becomes
    // expanded, others default, then sizes and the ready event follow.
    if (m_rms == RMS_MRAID && m_mraid.state == MRAID_LOADING) {
        mraidFireStateChange(m_mraid.secondPart ? MRAID_EXPANDED : MRAID_DEFAULT);
        mraidSetReadyState();
    }
    // m_loaded keeps this to one loaded report per load.
    if (m_loaded) return;
    m_loaded = true;
    tellDelegate([](Delegate& d) { d.onWebViewPageLoaded(true); });
}

void VTRWebViewController::didFailLoadOrNavigation(const host::web::WebError& error) {
    // Cancellation errors are ignored entirely.
    if (error.domain == host::web::URL_ERROR_DOMAIN && error.code == host::web::URL_ERROR_CANCELLED) return;
    host::base::platformLog("webView didFailLoadOrNavigation: " + describe(error));
    // A failure after a successful load is only logged.
    if (!m_loaded) tellDelegate([](Delegate& d) { d.onWebViewPageLoaded(false); });
}

bool VTRWebViewController::gestureRecognizerShouldReceiveTouch(host::ui::GestureRecognizer&, const host::ui::Touch& touch) {
    // Touches on controls such as the close button reach neither tap recogniser, so they neither
    // cancel the auto-hide nor count as a tap for mraid.open.
    auto view = touch.view.lock();
    return !dynamic_cast<host::ui::Control*>(view.get());
}

bool VTRWebViewController::shouldRecognizeSimultaneouslyWith(host::ui::GestureRecognizer&, host::ui::GestureRecognizer&) {
    return true;
}

// ---- MRAID host ---------------------------------------------------------------------------------

const std::string& mraidScriptText();

namespace {

// Indexed by the state passed to mraidFireStateChange, so the state values must run from 0 in this
// order.
const char* const MRAID_STATE_NAMES[] = {"loading", "default", "expanded", "resized", "hidden"};

// A missing key gives empty text; nothing is decoded here.
std::string argument(const VTRWebViewController::Args& args, const char* key) {
    const auto found = args.find(key);
    return found == args.end() ? std::string() : found->second;
}

// A length in whole points for the page, kept within the int range.
template <typename... Values>
std::string printed(const char* format, Values... values) {
    // Text longer than 255 chars is cut to 255; a formatting error gives empty text.
    char text[256];
    const int length = std::snprintf(text, sizeof text, format, values...);
    return std::string(text, length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), sizeof text - 1));
}

// Where a link leads, without its path, query or anything else the page put in it.
std::string schemeAndHost(const std::string& url) {
    const auto parsed = host::base::Url::parse(url);
    if (!parsed || !parsed->scheme()) return "(not a URL)";
    const auto hostName = parsed->host();
    return *parsed->scheme() + (hostName && !hostName->empty() ? "://" + *hostName : ":");
}

int wholePoints(double value) {
    // NaN is the only value unequal to itself and becomes 0; values out of int range are clamped,
    // others truncated toward zero, so 12.9 gives 12 and -3.7 gives -3.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT_MAX;
    if (value <= -2147483648.0) return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

const std::string& VTRWebViewController::mraidScript() {
    return mraidScriptText();
}

void VTRWebViewController::mraidProcessCommand(const std::string& command) {
    // Arguments are parsed once; unreadable ones give an empty map, and unknown commands do
    // nothing.
    const Args args = AdsUtils::parseArgsFromURL(command).value_or(Args());
    switch (mraid::selectCommand(command)) {
    case mraid::Command::CLOSE:
        mraidHandleClose();
        break;
    case mraid::Command::EXPAND:
        mraidHandleExpand(args);
        break;
    case mraid::Command::RESIZE:
        mraidHandleResize(args);
        break;
    case mraid::Command::OPEN:
        mraidHandleOpen(args);
        break;
    case mraid::Command::PLAY_VIDEO:
        mraidHandlePlayVideo(args);
        break;
    case mraid::Command::USE_CUSTOM_CLOSE:
        mraidHandleCustomClose(args);
        break;
    case mraid::Command::NONE:
        break;
    }
}

void VTRWebViewController::mraidHandleClose() {
    // Expanded collapses; default or resized goes hidden and leaves unless a visibility change is
    // already under way; loading and hidden ignore close.
    switch (m_mraid.state) {
    case MRAID_EXPANDED:
        mraidCollapse();
        break;
    case MRAID_DEFAULT:
    case MRAID_RESIZED:
        if (m_visibilityChangeExpected) break;
        mraidFireStateChange(MRAID_HIDDEN);
        dismissAnimated(true);
        break;
    default:
        break;
    }
}

void VTRWebViewController::mraidCollapse() {
    // Holds itself because dismissal and the delegate may drop the last other reference.
    auto keep = self();
    // A second part closes itself and tells the first part, which then fires its collapse.
    if (m_mraid.secondPart) {
        dismissAnimated(false);
        if (auto first = m_mraid.firstPart.lock()) first->mraidSecondPartClosed();
        return;
    }
    const auto& root = view();
    root->setBackgroundColor(host::base::Color{0, 0, 0, 0});
    // The frame saved at expand or resize comes back and the close button goes.
    root->setFrame(m_mraid.frame);
    if (m_closeButton) {
        m_closeButton->removeFromSuperview();
        m_closeButton.reset();
    }
    doLayout();
    mraidFireStateChange(MRAID_DEFAULT);
    tellDelegate([](Delegate& d) { d.onWebViewCollapsed(); });
}

void VTRWebViewController::mraidHandleExpand(const Args& args) {
    // Only inline screens in default or resized state may expand.
    if (m_fullScreen || (m_mraid.state != MRAID_DEFAULT && m_mraid.state != MRAID_RESIZED)) return;
    const std::string encodedUrl = argument(args, "url");
    const std::string url = decodeBridgeArgument(encodedUrl);
    // A second part shows web pages only; anything else is refused like a command out of turn.
    if (!encodedUrl.empty() && !isWebUrl(url)) return;
    m_mraid.customClose = argument(args, "useCustomClose") == "true";
    m_mraid.closeGravity = GRAVITY_TOP | GRAVITY_RIGHT;
    const auto& root = view();
    // The frame is saved only when not resized, so collapsing after resize then expand restores
    // the frame from before the resize.
    if (m_mraid.state != MRAID_RESIZED) m_mraid.frame = root->frame();
    mraidFireStateChange(MRAID_EXPANDED);
    if (!url.empty()) {
        // The second part has no delegate; it reaches this first part only through
        // mraidSecondPartClosed.
        auto second = initWithDelegate({}, false);
        m_mraid.secondPartController = second;
        second->mraidLoadSecondPart(url, self(), m_mraid.customClose);
        AdsUtils::presentViewController(second, true);
    } else {
        // Without a URL the page expands in place, over a half-dimmed screen-wide view.
        root->setBackgroundColor(host::base::Color{0, 0, 0, 0.5});
        if (auto superview = root->superview()) root->setFrame(superview->bounds());
        doLayout();
        showCloseButtonAnimated(false);
    }
    tellDelegate([](Delegate& d) { d.onWebViewExpanded(); });
}

// Sets up an expanded screen for a second page, with a close button at once; load sets it to
// loading.
void VTRWebViewController::mraidLoadSecondPart(const std::string& url, const std::shared_ptr<VTRWebViewController>& first,
                                               bool customClose) {
    m_rms = RMS_MRAID;
    mraidWatchTaps();
    m_mraid.secondPart = true;
    m_mraid.firstPart = first;
    m_mraid.customClose = customClose;
    showCloseButtonAnimated(false);
    load(url);
}

void VTRWebViewController::mraidSecondPartClosed() {
    // Acts once, while a second part is held.
    if (!m_mraid.secondPartController) return;
    auto keep = self();
    mraidFireStateChange(MRAID_DEFAULT);
    m_mraid.secondPartController.reset();
    tellDelegate([](Delegate& d) { d.onWebViewCollapsed(); });
}

// Only inline screens in default or resized state may resize; the saved frame is kept across
// repeated resizes.
void VTRWebViewController::mraidHandleResize(const Args& args) {
    if (m_fullScreen || (m_mraid.state != MRAID_DEFAULT && m_mraid.state != MRAID_RESIZED)) return;
    const int width = mraid::intValue(argument(args, "width"));
    const int height = mraid::intValue(argument(args, "height"));
    const int offsetX = mraid::intValue(argument(args, "offsetX"));
    const int offsetY = mraid::intValue(argument(args, "offsetY"));
    const std::string position = argument(args, "customClosePosition");
    const bool allowOffscreen = argument(args, "allowOffscreen") == "true";
    const auto& root = view();
    if (m_mraid.state != MRAID_RESIZED) m_mraid.frame = root->frame();
    const auto [screenWidth, screenHeight] = mainScreenSize();
    const host::ui::Rect bounds = root->bounds();
    const mraid::Frame frame = mraid::resizeFrame(bounds.minX(), bounds.minY(), width, height, offsetX, offsetY,
                                                  allowOffscreen, screenWidth, screenHeight);
    root->setFrame(host::ui::Rect(frame.x, frame.y, frame.width, frame.height));
    // The button has no image after a resize and sits where the page asked.
    m_mraid.customClose = true;
    m_mraid.closeGravity = mraid::closeGravityFromString(position);
    showCloseButtonAnimated(false);
    doLayout();
    mraidFireStateChange(MRAID_RESIZED);
}

void VTRWebViewController::mraidHandleOpen(const Args& args) {
    const std::string url = decodeBridgeArgument(argument(args, "url"));
    // Opens need a tap recorded by mraidWatchTaps within the window; otherwise only scheme and
    // host are logged.
    if (url.empty()) return;
    // Only a user's tap lets the page send the user elsewhere.
    const std::optional<int64_t> tap = m_mraid.lastTapMillis;
    if (!tap || host::base::uptimeMillis() - *tap > MRAID_OPEN_TAP_WINDOW_MILLIS) {
        host::base::platformLog("mraid.open dropped, no tap on the ad just before: " + schemeAndHost(url));
        return;
    }
    tellDelegate([&url](Delegate& d) { d.onWebViewLinkClicked(url); });
}

void VTRWebViewController::mraidHandleCustomClose(const Args& args) {
    m_mraid.customClose = argument(args, "useCustomClose") == "true";
    // Only an expanded screen redraws its button now.
    if (m_mraid.state == MRAID_EXPANDED) showCloseButtonAnimated(false);
}

void VTRWebViewController::mraidFireChangeEvent(const std::string& json) {
    // The text is placed into the call as given.
    executeJavaScript("window.mraidbridge.fireChangeEvent(" + json + ");", false);
}

void VTRWebViewController::mraidFireStateChange(int state) {
    // The state changes before the page hears it.
    m_mraid.state = state;
    mraidFireChangeEvent(std::string("{\"state\":\"") + MRAID_STATE_NAMES[state] + "\"}");
}

// Position is the frame's origin in the superview with the bounds' size.
void VTRWebViewController::mraidFirePositionChange() {
    const auto& root = view();
    const host::ui::Rect frame = root->frame();
    const host::ui::Rect bounds = root->bounds();
    mraidFireChangeEvent(printed("{\"currentPosition\":{\"x\":%d,\"y\":%d,\"width\":%d,\"height\":%d}}",
                                      wholePoints(frame.minX()), wholePoints(frame.minY()),
                                      wholePoints(bounds.width()), wholePoints(bounds.height())));
}

// Screen size doubles as the maximum size; placement is interstitial for full screen, else inline.
void VTRWebViewController::mraidSetReadyState() {
    const auto [width, height] = mainScreenSize();
    mraidFireChangeEvent(printed("{\"screenSize\":{\"width\":%d,\"height\":%d},\"maxSize\":{\"width\":%d,"
                                      "\"height\":%d},\"support\":{\"inlineVideo\":true},\"placementType\":\"%s\"}",
                                      width, height, width, height, m_fullScreen ? "interstitial" : "inline"));
    executeJavaScript("window.mraidbridge.fireReadyEvent();", false);
}

void VTRWebViewController::fireViewableChange(bool viewable) {
    mraidFireChangeEvent(std::string("{\"viewable\":\"") + (viewable ? "true" : "false") + "\"}");
}

// Longer side first: a 375 by 667 screen gives 667, 375; no screen gives 0, 0.
std::pair<int, int> VTRWebViewController::mainScreenSize() {
    const auto screen = host::device::mainScreen();
    const int width = screen ? wholePoints(screen->widthPoints) : 0;
    const int height = screen ? wholePoints(screen->heightPoints) : 0;
    return {std::max(width, height), std::min(width, height)};
}

void VTRWebViewController::mraidWatchTaps() {
    // Made once; it does not cancel touches, so the page still gets every tap.
    if (m_mraidTapRecognizer) return;
    std::weak_ptr<VTRWebViewController> weak = self();
    m_mraidTapRecognizer = std::make_shared<host::ui::TapGestureRecognizer>([weak](host::ui::GestureRecognizer& r) {
        auto c = weak.lock();
        if (c && r.state() == host::ui::GestureState::ENDED) c->m_mraid.lastTapMillis = host::base::uptimeMillis();
    });
    m_mraidTapRecognizer->setDelegate(std::weak_ptr<host::ui::GestureRecognizerDelegate>(self()));
    m_mraidTapRecognizer->setCancelsTouchesInView(false);
    // On the page's scroll view, which fills the web view: touches on the page land there.
    m_webView->scrollView()->addGestureRecognizer(m_mraidTapRecognizer);
}

// The page video's reports, passed on as the page's.
class VTRWebViewController::PageVideo final : public VTRVideoPlayerControllerDelegate {
public:
    // The owner holds this in m_videoDelegate, and dropVideoPlayer clears the player's delegate
    // before letting the player go.
    explicit PageVideo(VTRWebViewController& owner) : m_owner(owner) {}
    void onVideoEnded(bool, float percent) override {
        // The id, link and playing state are cleared, so the page may start another video.
        const std::string id = std::exchange(m_owner.m_kavelVideoId, {});
        m_owner.m_kavelVideoLink.clear();
        m_owner.m_kavelVideoLinkId.clear();
        m_owner.m_pageVideoPlaying = false;
        m_owner.tellDelegate([&](Delegate& d) { d.onVideoEnded(id, percent); });
    }
    // Only "start" is passed on.
    void onVideoTrackEvent(const std::string& event) override {
        if (event == "start") m_owner.tellDelegate([](Delegate& d) { d.onVideoStarted(); });
    }
    // With a link the click is reported as both a link and a click track event; without one
    // nothing happens.
    void onCustomControlClicked(const std::string&, float) override {
        if (m_owner.m_kavelVideoLink.empty()) return;
        const std::string link = m_owner.m_kavelVideoLink;
        const std::string linkId = m_owner.m_kavelVideoLinkId;
        m_owner.tellDelegate([&](Delegate& d) {
            d.onWebViewLinkClicked(link);
            d.onKavelTrackEvent("click", linkId);
        });
    }
    void onEndCardReady(bool) override {}
    void onEndCardClick(const std::string&) override {}
    void onEndCardTrackEvent(const std::string&, const std::string&) override {}

private:
    VTRWebViewController& m_owner; // owns this
};

void VTRWebViewController::mraidHandlePlayVideo(const std::map<std::string, std::string>& args) {
    auto value = [&args](const char* key) {
        auto it = args.find(key);
        return it == args.end() ? std::string() : decodeBridgeArgument(it->second);
    };
    // One video at a time; an MRAID page sends no id, so the playing flag decides.
    if (m_pageVideoPlaying || !m_kavelVideoId.empty()) return;
    const std::string url = value("url");
    // No URL means nothing plays, and no state is set.
    if (url.empty()) return;
    // A page names only web videos: a path or another scheme would play a local file.
    const auto parsed = host::base::Url::parse(url);
    std::string scheme = parsed && parsed->scheme() ? *parsed->scheme() : "";
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") {
        host::base::platformLog("page video refused: not an http or https URL");
        return;
    }
    m_kavelVideoId = value("id");
    m_kavelVideoLink = value("link");
    m_kavelVideoLinkId = value("linkId");
    // Without a link, linkDisabled is true; the screen is closable and rewardable.
    const std::string properties = std::string("{\"userClosable\": true, \"linkDisabled\": ") +
                                   (m_kavelVideoLink.empty() ? "true" : "false") + ", \"rewardable\": true}";
    // Any earlier player is dropped first; the adapter is made once and reused.
    dropVideoPlayer();
    if (!m_videoDelegate) m_videoDelegate = std::make_unique<PageVideo>(*this);
    m_videoPlayer = VTRVideoPlayerController::initWithDelegate(m_videoDelegate.get());
    m_videoPlayer->setMode(2, properties);
    // present runs even when load fails; per the player's rules it then ends as a failed video,
    // whose report clears the state.
    m_pageVideoPlaying = m_videoPlayer->load(url);
    m_videoPlayer->present();
}

void VTRWebViewController::dropVideoPlayer() {
    // The delegate is cleared first, so a player still alive elsewhere reports nothing here.
    if (m_videoPlayer) m_videoPlayer->resetDelegate();
    m_videoPlayer.reset();
    m_pageVideoPlaying = false;
}

} // namespace kcs::ads
