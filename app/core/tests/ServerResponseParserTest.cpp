/*
 * Checks how CHServerResponseParser turns parsed JSON into channels, themes, banners, videos and
 * events, and how colorFromHexString reads color text. Small helpers parse a JSON string and pass
 * the root value to the parser's factory functions. Most cases feed in missing keys, null, wrongly
 * typed values or bad URLs. They fix which fields become empty optionals or empty lists, and which
 * objects are still created. Theme creation, unlike banner creation, separates an explicit null
 * from a missing key.
 */
#include "app/core/CHServerResponseParser.h"
#include "app/core/ColorExtensions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using host::base::Color;
using host::base::Date;
using host::base::Url;
using util::JSON;

using P = CHServerResponseParser;

// Returns the same optional Url type as the parser's fields, so expectations compare directly.
std::optional<Url> url(const char* text) {
    return Url::parse(text);
}

std::shared_ptr<CHChannel> channelFrom(const std::string& text) {
    return P::newChannelFromChannelJSONDict(JSON::parse(text));
}

std::shared_ptr<CHVideo> videoFrom(const std::string& text) {
    return P::newVideoFromVideoJSONDict(JSON::parse(text));
}

// Only object elements become channels. The ids "featured" and "promoted" are dropped by an exact,
// case-sensitive match, so "Featured" is kept, while the string and null elements are skipped.
TEST(ServerResponseParserTest, TheChannelListLeavesOutFeaturedPromotedAndNonObjects) {
    auto channels = P::parseServerResponseDictionary(JSON::parse(
        R"({"data":[{"id":"featured"},{"id":"c1"},{"id":"promoted"},"c9",null,{"id":"c2"},{"id":"Featured"}]})"));
    std::vector<std::string> ids;
    for (const auto& channel : channels) ids.push_back(channel->identifier.value_or("(none)"));
    EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c2", "Featured"}));

    // The list must sit in a "data" array: a missing key, an object, null, a non-object root or an
    // empty array all give no channels.
    for (const char* text : {"{}", R"({"data":{"id":"c1"}})", R"({"data":null})", "[]", R"({"data":[]})"}) {
        EXPECT_TRUE(P::parseServerResponseDictionary(JSON::parse(text)).empty()) << text;
    }
}

TEST(ServerResponseParserTest, AChannelReadsEveryKey) {
    auto channel = channelFrom(R"({"id":"c1","title":"Zibbs","description":"About","specialAds":1,
        "thumbnails":[{"url":"https://img.example/c1.png"}],
        "events":[{"url":"https://t.example/imp","type":"IMPRESSION"}],
        "theme":{"backgroundColor":"#FF8000","strokeColor":"000000","navigationBarColor":null,
                 "backgroundGradientStart":"#fff","backgroundGradientEnd":7,
                 "logos":[{"url":"https://img.example/logo.png"}],
                 "backgrounds":[{"url":"https://img.example/p.png"}],
                 "landscapeBackgrounds":[{"url":"https://img.example/l1.png"},{"url":"https://img.example/l2.png"}]},
        "banner":{"id":"b1","linkType":"CHANNEL_LINK","linkTarget":"c2",
                  "portraitBanners":[{"url":"https://img.example/p1.png"},{"url":"https://img.example/p2.png"}]},
        "videos":[{"id":"v1"},{"id":"v2"},"v3"]})");
    EXPECT_EQ(channel->identifier, "c1");
    EXPECT_EQ(channel->title, "Zibbs");
    EXPECT_EQ(channel->channelDescription, "About");
    EXPECT_TRUE(channel->specialAds);
    EXPECT_EQ(channel->thumbnailUrl, url("https://img.example/c1.png"));
    ASSERT_EQ(channel->events.size(), 1u);
    EXPECT_EQ(channel->events[0]->type, CHEventType::IMPRESSION);

    const CHTheme& theme = *channel->theme;
    // "#FF8000" gives red 0xFF = 1, green 0x80 = 128/255 and blue 0, with alpha 1.
    EXPECT_EQ(theme.backgroundColor, (Color{1, 128 / 255.0, 0, 1}));
    // A color written without "#" is still read.
    EXPECT_EQ(theme.strokeColor, (Color{0, 0, 0, 1}));
    EXPECT_EQ(theme.navigationBarColor, std::nullopt);
    // "#fff" is read as the number 0xFFF, not as a three-digit shorthand, so red is 0, green is
    // 0x0F = 15/255 and blue is 0xFF = 1.
    EXPECT_EQ(theme.backgroundGradientStartColor, (Color{0, 15 / 255.0, 1, 1}));
    EXPECT_EQ(theme.backgroundGradientEndColor, std::nullopt); // not a string
    EXPECT_EQ(theme.logoUrl, url("https://img.example/logo.png"));
    EXPECT_EQ(theme.backgroundPortraitImageUrl, url("https://img.example/p.png"));
    EXPECT_EQ(theme.backgroundLandscapeImageUrl, std::nullopt); // two images: none
    EXPECT_FALSE(theme.isSponsored);

    const CHChannelBanner& banner = *channel->channelBanner;
    EXPECT_EQ(banner.bannerId, "b1");
    EXPECT_EQ(banner.bannerName, std::nullopt);
    EXPECT_EQ(banner.action, "CHANNEL_LINK");
    EXPECT_EQ(banner.target, "c2");
    EXPECT_EQ(banner.portraitImage, url("https://img.example/p1.png")); // the first of any number
    EXPECT_EQ(banner.landscapeImage, std::nullopt);

    ASSERT_EQ(channel->videos.size(), 3u);
    EXPECT_EQ(channel->videos[1]->identifier, "v2");
    EXPECT_EQ(channel->videos[2]->identifier, std::nullopt); // one video per element
}

// A thumbnail is set only when "thumbnails" is an array of exactly one object whose url parses.
// Two images, an object instead of an array, a bad url or a bare string all give none.
TEST(ServerResponseParserTest, ChannelThumbnailNeedsExactlyOneImage) {
    struct Case {
        const char* thumbnails;
        bool present;
    } cases[] = {{R"([{"url":"https://i.example/1"}])", true},
                 {"[]", false},
                 {R"([{"url":"https://i.example/1"},{"url":"https://i.example/2"}])", false},
                 {R"({"url":"https://i.example/1"})", false},
                 {R"([{"url":"not a url"}])", false},
                 {R"(["https://i.example/1"])", false}};
    for (const auto& c : cases) {
        // Built by joining strings, so each case's text goes into the document as raw JSON.
        auto channel = channelFrom(std::string(R"({"thumbnails":)") + c.thumbnails + "}");
        EXPECT_EQ(channel->thumbnailUrl.has_value(), c.present) << c.thumbnails;
    }
}

// Only an explicit "theme": null removes the theme. A missing key or a non-object value such as
// "dark" still gives an empty theme. Any "overlayId" key, even a null one, marks the theme
// sponsored. Among these cases, only the banner with a linkType is created; one with only events
// or an empty image list is not.
TEST(ServerResponseParserTest, ThemeSponsorshipAndBannerFollowNullApartFromMissing) {
    struct Case {
        const char* json;
        bool hasTheme;
        bool sponsored;
        bool hasBanner;
    } cases[] = {
        {"{}", true, false, false},
        {R"({"theme":null})", false, false, false},
        {R"({"theme":null,"overlayId":"o1"})", false, false, false},
        {R"({"overlayId":null})", true, true, false},
        {R"({"overlayId":"o1","theme":{}})", true, true, false},
        {R"({"theme":"dark"})", true, false, false},
        {R"({"banner":null})", true, false, false},
        {R"({"banner":{"events":[{"type":"CLICK"}]}})", true, false, false},
        {R"({"banner":{"linkType":"CHANNEL_LINK"}})", true, false, true},
        {R"({"banner":{"portraitBanners":[]}})", true, false, false},
    };
    for (const auto& c : cases) {
        auto channel = channelFrom(c.json);
        ASSERT_EQ(channel->theme != nullptr, c.hasTheme) << c.json;
        if (channel->theme) {
            EXPECT_EQ(channel->theme->isSponsored, c.sponsored) << c.json;
            // None of these inputs carry colors or a logo, so every theme built here is empty.
            EXPECT_EQ(channel->theme->backgroundColor, std::nullopt);
            EXPECT_EQ(channel->theme->logoUrl, std::nullopt);
        }
        EXPECT_EQ(channel->channelBanner != nullptr, c.hasBanner) << c.json;
    }
    // A missing value (nullptr) still yields a theme but no banner, matching the missing-key rows
    // above.
    EXPECT_NE(P::newThemeFromThemeJSONDict(nullptr), nullptr);
    EXPECT_EQ(P::newBannerFromBannerJSONDic(nullptr), nullptr);
}

// specialAds is set only by the JSON number 1 or true, and adsPermitted only by noAds being 0,
// -0.0 or false. Other numbers, strings, null and arrays leave both false.
TEST(ServerResponseParserTest, SpecialAdsAndNoAdsReadNumbersAndBooleans) {
    struct Case {
        const char* value;
        bool specialAds;
        bool adsPermitted; // the same value as "noAds"
    } cases[] = {{"1", true, false},      {"1.0", true, false},     {"true", true, false},
                 {"0", false, true},      {"false", false, true},   {"-0.0", false, true},
                 {"2", false, false},     {"\"1\"", false, false},  {"\"0\"", false, false},
                 {"null", false, false},  {"[0]", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(channelFrom(std::string(R"({"specialAds":)") + c.value + "}")->specialAds, c.specialAds)
            << c.value;
        EXPECT_EQ(videoFrom(std::string(R"({"noAds":)") + c.value + "}")->adsPermitted, c.adsPermitted) << c.value;
    }
    EXPECT_FALSE(channelFrom("{}")->specialAds);
    EXPECT_FALSE(videoFrom("{}")->adsPermitted); // a missing "noAds" means no ads
}

TEST(ServerResponseParserTest, AVideoReadsEveryKey) {
    auto video = videoFrom(R"({"id":"v1","secondaryId":"s1","title":"T","description":"D","noAds":0,
        "renditions":[{"url":"https://cdn.example/a.m3u8"},{"url":"https://cdn.example/b.m3u8"}],
        "thumbnails":[{"url":"https://i.example/s"},{"url":"https://i.example/m"},{"url":"https://i.example/l"}],
        "publicationTime":1500000000000,"contentType":"COMING_SOON_CONTENT_TYPE",
        "cuePoints":[{"type":"preroll","milliseconds":0},{"type":"midroll","milliseconds":60000},
                     {"type":"midroll"},{"type":"midroll","milliseconds":"90000"},"midroll",
                     {"type":"MIDROLL","milliseconds":1},{"type":"midroll","milliseconds":120000}],
        "ageRating":"FI_7","events":[{"url":"https://t.example/s","type":"START"}],
        "channels":["c1",7,null,"featured"]})");
    EXPECT_EQ(video->identifier, "v1");
    EXPECT_EQ(video->secondaryId, "s1");
    EXPECT_EQ(video->title, "T");
    EXPECT_EQ(video->videoDescription, "D");
    EXPECT_TRUE(video->adsPermitted);
    // Of two renditions, the first is used.
    EXPECT_EQ(video->renditionUrl, url("https://cdn.example/a.m3u8"));
    EXPECT_EQ(video->thumbnailUrlSmall, url("https://i.example/s"));
    EXPECT_EQ(video->thumbnailUrlMedium, url("https://i.example/m"));
    EXPECT_EQ(video->thumbnailUrlLarge, url("https://i.example/l"));
    EXPECT_EQ(video->publicationDate, Date(1500000000000));
    EXPECT_EQ(video->contentType, CHVideoContentType::COMING_SOON);
    // A cue point is kept only if it is an object whose type is exactly "midroll" and whose
    // milliseconds is a number. Preroll, a missing or string time, a bare string and "MIDROLL" are
    // all dropped.
    EXPECT_EQ(video->adCuePoints, (std::vector<double>{60000, 120000}));
    EXPECT_EQ(video->ageRating, "FI_7");
    ASSERT_EQ(video->events.size(), 1u);
    EXPECT_EQ(video->events[0]->url, url("https://t.example/s"));
    // Non-string ids are skipped, but "featured" is kept here, unlike in the channel list.
    EXPECT_EQ(video->channelIds, (std::vector<std::string>{"c1", "featured"}));
}

// Each input, whether an empty object, an object with every key wrongly typed, an array, a string
// or null, must give empty optionals, REGULAR and empty lists.
TEST(ServerResponseParserTest, MissingAndWrongTypedVideoKeysGiveNoneNotTheDefaults) {
    for (const char* text : {"{}", R"({"id":null,"title":7,"description":["d"],"secondaryId":{},
        "renditions":[],"thumbnails":"x","publicationTime":"1500000000000","contentType":1,
        "cuePoints":{"type":"midroll"},"ageRating":false,"channels":"c1","events":{}})",
                             "[]", "\"v1\"", "null"}) {
        auto video = videoFrom(text);
        EXPECT_EQ(video->identifier, std::nullopt) << text;
        EXPECT_EQ(video->title, std::nullopt);
        EXPECT_EQ(video->videoDescription, std::nullopt);
        EXPECT_EQ(video->secondaryId, std::nullopt);
        EXPECT_EQ(video->renditionUrl, std::nullopt);
        EXPECT_EQ(video->thumbnailUrlSmall, std::nullopt);
        EXPECT_EQ(video->publicationDate, std::nullopt);
        EXPECT_EQ(video->contentType, CHVideoContentType::REGULAR);
        EXPECT_TRUE(video->adCuePoints.empty());
        EXPECT_EQ(video->ageRating, std::nullopt);
        EXPECT_TRUE(video->channelIds.empty());
        EXPECT_TRUE(video->events.empty());
    }
}

// One image fills all three sizes. With two, small takes the first and medium and large take the
// second. With three, each size takes its own position, and a bad element leaves its size empty
// rather than falling back to a neighbour.
TEST(ServerResponseParserTest, ThumbnailsFillSmallMediumAndLarge) {
    auto one = videoFrom(R"({"thumbnails":[{"url":"https://i.example/1"}]})");
    EXPECT_EQ(one->thumbnailUrlSmall, url("https://i.example/1"));
    EXPECT_EQ(one->thumbnailUrlMedium, url("https://i.example/1"));
    EXPECT_EQ(one->thumbnailUrlLarge, url("https://i.example/1"));
    auto two = videoFrom(R"({"thumbnails":[{"url":"https://i.example/1"},{"url":"https://i.example/2"}]})");
    EXPECT_EQ(two->thumbnailUrlSmall, url("https://i.example/1"));
    EXPECT_EQ(two->thumbnailUrlMedium, url("https://i.example/2"));
    EXPECT_EQ(two->thumbnailUrlLarge, url("https://i.example/2"));
    auto bad = videoFrom(R"({"thumbnails":[{"url":"bad url"},7,{"url":"https://i.example/3"}]})");
    EXPECT_EQ(bad->thumbnailUrlSmall, std::nullopt);
    EXPECT_EQ(bad->thumbnailUrlMedium, std::nullopt);
    EXPECT_EQ(bad->thumbnailUrlLarge, url("https://i.example/3"));
}

// The time is rounded to the nearest millisecond, so .4 goes down and .5 goes up. Values within
// ±8.64e15 inclusive are kept. Anything past that, a number too large for a 64-bit integer, or a
// non-number gives no date.
TEST(ServerResponseParserTest, PublicationTimeIsRoundedToTheMillisecondWithinRange) {
    struct Case {
        const char* value;
        std::optional<int64_t> millis;
    } cases[] = {{"1500000000000", 1500000000000},
                 {"1500000000000.4", 1500000000000},
                 {"1500000000000.5", 1500000000001},
                 {"-1000", -1000},
                 {"0", 0},
                 {"8.64e15", 8640000000000000},
                 {"-8.64e15", -8640000000000000},
                 {"8640000000000001", std::nullopt},
                 {"1e300", std::nullopt},
                 {"-1e300", std::nullopt},
                 {"18446744073709551616", std::nullopt},
                 {"true", std::nullopt},
                 {"null", std::nullopt}};
    for (const auto& c : cases) {
        auto video = videoFrom(std::string(R"({"publicationTime":)") + c.value + "}");
        std::optional<Date> expected;
        if (c.millis) expected = Date(*c.millis);
        EXPECT_EQ(video->publicationDate, expected) << c.value;
    }
}

// Every element gives one event, even non-objects and null. A bad url leaves url empty but keeps
// the type. Lowercase "impression" is not recognised, so it becomes UNKNOWN.
TEST(ServerResponseParserTest, EveryEventElementGivesOneEvent) {
    JSON events = JSON::parse(R"([{"url":"https://t.example/1","type":"CLICK"},{"url":"bad url","type":"END"},
        {"type":"impression"},7,null,{"url":null,"type":null}])");
    auto parsed = P::eventsArrayFromJSONEventsArray(&events);
    ASSERT_EQ(parsed.size(), 6u);
    EXPECT_EQ(parsed[0]->url, url("https://t.example/1"));
    EXPECT_EQ(parsed[0]->type, CHEventType::CLICK);
    EXPECT_EQ(parsed[1]->url, std::nullopt);
    EXPECT_EQ(parsed[1]->type, CHEventType::END);
    for (size_t i = 2; i < parsed.size(); ++i) {
        EXPECT_EQ(parsed[i]->url, std::nullopt);
        EXPECT_EQ(parsed[i]->type, CHEventType::UNKNOWN);
    }
    // A missing array (nullptr) gives no events.
    EXPECT_TRUE(P::eventsArrayFromJSONEventsArray(nullptr).empty());
}

// The block is skipped only for a JSON null. An object and a missing value (nullptr) both run it,
// which is how a missing "theme" still gets a theme.
TEST(ServerResponseParserTest, NotNullElementRunsTheBlockUnlessTheValueIsNull) {
    int runs = 0;
    std::function<std::shared_ptr<CHTheme>()> block = [&runs] {
        ++runs;
        return std::make_shared<CHTheme>();
    };
    // A default-constructed JSON value is null.
    JSON null;
    JSON object = JSON::parse("{}");
    EXPECT_EQ(P::getNotNullElementFromJson<CHTheme>(&null, block), nullptr);
    EXPECT_EQ(runs, 0);
    EXPECT_NE(P::getNotNullElementFromJson<CHTheme>(&object, block), nullptr);
    EXPECT_NE(P::getNotNullElementFromJson<CHTheme>(nullptr, block), nullptr);
    EXPECT_EQ(runs, 2);
}

// The text may start with "#", then ASCII white space, then "0x" or "0X". Hex digits are then read
// up to the first non-digit. When nothing can be read, the result is black with the given alpha.
TEST(HexColorTest, HexStringsFollowTheScannerRules) {
    const Color black{0, 0, 0, 1};
    const Color white{1, 1, 1, 1};
    const Color orange{1, 128 / 255.0, 0, 1};
    struct Case {
        std::string text;
        Color color;
    } cases[] = {
        {"#FF8000", orange},
        {"FF8000", orange},
        {"#ff8000", orange},
        {"0xFF8000", orange},
        {"#0XFF8000", orange},
        {"#  \t\nFF8000", orange},
        {"FF8000zz", orange},
        {" #FF8000", black}, // white space, then "#" is no digit
        {"#fff", Color{0, 15 / 255.0, 1, 1}},
        {"80FF0000", Color{1, 0, 0, 1}},
        {"#", black},
        {"", black},
        {"#xyz", black},
        {"+FF", black},
        {"-FF", black},
        {"0x", black},
        {"\xC2\xA0" "FF8000", black}, // no-break space is not ASCII white space
        {"FFFFFFFFF", white},         // nine digits overflow 32 bits
        {"000000000000FF8000", orange},
        {std::string(1 << 20, '7'), white},
    };
    for (const auto& c : cases) {
        // Cuts the message to 20 characters so the million-digit case stays readable.
        EXPECT_EQ(colorFromHexString(c.text, 1.0), c.color) << c.text.substr(0, 20);
    }
    // The alpha argument is used as given, not read from the text.
    EXPECT_EQ(colorFromHexString("#FF8000", 0.25)->alpha, 0.25);
    EXPECT_EQ(colorFromHexString(std::nullopt, 1.0), std::nullopt);
}

} // namespace
