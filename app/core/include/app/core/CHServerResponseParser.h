#pragma once

#include "app/core/CHChannel.h"
#include "app/core/CHChannelBanner.h"
#include "app/core/CHEvent.h"
#include "app/core/CHTheme.h"
#include "app/core/CHVideo.h"

#include "util/JSON.h"

#include <functional>
#include <memory>

// Turns the channel service's JSON into content records. A key that is missing, null or of
// another JSON type than the one expected reads as missing: strings and URLs become none, lists
// empty, flags false (unless a rule below says otherwise). Never throws; keeps no state, so any
// thread may call it. Every record returned is new and the caller's.
class CHServerResponseParser {
public:
    // The channels of the answer's "data" array, in answer order, without those whose id is
    // "featured" or "promoted". Elements that are not objects are skipped; an answer without a
    // "data" array gives an empty list.
    static CHChannelList parseServerResponseDictionary(const util::JSON& root);

    // One channel, never null. "theme": null gives no theme, any other value (a missing key
    // included) a theme read by the theme rule, whose `isSponsored` is whether "overlayId" is
    // present (null included). "banner": null gives no banner, anything else the banner rule.
    // `thumbnailUrl` only when "thumbnails" holds exactly one element. `specialAds` when
    // "specialAds" is 1 or true.
    static std::shared_ptr<CHChannel> newChannelFromChannelJSONDict(const util::JSON& channel);

    // One theme, never null; `theme` may be null (read as an empty object). Each image URL needs
    // exactly one element in its list; each colour is the hex string's colour with alpha 1.
    static std::shared_ptr<CHTheme> newThemeFromThemeJSONDict(const util::JSON* theme);

    // The banner, or null when none of its id, name, images, link type and link target can be
    // read (events alone do not make a banner); `banner` may be null. Images come from the first
    // element of their lists.
    static std::shared_ptr<CHChannelBanner> newBannerFromBannerJSONDic(const util::JSON* banner);

    // One video, never null. A missing string key gives none, not the empty default.
    // `adsPermitted` only when "noAds" is 0 or false. "publicationTime" is milliseconds since
    // 1970 as a number, rounded to the millisecond; beyond 8.64e15 either way it gives none.
    // Thumbnails: small from the first element, medium from the second (the first when there is
    // only one), large from the last. Cue points: the numeric "milliseconds" of the "midroll"
    // elements of "cuePoints", in order.
    static std::shared_ptr<CHVideo> newVideoFromVideoJSONDict(const util::JSON& video);

    // One event per element of `events` (also for elements that cannot be read: none, UNKNOWN);
    // empty when `events` is null or not an array.
    static CHEventList eventsArrayFromJSONEventsArray(const util::JSON* events);

    // Null when `element` is the JSON null, else whatever `block` returns (`element` may be null
    // for a missing key); `block` does not run for null.
    template <typename T>
    static std::shared_ptr<T> getNotNullElementFromJson(const util::JSON* element,
                                                        const std::function<std::shared_ptr<T>()>& block) {
        if (element && element->getType() == util::JSON::Type::Null) return nullptr;
        return block ? block() : nullptr;
    }
};
