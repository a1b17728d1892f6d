/*
 * Tests the channel service of the test server against a catalogue loaded from the build tree: the
 * exact query texts the app sends, the channels and recommendations they select, image choice per
 * screen row, pixel recording, static file serving and catalogue loading. Query texts are read
 * from files beside this source, and oneChannelQuery derives a by-id query from a channels query
 * by swapping its last clause. The fixture loads the catalogue and issues a Zibbstv session token
 * in SetUp; post and data send with that token. CataloguePictureTest needs no server and checks
 * the drawn pictures directly.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "CloudTestSupport.h"
#include "cloud/Catalogue.h"
#include "testsupport/Golden.h"
#include "testsupport/Paths.h"
#include "testsupport/TempDir.h"

namespace cloud::test {
namespace {

// The channels path of the Zibbstv app, the app the fixture's token is issued for.
constexpr const char* CHANNELS_PATH = "/channel/2/apps/Zibbstv/zibbstv/channels/select";
// 3,600,000 milliseconds, used to find the start of the hour that holds the server clock's start
// time.
constexpr int64_t HOUR_MILLIS = 3600 * 1000;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A query the app sends, from tests/queries ("channels-1334", "recommendations-2208", ...).
std::string query(const std::string& name) {
    // The server compares query text exactly, as the case with one trailing space shows, so
    // trailing newlines left in the file are stripped.
    std::string text =
        readFile(testsupport::sourceFilePath(__FILE__).parent_path() / "queries" / (name + ".txt"));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The one-channel query for `quotedId` (the id as the text of a JSON string, without its quotes).
std::string oneChannelQuery(const std::string& row, const std::string& quotedId) {
    const std::string all = query("channels-" + row);
    // The clause's length is cut from the end without checking the text is there, so the channels
    // query file must end with exactly this clause; the id clause then takes its place, turning
    // ... "videos": { "$empty": false } }) into ... "id": "ch-rocket" }).
    const std::string clause = "\"videos\": { \"$empty\": false } })";
    return all.substr(0, all.size() - clause.size()) + "\"id\": \"" + quotedId + "\" })";
}

// The video id goes into the path unescaped, so an id such as a/b adds a path segment; the
// recommendations test expects an empty answer for it.
std::string recommendationsPath(const std::string& videoId) {
    return "/channel/2/apps/Zibbstv/zibbstv/recommendations/videos/" + videoId + "/select";
}

// Collects each item's id in list order; at() throws if an item has none, which fails the test.
std::vector<std::string> ids(const json& list) {
    std::vector<std::string> out;
    for (const json& item : list) out.push_back(item.at("id").get<std::string>());
    return out;
}

std::vector<std::string> urls(const json& list) {
    std::vector<std::string> out;
    for (const json& item : list) out.push_back(item.at("url").get<std::string>());
    return out;
}

// Throws rather than returning a reference to nothing, so a test asking for an absent id fails
// with that id named.
const json& byId(const json& list, const std::string& id) {
    for (const json& item : list) {
        if (item.at("id") == id) return item;
    }
    throw std::runtime_error("no " + id);
}

class ChannelServiceTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        std::string error;
        // Each test starts from the build tree's catalogue; error holds the reason if loading
        // fails.
        ASSERT_TRUE(m_server->loadCatalogue(testsupport::buildPath("tools/cloud/catalogue"), error)) << error;
        // Session tokens are tied to an app: a token issued for another app is refused with 401 on
        // this app's path.
        m_token = m_server->issueSessionAccessToken("Zibbstv", "account-1");
    }

    httplib::Result post(const std::string& path, const std::string& body,
                         const std::string& type = "text/plain") {
        // text/plain is the default because the query paths refuse a JSON type, as the refusal
        // cases show.
        return m_client->Post(path.c_str(), tokenHeader(m_token), body, type.c_str());
    }

    // The "data" of a 200 answer.
    json data(const std::string& path, const std::string& body) {
        auto result = post(path, body);
        // A transport failure is shown as status -1; returning an empty array lets the caller's
        // checks run and fail without a crash.
        if (!result || result->status != 200) {
            ADD_FAILURE() << path << ": " << (result ? result->status : -1) << " "
                          << (result ? result->body : "");
            return json::array();
        }
        // The answer must also be typed as JSON before its data member is taken; at() throws if
        // data is missing.
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
        return json::parse(result->body).at("data");
    }

    std::string base() const { return m_server->baseUrl(); }

    std::string m_token;
};

TEST_F(ChannelServiceTest, RefusesRequestsThatAreNotTheAppsQueries) {
    const std::string channels = query("channels-1334");
    const std::string recommendations = query("recommendations-1334");
    std::string spaced = channels;
    // Replaces five of the spaces before id with four, so this query differs from the app's by one
    // space only.
    spaced.replace(spaced.find("     id,"), 5, "    ");
    struct Case {
        const char* name;
        std::string path, body, type, token;
        int status;
    };
    const std::string good = m_token;
    // A valid token for app1; the channel path belongs to Zibbstv, so this token must be refused.
    const std::string otherApp = m_server->issueSessionAccessToken("app1", "account-1");
    // Each case breaks one thing in an otherwise valid request: the three token failures give 401,
    // the unknown app gives 404, and every change to the body text or type gives 400, including
    // ids that try to break out of their JSON string.
    const Case cases[] = {
        {"no token", CHANNELS_PATH, channels, "text/plain", "", 401},
        {"unknown token", CHANNELS_PATH, channels, "text/plain", "tcloud-at-0000", 401},
        {"token of another app", CHANNELS_PATH, channels, "text/plain", otherApp, 401},
        {"unknown app", "/channel/2/apps/Other/other/channels/select", channels, "text/plain", good, 404},
        {"json body", CHANNELS_PATH, channels, "application/json", good, 400},
        {"one space less", CHANNELS_PATH, spaced, "text/plain", good, 400},
        {"text after the query", CHANNELS_PATH, channels + " ", "text/plain", good, 400},
        {"recommendations query", CHANNELS_PATH, recommendations, "text/plain", good, 400},
        {"unescaped quote in the id", CHANNELS_PATH, oneChannelQuery("1334", R"(a"b)"), "text/plain", good,
         400},
        {"clause closed early", CHANNELS_PATH, oneChannelQuery("1334", R"(a" }), x:{ "y)"), "text/plain",
         good, 400},
        {"channels query for recommendations", recommendationsPath("v-meadow-1"), channels, "text/plain",
         good, 400},
        {"recommendations as json", recommendationsPath("v-meadow-1"), recommendations, "application/json",
         good, 400},
    };
    for (const Case& c : cases) {
        httplib::Headers headers;
        // An empty token means no headers at all, not an empty token header.
        if (!c.token.empty()) headers = tokenHeader(c.token);
        auto result = m_client->Post(c.path.c_str(), headers, c.body, c.type.c_str());
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name << ": " << result->body;
    }
}

TEST_F(ChannelServiceTest, AllChannelsHaveVideosWithThumbnailsAndTheClosestImages) {
    const json channels = data(CHANNELS_PATH, query("channels-1334"));
    // The quiet channel's only video has no web thumbnail, so it has no videos and is left out.
    EXPECT_EQ(ids(channels), (std::vector<std::string>{"featured", "promoted", "ch-meadow", "ch-rocket",
                                                       "ch-harbour", "ch-doodle"}));
    // v-harbour-4 is left out of the harbour channel's list.
    EXPECT_EQ(ids(byId(channels, "ch-harbour")["videos"]),
              (std::vector<std::string>{"v-harbour-1", "v-harbour-2", "v-harbour-3", "v-harbour-5"}));
    EXPECT_EQ(byId(channels, "ch-doodle")["videos"].size(), 5u);

    // Media URLs are built from the server's base URL, so the expected values follow the server's
    // own address.
    const std::string media = base() + "/static/";
    const json& featured = byId(channels, "featured");
    // For the 1334 row the featured channel gets one 400 by 529 tile, and single portrait and
    // landscape backgrounds 640 and 1334 wide.
    EXPECT_EQ(featured["thumbnails"], json::parse(R"([{"width": 400, "height": 529, "url": ")" + media +
                                                  R"(channels/featured/tile-400.png"}])"));
    EXPECT_EQ(urls(featured["theme"]["backgrounds"]),
              std::vector<std::string>{media + "channels/featured/background-portrait-640.png"});
    EXPECT_EQ(urls(featured["theme"]["landscapeBackgrounds"]),
              std::vector<std::string>{media + "channels/featured/background-landscape-1334.png"});
    EXPECT_EQ(featured["theme"]["logos"], json::parse(R"([{"id": "logo-featured-400", "url": ")" + media +
                                                      R"(channels/featured/logo-400.png"}])"));
    // The featured channel's banner is the rocket one, and it links to a channel.
    EXPECT_EQ(urls(featured["banner"]["portraitBanners"]),
              std::vector<std::string>{media + "banners/banner-rocket/portrait-750.png"});
    EXPECT_EQ(featured["banner"]["linkType"], "CHANNEL_LINK");
    EXPECT_EQ(featured["overlayId"], "overlay-featured");

    // 423, 705 and 1033 get the 440, 600 and 1033 pixel wide thumbnails.
    const json& video = byId(byId(channels, "ch-meadow")["videos"], "v-meadow-1");
    EXPECT_EQ(urls(video["thumbnails"]),
              (std::vector<std::string>{media + "videos/v-meadow-1/thumbnail-440.png",
                                        media + "videos/v-meadow-1/thumbnail-600.png",
                                        media + "videos/v-meadow-1/thumbnail-1033.png"}));
    // Cue points, renditions and events are passed on; event URLs use base() directly rather than
    // the static media folder.
    EXPECT_EQ(video["cuePoints"],
              json::parse(R"([{"name": "break-1", "type": "midroll", "milliseconds": 60000},
                                                 {"name": "break-2", "type": "midroll", "milliseconds": 120000}])"));
    EXPECT_EQ(video["renditions"],
              json::parse(R"([{"url": ")" + media + R"(videos/v-meadow-1/index.m3u8"}])"));
    EXPECT_EQ(video["channels"], json::parse(R"(["ch-meadow"])"));
    EXPECT_EQ(video["events"][0], json::parse(R"({"url": ")" + base() +
                                              R"(/pixel/video/v-meadow-1?event=start", "type": "START"})"));
    // Publication times count in hours from the start of the server clock's hour.
    const int64_t hourStart = START_MILLIS - START_MILLIS % HOUR_MILLIS;
    // For example, a START_MILLIS of 7,200,500 gives an hourStart of 7,200,000, and v-meadow-1 is
    // expected 300 hours, that is 1,080,000,000 milliseconds, before that.
    EXPECT_EQ(video["publicationTime"], hourStart - 300 * HOUR_MILLIS);
    // Fields the query does not select must be absent even where the catalogue holds them, and
    // thumbnail entries carry no type.
    for (const char* unselected : {"durationSeconds", "publicationHours"}) {
        EXPECT_FALSE(video.contains(unselected)) << unselected;
    }
    EXPECT_FALSE(video["thumbnails"][0].contains("type"));
    // Nulls of the catalogue reach the client as nulls.
    EXPECT_TRUE(byId(byId(channels, "ch-meadow")["videos"], "v-meadow-3")["description"].is_null());
    // A video of the featured page names both channels.
    EXPECT_EQ(byId(featured["videos"], "v-rocket-4")["channels"],
              json::parse(R"(["featured", "ch-rocket"])"));
}

TEST_F(ChannelServiceTest, AnyOtherScreenGetsTheLargestRowsClosestImages) {
    // 2208 is not the 1334 row, so images are chosen for the largest row's sizes.
    const json channels = data(CHANNELS_PATH, query("channels-2208"));
    const std::string media = base() + "/static/";
    const json& rocket = byId(channels, "ch-rocket");
    // 2048 and 2732 get 1536 and 2732; 360, 600 and 880 get 300, 600 and 880.
    EXPECT_EQ(urls(rocket["theme"]["backgrounds"]),
              std::vector<std::string>{media + "channels/ch-rocket/background-portrait-1536.png"});
    EXPECT_EQ(urls(rocket["theme"]["landscapeBackgrounds"]),
              std::vector<std::string>{media + "channels/ch-rocket/background-landscape-2732.png"});
    EXPECT_EQ(urls(rocket["videos"][0]["thumbnails"]),
              (std::vector<std::string>{media + "videos/v-rocket-1/thumbnail-300.png",
                                        media + "videos/v-rocket-1/thumbnail-600.png",
                                        media + "videos/v-rocket-1/thumbnail-880.png"}));
}

TEST_F(ChannelServiceTest, OneChannelByIdOrNone) {
    struct Case {
        std::string quotedId;
        std::vector<std::string> channels;
    };
    const Case cases[] = {
        {"ch-rocket", {"ch-rocket"}},
        {"ch-quiet", {"ch-quiet"}}, // a channel without videos is still found by its id
        {"abc", {}},
        {R"(a\"b\\c)", {}},
        {R"(ch-\u0072ocket)", {"ch-rocket"}},
    };
    for (const Case& c : cases) {
        const json channels = data(CHANNELS_PATH, oneChannelQuery("1334", c.quotedId));
        EXPECT_EQ(ids(channels), c.channels) << c.quotedId;
    }
    // On the 2208 row the quiet channel still comes back, with an empty video list and a null
    // theme.
    const json quiet = data(CHANNELS_PATH, oneChannelQuery("2208", "ch-quiet"));
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_EQ(quiet[0]["videos"], json::array());
    EXPECT_TRUE(quiet[0]["theme"].is_null());
}

TEST_F(ChannelServiceTest, RecommendationsAreTheNextVideosOfTheSeriesWrappingRound) {
    struct Case {
        std::string videoId;
        std::vector<std::string> videos;
    };
    // Recommendations are up to four videos following the given one in its series, wrapping to the
    // start; an unknown id, or one holding a slash, gives an empty list rather than an error.
    const Case cases[] = {
        {"v-meadow-5", {"v-meadow-6", "v-meadow-1", "v-meadow-2", "v-meadow-3"}},
        // Listed on the featured page first: its series is the rocket channel.
        {"v-rocket-4", {"v-rocket-5", "v-rocket-1", "v-rocket-2", "v-rocket-3"}},
        // Videos without a web thumbnail are skipped; a short series gives fewer than four.
        {"v-harbour-3", {"v-harbour-5", "v-harbour-1", "v-harbour-2"}},
        {"v-unknown", {}},
        {"a/b", {}},
    };
    for (const Case& c : cases) {
        const json videos = data(recommendationsPath(c.videoId), query("recommendations-1334"));
        EXPECT_EQ(ids(videos), c.videos) << c.videoId;
    }
    // The 2208 query also changes the thumbnail size chosen for recommendations, to 300 wide here.
    const json videos = data(recommendationsPath("v-meadow-5"), query("recommendations-2208"));
    EXPECT_EQ(urls(videos[0]["thumbnails"])[0], base() + "/static/videos/v-meadow-6/thumbnail-300.png");
}

TEST_F(ChannelServiceTest, PixelsAreTakenAndRecorded) {
    // A pixel hit answers 204 and is recorded under its path with the query string kept apart; a
    // POST to the same path gives 405.
    auto pixel = m_client->Get("/pixel/video/v-meadow-1?event=progress&percent=50");
    ASSERT_TRUE(pixel);
    EXPECT_EQ(pixel->status, 204);
    const auto seen = m_server->requests("/pixel/video/v-meadow-1");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query, "event=progress&percent=50");
    EXPECT_EQ(m_client->Post("/pixel/video/v-meadow-1", "", "text/plain")->status, 405);
}

// The width and height of a PNG's header, or none when `bytes` is no PNG.
std::optional<std::pair<int, int>> pngSize(const std::string& bytes) {
    // A PNG needs at least 24 bytes: the 8-byte signature, the 4-byte length of the first chunk,
    // its IHDR type, then the width and height of 4 bytes each.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0) {
        return std::nullopt;
    }
    // Reads four bytes as a big-endian number; the cast to unsigned char keeps bytes above 127
    // from sign-extending, so 00 00 02 EE gives 750.
    auto big32 = [&](size_t at) {
        int value = 0;
        for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return std::make_pair(big32(16), big32(20));
}

TEST_F(ChannelServiceTest, EveryImageOfTheCatalogueIsServedAtItsSize) {
    CatalogueMedia media;
    std::string error;
    ASSERT_TRUE(readCatalogueMedia(testsupport::buildPath("tools/cloud/catalogue"), media, error)) << error;
    // The lower bound makes sure the catalogue yields many images, so the per-image checks below
    // cannot pass on an almost empty list.
    ASSERT_GT(media.images.size(), 100u);
    std::set<int> widths;
    for (const auto& image : media.images) {
        auto result = m_client->Get(("/static/" + image.path).c_str());
        ASSERT_TRUE(result) << image.path;
        ASSERT_EQ(result->status, 200) << image.path;
        EXPECT_EQ(result->get_header_value("Content-Type"), "image/png");
        // The size in the served file's header must equal the catalogue's width and height for
        // that image.
        EXPECT_EQ(pngSize(result->body), std::make_pair(image.width, image.height)) << image.path;
        widths.insert(image.width);
    }
    // Only the first video's playlist is fetched; it must carry the HLS type and end with the
    // end-list tag.
    auto playlist = m_client->Get(("/static/" + media.videos.at(0).playlistPath).c_str());
    ASSERT_TRUE(playlist);
    EXPECT_EQ(playlist->get_header_value("Content-Type"), "application/vnd.apple.mpegurl");
    EXPECT_TRUE(playlist->body.ends_with("#EXT-X-ENDLIST\n"));
    // The set is filled by the loop above, so a missing width here means no image in the catalogue
    // has that width.
    for (int width : {150, 300, 440, 600, 880, 1033, 400, 640, 1080, 1536, 960, 1334, 1920, 2732, 750}) {
        EXPECT_TRUE(widths.count(width)) << width;
    }
}

TEST(CataloguePictureTest, EachPictureIsDrawnForItsPlace) {
    constexpr uint32_t FEATURED = 0xE4572E, ROCKET = 0x2B59C3;
    CatalogueMedia media;
    std::string error;
    ASSERT_TRUE(readCatalogueMedia(testsupport::buildPath("tools/cloud/catalogue"), media, error)) << error;
    std::set<CatalogueImageKind> kinds;
    for (const auto& image : media.images) {
        SCOPED_TRACE(image.path);
        kinds.insert(image.kind);
        const CataloguePicture picture(image);
        const int w = image.width, h = image.height;
        // pixel packs a colour with alpha in the low byte and the colour in the upper 24 bits, in
        // the same form as image.rgb.
        auto alpha = [&](int x, int y) { return picture.pixel(x, y) & 0xFF; };
        auto rgb = [&](double x, double y) { return picture.pixel(static_cast<int>(x), static_cast<int>(y)) >> 8; };
        switch (image.kind) {
        case CatalogueImageKind::TILE:
            // A 400 by 529 tile gives 529 × 90 / 400 = 119.03, within half a unit of 119.
            EXPECT_NEAR(h * 90.0 / w, 119, 0.5) << "the grids' tiles are 90 by 119";
            break;
        case CatalogueImageKind::LOGO:
            EXPECT_GT(w, 4 * h) << "a logo is wider than the title bar is high";
            // The corners and the top middle must be fully transparent and the centre fully
            // opaque.
            for (auto [x, y] : {std::pair{0, 0}, std::pair{w - 1, 0}, std::pair{0, h - 1}, std::pair{w - 1, h - 1}})
                EXPECT_EQ(alpha(x, y), 0u) << "clear corner " << x << "," << y;
            EXPECT_EQ(alpha(w / 2, h / 2), 0xFFu);
            EXPECT_EQ(alpha(w / 2, 0), 0u) << "clear above the pill";
            break;
        case CatalogueImageKind::BANNER:
            // The featured page's banner shows the channel it links to, apart from the orange page.
            EXPECT_EQ(image.rgb, ROCKET);
            // Points are taken at fractions of the size, so the checks hold for banners of any
            // width.
            EXPECT_EQ(rgb(w - 1, h - 1), ROCKET) << "the ground where the slanted edge cuts it away";
            EXPECT_NE(rgb(w * 0.3, h * 0.42), ROCKET) << "the motif";
            EXPECT_EQ(rgb(w * 0.5, h * 0.85), ROCKET) << "nothing under the button";
            break;
        default:
            // Any other kind must be opaque at its top-left corner.
            EXPECT_EQ(alpha(0, 0), 0xFFu);
            break;
        }
        if (image.kind != CatalogueImageKind::BANNER && image.path.starts_with("channels/featured/"))
            EXPECT_EQ(image.rgb, FEATURED);
    }
    // Five kinds must occur across the catalogue, so every switch branch above has been reached.
    EXPECT_EQ(kinds.size(), 5u);

    // A banner that links to no other channel takes the opposite of its channel's colour.
    testsupport::TempDir dir;
    // The banner links to its own channel c, so there is no other channel to take its colour from.
    dir.write("catalogue.json", R"({"videos": [], "channels": [{"id": "c", "theme": {"backgroundColor": "#E4572E"},
        "banner": {"linkTarget": "c", "portraitBanners": [{"url": "{base}/static/b.png", "width": 3, "height": 2}]}}]})");
    // media is reused, and exactly one image is expected, so the images of the earlier read must
    // not be kept.
    ASSERT_TRUE(readCatalogueMedia(dir.path(), media, error)) << error;
    ASSERT_EQ(media.images.size(), 1u);
    EXPECT_EQ(media.images[0].kind, CatalogueImageKind::BANNER);
    // XOR with 0xFFFFFF inverts each of the three colour bytes of the channel's background.
    EXPECT_EQ(media.images[0].rgb, 0xFFFFFF ^ FEATURED);
}

TEST_F(ChannelServiceTest, StaticFilesStayInsideTheMediaFolder) {
    testsupport::TempDir outside;
    outside.write("secret.png", "outside");
    testsupport::TempDir dir;
    dir.write("catalogue.json", R"({"channels": [], "videos": []})");
    dir.write("media/ok/a.png", "png bytes");
    dir.write("media/list.m3u8", "#EXTM3U\n");
    dir.write("media/notes.txt", "text");
    // A symlink to a file, one to a folder, both outside the temporary catalogue, and a folder
    // whose name ends in .png check that only regular files inside media are served.
    std::filesystem::create_symlink(outside.file("secret.png"), dir.file("media/ok/link.png"));
    std::filesystem::create_symlink(outside.path(), dir.file("media/linked"));
    std::filesystem::create_directory(dir.file("media/folder.png"));
    std::string error;
    // This replaces the build catalogue for the rest of the test, so /static now maps into dir's
    // media folder.
    ASSERT_TRUE(m_server->loadCatalogue(dir.path(), error)) << error;

    struct Case {
        const char* path;
        int status;
        const char* body;
    };
    // A missing file and notes.txt give 404, while every path not plainly inside the media folder,
    // whether through dot segments, encoded dots, an empty segment, links, a folder or an encoded
    // NUL, gives 403.
    const Case cases[] = {
        {"/static/ok/a.png", 200, "png bytes"},      {"/static/list.m3u8", 200, "#EXTM3U\n"},
        {"/static/ok/missing.png", 404, nullptr},    {"/static/notes.txt", 404, nullptr},
        {"/static/../catalogue.json", 403, nullptr}, {"/static/ok/%2E%2E/ok/a.png", 403, nullptr},
        {"/static/ok//a.png", 403, nullptr},         {"/static/./ok/a.png", 403, nullptr},
        {"/static/ok/link.png", 403, nullptr},       {"/static/linked/secret.png", 403, nullptr},
        {"/static/folder.png", 403, nullptr},        {"/static/ok/a%00.png", 403, nullptr},
    };
    for (const Case& c : cases) {
        auto result = m_client->Get(c.path);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
        if (c.body) {
            EXPECT_EQ(result->body, c.body) << c.path;
        }
        // No answer, error bodies included, may contain the outside file's text.
        EXPECT_EQ(result->body.find("outside"), std::string::npos) << c.path;
    }
}

TEST_F(ChannelServiceTest, ABrokenCatalogueIsRefusedAndTheOldOneKept) {
    struct Case {
        const char* catalogue;
        const char* error;
    };
    // Each catalogue breaks one rule, and the error must name it, with the member's path such as
    // channels[0].videos[0] where one is given.
    const Case cases[] = {
        {"{", "is not JSON"},
        {R"({"channels": [], "videos": [], "extra": 1})", "unknown member \"extra\""},
        {R"({"channels": [{"id": "c", "videos": ["v"]}], "videos": []})",
         "channels[0].videos[0]: no video \"v\""},
        {R"({"channels": [{"id": "c"}, {"id": "c"}], "videos": []})", "channels[1]: a second channel"},
        {R"({"channels": [], "videos": [{"id": "v", "thumbnails": [{"url": "{base}/static/../x.png", "width": 1, "height": 1}]}]})",
         "videos[0].thumbnails[0]: \"url\" names a path outside the media folder"},
        {R"({"channels": [], "videos": [{"id": "v", "thumbnails": [{"url": "{base}/static/x.png", "width": 5000, "height": 1}]}]})",
         "\"width\" must be a whole number"},
        {R"({"channels": [], "videos": [{"id": "v", "publicationHours": 1e12}]})",
         "\"publicationHours\" must be"},
        {R"({"channels": [], "videos": [{"id": "v", "publicationHours": 9000000}]})",
         "\"publicationHours\" must be"},
        {R"({"channels": [], "videos": [{"id": "v", "renditions": [{"url": "{base}/static/v.m3u8"}]}]})",
         "videos[0]: \"durationSeconds\" must be a positive number"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        dir.write("catalogue.json", c.catalogue);
        std::string error;
        // A fresh folder for each case, so one broken file cannot affect the next.
        EXPECT_FALSE(m_server->loadCatalogue(dir.path(), error)) << c.catalogue;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(m_server->loadCatalogue("/nonexistent-catalogue", error));
    // After every failed load above, including the missing folder, the catalogue loaded in SetUp
    // still serves its six channels, so a failed load keeps the old catalogue.
    EXPECT_EQ(ids(data(CHANNELS_PATH, query("channels-1334"))).size(), 6u);
}

} // namespace
} // namespace cloud::test
