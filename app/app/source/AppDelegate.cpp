/*
 * Drives the app's lifecycle from the host's application callbacks. Launch sets up crash
 * reporting, a per-frame display link, the SDK through the replaceable Steps, and the window with
 * its root controller. Activation starts a session. Resigning saves state and ends analytics. URLs
 * and local notifications become deep-link payloads. A caller can replace any step or leave it
 * empty, and an empty step is skipped.
 */
#include "app/app/AppDelegate.h"

#include "app/app/CHMainViewController.h"
#include "app/core/CHDeepLinkManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHNotificationsManager.h"
#include "app/core/CHPlume.h"
#include "core/Core.h"
#include "host/base/BindWeak.h"
#include "host/base/NotificationCenter.h"
#include "host/vendor/CrashReporter.h"
#include "networks/NetworkAdaptors.h"

#include <cstdio>
#include <cstring>

AppDelegate::Steps AppDelegate::defaultSteps() {
    Steps steps;
    steps.initializeSdk = [] { kcs::core::initialize("", ""); };
    steps.registerNetworkAdaptors = [] { kcs::ads::registerNetworkAdaptors(); };
    steps.makeRootViewController = []() -> std::shared_ptr<host::ui::ViewController> {
        return CHMainViewControllerCommon::create<CHMainViewController>();
    };
    steps.update = [] { kcs::core::update(); };
    return steps;
}

AppDelegate::AppDelegate() : AppDelegate(defaultSteps()) {}

AppDelegate::AppDelegate(Steps steps) : m_steps(std::move(steps)) {}

bool AppDelegate::didFinishLaunchingWithOptions(host::ui::Application& app, const host::ui::LaunchOptions& options) {
    auto& crashReporter = host::vendor::CrashReporter::sharedManager();
    crashReporter.configureWithIdentifier(host::vendor::CrashReporter::appIdentifierFromSettings());
    crashReporter.startManager();

    // Reset at launch and set on every resign, so it tells whether the app has left the foreground
    // since it launched.
    m_appWasResumed = false;

    // A launch by a local notification goes through the same path as one received while running,
    // so its link becomes the deep-link payload before the root controller exists.
    if (options.localNotification) didReceiveLocalNotification(app, *options.localNotification);

    // weak_from_this is empty unless the delegate is owned by a shared_ptr; the display link gets
    // only this weak reference, never ownership of the delegate.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    m_displayLink = host::base::DisplayLink::create(
        host::base::bindWeak(weak, [](AppDelegate& self, host::base::DisplayLink&) { self.update(); }));
    m_displayLink->addToRunLoop(host::base::RunLoopMode::DEFAULT);

    // Null steps are skipped, so a caller can leave out SDK setup or adaptor registration and
    // still get a window.
    if (m_steps.initializeSdk) m_steps.initializeSdk();
    if (m_steps.registerNetworkAdaptors) m_steps.registerNetworkAdaptors();
    // SDK log lines go to standard error through logCallback.
    kcs::core::setLogCallback(&AppDelegate::logCallback);

    app.beginGeneratingDeviceOrientationNotifications();
    app.setStatusBarStyle(STATUS_BAR_STYLE);

    m_window = std::make_shared<host::ui::Window>(app.screenBounds());
    if (m_steps.makeRootViewController) m_window->setRootViewController(m_steps.makeRootViewController());
    m_window->makeKeyAndVisible();
    return true;
}

void AppDelegate::applicationDidBecomeActive(host::ui::Application& app) {
    // The activation time is taken and the badge cleared on every activation, not only the first.
    m_timeActivated = host::base::Date::now();
    CHModel::sharedInstance().sessionManager().startSession();
    app.setApplicationIconBadgeNumber(0);
}

void AppDelegate::applicationWillResignActive(host::ui::Application& app) {
    (void)app;
    // Notification settings are saved before the model; the analytics session is closed only when
    // an analytics object exists.
    CHNotificationsManager::sharedInstance().save();
    CHModel::sharedInstance().save();
    if (auto analytics = CHPlume::sharedInstance().plumeAnalytics()) {
        analytics->submitSessionCompletedAnalytics();
        analytics->stop();
    }
    m_appWasResumed = true;
    // Any pending deep link is cleared on each resign, so a link from openURL or a notification
    // does not carry over to the next activation.
    CHDeepLinkManager::sharedInstance().setLinkPayloadWithUrl(std::nullopt, CHLinkPayloadTypeClear);
}

bool AppDelegate::openURL(host::ui::Application& app, const std::string& url, const std::string& sourceApplication) {
    (void)app;
    (void)sourceApplication;
    CHDeepLinkManager::sharedInstance().setLinkPayloadWithUrl(url, OPENED_URL_PAYLOAD_TYPE);
    return true;
}

void AppDelegate::didReceiveLocalNotification(host::ui::Application& app,
                                              const host::ui::LocalNotification& notification) {
    (void)app;
    std::optional<std::string> url;
    // A notification without NOTIFICATION_LINK_KEY still sets a payload of the notification type,
    // with no url.
    if (auto it = notification.userInfo.find(NOTIFICATION_LINK_KEY); it != notification.userInfo.end()) url = it->second;
    CHDeepLinkManager::sharedInstance().setLinkPayloadWithUrl(url, NOTIFICATION_PAYLOAD_TYPE);
}

void AppDelegate::didRegisterUserNotificationSettings(host::ui::Application& app,
                                                      const host::ui::UserNotificationSettings& settings) {
    (void)app;
    // Any nonzero type mask counts as registered.
    host::base::NotificationCenter::defaultCenter().post(settings.types != 0 ? DID_REGISTER_TO_NOTIFICATIONS
                                                                             : DID_NOT_REGISTER_TO_NOTIFICATIONS);
}

void AppDelegate::update() {
    if (m_steps.update) m_steps.update();
}

// Returns the number of bytes written to stderr; a null line writes nothing and returns 0.
int AppDelegate::logCallback(char* line) {
    if (!line) return 0;
    return static_cast<int>(std::fwrite(line, 1, std::strlen(line), stderr));
}
