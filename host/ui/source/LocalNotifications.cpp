#include <algorithm>

#include <nlohmann/json.hpp>

#include "host/base/AppFolders.h"
#include "host/base/Files.h"
#include "host/base/NotificationCenter.h"
#include "host/base/RunLoop.h"
#include "host/base/Settings.h"
#include "host/ui/Application.h"
#include "host/ui/Diagnostics.h"

namespace host::ui {
namespace {

constexpr const char* SCHEDULE_FILE = "LocalNotifications.json";

std::string schedulePath() { return host::base::appDataFolder() + "/" + SCHEDULE_FILE; }

nlohmann::json toJson(const LocalNotification& n) {
    return {{"fireDate", n.fireDate.millisSince1970()},
            {"alertTitle", n.alertTitle},
            {"alertBody", n.alertBody},
            {"applicationIconBadgeNumber", n.applicationIconBadgeNumber},
            {"userInfo", n.userInfo}};
}

LocalNotification fromJson(const nlohmann::json& j) {
    LocalNotification n;
    n.fireDate = host::base::Date(j.at("fireDate").get<int64_t>());
    n.alertTitle = j.at("alertTitle").get<std::string>();
    n.alertBody = j.at("alertBody").get<std::string>();
    n.applicationIconBadgeNumber = j.at("applicationIconBadgeNumber").get<int64_t>();
    n.userInfo = j.at("userInfo").get<std::map<std::string, std::string>>();
    return n;
}

} // namespace

std::vector<LocalNotification>& Application::schedule() {
    if (m_schedule) return *m_schedule;
    m_schedule.emplace();
    std::string path = schedulePath();
    std::string bytes;
    bool missing = false;
    if (!host::base::readWholeFile(path, bytes, &missing)) {
        if (!missing) logMessage(LogLevel::ERROR, "Cannot read the local notification schedule " + path);
        return *m_schedule;
    }
    try {
        auto json = nlohmann::json::parse(bytes);
        std::vector<LocalNotification> list;
        for (const auto& entry : json.at("notifications")) list.push_back(fromJson(entry));
        *m_schedule = std::move(list);
    } catch (const std::exception& e) {
        logMessage(LogLevel::ERROR, "Damaged local notification schedule " + path + ": " + e.what());
    }
    return *m_schedule;
}

void Application::saveSchedule() {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& n : schedule()) list.push_back(toJson(n));
    nlohmann::json file = {{"version", 1}, {"notifications", list}};
    std::string error;
    if (!host::base::writeFileAtomically(schedulePath(), file.dump(), &error)) {
        logMessage(LogLevel::ERROR, "Cannot save the local notification schedule: " + error);
    }
}

void Application::scheduleLocalNotification(const LocalNotification& notification) {
    schedule().push_back(notification);
    saveSchedule();
    armNextFireDate();
}

std::vector<LocalNotification> Application::scheduledLocalNotifications() { return schedule(); }

void Application::cancelLocalNotification(const LocalNotification& notification) {
    auto& list = schedule();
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
    int64_t delay = earliest->fireDate.millisSince1970() - host::base::Date::now().millisSince1970();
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
        if (it->fireDate <= now) {
            due.push_back(*it);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    if (!due.empty()) saveSchedule();
    armNextFireDate();
    for (const auto& n : due) {
        if (m_state == ApplicationState::ACTIVE && m_delegate) {
            auto delegate = m_delegate;
            delegate->didReceiveLocalNotification(*this, n);
        } else {
            m_delivered.push_back(n);
        }
    }
}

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
    UserNotificationSettings granted{settings.types & answer};
    host::base::MainRunLoop::shared().post([granted] {
        Application& app = sharedApplication();
        auto delegate = app.m_delegate;
        if (delegate) delegate->didRegisterUserNotificationSettings(app, granted);
    });
}

} // namespace host::ui
