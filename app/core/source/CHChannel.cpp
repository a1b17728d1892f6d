/*
 * Archives and restores a channel through keyed coding, with each field under a fixed key, and
 * defines channel identity by the identifier alone for both hashing and equality.
 */
#include "app/core/CHChannel.h"

#include "ArchiveCoding.h"

#include <functional>

CHChannel::CHChannel(const host::base::KeyedUnarchiver& coder) {
    app_archive::decodeOptional(coder, "title", title);
    app_archive::decodeOptional(coder, "channelDescription", channelDescription);
    app_archive::decodeOptional(coder, "identifier", identifier);
    app_archive::decodeOptional(coder, "thumbnailUrl", thumbnailUrl);
    app_archive::decodeRecords(coder, "videos", videos);
    app_archive::decodeRecord(coder, "theme", theme);
    app_archive::decodeRecords(coder, "events", events);
    app_archive::decodeRecord(coder, "channelBanner", channelBanner);
    app_archive::decodeBool(coder, "specialAds", specialAds);
}

// The keys here must match the ones the constructor reads; videos and events go through
// encodeRecords so that decodeRecords can read them back.
void CHChannel::encodeWithCoder(host::base::KeyedArchiver& coder) const {
    coder.encodeObject("title", title);
    coder.encodeObject("channelDescription", channelDescription);
    coder.encodeObject("identifier", identifier);
    coder.encodeObject("thumbnailUrl", thumbnailUrl);
    coder.encodeObject("videos", app_archive::encodeRecords(videos));
    coder.encodeObject("theme", theme);
    coder.encodeObject("events", app_archive::encodeRecords(events));
    coder.encodeObject("channelBanner", channelBanner);
    coder.encodeBool("specialAds", specialAds);
}

// Channels without an identifier all hash to 0, so they collide in hashed containers but never
// compare equal.
size_t CHChannel::hash() const {
    return identifier ? std::hash<std::string>{}(*identifier) : 0;
}

// Two channels without an identifier are unequal, even to themselves, so a channel with no id is
// never found by equality.
bool operator==(const CHChannel& a, const CHChannel& b) {
    return a.identifier && b.identifier && *a.identifier == *b.identifier;
}
