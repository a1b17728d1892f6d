/*
 * Turns the content service's JSON response into channel, theme, banner, video and event records.
 * The parser walks the "data" array and builds one channel per object. Each channel then builds
 * its theme, banner, videos and events through the static helpers, and every video builds its own
 * events. Members that are missing or of the wrong type are left empty rather than causing a
 * failure. Channels with the ids "featured" and "promoted" are dropped from the result.
 */
#include "app/core/CHServerResponseParser.h"

#include "app/core/ColorExtensions.h"

#include <cmath>
#include <optional>
#include <string>

using util::JSON;

namespace {

// A "publicationTime" farther from 1970 than this many milliseconds (100 million days either
// way, the range of ECMAScript dates) is no date.
constexpr double MAX_PUBLICATION_MILLIS = 8.64e15;

const JSON* memberOfType(const JSON& object, std::string_view key, JSON::Type type) {
    return object.findMemberOfType(key, type);
}

// The string member, or none when it is missing, null or not a string.
std::optional<std::string> stringMember(const JSON& object, std::string_view key) {
    // A member that exists but is not a string is treated as missing.
    const JSON* value = memberOfType(object, key, JSON::Type::String);
    return value ? std::optional<std::string>(value->getString()) : std::nullopt;
}

// The URL of a string member, or none when it is missing, not a string or not a valid URL.
std::optional<host::base::Url> urlMember(const JSON& object, std::string_view key) {
    const JSON* value = memberOfType(object, key, JSON::Type::String);
    return value ? host::base::Url::parse(value->getString()) : std::nullopt;
}

const std::vector<JSON>* arrayMember(const JSON& object, std::string_view key) {
    const JSON* value = memberOfType(object, key, JSON::Type::Array);
    return value ? &value->getArray() : nullptr;
}

// Whether the member is the number `expected`, or the boolean of that value (true for 1, false
// for 0).
bool memberEquals(const JSON& object, std::string_view key, double expected) {
    // `memberEquals(json, "specialAds", 1)` is true for 1 or true. A missing member, a string or
    // any other number gives false.
    const JSON* value = object.find(key);
    if (!value) return false;
    if (value->getType() == JSON::Type::Number) return value->getNumber().value == expected;
    if (value->getType() == JSON::Type::Bool) return (value->getBool() ? 1.0 : 0.0) == expected;
    return false;
}

// The "url" of the only element of the list, or none unless the list has exactly one.
std::optional<host::base::Url> onlyImageUrl(const JSON& object, std::string_view key) {
    // An image list with zero or several elements gives no URL here, unlike firstImageUrl.
    const auto* images = arrayMember(object, key);
    if (!images || images->size() != 1) return std::nullopt;
    return urlMember(images->front(), "url");
}

// The "url" of the first element of the list, or none when it is missing or empty.
std::optional<host::base::Url> firstImageUrl(const JSON& object, std::string_view key) {
    const auto* images = arrayMember(object, key);
    if (!images || images->empty()) return std::nullopt;
    return urlMember(images->front(), "url");
}

std::optional<host::base::Date> publicationDateMember(const JSON& video) {
    const JSON* value = memberOfType(video, "publicationTime", JSON::Type::Number);
    if (!value) return std::nullopt;
    double millis = std::round(value->getNumber().value);
    // The value is rounded to whole milliseconds first. Anything beyond ±8.64e15 gives no date,
    // and NaN fails the comparison and also gives no date.
    if (!(std::fabs(millis) <= MAX_PUBLICATION_MILLIS)) return std::nullopt; // NaN fails too
    return host::base::Date(static_cast<int64_t>(millis));
}

std::optional<host::base::Color> colorMember(const JSON& theme, std::string_view key) {
    const JSON* value = memberOfType(theme, key, JSON::Type::String);
    if (!value) return std::nullopt; // missing, null and other kinds alike
    // The parsed color is always fully opaque.
    return colorFromHexString(value->getString(), 1.0);
}

} // namespace

CHChannelList CHServerResponseParser::parseServerResponseDictionary(const JSON& root) {
    CHChannelList channels;
    const auto* data = arrayMember(root, "data");
    if (!data) return channels;
    channels.reserve(data->size());
    for (const JSON& element : *data) {
        // Elements that are not objects are skipped without making a channel.
        if (element.getType() != JSON::Type::Object) continue;
        auto channel = newChannelFromChannelJSONDict(element);
        // A channel with no identifier compares unequal to both ids and is kept.
        if (channel->identifier == "featured" || channel->identifier == "promoted") continue;
        channels.push_back(std::move(channel));
    }
    return channels;
}

std::shared_ptr<CHChannel> CHServerResponseParser::newChannelFromChannelJSONDict(const JSON& json) {
    auto channel = std::make_shared<CHChannel>();
    channel->identifier = stringMember(json, "id");
    channel->channelDescription = stringMember(json, "description");
    channel->title = stringMember(json, "title");
    channel->thumbnailUrl = onlyImageUrl(json, "thumbnails");
    channel->events = eventsArrayFromJSONEventsArray(json.find("events"));

    const JSON* theme = json.find("theme");
    channel->theme = getNotNullElementFromJson<CHTheme>(
        theme, [theme] { return newThemeFromThemeJSONDict(theme); });
    // Any member named "overlayId", whatever its value, marks the theme as sponsored.
    if (channel->theme) channel->theme->isSponsored = json.has("overlayId");

    channel->specialAds = memberEquals(json, "specialAds", 1);

    const JSON* banner = json.find("banner");
    channel->channelBanner = getNotNullElementFromJson<CHChannelBanner>(
        banner, [banner] { return newBannerFromBannerJSONDic(banner); });

    if (const auto* videos = arrayMember(json, "videos")) {
        channel->videos.reserve(videos->size());
        // Every element of "videos" yields a video, even one with no usable fields.
        for (const JSON& video : *videos) channel->videos.push_back(newVideoFromVideoJSONDict(video));
    }
    return channel;
}

std::shared_ptr<CHTheme> CHServerResponseParser::newThemeFromThemeJSONDict(const JSON* json) {
    auto theme = std::make_shared<CHTheme>();
    // A null theme JSON yields a theme with every field empty, not null.
    if (!json) return theme;
    theme->backgroundPortraitImageUrl = onlyImageUrl(*json, "backgrounds");
    theme->backgroundLandscapeImageUrl = onlyImageUrl(*json, "landscapeBackgrounds");
    theme->logoUrl = onlyImageUrl(*json, "logos");
    theme->backgroundColor = colorMember(*json, "backgroundColor");
    theme->backgroundGradientStartColor = colorMember(*json, "backgroundGradientStart");
    theme->backgroundGradientEndColor = colorMember(*json, "backgroundGradientEnd");
    theme->strokeColor = colorMember(*json, "strokeColor");
    theme->navigationBarColor = colorMember(*json, "navigationBarColor");
    return theme;
}

std::shared_ptr<CHChannelBanner> CHServerResponseParser::newBannerFromBannerJSONDic(const JSON* json) {
    if (!json) return nullptr;
    auto banner = std::make_shared<CHChannelBanner>();
    banner->bannerId = stringMember(*json, "id");
    banner->bannerName = stringMember(*json, "name");
    banner->landscapeImage = firstImageUrl(*json, "landscapeBanners");
    banner->portraitImage = firstImageUrl(*json, "portraitBanners");
    banner->action = stringMember(*json, "linkType");
    banner->target = stringMember(*json, "linkTarget");
    banner->events = eventsArrayFromJSONEventsArray(json->find("events"));
    // A banner with none of these fields is discarded, even if it has events.
    if (!banner->bannerId && !banner->bannerName && !banner->landscapeImage && !banner->portraitImage &&
        !banner->target && !banner->action) {
        return nullptr;
    }
    return banner;
}

std::shared_ptr<CHVideo> CHServerResponseParser::newVideoFromVideoJSONDict(const JSON& json) {
    auto video = std::make_shared<CHVideo>();
    video->identifier = stringMember(json, "id");
    video->secondaryId = stringMember(json, "secondaryId");
    video->title = stringMember(json, "title");
    video->videoDescription = stringMember(json, "description");
    // Ads are permitted only when "noAds" is 0 or false, so a missing "noAds" denies ads.
    video->adsPermitted = memberEquals(json, "noAds", 0);
    video->renditionUrl = firstImageUrl(json, "renditions");
    // Thumbnails are taken by position: first, second and last. With one element, all three sizes
    // share it. With two, medium and large are both the second. With three or more, medium is the
    // second and large is the last.
    if (const auto* thumbnails = arrayMember(json, "thumbnails"); thumbnails && !thumbnails->empty()) {
        video->thumbnailUrlSmall = urlMember(thumbnails->front(), "url");
        video->thumbnailUrlMedium =
            thumbnails->size() >= 2 ? urlMember((*thumbnails)[1], "url") : video->thumbnailUrlSmall;
        video->thumbnailUrlLarge = urlMember(thumbnails->back(), "url");
    }
    video->publicationDate = publicationDateMember(json);
    const JSON* contentType = memberOfType(json, "contentType", JSON::Type::String);
    // Only the exact string "COMING_SOON_CONTENT_TYPE" marks a video as coming soon. Anything
    // else, or no value, is regular.
    video->contentType = contentType && contentType->getString() == "COMING_SOON_CONTENT_TYPE"
                             ? CHVideoContentType::COMING_SOON
                             : CHVideoContentType::REGULAR;
    if (const auto* cuePoints = arrayMember(json, "cuePoints")) {
        for (const JSON& cue : *cuePoints) {
            const JSON* type = memberOfType(cue, "type", JSON::Type::String);
            const JSON* millis = memberOfType(cue, "milliseconds", JSON::Type::Number);
            // Only cue points typed "midroll" that have a numeric "milliseconds" are kept, in the
            // order they appear in the array.
            if (type && millis && type->getString() == "midroll") {
                video->adCuePoints.push_back(millis->getNumber().value);
            }
        }
    }
    video->ageRating = stringMember(json, "ageRating");
    video->events = eventsArrayFromJSONEventsArray(json.find("events"));
    if (const auto* channelIds = arrayMember(json, "channels")) {
        for (const JSON& channelId : *channelIds) {
            // Channel ids that are not strings are skipped.
            if (channelId.getType() == JSON::Type::String) video->channelIds.push_back(channelId.getString());
        }
    }
    return video;
}

CHEventList CHServerResponseParser::eventsArrayFromJSONEventsArray(const JSON* json) {
    CHEventList events;
    if (!json || json->getType() != JSON::Type::Array) return events;
    events.reserve(json->getArray().size());
    // Every array element yields an event, even when its URL or type is missing or invalid. This
    // keeps the event count equal to the array length.
    for (const JSON& element : json->getArray()) {
        auto event = std::make_shared<CHEvent>();
        event->url = urlMember(element, "url");
        event->type = CHEvent::eventTypeFromString(stringMember(element, "type"));
        events.push_back(std::move(event));
    }
    return events;
}
