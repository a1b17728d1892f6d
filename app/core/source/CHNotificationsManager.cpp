/*
 * Keeps the app's list of local reminders for upcoming videos in step with the system schedule and
 * decides when to offer reminders for a channel. The constructor adopts what the system already
 * has scheduled, dropping extra copies per video, and observes the registration notifications that
 * record the user's answer in the model. Subscribing or unsubscribing a channel adds or removes
 * reminders for its videos published after now. The model is reached only through the function
 * given at construction, and the offer rules read its response, its channel lists and its watch
 * history.
 */
#include "app/core/CHNotificationsManager.h"

#include "app/core/CHModel.h"

#include "host/base/Bundle.h"
#include "host/ui/Application.h"

#include <algorithm>
#include <set>

namespace {

std::string replacingAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains from is not
    // replaced again: "<n> and <n>" with "X" gives "X and X".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string localized(const char* key) { return host::base::Bundle::mainBundle()->localizedString(key, ""); }

bool refusedOrDeclined(CHUserNotificationResponse response) {
    // Both DECLINED and REFUSED stop every offer.
    return response == CHUserNotificationResponse::DECLINED || response == CHUserNotificationResponse::REFUSED;
}

} // namespace

void CHNotification::schedule() const {
    host::ui::Application::sharedApplication().scheduleLocalNotification(m_notification);
}

CHNotificationsManager::CHNotificationsManager(std::function<CHModel&()> model) : m_model(std::move(model)) {
    std::set<std::string> seen;
    for (const auto& scheduled : host::ui::Application::sharedApplication().scheduledLocalNotifications()) {
        auto notification = std::make_shared<CHNotification>(scheduled);
        auto id = notification->identifer();
        // Reminders without an id are all kept; for an id, every copy after the first is
        // unscheduled and not adopted.
        if (id && !seen.insert(*id).second) {
            // A copy an earlier run left behind: one reminder per video is enough.
            unschedule(*notification);
            continue;
        }
        mutableNotifications.push_back(std::move(notification));
    }
    auto& center = host::base::NotificationCenter::defaultCenter();
    // The observer tokens are kept in members, and both closures capture this manager.
    m_registeredToken = center.addObserver(CHUserDidRegisterToNotifications, nullptr,
                                           [this](const host::base::Notification&) { notificationsApproved(); });
    m_notRegisteredToken = center.addObserver(CHUserDidNotRegisterToNotifications, nullptr,
                                              [this](const host::base::Notification&) { notificationsNotApproved(); });
}

// Rebuilds the system schedule from the list: everything is cancelled, then each kept reminder is
// scheduled again in list order.
void CHNotificationsManager::save() {
    auto& app = host::ui::Application::sharedApplication();
    app.cancelAllLocalNotifications();
    for (const auto& notification : mutableNotifications) notification->schedule();
}

void CHNotificationsManager::addNotification(std::shared_ptr<CHNotification> notification) {
    // A null reminder is ignored; any other is listed and scheduled at once.
    if (!notification) return;
    mutableNotifications.push_back(notification);
    notification->schedule();
}

void CHNotificationsManager::unschedule(const CHNotification& notification) {
    host::ui::Application::sharedApplication().cancelLocalNotification(notification.systemNotification());
}

void CHNotificationsManager::cancelNotification(const std::shared_ptr<CHNotification>& notification) {
    // Matches by pointer identity, not by video id.
    auto it = std::find(mutableNotifications.begin(), mutableNotifications.end(), notification);
    if (it == mutableNotifications.end()) return;
    mutableNotifications.erase(it);
    // Left scheduled, the reminder would still fire if the app died before its next save.
    unschedule(*notification);
}

void CHNotificationsManager::cancelAllNotifications() {
    host::ui::Application::sharedApplication().cancelAllLocalNotifications();
    mutableNotifications.clear();
}

bool CHNotificationsManager::containsNotificationForVideoId(const std::optional<std::string>& videoId) const {
    // nullopt gives false; ids compare as optionals, so a reminder without an id never matches.
    if (!videoId) return false;
    return std::any_of(mutableNotifications.begin(), mutableNotifications.end(),
                       [&](const auto& notification) { return notification->identifer() == videoId; });
}

std::shared_ptr<CHNotification> CHNotificationsManager::reminderForVideo(
    const CHVideo& video, const std::optional<std::string>& channelTitle) const {
    auto notification = std::make_shared<CHNotification>();
    notification->setIdentifer(video.identifier);
    // Fires FIRE_DELAY_MILLIS after publication; every caller in this file checks publicationDate
    // first.
    notification->setFireDate(video.publicationDate->addingMillis(FIRE_DELAY_MILLIS));
    notification->setTitle(localized("notification_title_prefix") + " " + channelTitle.value_or(""));
    notification->setBody(replacingAll(localized("push_notification_1"), "<n>", video.title.value_or("")));
    // The link has the form scheme + "://video/" + id; a missing scheme or id leaves that piece
    // empty.
    notification->setNotificationLink(getPlistBundleURLScheme().value_or("") + "://video/" +
                                      video.identifier.value_or(""));
    notification->incrementBadgeNumber();
    return notification;
}

void CHNotificationsManager::subscribeComingSoonsInChannelId(const std::string& channelId) {
    CHModel& model = m_model();
    auto channel = model.contentManager().channelForChannelIdentifier(channelId);
    // Acts only while the model lists the channel as subscribed; past or undated videos and videos
    // that already have a reminder are skipped, so a repeated call adds no copies.
    if (!channel || !channel->identifier || !model.isSubscribedNotificationChannelId(*channel->identifier)) return;
    host::base::Date now = host::base::Date::now();
    for (const auto& video : channel->videos) {
        if (!video || !video->publicationDate || *video->publicationDate <= now) continue;
        if (containsNotificationForVideoId(video->identifier)) continue;
        addNotification(reminderForVideo(*video, channel->title));
    }
}

void CHNotificationsManager::unsubscribeComingSoonsInChannelId(const std::string& channelId) {
    CHModel& model = m_model();
    auto channel = model.contentManager().channelForChannelIdentifier(channelId);
    // The inverse guard: nothing is removed while the channel is still subscribed.
    if (!channel || !channel->identifier || model.isSubscribedNotificationChannelId(*channel->identifier)) return;
    host::base::Date now = host::base::Date::now();
    for (const auto& video : channel->videos) {
        if (!video || !video->publicationDate || *video->publicationDate <= now || !video->identifier) continue;
        // stable_partition moves the reminders for this video to the end and keeps the others in
        // order; those are unscheduled and then erased.
        auto removed = std::stable_partition(mutableNotifications.begin(), mutableNotifications.end(),
                                             [&](const auto& n) { return n->identifer() != video->identifier; });
        for (auto it = removed; it != mutableNotifications.end(); ++it) unschedule(**it);
        mutableNotifications.erase(removed, mutableNotifications.end());
    }
}

std::optional<std::string> CHNotificationsManager::whichChannelIdAskForNotificationsForVideo(
    const CHVideo& video) const {
    CHModel& model = m_model();
    if (refusedOrDeclined(model.userCustomNotificationResponse.get())) return std::nullopt;
    auto featured = model.contentManager().featuredChannel.get();
    std::optional<std::string> featuredId = featured ? featured->identifier : std::nullopt;
    for (const auto& channelId : video.channelIds) {
        // The featured channel is skipped; the first other channel, in the video's order, that
        // qualifies is returned.
        if (featuredId && channelId == *featuredId) continue;
        if (shouldAllowNotificationsForChannelId(channelId)) return channelId;
    }
    return std::nullopt;
}

bool CHNotificationsManager::shouldAskUserToAllowNotificationsForChannelId(
    const std::optional<std::string>& channelId) const {
    if (!channelId) return false;
    if (refusedOrDeclined(m_model().userCustomNotificationResponse.get())) return false;
    return shouldAllowNotificationsForChannelId(*channelId);
}

bool CHNotificationsManager::shouldAllowNotificationsForChannelId(const std::string& channelId) const {
    CHModel& model = m_model();
    // A channel already subscribed or unsubscribed is never offered again.
    if (model.isSubscribedNotificationChannelId(channelId) || model.isUnsubscribedNotificationChannelId(channelId)) {
        return false;
    }
    // The offer needs at least OFFER_MIN_VIDEOS distinct videos of the channel watched within the
    // last OFFER_WINDOW_DAYS days.
    return model.videoHistoryManager()
               .uniqueVideosWatchedWithinThePastNumberOfDays(OFFER_WINDOW_DAYS, channelId, model.contentManager())
               .size() >= OFFER_MIN_VIDEOS;
}

// Returns whether the caller should show the notification view. ACCEPTED toggles the channel's
// subscription at once and returns false; REFUSED resets the answer to NOT_ASKED and opens the
// settings page; any other answer returns true.
bool CHNotificationsManager::shouldOpenNotificationViewForChannel(const std::string& channelId) {
    CHModel& model = m_model();
    switch (model.userCustomNotificationResponse.get()) {
    case CHUserNotificationResponse::ACCEPTED:
        if (model.isSubscribedNotificationChannelId(channelId)) {
            model.unsubscribeNotificationForChannelId(channelId, CHNotificationDialogNone);
        } else {
            model.subscribeNotificationForChannelId(channelId, CHNotificationDialogNone);
        }
        return false;
    case CHUserNotificationResponse::REFUSED:
        model.userCustomNotificationResponse.set(CHUserNotificationResponse::NOT_ASKED);
        host::ui::Application::sharedApplication().openURL(host::ui::APPLICATION_OPEN_SETTINGS_URL_STRING);
        return true;
    default:
        return true;
    }
}

void CHNotificationsManager::switchOnNotifications() {
    // Alert 4, badge 1 and sound 2.
    host::ui::Application::sharedApplication().registerUserNotificationSettings(host::ui::UserNotificationSettings{7});
}

// Gives the first scheme of the first URL type, or nullopt when either list is empty.
std::optional<std::string> CHNotificationsManager::getPlistBundleURLScheme() {
    const auto& types = host::base::Bundle::mainBundle()->urlTypeSchemes();
    if (types.empty() || types.front().empty()) return std::nullopt;
    return types.front().front();
}

void CHNotificationsManager::notificationsApproved() {
    // The answer is stored through the model's setter.
    m_model().userCustomNotificationResponse.set(CHUserNotificationResponse::ACCEPTED);
}

void CHNotificationsManager::notificationsNotApproved() {
    m_model().userCustomNotificationResponse.set(CHUserNotificationResponse::REFUSED);
}
