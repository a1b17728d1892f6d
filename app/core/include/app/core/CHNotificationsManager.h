#pragma once

#include "app/core/CHNotification.h"
#include "app/core/CHVideo.h"

#include "host/base/NotificationCenter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Posted (no object) by the application delegate once the user answered the system's question
// about notifications: with some kinds allowed, or with none.
inline constexpr const char* CHUserDidRegisterToNotifications = "CHUserDidRegisterToNotifications";
inline constexpr const char* CHUserDidNotRegisterToNotifications = "CHUserDidNotRegisterToNotifications";
// The dialog name of a reminder choice made without a prompt.
inline constexpr const char* CHNotificationDialogNone = "CHNotificationDialogNone";

class CHModel;

// The coming-episode reminders: one local notification per future video of each subscribed
// channel, due a minute after the video's publication. The list has no file of its own: it is
// the platform's schedule, read back when a manager is made; adding and removing reach the
// platform at once, and `save` rewrites the schedule from the list. Also decides when to offer
// reminders for a channel. It follows the model it is handed: that model's catalogue, watch
// history, subscriptions and reminder answer. Main thread only.
class CHNotificationsManager {
public:
    // Reminders fire this long after the video is published, so the video is there when tapped.
    static constexpr int64_t FIRE_DELAY_MILLIS = 60000;
    // Reminders are offered for a channel once the user watched more than OFFER_MIN_VIDEOS - 1
    // different videos of it within OFFER_WINDOW_DAYS.
    static constexpr int OFFER_WINDOW_DAYS = 30;
    static constexpr size_t OFFER_MIN_VIDEOS = 3;

    // Reads back the platform's schedule (a second reminder for the same video is cancelled, so
    // copies left by an earlier run never fire twice) and starts observing the two answers above.
    // `model` is asked for the model to follow at each use, so the model may be replaced
    // between uses.
    explicit CHNotificationsManager(std::function<CHModel&()> model);
    CHNotificationsManager(const CHNotificationsManager&) = delete;
    CHNotificationsManager& operator=(const CHNotificationsManager&) = delete;

    // The process's manager, made on first use; it follows the process's model.
    static CHNotificationsManager& sharedInstance();
    // Ends the process's manager; the next `sharedInstance` reads the schedule again.
    static void resetForTesting();

    // A copy of the list, in insertion order.
    std::vector<std::shared_ptr<CHNotification>> notifications() const { return mutableNotifications; }

    // Rewrites the platform's schedule from the list.
    void save();
    // Appends `notification` and schedules it.
    void addNotification(std::shared_ptr<CHNotification> notification);
    // Removes `notification` from the list and its copy from the platform's schedule.
    void cancelNotification(const std::shared_ptr<CHNotification>& notification);
    // Empties the list and the platform's schedule.
    void cancelAllNotifications();
    bool containsNotificationForVideoId(const std::optional<std::string>& videoId) const;

    // Schedules a reminder for each future video of the catalogue channel `channelId` that has
    // none yet, when the user subscribed the channel; a channel not in the catalogue gets none.
    void subscribeComingSoonsInChannelId(const std::string& channelId);
    // Removes the reminders of the channel's future videos, when the user unsubscribed it.
    void unsubscribeComingSoonsInChannelId(const std::string& channelId);

    // The first channel of `video` (not the featured one) for which reminders may be offered;
    // none when the user declined or refused reminders.
    std::optional<std::string> whichChannelIdAskForNotificationsForVideo(const CHVideo& video) const;
    bool shouldAskUserToAllowNotificationsForChannelId(const std::optional<std::string>& channelId) const;
    // Neither subscribed nor unsubscribed, and enough of the channel watched lately.
    bool shouldAllowNotificationsForChannelId(const std::string& channelId) const;
    // Whether a channel's reminder switch should open the prompt. With reminders accepted it
    // toggles the channel itself and says no; after a system refusal it resets the answer, opens
    // the app's settings page and says yes.
    bool shouldOpenNotificationViewForChannel(const std::string& channelId);

    // Asks the platform for alert, badge and sound notifications; the answer comes back through
    // the two notifications above.
    void switchOnNotifications();
    // The app's first URL scheme; none when the bundle registers none.
    static std::optional<std::string> getPlistBundleURLScheme();

    // Record the platform's answer in the model (without saving it).
    void notificationsApproved();
    void notificationsNotApproved();

    std::vector<std::shared_ptr<CHNotification>> mutableNotifications;

private:
    std::shared_ptr<CHNotification> reminderForVideo(const CHVideo& video, const std::optional<std::string>& channelTitle) const;
    // Removes the platform's copy of `notification`.
    static void unschedule(const CHNotification& notification);

    std::function<CHModel&()> m_model;
    host::base::NotificationToken m_registeredToken;
    host::base::NotificationToken m_notRegisteredToken;
};
