/*
 * Keeps Application's local notification schedule in a record file in the app data folder.
 * schedule() loads the file once: a missing file gives an empty list, a damaged one is renamed
 * aside, and a file that cannot be read or moved is kept, with all saves blocked through
 * g_scheduleFileKept. Each change rewrites the whole list. armNextFireDate posts one timer for the
 * earliest fire date, and a generation counter lets only the latest timer deliver. Due
 * notifications go to the delegate while the app is active; otherwise they queue in m_delivered,
 * where a testing tap replays a launch or a return to the foreground.
 */
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <optional>

#include "host/base/AppFolders.h"
#include "host/base/Files.h"
#include "host/base/NotificationCenter.h"
#include "host/base/RecordFile.h"
#include "host/base/RunLoop.h"
#include "host/base/Settings.h"
#include "host/ui/Application.h"
#include "host/ui/Diagnostics.h"

namespace host::ui {
namespace {

constexpr const char* SCHEDULE_FILE = "LocalNotifications.json";
// Appended to the name of a damaged schedule file that is kept aside (replacing an earlier one).
constexpr const char* DAMAGED_SUFFIX = ".damaged";

// Set by each reading of the schedule file when the file exists but could not be read (or set
// aside): the schedule is then never saved over it. The application is one per process and main
// thread only, and every save reads the file first.
bool g_scheduleFileKept = false;

std::string schedulePath() { return host::base::appDataFolder() + "/" + SCHEDULE_FILE; }

// Each notification is one record of the host's record file; the user-info entries carry the
// prefix "userInfo.", the numbers are decimal text.
constexpr const char* LIST_KEY = "notifications";
constexpr const char* USER_INFO_PREFIX = "userInfo.";

// fireDate is written as decimal milliseconds since 1970. userInfo keys get the prefix, so a key
// "x" becomes "userInfo.x" and cannot collide with the four fixed fields.
std::map<std::string, std::string> toRecord(const LocalNotification& n) {
    std::map<std::string, std::string> record = {
        {"fireDate", std::to_string(n.fireDate.millisSince1970())},
        {"alertTitle", n.alertTitle},
        {"alertBody", n.alertBody},
        {"applicationIconBadgeNumber", std::to_string(n.applicationIconBadgeNumber)}};
    for (const auto& [key, value] : n.userInfo) record[USER_INFO_PREFIX + key] = value;
    return record;
}

// The whole string must be an integer, with an optional leading minus. "12a", "" and " 12" are
// rejected, and so is a value out of range.
std::optional<int64_t> parseInteger(const std::string& text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// All four fixed fields are required and must be numeric where expected; otherwise the result is
// nullopt, which marks the whole file as damaged.
std::optional<LocalNotification> fromRecord(const std::map<std::string, std::string>& record) {
    auto field = [&](const char* name) -> const std::string* {
        auto it = record.find(name);
        return it == record.end() ? nullptr : &it->second;
    };
    const std::string* fireDate = field("fireDate");
    const std::string* badge = field("applicationIconBadgeNumber");
    const std::string* title = field("alertTitle");
    const std::string* body = field("alertBody");
    if (!fireDate || !badge || !title || !body) return std::nullopt;
    auto fireMillis = parseInteger(*fireDate);
    auto badgeNumber = parseInteger(*badge);
    if (!fireMillis || !badgeNumber) return std::nullopt;
    LocalNotification n;
    n.fireDate = host::base::Date(*fireMillis);
    n.alertTitle = *title;
    n.alertBody = *body;
    n.applicationIconBadgeNumber = *badgeNumber;
    const std::string prefix = USER_INFO_PREFIX;
    // lower_bound plus the prefix check walks the sorted range of prefixed keys, so "userInfo.id"
    // becomes "id". Unknown keys are ignored.
    for (auto it = record.lower_bound(prefix); it != record.end() && it->first.starts_with(prefix); ++it) {
        n.userInfo[it->first.substr(prefix.size())] = it->second;
    }
    return n;
}

} // namespace

std::vector<LocalNotification>& Application::schedule() {
    // The list is loaded once; later calls return the cached list even if the file changes.
    if (m_schedule) return *m_schedule;
    m_schedule.emplace();
    // The flag reflects only the most recent load.
    g_scheduleFileKept = false;
    std::string path = schedulePath();
    std::string bytes;
    bool missing = false;
    // A missing file leaves the flag clear, so the first save creates the file.
    if (!host::base::readWholeFile(path, bytes, &missing)) {
        if (!missing) {
            g_scheduleFileKept = true;
            logMessage(LogLevel::ERROR, "Cannot read the local notification schedule " + path + " (" +
                                            std::strerror(errno) + "); it is kept and not saved over");
        }
        return *m_schedule;
    }
    auto file = host::base::parseRecordFile(bytes, LIST_KEY);
    std::vector<LocalNotification> list;
    bool damaged = !file;
    // The first bad record stops the loop, and all records are discarded, including those already
    // read.
    for (size_t i = 0; !damaged && i < file->records.size(); ++i) {
        auto notification = fromRecord(file->records[i]);
        damaged = !notification;
        if (notification) list.push_back(std::move(*notification));
    }
    if (damaged) {
        // Set aside before a new schedule can take its name; never quoted.
        const std::string aside = path + DAMAGED_SUFFIX;
        // After the rename succeeds, the schedule starts empty and a later save may write a new
        // file under the original name.
        if (::rename(path.c_str(), aside.c_str()) == 0) {
            logMessage(LogLevel::ERROR, "Damaged local notification schedule " + path + "; kept aside as " + aside);
        } else {
            g_scheduleFileKept = true;
            logMessage(LogLevel::ERROR, "Damaged local notification schedule " + path + " could not be set aside (" +
                                            std::strerror(errno) + "); it is kept and not saved over");
        }
    } else {
        *m_schedule = std::move(list);
    }
    return *m_schedule;
}

void Application::saveSchedule() {
    const auto& list = schedule(); // read first, so that a file kept unread is known
    if (g_scheduleFileKept) return;   // reported when it was read
    host::base::RecordFile file{1, {}};
    for (const auto& n : list) file.records.push_back(toRecord(n));
    auto text = host::base::formatRecordFile(file, LIST_KEY);
    if (!text) {
        logMessage(LogLevel::ERROR, "Cannot save the local notification schedule: text that is not UTF-8");
        return;
    }
    std::string error;
    if (!host::base::writeFileAtomically(schedulePath(), *text, &error)) {
        logMessage(LogLevel::ERROR, "Cannot save the local notification schedule: " + error);
    }
}

void Application::scheduleLocalNotification(const LocalNotification& notification) {
    // Scheduling re-arms the timer; cancelling does not. The pending timer still fires, delivers
    // whatever is due then, and arms for what remains.
    schedule().push_back(notification);
    saveSchedule();
    armNextFireDate();
}

// Returns a copy; changing it does not change the schedule.
std::vector<LocalNotification> Application::scheduledLocalNotifications() { return schedule(); }

void Application::cancelLocalNotification(const LocalNotification& notification) {
    auto& list = schedule();
    // Removes only the first entry equal to the given notification.
    auto it = std::find(list.begin(), list.end(), notification);
    if (it == list.end()) return;
    list.erase(it);
    saveSchedule();
}

void Application::cancelAllLocalNotifications() {
    schedule().clear();
    saveSchedule();
}

void Application::armNextFireDate() {
    auto& list = schedule();
    if (list.empty()) return;
    auto earliest = std::min_element(list.begin(), list.end(),
                                     [](auto& a, auto& b) { return a.fireDate < b.fireDate; });
    // A past fire date gives a negative delay, clamped to 0, so delivery happens on a later turn.
    int64_t delay = earliest->fireDate.millisSince1970() - host::base::Date::now().millisSince1970();
    // Each arming voids earlier timers. After an earlier notification is scheduled, the timer
    // armed before it fires and does nothing.
    uint64_t generation = ++m_scheduleGeneration;
    host::base::MainRunLoop::shared().postAfter(std::max<int64_t>(0, delay), [generation] {
        Application& app = sharedApplication();
        if (app.m_scheduleGeneration == generation) app.deliverDueLocalNotifications();
    });
}

void Application::deliverDueLocalNotifications() {
    auto& list = schedule();
    host::base::Date now = host::base::Date::now();
    std::vector<LocalNotification> due;
    for (auto it = list.begin(); it != list.end();) {
        // Anything whose fire date is now or earlier is due.
        if (it->fireDate <= now) {
            due.push_back(*it);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    // Due entries are saved out of the file before any delegate runs.
    if (!due.empty()) saveSchedule();
    armNextFireDate();
    for (const auto& n : due) {
        // The state is checked for each notification, so a delegate that changes the state
        // mid-loop changes where the remaining ones go.
        if (m_state == ApplicationState::ACTIVE && m_delegate) {
            auto delegate = m_delegate;
            delegate->didReceiveLocalNotification(*this, n);
        } else {
            m_delivered.push_back(n);
        }
    }
}

// Removes the tapped entry, or returns false for an index out of range. If the app has not
// launched, it launches with the notification as a launch option. From the background it passes
// through inactive with the will-enter-foreground callbacks. In every case it ends active.
bool Application::tapDeliveredLocalNotificationForTesting(size_t index) {
    if (index >= m_delivered.size()) return false;
    LocalNotification n = m_delivered[index];
    m_delivered.erase(m_delivered.begin() + static_cast<ptrdiff_t>(index));
    if (!m_launched) {
        LaunchOptions options;
        options.localNotification = n;
        launchForTesting(options);
        becomeActiveForTesting();
        return true;
    }
    if (m_state == ApplicationState::BACKGROUND) {
        m_state = ApplicationState::INACTIVE;
        auto delegate = m_delegate;
        if (delegate) delegate->applicationWillEnterForeground(*this);
        host::base::NotificationCenter::defaultCenter().post(APPLICATION_WILL_ENTER_FOREGROUND_NOTIFICATION);
    }
    auto delegate = m_delegate;
    if (delegate) delegate->didReceiveLocalNotification(*this, n);
    becomeActiveForTesting();
    return true;
}

void Application::registerUserNotificationSettings(const UserNotificationSettings& settings) {
    uint32_t answer = m_permissionAnswer ? *m_permissionAnswer
                                         : static_cast<uint32_t>(host::base::Settings::shared().getInteger(
                                               "notificationPermissionTypes", 7));
    // Granted types are the requested types that also appear in the answer mask, which comes from
    // a test-set answer or the stored setting.
    UserNotificationSettings granted{settings.types & answer};
    // The reply always arrives on a later run-loop turn, never during this call.
    host::base::MainRunLoop::shared().post([granted] {
        Application& app = sharedApplication();
        auto delegate = app.m_delegate;
        if (delegate) delegate->didRegisterUserNotificationSettings(app, granted);
    });
}

} // namespace host::ui
