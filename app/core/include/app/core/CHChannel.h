#pragma once

#include "app/core/CHChannelBanner.h"
#include "app/core/CHEvent.h"
#include "app/core/CHTheme.h"
#include "app/core/CHVideo.h"

#include "host/base/KeyedArchive.h"
#include "host/base/Url.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Why a channel's impression pixel fires; sent as the pixel's "source" query parameter.
enum CHChannelImpressionSource : int64_t {
    CHChannelImpressionSourceOnVideoWatched = 1,
    CHChannelImpressionSourceOnThemeLoaded = 2,
    CHChannelImpressionSourceOnActivated = 3,
};

// One channel (one animated series) with its videos, look and tracking pixels.
// Main thread only.
class CHChannel : public host::base::Archivable {
public:
    static constexpr const char* CLASS_NAME = "CHChannel";
    // How much of a channel has been loaded.
    static constexpr int CONTENT_LOADED_NOTHING = 0;
    static constexpr int CONTENT_LOADED_TITLE = 1;
    static constexpr int CONTENT_LOADED_VIDEOS = 2;

    CHChannel() = default;
    // Reads a stored channel; keys that are missing or of another kind keep their defaults.
    explicit CHChannel(const host::base::KeyedUnarchiver& coder);

    std::string archiveClassName() const override { return CLASS_NAME; }
    void encodeWithCoder(host::base::KeyedArchiver& coder) const override;

    // CONTENT_LOADED_VIDEOS: every channel here has a video list (an empty one counts).
    int contentLoadedState() const { return CONTENT_LOADED_VIDEOS; }

    bool hasEventType(CHEventType type) const { return ::hasEventType(events, type); }
    std::shared_ptr<CHEvent> eventForType(CHEventType type) const { return ::eventForType(events, type); }

    // The hash of `identifier` (0 for none), consistent with ==.
    size_t hash() const;

    // Fires the first IMPRESSION pixel with the source's word as its "source" query parameter
    // ("onVideoWatched", "onThemeLoaded", "onActivated"; the empty word for any other value).
    // False when the channel has no IMPRESSION pixel.
    bool submitChannelImpressionAnalyticsEventWithSource(int64_t source) const;
    // Fires the first pixel of `type`; false when there is none.
    bool submitAnalyticsEvent(CHEventType type) const;
    // Sends the named event "Zibb_target_channel_change" for this channel.
    void submitPlumeAnalyticsChannelOpened() const;

    std::optional<std::string> title = std::string();
    std::optional<std::string> channelDescription = std::string();
    // The channel id; "featured" for the featured channel.
    std::optional<std::string> identifier = std::string();
    std::shared_ptr<CHTheme> theme;
    // The channel's tile image.
    std::optional<host::base::Url> thumbnailUrl;
    CHVideoList videos;
    CHEventList events;
    std::shared_ptr<CHChannelBanner> channelBanner;
    // The channel carries targeted ads.
    bool specialAds = false;
};

// Channels are equal when both have an identifier and the identifiers are equal: a channel
// without one equals no channel, itself included.
bool operator==(const CHChannel& a, const CHChannel& b);

using CHChannelList = std::vector<std::shared_ptr<CHChannel>>;
