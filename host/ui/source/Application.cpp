/*
 * Models the running application for a host with no real system shell. It keeps a lock-guarded
 * list of opened URLs and a set of installed schemes, weak lists of windows and the key window,
 * status-bar state, device orientation and the lifecycle state. The lifecycle methods move between
 * ACTIVE, INACTIVE and BACKGROUND. Each calls the delegate first and then posts the matching
 * notification. Status-bar and orientation changes relayout controller views, resize windows and
 * post notifications. applicationMain sets the delegate before launching, so didFinishLaunching
 * reaches it. resetForTesting puts every field back to its default.
 */
#include "host/ui/Application.h"

#include <algorithm>
#include <cctype>

#include "host/base/NotificationCenter.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"

namespace host::ui {
namespace {

// The scheme of `url` in lower case, or empty when `url` is not a well-formed URL.
std::string schemeOf(const std::string& url) {
    // Any space, control character or DEL anywhere makes the whole URL ill-formed, even after the
    // scheme.
    for (unsigned char c : url) {
        if (c <= ' ' || c == 0x7F) return "";
    }
    // The scheme runs up to the first colon. It must be non-empty and start with a letter, and
    // only letters, digits, '+', '-' and '.' may follow. For example "Mail.To:x" gives "mail.to",
    // "1ab:x" gives "" and "a_b:x" gives "".
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return "";
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

void postNotification(const char* name) { host::base::NotificationCenter::defaultCenter().post(name); }

bool isLandscape(int32_t orientation) {
    return orientation == host::device::LANDSCAPE_LEFT || orientation == host::device::LANDSCAPE_RIGHT;
}

// Marks the loaded views of `controller`, its children and what it presents for layout.
void setControllerViewsNeedLayout(ViewController& controller) {
    // Only views already loaded are marked, so this never forces a view to load.
    if (controller.isViewLoaded()) controller.view()->setNeedsLayout();
    for (const auto& child : controller.childViewControllers()) setControllerViewsNeedLayout(*child);
    if (auto presented = controller.presentedViewController()) setControllerViewsNeedLayout(*presented);
}

} // namespace

const std::set<std::string>& Application::defaultSchemes() {
    // Function-local static, so it is built on first use; resetForTesting restores this same set.
    static const std::set<std::string> schemes = {"http", "https", "mailto"};
    return schemes;
}

Application& Application::sharedApplication() {
    // Allocated once and never deleted, so the instance stays usable during static destruction at
    // exit.
    static auto* instance = new Application;
    return *instance;
}

Application::Application() : m_installedSchemes(defaultSchemes()) {}

int Application::applicationMain(int argc, char** argv, std::function<std::shared_ptr<ApplicationDelegate>()> makeDelegate,
                                 LaunchOptions options) {
    (void)argc;
    (void)argv;
    Application& app = sharedApplication();
    // The delegate is installed before launch so that didFinishLaunchingWithOptions reaches it.
    // The app then becomes active, and the run loop blocks until it returns; the result is always
    // 0.
    if (makeDelegate) app.setDelegate(makeDelegate());
    app.launchForTesting(options);
    app.becomeActiveForTesting();
    host::base::MainRunLoop::shared().run();
    return 0;
}

// Every URL is recorded, whether or not it can be opened. The inner scope releases the lock before
// canOpenURL takes it again.
bool Application::openURL(const std::string& url) {
    {
        host::base::MutexLock lock(m_mutex);
        m_openedURLs.push_back(url);
    }
    return canOpenURL(url);
}

bool Application::canOpenURL(const std::string& url) const {
    // The scheme is parsed outside the lock; only the set lookup needs it.
    std::string scheme = schemeOf(url);
    host::base::MutexLock lock(m_mutex);
    return !scheme.empty() && m_installedSchemes.count(scheme) != 0;
}

// Expired and hidden windows are left out. The stable sort keeps insertion order among equal
// levels, so windows at levels 1, 0, 1 added as A, B, C come back as B, A, C.
std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::vector<std::shared_ptr<Window>> list;
    for (const auto& weak : m_windows) {
        auto window = weak.lock();
        if (window && !window->isHidden()) list.push_back(window);
    }
    std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a->windowLevel() < b->windowLevel(); });
    return list;
}

std::shared_ptr<Window> Application::keyWindow() const {
    auto window = m_keyWindow.lock();
    // A hidden key window is reported as no key window.
    return window && !window->isHidden() ? window : nullptr;
}

void Application::addWindowInternal(const std::shared_ptr<Window>& window) {
    // Drops expired entries and any earlier entry for this window, so adding a window again moves
    // it to the end of the list.
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                   [&](auto& w) { return w.expired() || w.lock() == window; }),
                    m_windows.end());
    m_windows.push_back(window);
    window->setNeedsLayout();
}

void Application::setKeyWindowInternal(const std::shared_ptr<Window>& window) {
    auto old = m_keyWindow.lock();
    if (old == window) return;
    // m_keyWindow is updated before the callbacks, so the old window resigns and the new one
    // becomes key while keyWindow already returns the new one.
    m_keyWindow = window;
    if (old) old->resignKeyWindow();
    if (window) window->becomeKeyWindow();
}

void Application::setStatusBarStyle(int style, bool animated) {
    (void)animated;
    m_statusBarStyle = style;
}

void Application::setStatusBarHidden(bool hidden, int animation) {
    (void)animation;
    // Only a real change relayouts the controllers and posts the notification.
    if (m_statusBarHidden == hidden) return;
    m_statusBarHidden = hidden;
    statusBarFrameChanged();
}

void Application::statusBarFrameChanged() {
    // As on the platform, every controller's view lays itself out again for the new bar.
    for (const auto& window : windows()) {
        if (auto root = window->rootViewController()) setControllerViewsNeedLayout(*root);
    }
    // The notification is posted after every root controller tree has been marked for layout.
    postNotification(APPLICATION_DID_CHANGE_STATUS_BAR_FRAME_NOTIFICATION);
}

int32_t Application::statusBarOrientation() const { return host::device::statusBarOrientation(); }

Rect Application::statusBarFrame() const {
    // A hidden bar has an empty frame. The width follows screenBounds, so in landscape the bar
    // spans the long side.
    if (m_statusBarHidden) return Rect();
    return Rect(0, 0, screenBounds().width(), m_inCall ? STATUS_BAR_IN_CALL_HEIGHT : STATUS_BAR_HEIGHT);
}

Rect Application::screenBounds() const {
    auto screen = host::device::mainScreen();
    // No main screen gives an empty rect. In landscape the point sizes swap, so a 320 by 480
    // screen gives a 480 by 320 rect.
    if (!screen) return Rect();
    double w = screen->widthPoints, h = screen->heightPoints;
    if (isLandscape(statusBarOrientation())) std::swap(w, h);
    return Rect(0, 0, w, h);
}

void Application::setDeviceOrientation(int32_t orientation) {
    // Values outside the PORTRAIT to LANDSCAPE_LEFT range are ignored, as are repeats. The
    // notification is posted even when the interface then declines to rotate.
    if (orientation < host::device::PORTRAIT || orientation > host::device::LANDSCAPE_LEFT) return;
    if (orientation == m_deviceOrientation) return;
    m_deviceOrientation = orientation;
    postNotification(DEVICE_ORIENTATION_DID_CHANGE_NOTIFICATION);
    rotateInterfaceTo(orientation);
}

void Application::rotateInterfaceTo(int32_t orientation) {
    int32_t from = statusBarOrientation();
    if (orientation == from) return;
    // With no usable key window, the first visible window with a root controller in level order is
    // rotated instead.
    auto window = keyWindow();
    if (!window || !window->rootViewController()) {
        for (auto& w : windows()) {
            if (w->rootViewController()) {
                window = w;
                break;
            }
        }
    }
    if (!window || !window->rootViewController()) return;
    auto top = window->topViewController();
    // The topmost controller decides. Its mask needs the bit for the new orientation, so an
    // orientation value of 3 tests the mask bit worth 8.
    if (!top->shouldAutorotate() || (top->supportedInterfaceOrientations() & (1u << orientation)) == 0) return;
    auto root = window->rootViewController();
    // The root hears stage 0 before the status-bar orientation changes and stage 1 after every
    // window has been resized and laid out.
    root->forwardRotationInternal(0, orientation, ROTATION_SECONDS);
    host::device::setStatusBarOrientation(orientation);
    Rect bounds = screenBounds();
    for (auto& w : windows()) {
        w->setFrame(bounds);
        w->layoutIfNeeded();
    }
    postNotification(APPLICATION_DID_CHANGE_STATUS_BAR_ORIENTATION_NOTIFICATION);
    root->forwardRotationInternal(1, orientation, ROTATION_SECONDS);
    std::weak_ptr<ViewController> weakRoot = root;
    // Stage 2 arrives after ROTATION_SECONDS and carries the old orientation. The weak pointer
    // means the pending task does not keep the root alive.
    host::base::MainRunLoop::shared().postAfter(static_cast<int64_t>(ROTATION_SECONDS * 1000), [weakRoot, from] {
        if (auto r = weakRoot.lock()) r->forwardRotationInternal(2, from, 0);
    });
}

void Application::launchForTesting(const LaunchOptions& options) {
    m_launched = true;
    // The delegate is copied into a local, so it stays alive even if the callback replaces
    // m_delegate.
    auto delegate = m_delegate;
    if (delegate) delegate->didFinishLaunchingWithOptions(*this, options);
    postNotification(APPLICATION_DID_FINISH_LAUNCHING_NOTIFICATION);
}

void Application::becomeActiveForTesting() {
    // Repeated calls do nothing. Local notifications that are due are delivered only after the
    // delegate and observers hear of activation.
    if (m_state == ApplicationState::ACTIVE) return;
    m_state = ApplicationState::ACTIVE;
    auto delegate = m_delegate;
    if (delegate) delegate->applicationDidBecomeActive(*this);
    postNotification(APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION);
    deliverDueLocalNotifications();
}

void Application::resignActiveForTesting() {
    if (m_state != ApplicationState::ACTIVE) return;
    m_state = ApplicationState::INACTIVE;
    auto delegate = m_delegate;
    if (delegate) delegate->applicationWillResignActive(*this);
    postNotification(APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION);
}

void Application::enterBackgroundForTesting() {
    if (m_state == ApplicationState::BACKGROUND) return;
    // Resigning first means an active app reports will-resign-active before did-enter-background.
    resignActiveForTesting();
    m_state = ApplicationState::BACKGROUND;
    auto delegate = m_delegate;
    if (delegate) delegate->applicationDidEnterBackground(*this);
    postNotification(APPLICATION_DID_ENTER_BACKGROUND_NOTIFICATION);
}

void Application::enterForegroundForTesting() {
    // From BACKGROUND the app passes through INACTIVE with a will-enter-foreground. From INACTIVE
    // it goes straight to active.
    if (m_state == ApplicationState::BACKGROUND) {
        m_state = ApplicationState::INACTIVE;
        auto delegate = m_delegate;
        if (delegate) delegate->applicationWillEnterForeground(*this);
        postNotification(APPLICATION_WILL_ENTER_FOREGROUND_NOTIFICATION);
    }
    becomeActiveForTesting();
}

void Application::terminateForTesting() {
    // Only tells the delegate and observers; the state is left unchanged.
    auto delegate = m_delegate;
    if (delegate) delegate->applicationWillTerminate(*this);
    postNotification(APPLICATION_WILL_TERMINATE_NOTIFICATION);
}

bool Application::openURLFromOtherApplicationForTesting(const std::string& url, const std::string& sourceApplication) {
    auto delegate = m_delegate;
    // False when there is no delegate; otherwise the delegate's answer.
    return delegate && delegate->openURL(*this, url, sourceApplication);
}

void Application::setInCallForTesting(bool inCall) {
    if (m_inCall == inCall) return;
    // The in-call flag changes the bar height, so views relayout as for any bar frame change.
    m_inCall = inCall;
    statusBarFrameChanged();
}

std::vector<std::string> Application::openedURLs() const {
    host::base::MutexLock lock(m_mutex);
    return m_openedURLs;
}

void Application::clearOpenedURLs() {
    host::base::MutexLock lock(m_mutex);
    m_openedURLs.clear();
}

void Application::setInstalledSchemes(std::set<std::string> schemes) {
    host::base::MutexLock lock(m_mutex);
    m_installedSchemes = std::move(schemes);
}

void Application::resetForTesting() {
    {
        host::base::MutexLock lock(m_mutex);
        m_installedSchemes = defaultSchemes();
        m_openedURLs.clear();
    }
    // Restores every default outside the lock as well. The device status-bar orientation is set
    // back to portrait, so screenBounds is upright again.
    m_delegate.reset();
    m_state = ApplicationState::INACTIVE;
    m_windows.clear();
    m_keyWindow.reset();
    m_statusBarStyle = 0;
    m_statusBarHidden = false;
    m_inCall = false;
    m_badgeNumber = 0;
    m_deviceOrientation = host::device::PORTRAIT;
    m_generatesOrientationNotifications = false;
    m_launched = false;
    m_schedule.reset();
    m_delivered.clear();
    m_permissionAnswer.reset();
    ++m_scheduleGeneration;
    host::device::setStatusBarOrientation(host::device::PORTRAIT);
}

} // namespace host::ui
