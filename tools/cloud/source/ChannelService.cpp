// The channel service: the catalogue's channels and a video's recommendations, answered to POST
// requests whose body is a field-selection query. The service knows the queries the app sends (one
// per screen-size row) and answers each with the fields it selects; any other body is refused.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ContentCatalogue.h"

namespace cloud {
namespace {

using nlohmann::json;

// The query templates, exactly as the app stores them.
constexpr std::string_view CHANNELS_TEMPLATE =
    R"($.fields(     id,     title,     description,     thumbnails.fields(width,height,url).where({"type":"cha)"
    R"(nnel"}).closest(width:400),     theme.fields(         id,         name,         backgroundColor,        )"
    R"( backgrounds.fields(url,width,height).closest(width:<PortraitBackgroundImageSizesToken>),         landsc)"
    R"(apeBackgrounds.fields(url,width,height).closest(width:<LanscapeBackgroundImageSizesToken>),         stro)"
    R"(keColor,         navigationBarColor,         backgroundGradientStart,         backgroundGradientEnd,    )"
    R"(     logos.fields(id,url).closest(width:400)     ),     overlayId,     specialAds,     events.fields(url)"
    R"(,type),     banner.fields(         id,         name,         landscapeBanners.fields(width,height,url).c)"
    R"(losest(width:<LanscapeBannerImageSizesToken>),         portraitBanners.fields(width,height,url).closest()"
    R"(width:<PortraitBannerImageSizesToken>),         linkType,         linkTarget,         events.fields(url,)"
    R"(type)     ),     videos.fields(         <VideoFieldsToken>     ).where({ "thumbnails": { "$empty": false)"
    R"( } }) ).where({ <ChannelWhereClause> }))";
constexpr std::string_view VIDEO_FIELDS_TEMPLATE =
    R"(    id,     secondaryId,     title,     description,     contentType,     publicationTime,     noAds,   )"
    R"(  renditions.fields(url).where({"format": "HLS"}),     thumbnails.fields(url,width,height).where({"type")"
    R"(: "web"}).closest(width:[<VideoThumbnailSizesToken>]),     cuePoints.fields(name,type,milliseconds).wher)"
    R"(e({"type": "midroll"}),     channels,     ageRating,     events.fields(url,type) )";
constexpr std::string_view RECOMMENDATIONS_TEMPLATE =
    R"($.fields(     <VideoFieldsToken> ).where({ "thumbnails": { "$empty": false } }).first(4))";

constexpr std::string_view ALL_CHANNELS_WHERE = R"("videos": { "$empty": false })";
constexpr std::string_view ONE_CHANNEL_WHERE_START = R"("id": ")";
constexpr std::string_view ONE_CHANNEL_WHERE_END = R"(")";

// The ids that mark the two channels of the featured page, which are no series of their own.
constexpr std::string_view FEATURED_ID = "featured";
constexpr std::string_view PROMOTED_ID = "promoted";
// Width of the channel tile and the sponsor logo every query asks for.
constexpr int64_t TILE_WIDTH = 400;
// Recommendations answer at most this many videos.
constexpr size_t MAX_RECOMMENDATIONS = 4;
constexpr int64_t MILLIS_PER_HOUR = 3600 * 1000;

// The widths one screen-size row asks for.
struct SizeRow {
    int64_t portrait;
    int64_t landscape;
    std::array<int64_t, 3> thumbnails;
};

// The app's rows (keyed by its screen's longer side in pixels), and last the one for any other screen.
constexpr SizeRow SIZE_ROWS[] = {
    {320, 480, {150, 300, 440}},    {640, 960, {300, 600, 880}},     {768, 1024, {300, 400, 920}},
    {640, 1136, {360, 600, 880}},   {750, 1334, {423, 705, 1033}},   {1080, 1920, {608, 1014, 1487}},
    {1536, 2048, {600, 960, 1840}}, {2048, 2732, {800, 1280, 2450}}, {2048, 2732, {360, 600, 880}},
};

std::string replaced(std::string_view text, std::string_view token, const std::string& value) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(token); at != std::string_view::npos; at = text.find(token, from)) {
        out.append(text.substr(from, at - from));
        out += value;
        from = at + token.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string videoFields(const SizeRow& row) {
    const auto& widths = row.thumbnails;
    return replaced(
        VIDEO_FIELDS_TEMPLATE, "<VideoThumbnailSizesToken>",
        std::to_string(widths[0]) + "," + std::to_string(widths[1]) + "," + std::to_string(widths[2]));
}

std::string channelFields(const SizeRow& row) {
    std::string text = replaced(CHANNELS_TEMPLATE, "<VideoFieldsToken>", videoFields(row));
    text = replaced(text, "<PortraitBackgroundImageSizesToken>", std::to_string(row.portrait));
    text = replaced(text, "<LanscapeBackgroundImageSizesToken>", std::to_string(row.landscape));
    text = replaced(text, "<PortraitBannerImageSizesToken>", std::to_string(row.portrait));
    return replaced(text, "<LanscapeBannerImageSizesToken>", std::to_string(row.landscape));
}

// What a channels query asks for.
struct ChannelsQuery {
    const SizeRow* row = nullptr;
    std::optional<std::string> channelId; // none: all channels
};

// The query `body` is, or none when it is no query of the app.
std::optional<ChannelsQuery> readChannelsQuery(const std::string& body) {
    const std::string whereToken = "<ChannelWhereClause>";
    for (const SizeRow& row : SIZE_ROWS) {
        const std::string fields = channelFields(row);
        const size_t at = fields.find(whereToken);
        const std::string head = fields.substr(0, at);
        const std::string tail = fields.substr(at + whereToken.size());
        if (!body.starts_with(head) || !body.ends_with(tail) || body.size() < head.size() + tail.size())
            continue;
        const std::string clause = body.substr(head.size(), body.size() - head.size() - tail.size());
        if (clause == ALL_CHANNELS_WHERE) return ChannelsQuery{&row, std::nullopt};
        if (!clause.starts_with(ONE_CHANNEL_WHERE_START) || !clause.ends_with(ONE_CHANNEL_WHERE_END) ||
            clause.size() < ONE_CHANNEL_WHERE_START.size() + ONE_CHANNEL_WHERE_END.size()) {
            continue;
        }
        // The id is written as the text of a JSON string.
        const std::string quoted = clause.substr(ONE_CHANNEL_WHERE_START.size() - 1,
                                                 clause.size() - ONE_CHANNEL_WHERE_START.size() + 1);
        const json id = json::parse(quoted, nullptr, false);
        if (id.is_discarded() || !id.is_string()) continue;
        return ChannelsQuery{&row, id.get<std::string>()};
    }
    return std::nullopt;
}

// The row of the recommendations query `body`, or null.
const SizeRow* readRecommendationsQuery(const std::string& body) {
    for (const SizeRow& row : SIZE_ROWS) {
        if (body == replaced(RECOMMENDATIONS_TEMPLATE, "<VideoFieldsToken>", videoFields(row))) return &row;
    }
    return nullptr;
}

// The members `names` of `object` that it has (nulls included), in that order.
json fields(const json& object, std::initializer_list<const char*> names) {
    json out = json::object();
    if (!object.is_object()) return out;
    for (const char* name : names) {
        if (auto it = object.find(name); it != object.end()) out[name] = *it;
    }
    return out;
}

// The elements of the array `object[key]` whose member `member` is `value`, or all with no member
// given. None when `object` has no such array.
std::optional<json> elements(const json& object, const char* key, const char* member = nullptr,
                             const char* value = nullptr) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return std::nullopt;
    json out = json::array();
    for (const json& element : *it) {
        if (!member) {
            out.push_back(element);
        } else if (element.is_object() && element.contains(member) && element[member] == value) {
            out.push_back(element);
        }
    }
    return out;
}

// The element of `images` whose "width" is closest to `width`; on a tie the wider one. Null when
// none has a width.
const json* closest(const json& images, int64_t width) {
    const json* best = nullptr;
    int64_t bestDistance = 0;
    int64_t bestWidth = 0;
    for (const json& image : images) {
        if (!image.is_object() || !image.contains("width") || !image["width"].is_number_integer()) continue;
        const int64_t imageWidth = image["width"].get<int64_t>();
        const int64_t distance = std::llabs(imageWidth - width);
        if (!best || distance < bestDistance || (distance == bestDistance && imageWidth > bestWidth)) {
            best = &image;
            bestDistance = distance;
            bestWidth = imageWidth;
        }
    }
    return best;
}

// `list` narrowed to the one image closest to `width`, with the members `names`.
json closestList(const json& list, int64_t width, std::initializer_list<const char*> names) {
    json out = json::array();
    if (const json* image = closest(list, width)) out.push_back(fields(*image, names));
    return out;
}

json eventList(const json& events) {
    json out = json::array();
    for (const json& event : events) out.push_back(fields(event, {"url", "type"}));
    return out;
}

// Fills "{base}" into every text of `value`.
void fillBase(json& value, const std::string& base) {
    if (value.is_string()) {
        value = replaced(value.get<std::string>(), "{base}", base);
    } else if (value.is_structured()) {
        for (auto& item : value) fillBase(item, base);
    }
}

class Answerer {
public:
    Answerer(const ContentCatalogue& catalogue, const SizeRow& row, int64_t nowMillis)
        : m_catalogue(catalogue),
          m_row(row),
          m_hourMillis(nowMillis - ((nowMillis % MILLIS_PER_HOUR) + MILLIS_PER_HOUR) % MILLIS_PER_HOUR) {}

    // The video as the query selects it; none when it has no web thumbnail (the query drops it).
    std::optional<json> video(const std::string& id) const {
        const json& source = m_catalogue.videos.at(id);
        json out = fields(source, {"id", "secondaryId", "title", "description", "contentType"});
        if (auto hours = source.find("publicationHours"); hours != source.end()) {
            out["publicationTime"] = hours->is_null()
                                         ? json(nullptr)
                                         : json(m_hourMillis + hours->get<int64_t>() * MILLIS_PER_HOUR);
        }
        if (auto it = source.find("noAds"); it != source.end()) out["noAds"] = *it;
        if (auto renditions = elements(source, "renditions", "format", "HLS")) {
            json list = json::array();
            for (const json& rendition : *renditions) list.push_back(fields(rendition, {"url"}));
            out["renditions"] = list;
        }
        json thumbnails = json::array();
        if (auto web = elements(source, "thumbnails", "type", "web")) {
            for (int64_t width : m_row.thumbnails) {
                if (const json* image = closest(*web, width))
                    thumbnails.push_back(fields(*image, {"url", "width", "height"}));
            }
        }
        if (thumbnails.empty()) return std::nullopt;
        out["thumbnails"] = thumbnails;
        if (auto cues = elements(source, "cuePoints", "type", "midroll")) {
            json list = json::array();
            for (const json& cue : *cues) list.push_back(fields(cue, {"name", "type", "milliseconds"}));
            out["cuePoints"] = list;
        }
        const auto owners = m_catalogue.videoChannels.find(id);
        out["channels"] = owners == m_catalogue.videoChannels.end() ? json::array() : json(owners->second);
        if (auto it = source.find("ageRating"); it != source.end()) out["ageRating"] = *it;
        if (auto events = elements(source, "events")) out["events"] = eventList(*events);
        return out;
    }

    json channel(const json& source) const {
        json out = fields(source, {"id", "title", "description"});
        if (auto tiles = elements(source, "thumbnails", "type", "channel")) {
            out["thumbnails"] = closestList(*tiles, TILE_WIDTH, {"width", "height", "url"});
        }
        if (auto theme = source.find("theme"); theme != source.end()) out["theme"] = this->theme(*theme);
        if (auto it = source.find("overlayId"); it != source.end()) out["overlayId"] = *it;
        if (auto it = source.find("specialAds"); it != source.end()) out["specialAds"] = *it;
        if (auto events = elements(source, "events")) out["events"] = eventList(*events);
        if (auto banner = source.find("banner"); banner != source.end())
            out["banner"] = this->banner(*banner);
        json videos = json::array();
        if (auto listed = source.find("videos"); listed != source.end()) {
            for (const json& id : *listed) {
                if (auto selected = video(id.get<std::string>())) videos.push_back(std::move(*selected));
            }
        }
        out["videos"] = videos;
        return out;
    }

private:
    json theme(const json& source) const {
        if (!source.is_object()) return source;
        json out = fields(source, {"id", "name", "backgroundColor"});
        if (auto list = elements(source, "backgrounds"))
            out["backgrounds"] = closestList(*list, m_row.portrait, {"url", "width", "height"});
        if (auto list = elements(source, "landscapeBackgrounds")) {
            out["landscapeBackgrounds"] = closestList(*list, m_row.landscape, {"url", "width", "height"});
        }
        out.update(fields(source, {"strokeColor", "navigationBarColor", "backgroundGradientStart",
                                   "backgroundGradientEnd"}));
        if (auto list = elements(source, "logos"))
            out["logos"] = closestList(*list, TILE_WIDTH, {"id", "url"});
        return out;
    }

    json banner(const json& source) const {
        if (!source.is_object()) return source;
        json out = fields(source, {"id", "name"});
        if (auto list = elements(source, "landscapeBanners")) {
            out["landscapeBanners"] = closestList(*list, m_row.landscape, {"width", "height", "url"});
        }
        if (auto list = elements(source, "portraitBanners")) {
            out["portraitBanners"] = closestList(*list, m_row.portrait, {"width", "height", "url"});
        }
        out.update(fields(source, {"linkType", "linkTarget"}));
        if (auto events = elements(source, "events")) out["events"] = eventList(*events);
        return out;
    }

    const ContentCatalogue& m_catalogue;
    const SizeRow& m_row;
    int64_t m_hourMillis; // the start of the clock's current hour, where publication offsets count from
};

// The checks every request of the service passes: the app of the path, a live access token of that
// app, a text body. Null when they pass, else the refusal.
std::optional<Answer> refusal(const Incoming& incoming, ServiceContext& context) {
    if (!context.data.findApp(incoming.pathParams.at(0))) return Answer::error(404, "unknown app");
    Answer failure;
    auto grant = authorise(incoming, context, failure);
    if (!grant) return failure;
    if (grant->appId != incoming.pathParams.at(0)) return Answer::error(401, "access token of another app");
    if (!hasMediaType(incoming, "text/plain")) return Answer::error(400, "body must be text/plain");
    return std::nullopt;
}

json dataAnswer(json data, const std::string& base) {
    fillBase(data, base);
    return json{{"data", std::move(data)}};
}

// POST .../channels/select: all channels that have videos, or the one channel the query names ([]
// when there is none).
Answer selectChannels(const Incoming& incoming, ServiceContext& context, const ContentLibrary& library) {
    if (auto refused = refusal(incoming, context)) return *refused;
    const auto query = readChannelsQuery(incoming.body);
    if (!query) return Answer::error(400, "body is not a channels query");
    const auto catalogue = library.catalogue();
    if (!catalogue) return Answer::error(503, "no catalogue loaded");
    const Answerer answerer(*catalogue, *query->row, context.clock.nowMillis());
    json data = json::array();
    if (query->channelId) {
        if (const json* channel = catalogue->findChannel(*query->channelId))
            data.push_back(answerer.channel(*channel));
    } else {
        for (const json& channel : catalogue->channels) {
            json selected = answerer.channel(channel);
            if (!selected["videos"].empty()) data.push_back(std::move(selected));
        }
    }
    return Answer::json(200, dataAnswer(std::move(data), library.baseUrl()));
}

// POST .../recommendations/videos/{id}/select: up to four of the videos after this one in its first
// series channel, wrapping round; [] for an unknown video.
Answer recommend(const Incoming& incoming, ServiceContext& context, const ContentLibrary& library) {
    if (auto refused = refusal(incoming, context)) return *refused;
    const SizeRow* row = readRecommendationsQuery(incoming.body);
    if (!row) return Answer::error(400, "body is not a recommendations query");
    const auto catalogue = library.catalogue();
    if (!catalogue) return Answer::error(503, "no catalogue loaded");
    const Answerer answerer(*catalogue, *row, context.clock.nowMillis());
    const std::string& videoId = incoming.pathParams.at(2);
    json data = json::array();
    const auto owners = catalogue->videoChannels.find(videoId);
    if (owners != catalogue->videoChannels.end()) {
        auto series = std::find_if(owners->second.begin(), owners->second.end(), [](const std::string& id) {
            return id != FEATURED_ID && id != PROMOTED_ID;
        });
        if (series != owners->second.end()) {
            const json& videos = (*catalogue->findChannel(*series))["videos"];
            size_t at = 0;
            while (videos[at].get<std::string>() != videoId) ++at;
            for (size_t step = 1; step < videos.size() && data.size() < MAX_RECOMMENDATIONS; ++step) {
                if (auto selected = answerer.video(videos[(at + step) % videos.size()].get<std::string>())) {
                    data.push_back(std::move(*selected));
                }
            }
        }
    }
    return Answer::json(200, dataAnswer(std::move(data), library.baseUrl()));
}

} // namespace

void registerChannelService(Routes& routes, ServiceContext& context, const ContentLibrary& library) {
    routes.add("POST", "/channel/2/apps/([^/]+)/([^/]+)/channels/select",
               [&context, &library](const Incoming& incoming) {
                   return selectChannels(incoming, context, library);
               });
    routes.add(
        "POST", "/channel/2/apps/([^/]+)/([^/]+)/recommendations/videos/(.+)/select",
        [&context, &library](const Incoming& incoming) { return recommend(incoming, context, library); });
}

} // namespace cloud
