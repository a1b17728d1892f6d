#pragma once

#include "app/core/CHApplicationLaunchState.h"
#include "host/base/RunLoop.h"
#include "host/ui/Application.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"

#include <functional>
#include <memory>
#include <optional>

// The application's delegate: starts what must exist before the first screen (crash reporter, the
// pending link of a launch notification, the SDK tick, the SDK with its log output, the window
// with the root view controller), stamps every activation, saves and closes the analytics
// session at every resignation, and takes URLs, local notifications and the notification
// permission's answer. Main thread only, except the log callback (any thread).
class AppDelegate : public host::ui::ApplicationDelegate,
                    public CHApplicationLaunchState,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    // The link payload types of an opened URL and of a reminder notification.
    static constexpr uint32_t OPENED_URL_PAYLOAD_TYPE = 2;
    static constexpr uint32_t NOTIFICATION_PAYLOAD_TYPE = 4;
    // The user-info key of a reminder's link.
    static constexpr const char* NOTIFICATION_LINK_KEY = "notification-link";
    static constexpr const char* DID_REGISTER_TO_NOTIFICATIONS = "CHUserDidRegisterToNotifications";
    static constexpr const char* DID_NOT_REGISTER_TO_NOTIFICATIONS = "CHUserDidNotRegisterToNotifications";
    // Light content.
    static constexpr int STATUS_BAR_STYLE = 1;

    // What the launch and the tick call outside the delegate; each defaults to the real call, and
    // tests put recording fakes in their place.
    struct Steps {
        // kcs::core::initialize with empty publisher and product names.
        std::function<void()> initializeSdk;
        // kcs::ads::registerNetworkAdaptors: before anything can make the ads wrapper.
        std::function<void()> registerNetworkAdaptors;
        // The window's root view controller: a new CHMainViewController.
        std::function<std::shared_ptr<host::ui::ViewController>()> makeRootViewController;
        // The per-frame tick: kcs::core::update.
        std::function<void()> update;
    };
    static Steps defaultSteps();

    AppDelegate();
    explicit AppDelegate(Steps steps);

    bool didFinishLaunchingWithOptions(host::ui::Application& app, const host::ui::LaunchOptions& options) override;
    void applicationDidBecomeActive(host::ui::Application& app) override;
    void applicationWillResignActive(host::ui::Application& app) override;
    // Stores `url` as the pending link (type 2); answers true whatever the URL.
    bool openURL(host::ui::Application& app, const std::string& url, const std::string& sourceApplication) override;
    // Stores the notification's "notification-link" as the pending link (type 4). A notification
    // without one stores a link that names nothing, which the root view controller takes as no
    // link: the launch opens as any other.
    void didReceiveLocalNotification(host::ui::Application& app, const host::ui::LocalNotification& notification) override;
    // Types 0 count as refused.
    void didRegisterUserNotificationSettings(host::ui::Application& app,
                                             const host::ui::UserNotificationSettings& settings) override;

    // The per-frame tick.
    void update();
    // The SDK's log output: `line` (already ending in a newline) to standard error as it is;
    // returns the write's result. Any thread.
    static int logCallback(char* line);

    const std::shared_ptr<host::ui::Window>& window() const { return m_window; }
    void setWindow(std::shared_ptr<host::ui::Window> window) { m_window = std::move(window); }
    const std::shared_ptr<host::base::DisplayLink>& displayLink() const { return m_displayLink; }

    bool appWasResumed() const override { return m_appWasResumed; }
    void setAppWasResumed(bool resumed) { m_appWasResumed = resumed; }
    std::optional<host::base::Date> timeActivated() const override { return m_timeActivated; }
    void setTimeActivated(std::optional<host::base::Date> date) { m_timeActivated = date; }

private:
    Steps m_steps;
    std::shared_ptr<host::ui::Window> m_window;
    // Made once at launch and never invalidated: the SDK ticks for the life of the process.
    std::shared_ptr<host::base::DisplayLink> m_displayLink;
    bool m_appWasResumed = false;
    std::optional<host::base::Date> m_timeActivated;
};
