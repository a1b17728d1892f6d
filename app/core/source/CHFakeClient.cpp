/*
 * A test HTTP client that answers from JSON fixtures in the main bundle instead of the network.
 * The CHTestData environment variable picks the fixture once, at construction. For the TV guide
 * fixture, the publication times of eight known videos are moved relative to the current time, and
 * the featured and promoted channels are dropped. Each request reads and parses the fixture when
 * called, then hands the result to the success handler on the main thread. Failure handlers are
 * never called, so a missing or unreadable fixture reaches success as null, and analytics calls
 * are only logged.
 */
#include "app/core/CHFakeClient.h"

#include "host/base/Bundle.h"
#include "host/base/Calendar.h"
#include "host/base/Files.h"
#include "host/base/PlatformLog.h"
#include "host/base/RunLoop.h"

#include <cstdlib>
#include <map>
#include <utility>

namespace {

const char* fixtureName(int64_t testData) {
    switch (testData) {
    case CHFakeClient::BANNER: return "banner-json-response";
    case CHFakeClient::FEATURED_THEME: return "featured-takeover-json-response";
    case CHFakeClient::FEATURED_THEME_AND_BANNER: return "featured-takeover-banner-json-response";
    case CHFakeClient::TV_GUIDE: return "tv-guide-json-response";
    // Any other value falls back to the basic fixture.
    default: return "basic-json-response";
    }
}

std::optional<util::JSON> readFixture(const std::string& name) {
    auto bundle = host::base::Bundle::mainBundle();
    const auto path = bundle ? bundle->pathForResource(name, "json") : std::nullopt;
    std::string text;
    // A missing resource, an unreadable file and invalid JSON all give nullopt instead of
    // throwing.
    if (!path || !host::base::readWholeFile(*path, text)) return std::nullopt;
    try {
        return util::JSON::parse(text);
    } catch (const util::JSON::JSONException&) {
        return std::nullopt;
    }
}

struct Move {
    // days selects day steps rather than hour steps for amount; for example, {true, -2} means two
    // days ago and {false, 1} means one hour from now.
    bool days;
    int amount;
};

// The eight guide videos, moved relative to now so the guide always has episodes around today.
const std::map<std::string, Move>& guideMoves() {
    static const std::map<std::string, Move> moves = {
        {"6ac3653c50c0bfab", {false, -2}}, {"2783272318001", {true, -2}},   {"5a05a0428a84b8d9", {false, 1}},
        {"5ff8ac1e183f4e47", {true, 1}},   {"7e07b45dbd22472c", {true, 8}}, {"6d72bb2042f4b405", {false, 6}},
        {"6df5801acedfbeef", {false, -6}}, {"3662f87dcc5b41d2", {true, 3}},
    };
    return moves;
}

double getNewTimeForPublicationTime(bool days, int amount) {
    const auto calendar = host::base::Calendar::current();
    const auto now = host::base::Date::now();
    const auto moved = days ? calendar.dateByAddingDays(now, amount) : calendar.dateByAddingHours(now, amount);
    // The moved time is returned as milliseconds since 1970, held in a double.
    return static_cast<double>(moved.millisSince1970());
}

util::JSON videoFromVideoJSONDict(const util::JSON& video) {
    util::JSON copy = video;
    const util::JSON* id = video.findMemberOfType("id", util::JSON::Type::String);
    // Videos without a string id, or with an id not in the table, are returned unchanged.
    if (!id) return copy;
    auto it = guideMoves().find(id->getString());
    if (it != guideMoves().end()) copy["publicationTime"] = util::JSON(getNewTimeForPublicationTime(it->second.days, it->second.amount));
    return copy;
}

util::JSON channelFromChannelJSONDict(const util::JSON& channel) {
    util::JSON copy = channel;
    // Only an array-valued videos member is rewritten; other channels pass through as copies.
    if (util::JSON* videos = copy.find("videos"); videos && videos->getType() == util::JSON::Type::Array) {
        for (auto& video : videos->getArray()) video = videoFromVideoJSONDict(video);
    }
    return copy;
}

} // namespace

CHFakeClient::CHFakeClient() {
    const char* value = std::getenv("CHTestData");
    if (!value) return;
    const std::string name = value;
    if (name == "Banner") m_testData = BANNER;
    else if (name == "FeaturedTheme") m_testData = FEATURED_THEME;
    else if (name == "FeaturedThemeAndBanner") m_testData = FEATURED_THEME_AND_BANNER;
    else if (name == "TVGuide") m_testData = TV_GUIDE;
}

std::optional<util::JSON> CHFakeClient::getAllChannelsDicFromFile() const {
    auto root = readFixture(fixtureName(m_testData));
    // Only the TV guide fixture has its dates moved.
    if (root && m_testData == TV_GUIDE) return fixDatesForTVGuideForJSON(*root);
    return root;
}

std::optional<util::JSON> CHFakeClient::getAChannelWithId(const std::string& channelId, const util::JSON& allChannels) {
    const util::JSON* data = allChannels.findMemberOfType("data", util::JSON::Type::Array);
    // Returns the first channel whose string id matches; gives nullopt when data is not an array
    // or nothing matches.
    if (!data) return std::nullopt;
    for (const auto& channel : data->getArray()) {
        const util::JSON* id = channel.findMemberOfType("id", util::JSON::Type::String);
        if (id && id->getString() == channelId) return channel;
    }
    return std::nullopt;
}

util::JSON CHFakeClient::fixDatesForTVGuideForJSON(const util::JSON& root) {
    util::JSON copy = root;
    // A root that is not an object is returned unchanged.
    if (root.getType() != util::JSON::Type::Object) return copy;
    std::vector<util::JSON> kept;
    if (const util::JSON* data = root.findMemberOfType("data", util::JSON::Type::Array)) {
        for (const auto& channel : data->getArray()) {
            util::JSON converted = channelFromChannelJSONDict(channel);
            const util::JSON* id = converted.findMemberOfType("id", util::JSON::Type::String);
            // Channels whose id is featured or promoted are dropped from the rebuilt list.
            if (id && (id->getString() == "featured" || id->getString() == "promoted")) continue;
            kept.push_back(std::move(converted));
        }
    }
    // data is replaced even when the root had none, so such an object gains an empty array.
    copy["data"] = util::JSON(std::move(kept));
    return copy;
}

void CHFakeClient::retrieveChannelsWithSuccessHandler(OptionalJSONBlock success, FailureBlock) {
    // The fixture is read now on the calling thread and shared with the main-thread callback, so
    // the pointer passed to success stays valid during that call.
    auto all = std::make_shared<std::optional<util::JSON>>(getAllChannelsDicFromFile());
    host::base::dispatchAsyncMain([success = std::move(success), all] {
        if (success) success(*all ? &**all : nullptr);
    });
}

void CHFakeClient::retrieveChannelWithChannelId(const std::string& channelId, OptionalJSONBlock success, FailureBlock) {
    auto all = std::make_shared<std::optional<util::JSON>>(getAllChannelsDicFromFile());
    host::base::dispatchAsyncMain([success = std::move(success), all, channelId] {
        // The lookup runs on the main thread; an unknown id gives success with null.
        const auto channel = *all ? getAChannelWithId(channelId, **all) : std::nullopt;
        if (success) success(channel ? &*channel : nullptr);
    });
}

void CHFakeClient::sendAnalyticsEventWithUrl(const std::string&) { host::base::platformLog("sendAnalyticsEventWithUrl"); }

void CHFakeClient::fetchRecommendedVideosForVideoWithId(const std::string&, OptionalJSONBlock success, FailureBlock) {
    host::base::platformLog("fetchRecommendedVideosForVideoWithId");
    const auto fixture = readFixture("recommended-json-response");
    // Only the fixture's data member is passed on; without it, success receives null.
    const util::JSON* data = fixture ? fixture->find("data") : nullptr;
    auto list = std::make_shared<std::optional<util::JSON>>(data ? std::optional<util::JSON>(*data) : std::nullopt);
    host::base::dispatchAsyncMain([success = std::move(success), list] {
        if (success) success(*list ? &**list : nullptr);
    });
}
