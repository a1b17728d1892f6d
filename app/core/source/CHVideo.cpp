/*
 * Reads and writes a video record to a keyed archive, maps its age-rating code to a badge image,
 * and gives it an identity based only on its identifier. The decoding constructor and
 * encodeWithCoder use one key per field. Lists and the content type go through matching
 * app_archive helpers in both directions, so a written archive reads back into the same fields.
 * Hash and equality both look only at the identifier. A video without one hashes to 0 and is never
 * equal to anything.
 */
#include "app/core/CHVideo.h"

#include "ArchiveCoding.h"

#include <functional>

// Each key here must match the one encodeWithCoder writes. Renaming it on one side only would drop
// that field the next time an archive is read.
CHVideo::CHVideo(const host::base::KeyedUnarchiver& coder) {
    app_archive::decodeOptional(coder, "identifier", identifier);
    app_archive::decodeOptional(coder, "secondaryId", secondaryId);
    app_archive::decodeOptional(coder, "title", title);
    app_archive::decodeOptional(coder, "videoDescription", videoDescription);
    app_archive::decodeOptional(coder, "renditionUrl", renditionUrl);
    app_archive::decodeOptional(coder, "thumbnailUrlSmall", thumbnailUrlSmall);
    app_archive::decodeOptional(coder, "thumbnailUrlMedium", thumbnailUrlMedium);
    app_archive::decodeOptional(coder, "thumbnailUrlLarge", thumbnailUrlLarge);
    app_archive::decodeDoubles(coder, "adCuePoints", adCuePoints);
    app_archive::decodeBool(coder, "adsPermitted", adsPermitted);
    app_archive::decodeOptional(coder, "publicationDate", publicationDate);
    app_archive::decodeInt32(coder, "contentType", contentType);
    app_archive::decodeRecords(coder, "events", events);
    app_archive::decodeStrings(coder, "channelIds", channelIds);
    app_archive::decodeOptional(coder, "ageRating", ageRating);
}

void CHVideo::encodeWithCoder(host::base::KeyedArchiver& coder) const {
    coder.encodeObject("identifier", identifier);
    coder.encodeObject("secondaryId", secondaryId);
    coder.encodeObject("title", title);
    coder.encodeObject("videoDescription", videoDescription);
    coder.encodeObject("renditionUrl", renditionUrl);
    coder.encodeObject("thumbnailUrlSmall", thumbnailUrlSmall);
    coder.encodeObject("thumbnailUrlMedium", thumbnailUrlMedium);
    coder.encodeObject("thumbnailUrlLarge", thumbnailUrlLarge);
    // Lists are wrapped by the app_archive encode helpers so that decodeDoubles, decodeRecords and
    // decodeStrings in the constructor can read them back.
    coder.encodeObject("adCuePoints", app_archive::encodeDoubles(adCuePoints));
    coder.encodeBool("adsPermitted", adsPermitted);
    coder.encodeObject("publicationDate", publicationDate);
    // Written as a 32-bit integer to match decodeInt32 on the way back in.
    coder.encodeInteger("contentType", static_cast<int32_t>(contentType));
    coder.encodeObject("events", app_archive::encodeRecords(events));
    coder.encodeObject("channelIds", app_archive::encodeStrings(channelIds));
    coder.encodeObject("ageRating", ageRating);
}

std::optional<std::string> CHVideo::ageRatingImageName() const {
    // Matching is exact and case-sensitive. "FI_12" gives "age_rate_12". An absent rating, or any
    // code not in this table such as "fi_12", gives nullopt.
    static constexpr struct {
        const char* code;
        const char* image;
    } BADGES[] = {{"FI_7", "age_rate_7"},
                  {"FI_12", "age_rate_12"},
                  {"FI_16", "age_rate_16"},
                  {"FI_18", "age_rate_18"},
                  {"FI_S", "age_rate_S"}};
    if (!ageRating) return std::nullopt;
    for (const auto& badge : BADGES) {
        if (*ageRating == badge.code) return std::string(badge.image);
    }
    return std::nullopt;
}

std::shared_ptr<const host::ui::Image> CHVideo::ageRatingImage() const {
    auto name = ageRatingImageName();
    // With an unknown or missing rating no image is looked up, and the result is null.
    return name ? host::ui::Image::imageNamed(*name) : nullptr;
}

size_t CHVideo::hash() const {
    // Every video without an identifier hashes to 0. This agrees with operator==, where such
    // videos are never equal to anything.
    return identifier ? std::hash<std::string>{}(*identifier) : 0;
}

bool operator==(const CHVideo& a, const CHVideo& b) {
    // Both identifiers must be present and equal. A video with no identifier is not even equal to
    // itself.
    return a.identifier && b.identifier && *a.identifier == *b.identifier;
}
