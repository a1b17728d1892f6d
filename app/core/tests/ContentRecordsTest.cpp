/*
 * Checks the content records one by one: identifier-based equality and hashing of videos and
 * channels, the fixed mappings from service event names and age-rating codes, badge loading from
 * the main bundle, event lookups, default field values, and the keyed-archive form. The archive
 * tests either round-trip records built in code or feed hand-written archive text, showing that
 * absent keys keep defaults and that values of the wrong kind or class are dropped while the rest
 * of the record is still read.
 */
#include "app/core/CHChannel.h"
#include "app/core/CHChannelBanner.h"
#include "app/core/CHEvent.h"
#include "app/core/CHModel.h"
#include "app/core/CHTheme.h"
#include "app/core/CHVideo.h"
#include "host/base/Bundle.h"
#include "testsupport/TempDir.h"

#include "ArchiveText.h"

#include <gtest/gtest.h>

namespace {

using host::base::Color;
using host::base::Date;
using host::base::KeyedUnarchiver;
using host::base::Url;

class ContentRecordsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CHModel::registerArchivableClasses(); }
};

Url url(const char* text) {
    // Callers pass only literal, well-formed URLs, since the parse result is dereferenced
    // directly.
    return *Url::parse(text);
}

std::shared_ptr<CHEvent> event(const char* link, CHEventType type) {
    auto made = std::make_shared<CHEvent>();
    made->url = url(link);
    made->type = type;
    return made;
}

TEST_F(ContentRecordsTest, VideosAreEqualByIdentifierAndAVideoWithoutOneEqualsNothing) {
    CHVideo a, b;
    a.identifier = "v1";
    a.title = "One";
    b.identifier = "v1";
    b.title = "Other";
    // Equality looks only at the identifier: the titles differ, yet the videos are equal and hash
    // alike.
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hash(), b.hash());
    b.identifier = "v2";
    EXPECT_FALSE(a == b);

    CHVideo none;
    none.identifier.reset();
    // A video without an identifier is not equal even to itself.
    EXPECT_FALSE(none == none);
    CHVideo empty; // the empty default is an identifier like any other
    // Two defaults, both with the empty identifier, are equal.
    EXPECT_TRUE(empty == CHVideo());
}

TEST_F(ContentRecordsTest, ChannelsAreEqualByIdentifierAndAChannelWithoutOneEqualsNothing) {
    CHChannel a, b;
    a.identifier = "c1";
    b.identifier = "c1";
    b.videos.push_back(std::make_shared<CHVideo>());
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hash(), b.hash());
    b.identifier = "c2";
    EXPECT_FALSE(a == b);
    a.identifier.reset();
    EXPECT_FALSE(a == a);
    // With no identifier and no videos the channel still reports the videos-loaded state.
    EXPECT_EQ(a.contentLoadedState(), CHChannel::CONTENT_LOADED_VIDEOS);
}

TEST_F(ContentRecordsTest, EventTypesComeFromTheExactServiceNames) {
    struct Case {
        std::optional<std::string> text;
        CHEventType type;
    } cases[] = {{"IMPRESSION", CHEventType::IMPRESSION}, {"START", CHEventType::START},
                 {"PROGRESS", CHEventType::PROGRESS},     {"END", CHEventType::END},
                 {"CLICK", CHEventType::CLICK},           {"impression", CHEventType::UNKNOWN},
                 {" START", CHEventType::UNKNOWN},        {"", CHEventType::UNKNOWN},
                 {std::nullopt, CHEventType::UNKNOWN}};
    // Matching is exact and case-sensitive with no trimming: lowercase, a leading space, empty or
    // missing text all give UNKNOWN, as does a default event.
    for (const auto& c : cases) {
        EXPECT_EQ(CHEvent::eventTypeFromString(c.text), c.type) << c.text.value_or("(none)");
    }
    EXPECT_EQ(CHEvent().type, CHEventType::UNKNOWN);
}

TEST_F(ContentRecordsTest, AgeRatingCodesNameTheirBadges) {
    struct Case {
        std::optional<std::string> code;
        std::optional<std::string> image;
    } cases[] = {{"FI_7", "age_rate_7"},   {"FI_12", "age_rate_12"}, {"FI_16", "age_rate_16"},
                 {"FI_18", "age_rate_18"}, {"FI_S", "age_rate_S"},   {"FI_3", std::nullopt},
                 {"fi_7", std::nullopt},   {"", std::nullopt},       {std::nullopt, std::nullopt}};
    // Each known code maps to age_rate_ plus its suffix; FI_3, lowercase, empty and missing codes
    // have no badge name.
    for (const auto& c : cases) {
        CHVideo video;
        video.ageRating = c.code;
        EXPECT_EQ(video.ageRatingImageName(), c.image) << c.code.value_or("(none)");
    }
}

TEST_F(ContentRecordsTest, AgeRatingBadgeComesFromTheMainBundle) {
    // A 2 x 3 PNG.
    static const char PNG[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00"
        "\x00\x03\x08\x06\x00\x00\x00\xb9\xea\xde\x81\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63"
        "\xf8\xcf\xc0\xf0\x1f\x84\x19\x30\x18\x00\xa1\x79\x0b\xf5\x4d\xc4\x9a\x07\x00\x00\x00\x00"
        "\x49\x45\x4e\x44\xae\x42\x60\x82";
    testsupport::TempDir bundle;
    // The bytes contain zeros, so the length is given explicitly; minus one drops the NUL the
    // string literal adds.
    bundle.write("age_rate_12.png", std::string(PNG, sizeof PNG - 1));
    // Only age_rate_12.png exists in this bundle; the main bundle is cleared again at the end.
    host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(bundle.path()));
    CHVideo video;
    video.ageRating = "FI_12";
    auto badge = video.ageRatingImage();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->size().width, 2);
    EXPECT_EQ(badge->size().height, 3);
    video.ageRating = "FI_16"; // named, but not in the bundle
    // A name with no file behind it gives null, as does a code with no name.
    EXPECT_EQ(video.ageRatingImage(), nullptr);
    video.ageRating = "FI_3";
    EXPECT_EQ(video.ageRatingImage(), nullptr);
    host::base::Bundle::setMainBundle(nullptr);
}

TEST_F(ContentRecordsTest, EventLookupsKeepListOrder) {
    CHChannel channel;
    channel.events = {event("https://t.example/start", CHEventType::START),
                      event("https://t.example/first", CHEventType::IMPRESSION),
                      event("https://t.example/second", CHEventType::IMPRESSION)};
    // Of the two IMPRESSION events, the earlier in the list is returned.
    EXPECT_EQ(channel.eventForType(CHEventType::IMPRESSION)->url, url("https://t.example/first"));
    EXPECT_TRUE(channel.hasEventType(CHEventType::START));
    EXPECT_FALSE(channel.hasEventType(CHEventType::CLICK));
    EXPECT_EQ(channel.eventForType(CHEventType::CLICK), nullptr);

    CHChannelBanner banner;
    banner.events = channel.events;
    // The banner holds the same event objects, so the lookup returns the very pointer.
    EXPECT_EQ(banner.eventForType(CHEventType::START), channel.events[0]);
    CHVideo video;
    // A video with no events has none of any type, UNKNOWN included.
    EXPECT_FALSE(video.hasEventType(CHEventType::UNKNOWN));
}

TEST_F(ContentRecordsTest, DefaultsMatchTheRecordTables) {
    CHVideo video;
    // The identifier and title default to empty strings rather than none, while renditionUrl and
    // ageRating default to none.
    EXPECT_EQ(video.identifier, "");
    EXPECT_EQ(video.title, "");
    EXPECT_EQ(video.renditionUrl, std::nullopt);
    EXPECT_TRUE(video.adsPermitted);
    EXPECT_EQ(video.contentType, CHVideoContentType::REGULAR);
    EXPECT_EQ(video.ageRating, std::nullopt);
    CHChannel channel;
    EXPECT_EQ(channel.theme, nullptr);
    EXPECT_FALSE(channel.specialAds);
    CHChannelBanner banner;
    EXPECT_EQ(banner.action, "");
    EXPECT_FALSE(CHTheme().isSponsored);
}

// Fills every field with a distinct value so a round trip shows each one survives: quotes in the
// title exercise escaping, a fractional cue point shows doubles are kept whole, and several
// optionals are set to none so they can be told apart from empty values afterwards.
std::shared_ptr<CHChannel> fullChannel() {
    auto video = std::make_shared<CHVideo>();
    video->identifier = "v1";
    video->secondaryId = "second";
    video->title = "Title \"quoted\"";
    video->videoDescription = std::nullopt;
    video->renditionUrl = url("https://cdn.example/v1.m3u8");
    video->thumbnailUrlSmall = url("https://img.example/s.jpg");
    video->thumbnailUrlMedium = url("https://img.example/m.jpg");
    video->thumbnailUrlLarge = url("https://img.example/l.jpg");
    video->adCuePoints = {60000, 120000.5};
    video->adsPermitted = false;
    video->contentType = CHVideoContentType::COMING_SOON;
    video->publicationDate = Date(1500000000000);
    video->ageRating = "FI_7";
    video->events = {event("https://t.example/s", CHEventType::START)};
    video->channelIds = {"c1", "featured"};

    auto theme = std::make_shared<CHTheme>();
    // A component of 128 / 255.0, about 0.502, must come back equal, so the archive keeps the
    // double exactly.
    theme->backgroundColor = Color{1, 128 / 255.0, 0, 1};
    theme->strokeColor = Color{0, 0, 0, 0.5};
    theme->logoUrl = url("https://img.example/logo.png");
    theme->isSponsored = true;

    auto banner = std::make_shared<CHChannelBanner>();
    banner->bannerId = "b1";
    banner->bannerName = std::nullopt;
    banner->landscapeImage = url("https://img.example/land.png");
    banner->action = "CHANNEL_LINK";
    banner->target = "c1";
    banner->events = {event("https://t.example/i", CHEventType::IMPRESSION)};

    auto channel = std::make_shared<CHChannel>();
    channel->title = "Channel";
    channel->channelDescription = std::nullopt;
    channel->identifier = "c1";
    channel->theme = theme;
    channel->thumbnailUrl = url("https://img.example/tile.png");
    channel->videos = {video};
    channel->events = {event("https://t.example/imp", CHEventType::IMPRESSION)};
    channel->channelBanner = banner;
    channel->specialAds = true;
    return channel;
}

TEST_F(ContentRecordsTest, EveryRecordRoundTripsWithNonesKeptApartFromEmpty) {
    auto channel = fullChannel();
    // roundTrip also needs the copy to archive to identical bytes, so a null copy means the data
    // was unreadable or changed.
    auto copy = roundTrip(channel);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->title, "Channel");
    EXPECT_EQ(copy->channelDescription, std::nullopt);
    EXPECT_EQ(copy->thumbnailUrl, channel->thumbnailUrl);
    EXPECT_TRUE(copy->specialAds);
    ASSERT_EQ(copy->videos.size(), 1u);
    const CHVideo& video = *copy->videos[0];
    const CHVideo& original = *channel->videos[0];
    EXPECT_EQ(video.title, original.title);
    EXPECT_EQ(video.videoDescription, std::nullopt);
    EXPECT_EQ(video.thumbnailUrlLarge, original.thumbnailUrlLarge);
    EXPECT_EQ(video.adCuePoints, original.adCuePoints);
    EXPECT_FALSE(video.adsPermitted);
    EXPECT_EQ(video.contentType, CHVideoContentType::COMING_SOON);
    EXPECT_EQ(video.publicationDate, Date(1500000000000));
    EXPECT_EQ(video.ageRating, "FI_7");
    EXPECT_EQ(video.channelIds, original.channelIds);
    ASSERT_EQ(video.events.size(), 1u);
    EXPECT_EQ(video.events[0]->type, CHEventType::START);
    EXPECT_EQ(copy->theme->backgroundColor, channel->theme->backgroundColor);
    EXPECT_EQ(copy->theme->strokeColor, channel->theme->strokeColor);
    EXPECT_EQ(copy->theme->navigationBarColor, std::nullopt);
    EXPECT_TRUE(copy->theme->isSponsored);
    EXPECT_EQ(copy->channelBanner->bannerName, std::nullopt);
    EXPECT_EQ(copy->channelBanner->target, "c1");
    EXPECT_EQ(copy->channelBanner->events[0]->url, url("https://t.example/i"));
    EXPECT_EQ(copy->events[0]->type, CHEventType::IMPRESSION);

    auto bare = std::make_shared<CHChannel>();
    bare->identifier = std::nullopt;
    auto bareCopy = roundTrip(bare);
    ASSERT_NE(bareCopy, nullptr);
    // An absent identifier stays absent after the round trip instead of turning into the empty
    // default.
    EXPECT_EQ(bareCopy->identifier, std::nullopt);
    EXPECT_EQ(bareCopy->title, "");
    EXPECT_EQ(bareCopy->theme, nullptr);
    EXPECT_EQ(bareCopy->channelBanner, nullptr);
}

TEST_F(ContentRecordsTest, MissingKeysLeaveTheDefaults) {
    // Only title is stored; every other field keeps the value a fresh CHVideo has.
    auto video = KeyedUnarchiver::unarchiveObjectOfClass<CHVideo>(recordArchive("CHVideo", R"("title":"T")"));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->title, "T");
    EXPECT_EQ(video->identifier, "");
    EXPECT_TRUE(video->adsPermitted);
    EXPECT_EQ(video->contentType, CHVideoContentType::REGULAR);
    EXPECT_TRUE(video->adCuePoints.empty());

    // An empty fields object still yields a record, with all defaults.
    auto event = KeyedUnarchiver::unarchiveObjectOfClass<CHEvent>(recordArchive("CHEvent", ""));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type, CHEventType::UNKNOWN);
    auto banner = KeyedUnarchiver::unarchiveObjectOfClass<CHChannelBanner>(recordArchive("CHChannelBanner", ""));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->bannerId, "");
    auto theme = KeyedUnarchiver::unarchiveObjectOfClass<CHTheme>(recordArchive("CHTheme", ""));
    ASSERT_NE(theme, nullptr);
    EXPECT_FALSE(theme->isSponsored);
}

TEST_F(ContentRecordsTest, ValuesOfTheWrongKindKeepTheirDefaults) {
    auto video = KeyedUnarchiver::unarchiveObjectOfClass<CHVideo>(recordArchive(
        "CHVideo", R"("identifier":7,"title":null,"renditionUrl":"https://not.a/url/record","adsPermitted":"no",)"
                   R"("contentType":"1","publicationDate":12,"adCuePoints":[1,2.5,"3",true,null],)"
                   R"("channelIds":["c1",2,null,"c2"],"events":"none","ageRating":{"$url":"x"})"));
    ASSERT_NE(video, nullptr);
    // identifier holds a number, so it keeps its empty default.
    EXPECT_EQ(video->identifier, "");
    EXPECT_EQ(video->title, std::nullopt); // none is a value of its own
    // A plain string is not a URL record, so renditionUrl stays none.
    EXPECT_EQ(video->renditionUrl, std::nullopt);
    // adsPermitted keeps true because the stored value is a string, and contentType likewise
    // ignores the numeric-looking string.
    EXPECT_TRUE(video->adsPermitted);
    EXPECT_EQ(video->contentType, CHVideoContentType::REGULAR);
    // A bare number is not taken as a date.
    EXPECT_EQ(video->publicationDate, std::nullopt);
    // Only numeric elements stay, so the string, true and null entries are dropped from the cue
    // points.
    EXPECT_EQ(video->adCuePoints, (std::vector<double>{1, 2.5}));
    // Non-string ids are dropped while the order of the rest is kept.
    EXPECT_EQ(video->channelIds, (std::vector<std::string>{"c1", "c2"}));
    // events stored as a string leaves the list empty, and a URL record leaves ageRating none.
    EXPECT_TRUE(video->events.empty());
    EXPECT_EQ(video->ageRating, std::nullopt);

    // A number of another size or kind is clamped into 32 bits.
    struct Case {
        const char* stored;
        int32_t type;
    } cases[] = {{"4", 4},
                 {"99", 99},
                 {"9223372036854775807", INT32_MAX},
                 {"-9223372036854775808", INT32_MIN},
                 {"2.9", 2},
                 {"1e300", INT32_MAX},
                 {"true", 1},
                 {R"({"$double":"nan"})", -1}};
    // The type number is clamped into 32 bits: 99 has no named type but is kept, the 64-bit
    // extremes and 1e300 saturate, 2.9 becomes 2, true reads as 1, and the NaN record gives -1.
    for (const auto& c : cases) {
        auto event = KeyedUnarchiver::unarchiveObjectOfClass<CHEvent>(
            recordArchive("CHEvent", std::string(R"("type":)") + c.stored));
        ASSERT_NE(event, nullptr) << c.stored;
        EXPECT_EQ(static_cast<int32_t>(event->type), c.type) << c.stored;
    }
}

TEST_F(ContentRecordsTest, ListElementsOfAnotherClassAreDropped) {
    // The channel record refers to an event (object 1) and a video (object 2); its videos list
    // holds one reference to each plus a number and a null.
    std::string objects = R"([{"$class":"CHChannel","fields":{"videos":[{"$ref":1},{"$ref":2},7,null],)"
                          R"("theme":{"$ref":1},"events":[{"$ref":1}],"channelBanner":{"$ref":2}}},)"
                          R"({"$class":"CHEvent","fields":{"type":1}},)"
                          R"({"$class":"CHVideo","fields":{"identifier":"v"}}])";
    auto channel = KeyedUnarchiver::unarchiveObjectOfClass<CHChannel>(archiveText(objects));
    ASSERT_NE(channel, nullptr);
    // Only the element of class CHVideo stays in videos.
    ASSERT_EQ(channel->videos.size(), 1u);
    EXPECT_EQ(channel->videos[0]->identifier, "v");
    // theme pointing at an event and channelBanner pointing at a video both stay null, while the
    // event reference is kept in events.
    EXPECT_EQ(channel->theme, nullptr);
    ASSERT_EQ(channel->events.size(), 1u);
    EXPECT_EQ(channel->channelBanner, nullptr);
}

} // namespace
