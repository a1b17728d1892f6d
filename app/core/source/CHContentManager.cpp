#include "app/core/CHContentManager.h"

#include "ArchiveCoding.h"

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
