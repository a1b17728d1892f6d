/*
 * Holds the channel catalogue and the featured channel, keeps both across launches through keyed
 * archiving, and refreshes them through the shared content gateway. Each fetch captures this
 * together with a locked weak reference, which keeps a shared-owned manager alive until a handler
 * runs. A fetch replaces stored data only when the answer parses, and it reports every outcome to
 * its completion with a success flag. A full catalogue refresh also cancels all scheduled
 * notifications and may resubscribe coming-soon reminders. Lookups by id scan the stored list in
 * order.
 */
#include "app/core/CHContentManager.h"

#include "ArchiveCoding.h"
#include "app/core/CHContentGateway.h"
#include "app/core/CHNotificationsManager.h"
#include "app/core/CHServerResponseParser.h"

CHContentManager::CHContentManager(const host::base::KeyedUnarchiver& coder) {
    CHChannelList stored;
    app_archive::decodeRecords(coder, "channels", stored);
    channels.set(std::move(stored));
    std::shared_ptr<CHChannel> featured;
    app_archive::decodeRecord(coder, "featuredChannel", featured);
    featuredChannel.set(std::move(featured));
}

void CHContentManager::encodeWithCoder(host::base::KeyedArchiver& coder) const {
    coder.encodeObject("channels", app_archive::encodeRecords(channels.get()));
    coder.encodeObject("featuredChannel", featuredChannel.get());
}

std::shared_ptr<CHVideo> CHContentManager::videoForVideoIdentifier(const std::optional<std::string>& videoId) const {
    // A missing or empty id never matches. Otherwise the first match in stored channel order is
    // returned, so a video listed in two channels resolves to the earlier channel.
    if (!videoId || videoId->empty()) return nullptr;
    for (const auto& channel : channels.get()) {
        if (!channel) continue;
        for (const auto& video : channel->videos) {
            if (video && video->identifier == videoId) return video;
        }
    }
    return nullptr;
}

std::shared_ptr<CHChannel> CHContentManager::channelForChannelIdentifier(
    const std::optional<std::string>& channelId) const {
    if (!channelId || channelId->empty()) return nullptr;
    for (const auto& channel : channels.get()) {
        if (channel && channel->identifier == channelId) return channel;
    }
    return nullptr;
}

void CHContentManager::retrieveChannelsWithCompletion(Completion<CHChannelList> completion) {
    // self is null when the manager is not owned by a shared_ptr; when it is, the captured copy
    // keeps the manager alive until the gateway calls back.
    auto self = weak_from_this().lock();
    CHContentGateway::sharedInstance().retrieveChannelsWithSuccessHandler(
        [this, self, completion](const util::JSON* answer) {
            // An answer without a channel list is not an empty catalogue: keep what is shown.
            if (!answer || !answer->findMemberOfType("data", util::JSON::Type::Array)) {
                if (completion) completion(false, {});
                return;
            }
            CHChannelList fetched = CHServerResponseParser::parseServerResponseDictionary(*answer);
            // The new list is stored before notifications are rebuilt, so the catalogue is updated
            // even if reminder setup does nothing.
            channels.set(fetched);
            // Every scheduled notification is cancelled before resubscribing, so reminders for
            // channels missing from the new list are dropped.
            CHNotificationsManager::sharedInstance().cancelAllNotifications();
            addNotificationsFromFetchedChannels(fetched);
            if (completion) completion(true, fetched);
        },
        [self, completion](const std::optional<CHHttpError>&) {
            if (completion) completion(false, {});
        });
}

void CHContentManager::retrieveChannelWithId(const std::string& channelId,
                                             Completion<std::shared_ptr<CHChannel>> completion) {
    auto self = weak_from_this().lock();
    CHContentGateway::sharedInstance().retrieveChannelWithChannelId(
        channelId,
        [this, self, completion](const util::JSON* answer) {
            auto channel = answer && answer->getType() == util::JSON::Type::Object
                               ? CHServerResponseParser::newChannelFromChannelJSONDict(*answer)
                               : nullptr;
            if (!channel) {
                if (completion) completion(false, nullptr);
                return;
            }
            // Works on a copy and sets it back whole, so the stored list changes in a single step.
            CHChannelList list = channels.get();
            size_t matches = 0;
            size_t index = 0;
            // Identifiers compare as optionals, so a fetched channel with no id matches stored
            // channels with no id. For example, with stored [A, B, A] and fetched A there are two
            // matches, and the answer is refused with nothing changed. One match replaces that
            // entry in place; no match appends the channel.
            for (size_t i = 0; i < list.size(); ++i) {
                if (list[i] && list[i]->identifier == channel->identifier) {
                    ++matches;
                    index = i;
                }
            }
            if (matches > 1) {
                if (completion) completion(false, nullptr);
                return;
            }
            if (matches == 1) {
                list[index] = channel;
            } else {
                list.push_back(channel);
            }
            channels.set(std::move(list));
            if (completion) completion(true, channel);
        },
        [self, completion](const std::optional<CHHttpError>&) {
            if (completion) completion(false, nullptr);
        });
}

void CHContentManager::retrieveFeaturedChannelWithCompletion(Completion<std::shared_ptr<CHChannel>> completion) {
    auto self = weak_from_this().lock();
    CHContentGateway::sharedInstance().retrieveChannelWithChannelId(
        "featured",
        [this, self, completion](const util::JSON* answer) {
            auto channel = answer && answer->getType() == util::JSON::Type::Object
                               ? CHServerResponseParser::newChannelFromChannelJSONDict(*answer)
                               : nullptr;
            if (!channel) {
                if (completion) completion(false, nullptr);
                return;
            }
            // Only featuredChannel changes here; the catalogue list is left as it is.
            featuredChannel.set(channel);
            if (completion) completion(true, channel);
        },
        [self, completion](const std::optional<CHHttpError>&) {
            if (completion) completion(false, nullptr);
        });
}

void CHContentManager::fetchRecommendedVideosForVideoWithId(const std::string& videoId,
                                                            std::function<void(const CHVideoList& videos)> success,
                                                            CHHttpClient::FailureBlock failure) {
    CHContentGateway::sharedInstance().fetchRecommendedVideosForVideoWithId(videoId, std::move(success),
                                                                            std::move(failure));
}

void CHContentManager::sendAnalyticsEventWithUrl(const std::string& url) {
    CHContentGateway::sharedInstance().sendAnalyticsEventWithUrl(url);
}

void CHContentManager::addNotificationsFromFetchedChannels(const CHChannelList& fetched) {
    // Nothing is subscribed unless a reminders callback is set and returns true; channels without
    // an identifier are skipped.
    if (!m_remindersAccepted || !m_remindersAccepted()) return;
    for (const auto& channel : fetched) {
        if (channel && channel->identifier) {
            CHNotificationsManager::sharedInstance().subscribeComingSoonsInChannelId(*channel->identifier);
        }
    }
}
