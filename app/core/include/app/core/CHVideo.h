#pragma once

#include "app/core/CHEvent.h"

#include "host/ui/Image.h"
#include "host/base/Calendar.h"
#include "host/base/KeyedArchive.h"
#include "host/base/Url.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CHChannel;

enum class CHVideoContentType : int32_t {
    REGULAR = 0,
    COMING_SOON = 1,
};

// One episode, or the announcement of a coming one, as the channel service describes it.
// Main thread only.
class CHVideo : public host::base::Archivable {
public:
    static constexpr const char* CLASS_NAME = "CHVideo";

    CHVideo() = default;
    // Reads a stored video; keys that are missing or of another kind keep their defaults.
    explicit CHVideo(const host::base::KeyedUnarchiver& coder);

    std::string archiveClassName() const override { return CLASS_NAME; }
    void encodeWithCoder(host::base::KeyedArchiver& coder) const override;

    // The name of the age-rating badge image for `ageRating` ("FI_7" gives "age_rate_7", and so
    // for "FI_12", "FI_16", "FI_18" and "FI_S"); none for any other code and for none. The badge
    // itself is the bundle image of that name.
    std::optional<std::string> ageRatingImageName() const;
    // That badge from the main bundle; null when the code names none or the bundle lacks it.
    std::shared_ptr<const host::ui::Image> ageRatingImage() const;

    bool hasEventType(CHEventType type) const { return ::hasEventType(events, type); }

    // The hash of `identifier` (0 for none), consistent with ==.
    size_t hash() const;

    // The catalogue channel of the first entry of `channelIds` that is neither "featured" nor
    // "promoted"; only that entry is tried. Null when there is none or the catalogue lacks it.
    std::shared_ptr<CHChannel> channel() const;
    // How often the video was started, by the watch history; 0 when it was never started.
    int32_t numberOfTimesWatched() const;
    // Fires every pixel of `type`, in order; true when one was fired. PROGRESS pixels go only
    // through the progress operation, so PROGRESS fires nothing and gives false.
    bool submitChannelAnalyticsEvent(CHEventType type) const;
    // Fires every PROGRESS pixel with the step's word as its "event" query parameter (0 "START",
    // 1 "Q25", 2 "Q50", 3 "Q75", 4 "END"; any other step the empty word); true when one was fired.
    bool submitChannelProgressAnalyticsEventForInterval(int64_t interval) const;

    std::optional<std::string> identifier = std::string();
    // A second id of the service (analytics send it as the video's name).
    std::optional<std::string> secondaryId = std::string();
    std::optional<std::string> title = std::string();
    std::optional<std::string> videoDescription = std::string();
    std::optional<host::base::Url> renditionUrl;
    std::optional<host::base::Url> thumbnailUrlSmall;
    std::optional<host::base::Url> thumbnailUrlMedium;
    std::optional<host::base::Url> thumbnailUrlLarge;
    // Mid-roll cue points in milliseconds from the start of the video, in the service's order.
    std::vector<double> adCuePoints;
    bool adsPermitted = true;
    CHVideoContentType contentType = CHVideoContentType::REGULAR;
    std::optional<host::base::Date> publicationDate;
    // An age-rating code such as "FI_7".
    std::optional<std::string> ageRating;
    CHEventList events;
    // Every channel that lists the video, "featured" and "promoted" included.
    std::vector<std::string> channelIds;
};

// Videos are equal when both have an identifier and the identifiers are equal: a video without
// one equals no video, itself included.
bool operator==(const CHVideo& a, const CHVideo& b);

using CHVideoList = std::vector<std::shared_ptr<CHVideo>>;
