// The operations of the model that reach the ads, the analytics and the reminders.

#include "app/core/CHModel.h"
#include "app/core/CHNotificationsManager.h"
#include "app/core/CHPlume.h"
#include "app/core/CHPlumeAds.h"

#include <algorithm>

void CHModel::setTargetedChannelIdentifier(const std::optional<std::string>& channelId, bool specialAds) {
    if (channelId && targetedChannelIdentifier == channelId) return;
    targetedChannelIdentifier = channelId;
    CHPlume& plume = CHPlume::sharedInstance();
    if (specialAds) {
        if (auto ads = plume.plumeAds()) ads->updateTargetedChannelToChannelWithIdentifier(channelId);
    }
    plume.plumeAnalytics()->submitPlumeAnalyticsTargetedChannelChangedForChannelIdentifier(channelId);
}

void CHModel::subscribeNotificationForChannelId(const std::string& channelId, const std::string& dialog) {
    userCustomNotificationSelectedChannelIds.push_back(channelId);
    std::erase(userCustomNotificationUnsubscribedChannelIds, channelId);
    CHPlume::sharedInstance().plumeAnalytics()->submitPlumeAnalyticsNotificationSubscriptionStatus(
        CHNotificationSubscriptionStatusSubscribed, channelId, dialog);
    save();
    CHNotificationsManager::sharedInstance().subscribeComingSoonsInChannelId(channelId);
}

void CHModel::unsubscribeNotificationForChannelId(const std::string& channelId, const std::string& dialog) {
    userCustomNotificationUnsubscribedChannelIds.push_back(channelId);
    std::erase(userCustomNotificationSelectedChannelIds, channelId);
    CHPlume::sharedInstance().plumeAnalytics()->submitPlumeAnalyticsNotificationSubscriptionStatus(
        CHNotificationSubscriptionStatusUnsubscribed, channelId, dialog);
    save();
    CHNotificationsManager::sharedInstance().unsubscribeComingSoonsInChannelId(channelId);
}
