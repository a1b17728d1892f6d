// The operations of the model that reach the ads, the analytics and the reminders.

#include "app/core/CHModel.h"
#include "app/core/CHNotificationsManager.h"
#include "app/core/CHPlume.h"
#include "app/core/CHPlumeAds.h"

#include <algorithm>

namespace {

// A raw pointer created by the first sharedInstance call and deleted only by resetForTesting.
CHNotificationsManager*& sharedNotificationsManager() {
    static CHNotificationsManager* manager = nullptr;
    return manager;
}

} // namespace

// The process's reminders follow the process's model. The wiring sits here, with the model, so
// the manager's own code never looks a model up.
CHNotificationsManager& CHNotificationsManager::sharedInstance() {
    auto& manager = sharedNotificationsManager();
    // The manager gets a function instead of a model reference, so each call finds the current
    // shared model, including a new one after CHModel::resetForTesting.
    if (!manager) manager = new CHNotificationsManager([]() -> CHModel& { return CHModel::sharedInstance(); });
    return *manager;
}

void CHNotificationsManager::resetForTesting() {
    auto& manager = sharedNotificationsManager();
    delete manager;
    manager = nullptr;
}

void CHModel::setTargetedChannelIdentifier(const std::optional<std::string>& channelId, bool specialAds) {
    // The early return happens only when a non-null id equals the current one; a nullopt id is
    // always applied again and reported again.
    if (channelId && targetedChannelIdentifier == channelId) return;
    targetedChannelIdentifier = channelId;
    CHPlume& plume = CHPlume::sharedInstance();
    if (specialAds) {
        // Ads are updated only when specialAds is set and an ads object exists; analytics are
        // always told.
        if (auto ads = plume.plumeAds()) ads->updateTargetedChannelToChannelWithIdentifier(channelId);
    }
    plume.plumeAnalytics()->submitPlumeAnalyticsTargetedChannelChangedForChannelIdentifier(channelId);
}

void CHModel::subscribeNotificationForChannelId(const std::string& channelId, const std::string& dialog) {
    // The lists change and are saved before reminders are added, since
    // subscribeComingSoonsInChannelId only acts on channels the model lists as subscribed.
    userCustomNotificationSelectedChannelIds.push_back(channelId);
    std::erase(userCustomNotificationUnsubscribedChannelIds, channelId);
    CHPlume::sharedInstance().plumeAnalytics()->submitPlumeAnalyticsNotificationSubscriptionStatus(
        CHNotificationSubscriptionStatusSubscribed, channelId, dialog);
    save();
    CHNotificationsManager::sharedInstance().subscribeComingSoonsInChannelId(channelId);
}

void CHModel::unsubscribeNotificationForChannelId(const std::string& channelId, const std::string& dialog) {
    userCustomNotificationUnsubscribedChannelIds.push_back(channelId);
    // Removing the id from the selected list first matters: unsubscribeComingSoonsInChannelId does
    // nothing while the channel still counts as subscribed.
    std::erase(userCustomNotificationSelectedChannelIds, channelId);
    CHPlume::sharedInstance().plumeAnalytics()->submitPlumeAnalyticsNotificationSubscriptionStatus(
        CHNotificationSubscriptionStatusUnsubscribed, channelId, dialog);
    save();
    CHNotificationsManager::sharedInstance().unsubscribeComingSoonsInChannelId(channelId);
}
