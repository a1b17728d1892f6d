#pragma once

#include "host/base/Calendar.h"
#include "host/ui/Application.h"

#include <optional>
#include <string>

// One coming-episode reminder: a wrapper over one of the platform's local notifications, whose
// user info carries the video id ("identifier") and the deep link to open ("notification-link")
// side by side. Main thread only.
class CHNotification {
public:
    static constexpr const char* IDENTIFIER_KEY = "identifier";
    static constexpr const char* NOTIFICATION_LINK_KEY = "notification-link";

    // A new, empty platform notification.
    CHNotification() = default;
    // Wraps a notification the platform had scheduled.
    explicit CHNotification(host::ui::LocalNotification systemNotification)
        : m_notification(std::move(systemNotification)) {}

    host::base::Date fireDate() const { return m_notification.fireDate; }
    void setFireDate(host::base::Date date) { m_notification.fireDate = date; }
    const std::string& title() const { return m_notification.alertTitle; }
    void setTitle(std::string title) { m_notification.alertTitle = std::move(title); }
    const std::string& body() const { return m_notification.alertBody; }
    void setBody(std::string body) { m_notification.alertBody = std::move(body); }
    // None when the key is absent; setting none stores "".
    std::optional<std::string> notificationLink() const { return userInfoValue(NOTIFICATION_LINK_KEY); }
    void setNotificationLink(const std::optional<std::string>& link) {
        m_notification.userInfo[NOTIFICATION_LINK_KEY] = link.value_or("");
    }
    // The video id (the names keep the app's spelling); none when the key is absent.
    std::optional<std::string> identifer() const { return userInfoValue(IDENTIFIER_KEY); }
    void setIdentifer(const std::optional<std::string>& identifier) {
        m_notification.userInfo[IDENTIFIER_KEY] = identifier.value_or("");
    }
    int64_t badgeNumber() const { return m_notification.applicationIconBadgeNumber; }
    // Raises the badge number that the notification sets by 1.
    void incrementBadgeNumber() { ++m_notification.applicationIconBadgeNumber; }

    // Hands the notification to the platform to be scheduled.
    void schedule() const;

    const host::ui::LocalNotification& systemNotification() const { return m_notification; }

private:
    std::optional<std::string> userInfoValue(const char* key) const {
        auto it = m_notification.userInfo.find(key);
        if (it == m_notification.userInfo.end()) return std::nullopt;
        return it->second;
    }

    host::ui::LocalNotification m_notification;
};
