#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/base/Calendar.h"
#include "host/base/ThreadAnnotations.h"
#include "host/ui/View.h"

namespace host::ui {

class Application;
class Window;

// Notifications the application posts on the default centre (object: none), always after the
// delegate's matching call.
inline constexpr const char* APPLICATION_DID_FINISH_LAUNCHING_NOTIFICATION = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION = "UIApplicationWillResignActiveNotification";
inline constexpr const char* APPLICATION_DID_ENTER_BACKGROUND_NOTIFICATION = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* APPLICATION_WILL_ENTER_FOREGROUND_NOTIFICATION = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* APPLICATION_WILL_TERMINATE_NOTIFICATION = "UIApplicationWillTerminateNotification";
inline constexpr const char* APPLICATION_DID_CHANGE_STATUS_BAR_FRAME_NOTIFICATION =
    "UIApplicationDidChangeStatusBarFrameNotification";
inline constexpr const char* APPLICATION_DID_CHANGE_STATUS_BAR_ORIENTATION_NOTIFICATION =
    "UIApplicationDidChangeStatusBarOrientationNotification";
inline constexpr const char* DEVICE_ORIENTATION_DID_CHANGE_NOTIFICATION = "UIDeviceOrientationDidChangeNotification";
// Opening this URL shows the system's settings page of the app.
inline constexpr const char* APPLICATION_OPEN_SETTINGS_URL_STRING = "app-settings:";

// A notification the app schedules for a later time; shown by the system when due.
struct LocalNotification {
    host::base::Date fireDate;
    std::string alertTitle;
    std::string alertBody;
    int64_t applicationIconBadgeNumber = 0;
    std::map<std::string, std::string> userInfo;

    friend bool operator==(const LocalNotification&, const LocalNotification&) = default;
};

// The kinds of user notification the user allowed: bits badge 1, sound 2, alert 4.
struct UserNotificationSettings {
    uint32_t types = 0;
};

// What the application was launched for.
struct LaunchOptions {
    // The notification whose tap launched the application.
    std::optional<LocalNotification> localNotification;
    std::optional<std::string> url;
};

enum class ApplicationState { ACTIVE = 0, INACTIVE = 1, BACKGROUND = 2 };

// The application's delegate: every lifecycle step, URL and notification reaches it before the
// matching notification is posted. Main thread only.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(Application& app, const LaunchOptions& options) {
        (void)app;
        (void)options;
        return true;
    }
    virtual void applicationDidBecomeActive(Application& app) { (void)app; }
    virtual void applicationWillResignActive(Application& app) { (void)app; }
    virtual void applicationDidEnterBackground(Application& app) { (void)app; }
    virtual void applicationWillEnterForeground(Application& app) { (void)app; }
    virtual void applicationWillTerminate(Application& app) { (void)app; }
    virtual bool openURL(Application& app, const std::string& url, const std::string& sourceApplication) {
        (void)app;
        (void)url;
        (void)sourceApplication;
        return false;
    }
    virtual void didReceiveLocalNotification(Application& app, const LocalNotification& notification) {
        (void)app;
        (void)notification;
    }
    virtual void didRegisterUserNotificationSettings(Application& app, const UserNotificationSettings& settings) {
        (void)app;
        (void)settings;
    }
};

// The phone's shared application: its lifecycle and delegate, windows, status bar, icon badge,
// URL opening and local notifications.
//
// URL opening never starts a browser or a command: it records every URL it is asked to open, and
// says a URL can be opened when the URL is well formed and an installed application handles its
// scheme; that part is thread-safe. Everything else is main thread only.
class Application : public Responder {
public:
    // The status bar's height, and its height during a call.
    static constexpr double STATUS_BAR_HEIGHT = 20;
    static constexpr double STATUS_BAR_IN_CALL_HEIGHT = 40;
    // An interface rotation takes this long; did-rotate comes at its end.
    static constexpr double ROTATION_SECONDS = 0.3;

    // The schemes handled out of the box: the browser's and the mail application's.
    static const std::set<std::string>& defaultSchemes();

    // The one application of the process.
    static Application& sharedApplication();

    // The process entry: makes the delegate, launches (with `options`), becomes active, then
    // runs the main run loop until it is stopped. Returns the process's exit code.
    static int applicationMain(int argc, char** argv, std::function<std::shared_ptr<ApplicationDelegate>()> makeDelegate,
                               LaunchOptions options = {});

    // Records `url` and answers canOpenURL(url).
    bool openURL(const std::string& url);
    // True when `url` has the form scheme ":" rest (RFC 3986 scheme; no blank or control
    // character anywhere) and its scheme, compared without case, is installed.
    bool canOpenURL(const std::string& url) const;

    const std::shared_ptr<ApplicationDelegate>& delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { m_delegate = std::move(delegate); }
    ApplicationState applicationState() const { return m_state; }

    // Windows that were made visible and are neither hidden nor gone, by level, then in the order
    // they were shown.
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const;

    // Status bar.
    int statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(int style, bool animated = false);
    bool isStatusBarHidden() const { return m_statusBarHidden; }
    // A change marks the view of every controller in the windows (children and presented ones
    // included) for layout, then posts the status-bar frame notification.
    void setStatusBarHidden(bool hidden, int animation = 0);
    int32_t statusBarOrientation() const;
    // The bar's frame in screen coordinates; empty while hidden.
    Rect statusBarFrame() const;

    int64_t applicationIconBadgeNumber() const { return m_badgeNumber; }
    void setApplicationIconBadgeNumber(int64_t number) { m_badgeNumber = number; }

    // The main screen's bounds in points for the interface orientation (wide in landscape).
    Rect screenBounds() const;
    // The device's orientation; setting it (the app forcing one) posts the device-orientation
    // notification and turns the interface when the top controller allows it.
    int32_t deviceOrientation() const { return m_deviceOrientation; }
    void setDeviceOrientation(int32_t orientation);
    void beginGeneratingDeviceOrientationNotifications() { m_generatesOrientationNotifications = true; }
    bool isGeneratingDeviceOrientationNotifications() const { return m_generatesOrientationNotifications; }

    // Local notifications. The schedule lives in "LocalNotifications.json" in the app-data folder
    // (mode 0600, replaced atomically), so a new application object reads it back; a damaged file
    // gives an empty schedule and one ERROR and is renamed with the suffix ".damaged" first; a file
    // that cannot be read gives an empty schedule and one ERROR and is never saved over. A
    // notification that falls due goes to the delegate when the application is active; otherwise
    // it waits in the notification list for a tap.
    void scheduleLocalNotification(const LocalNotification& notification);
    std::vector<LocalNotification> scheduledLocalNotifications();
    // Removes the first scheduled notification equal to `notification`.
    void cancelLocalNotification(const LocalNotification& notification);
    void cancelAllLocalNotifications();
    // Asks the user for permission; the answer reaches the delegate on a later turn: the test
    // control's answer, else the "notificationPermissionTypes" setting (default 7, everything).
    void registerUserNotificationSettings(const UserNotificationSettings& settings);
    // Hands every notification due at the wall clock's time on (the run loop does this by itself
    // at each fire date and at every activation).
    void deliverDueLocalNotifications();
    // Due notifications shown while the application was not active, waiting for a tap.
    const std::vector<LocalNotification>& deliveredLocalNotificationsForTesting() const { return m_delivered; }
    // The user taps the waiting notification at `index`: it launches the application with it,
    // or brings it to the foreground with it. False when there is no such notification.
    bool tapDeliveredLocalNotificationForTesting(size_t index);
    void setNotificationPermissionAnswerForTesting(std::optional<uint32_t> types) { m_permissionAnswer = types; }

    // Test drivers: each calls the delegate, then posts the matching notification.
    void launchForTesting(const LaunchOptions& options = {});
    bool isLaunched() const { return m_launched; }
    void becomeActiveForTesting();
    void resignActiveForTesting();
    void enterBackgroundForTesting();
    void enterForegroundForTesting();
    void terminateForTesting();
    // Another application opens `url` in this one.
    bool openURLFromOtherApplicationForTesting(const std::string& url, const std::string& sourceApplication = "");
    // The status bar grows to the in-call height (or back); lays out and posts as a change of
    // the bar's visibility does.
    void setInCallForTesting(bool inCall);

    // Test controls of URL opening.
    // Every URL given to openURL, oldest first.
    std::vector<std::string> openedURLs() const;
    void clearOpenedURLs();
    // Replaces the handled schemes (lower-case).
    void setInstalledSchemes(std::set<std::string> schemes);
    // Back to a fresh application: default schemes, no opened URLs, no delegate, no windows,
    // portrait, default status bar, badge 0; the notification schedule is read again from its
    // file on next use, as a new process would.
    void resetForTesting();

    // Used by windows.
    void addWindowInternal(const std::shared_ptr<Window>& window);
    void setKeyWindowInternal(const std::shared_ptr<Window>& window);

private:
    Application();
    void rotateInterfaceTo(int32_t orientation);
    void statusBarFrameChanged();
    std::vector<LocalNotification>& schedule();
    void saveSchedule();
    void armNextFireDate();

    mutable host::base::Mutex m_mutex;
    std::set<std::string> m_installedSchemes TESSEL_GUARDED_BY(m_mutex);
    std::vector<std::string> m_openedURLs TESSEL_GUARDED_BY(m_mutex);

    std::shared_ptr<ApplicationDelegate> m_delegate;
    ApplicationState m_state = ApplicationState::INACTIVE;
    std::vector<std::weak_ptr<Window>> m_windows;
    std::weak_ptr<Window> m_keyWindow;
    int m_statusBarStyle = 0;
    bool m_statusBarHidden = false;
    bool m_inCall = false;
    int64_t m_badgeNumber = 0;
    int32_t m_deviceOrientation = 1;
    bool m_generatesOrientationNotifications = false;
    bool m_launched = false;
    std::optional<std::vector<LocalNotification>> m_schedule;
    std::vector<LocalNotification> m_delivered;
    std::optional<uint32_t> m_permissionAnswer;
    uint64_t m_scheduleGeneration = 0;
};

} // namespace host::ui
