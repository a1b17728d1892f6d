// The operations of the model that reach the ads, the analytics and the reminders.

#include "app/core/CHModel.h"
#include "app/core/CHNotificationsManager.h"
#include "app/core/CHServiceSeam.h"

#include <algorithm>

namespace {

constexpr int64_t SUBSCRIPTION_STATUS_SUBSCRIBED = 0;
constexpr int64_t SUBSCRIPTION_STATUS_UNSUBSCRIBED = 1;

} // namespace

void CHModel::setTargetedChannelIdentifier(const std::optional<std::string>& channelId, bool specialAds) {
    if (channelId && targetedChannelIdentifier == channelId) return;
    targetedChannelIdentifier = channelId;
    CHServiceSeam& services = CHServiceSeam::shared();
    if (specialAds) {
        if (auto ads = services.plumeAds()) ads->updateTargetedChannelToChannelWithIdentifier(channelId);
    }
    services.submitPlumeAnalyticsTargetedChannelChangedForChannelIdentifier(channelId);
}

void CHModel::subscribeNotificationForChannelId(const std::string& channelId, const std::string& dialog) {
    userCustomNotificationSelectedChannelIds.push_back(channelId);
    std::erase(userCustomNotificationUnsubscribedChannelIds, channelId);
    CHServiceSeam::shared().submitPlumeAnalyticsNotificationSubscriptionStatus(SUBSCRIPTION_STATUS_SUBSCRIBED, channelId,
                                                                                dialog);
    save();
    CHNotificationsManager::sharedInstance().subscribeComingSoonsInChannelId(channelId);
}

void CHModel::unsubscribeNotificationForChannelId(const std::string& channelId, const std::string& dialog) {
    userCustomNotificationUnsubscribedChannelIds.push_back(channelId);
    std::erase(userCustomNotificationSelectedChannelIds, channelId);
    CHServiceSeam::shared().submitPlumeAnalyticsNotificationSubscriptionStatus(SUBSCRIPTION_STATUS_UNSUBSCRIBED,
                                                                                channelId, dialog);
    save();
    CHNotificationsManager::sharedInstance().unsubscribeComingSoonsInChannelId(channelId);
}
