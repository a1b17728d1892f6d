/*
 * Builds the text of content-service field queries by filling placeholder tokens in fixed
 * templates. The channel query embeds the video field list. The video thumbnail widths and the
 * channel's background and banner widths all come from one size row, chosen by the longest side of
 * the main screen in pixels. Callers pick a whole query: all channels that have videos, one
 * channel by its escaped id, or four recommended videos. Each call reads the screen again, while
 * the templates are built once and copied before they are filled.
 */
#include "app/core/CHRequestQueryBuilder.h"

#include "host/device/Device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Searching resumes after the inserted value, so a value that contains the token is not rescanned
// and the loop cannot run forever. For example, replacing "<A>" in "x<A>y<A>" with "12" gives
// "x12y12".
void replaceAll(std::string& text, const std::string& token, const std::string& value) {
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
}

// One row per screen key, which is the longer screen side in pixels. It holds the portrait and
// landscape image widths and three thumbnail widths, all kept as text ready to be pasted into a
// query.
struct SizeRow {
    long key;
    const char* portrait;
    const char* landscape;
    std::array<const char*, 3> thumbnails;
};

constexpr SizeRow SIZE_ROWS[] = {
    {480, "320", "480", {"150", "300", "440"}},     {960, "640", "960", {"300", "600", "880"}},
    {1024, "768", "1024", {"300", "400", "920"}},   {1136, "640", "1136", {"360", "600", "880"}},
    {1334, "750", "1334", {"423", "705", "1033"}},  {1920, "1080", "1920", {"608", "1014", "1487"}},
    {2048, "1536", "2048", {"600", "960", "1840"}}, {2732, "2048", "2732", {"800", "1280", "2450"}},
};
// Used for any key not found in SIZE_ROWS, including 0 when there is no main screen.
constexpr SizeRow OTHER_ROW = {0, "2048", "2732", {"360", "600", "880"}};

// The match must be exact. For example, a 375×667-point screen at scale 2 gives 1334, which
// selects the row with widths 750/1334 and thumbnails 423,705,1033.
const SizeRow& currentRow() {
    const long key = CHRequestQueryBuilder::screenSizeKey();
    for (const auto& row : SIZE_ROWS) {
        if (row.key == key) return row;
    }
    return OTHER_ROW;
}

} // namespace

// The token names must be spelled exactly as the replace calls spell them, including "Lanscape".
// <ChannelWhereClause> is left unfilled here for each request builder to supply.
const std::string& CHRequestQueryBuilder::channelsTemplate() {
    static const std::string text =
        "$.fields(     id,     title,     description,     thumbnails.fields(width,height,url).where({\"type\":\"channel\"})"
        ".closest(width:400),     theme.fields(         id,         name,         backgroundColor,         "
        "backgrounds.fields(url,width,height).closest(width:<PortraitBackgroundImageSizesToken>),         "
        "landscapeBackgrounds.fields(url,width,height).closest(width:<LanscapeBackgroundImageSizesToken>),         "
        "strokeColor,         navigationBarColor,         backgroundGradientStart,         backgroundGradientEnd,"
        "         logos.fields(id,url).closest(width:400)     ),     overlayId,     specialAds,     "
        "events.fields(url,type),     banner.fields(         id,         name,         "
        "landscapeBanners.fields(width,height,url).closest(width:<LanscapeBannerImageSizesToken>),         "
        "portraitBanners.fields(width,height,url).closest(width:<PortraitBannerImageSizesToken>),         linkType,"
        "         linkTarget,         events.fields(url,type)     ),     videos.fields(         <VideoFieldsToken>"
        "     ).where({ \"thumbnails\": { \"$empty\": false } }) ).where({ <ChannelWhereClause> })";
    return text;
}

const std::string& CHRequestQueryBuilder::videoFieldsTemplate() {
    static const std::string text =
        "    id,     secondaryId,     title,     description,     contentType,     publicationTime,     noAds,     "
        "renditions.fields(url).where({\"format\": \"HLS\"}),     thumbnails.fields(url,width,height).where({\"type\": "
        "\"web\"}).closest(width:[<VideoThumbnailSizesToken>]),     cuePoints.fields(name,type,milliseconds).where({"
        "\"type\": \"midroll\"}),     channels,     ageRating,     events.fields(url,type) ";
    return text;
}

const std::string& CHRequestQueryBuilder::recommendationsTemplate() {
    static const std::string text =
        "$.fields(     <VideoFieldsToken> ).where({ \"thumbnails\": { \"$empty\": false } }).first(4)";
    return text;
}

// Takes the larger of width and height, so the key is the same in portrait and landscape.
// Multiplying by the scale turns points into pixels, and the result is rounded to the nearest
// whole number.
long CHRequestQueryBuilder::screenSizeKey() {
    const auto screen = host::device::mainScreen();
    if (!screen) return 0;
    return std::lround(std::max(screen->widthPoints, screen->heightPoints) * static_cast<double>(screen->scale));
}

std::array<std::string, 2> CHRequestQueryBuilder::backgroundSizesArray() {
    const SizeRow& row = currentRow();
    return {row.portrait, row.landscape};
}

// Banners use the same portrait and landscape widths as backgrounds.
std::array<std::string, 2> CHRequestQueryBuilder::bannerSizesArray() { return backgroundSizesArray(); }

std::array<std::string, 3> CHRequestQueryBuilder::thumbnailSizesStringArray() {
    const SizeRow& row = currentRow();
    return {row.thumbnails[0], row.thumbnails[1], row.thumbnails[2]};
}

std::string CHRequestQueryBuilder::videoFieldsString() {
    const auto widths = thumbnailSizesStringArray();
    std::string text = videoFieldsTemplate();
    // The three widths become one comma-separated list inside closest(width:[...]).
    replaceAll(text, "<VideoThumbnailSizesToken>", widths[0] + "," + widths[1] + "," + widths[2]);
    return text;
}

// The video fields go in first, so that their own thumbnail token is already filled. Only the
// where-clause token remains afterward.
std::string CHRequestQueryBuilder::channelsFieldsString() {
    const auto backgrounds = backgroundSizesArray();
    const auto banners = bannerSizesArray();
    std::string text = channelsTemplate();
    replaceAll(text, "<VideoFieldsToken>", videoFieldsString());
    replaceAll(text, "<PortraitBackgroundImageSizesToken>", backgrounds[0]);
    replaceAll(text, "<LanscapeBackgroundImageSizesToken>", backgrounds[1]);
    replaceAll(text, "<PortraitBannerImageSizesToken>", banners[0]);
    replaceAll(text, "<LanscapeBannerImageSizesToken>", banners[1]);
    return text;
}

std::string CHRequestQueryBuilder::buildGetAllChannelsRequest() {
    std::string text = channelsFieldsString();
    // Limits the result to channels whose video list is not empty.
    replaceAll(text, "<ChannelWhereClause>", "\"videos\": { \"$empty\": false }");
    return text;
}

std::string CHRequestQueryBuilder::escapedWhereString(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string CHRequestQueryBuilder::buildGetIndividualChannelRequestWithChannelId(const std::string& channelId) {
    std::string text = channelsFieldsString();
    // The id token is inserted inside quotes and then replaced with the escaped id, so a quote
    // inside the id cannot end the string early.
    replaceAll(text, "<ChannelWhereClause>", "\"id\": \"<ChannelIDToken>\"");
    replaceAll(text, "<ChannelIDToken>", escapedWhereString(channelId));
    return text;
}

// The recommendations template caps the result at four videos that have thumbnails.
std::string CHRequestQueryBuilder::buildGetVideoRecomendationRequest() {
    std::string text = recommendationsTemplate();
    replaceAll(text, "<VideoFieldsToken>", videoFieldsString());
    return text;
}
