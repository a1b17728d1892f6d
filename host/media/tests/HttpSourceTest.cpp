/*
 * Tests of assets loaded over HTTP from the local cloud server. A master playlist is followed to
 * its variant, whose segment durations are summed. A 404 and a refused connection each fail the
 * tracks key with a URL-domain error, and an oversized answer fails too.
 */
#include "CloudMediaTestSupport.h"

#include "cloud/CloudServer.h"

#include <cmath>
#include <memory>
#include <string>

namespace host::media {
namespace {

// Assets over the real URL session against the cloud stand-in on 127.0.0.1.
class HttpSourceTest : public CloudMediaTest {};

TEST_F(HttpSourceTest, MasterPlaylistOverHttpSumsItsVariant) {
    server.script("/show/master.m3u8", {{200, {}, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow/index.m3u8\n"}});
    server.script("/show/low/index.m3u8",
                  {{200, {}, "#EXTM3U\n#EXTINF:10,\na.ts\n#EXTINF:9.5,\nb.ts\n#EXTINF:4,\nc.ts\n#EXT-X-ENDLIST\n"}});
    auto asset = loaded(server.baseUrl() + "/show/master.m3u8");
    EXPECT_EQ(asset->statusOfValue(ASSET_KEY_TRACKS), KeyValueStatus::LOADED);
    EXPECT_TRUE(asset->isPlayable());
    // 10 + 9.5 + 4 = 23.5 seconds, from the variant's #EXTINF lines.
    EXPECT_DOUBLE_EQ(asset->duration().seconds(), 23.5);
    // The variant is fetched once, even though both the tracks and the playable keys were loaded.
    EXPECT_EQ(server.requests("/show/low/index.m3u8").size(), 1u);
}

TEST_F(HttpSourceTest, FailedFetchesMakeTheAssetUnplayable) {
    server.script("/missing.m3u8", {{404, {}, "not here"}});
    // Starting and then stopping a second server leaves a URL with nothing listening, so the fetch
    // is refused rather than answered.
    cloud::CloudServer closed;
    ASSERT_TRUE(closed.start());
    const std::string closedUrl = closed.baseUrl() + "/a.m3u8";
    closed.stop();
    struct Case {
        std::string url;
        int64_t code;
    };
    const Case cases[] = {
        {server.baseUrl() + "/missing.m3u8", URL_ERROR_BAD_SERVER_RESPONSE},
        {closedUrl, -1004}, // could not connect
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto asset = loaded(c.url);
        MediaError error;
        EXPECT_EQ(asset->statusOfValue(ASSET_KEY_TRACKS, &error), KeyValueStatus::FAILED);
        EXPECT_EQ(error.domain, URL_ERROR_DOMAIN);
        EXPECT_EQ(error.code, c.code);
        EXPECT_FALSE(asset->isPlayable());
    }
}

TEST_F(HttpSourceTest, AnswerPastTheByteCapFails) {
    // 2 × 1024 × 1024 = 2097152 bytes. The failure lands in the URL error domain, not in a parse
    // error.
    server.script("/big.m3u8", {{200, {}, std::string(2 * 1024 * 1024, '#')}});
    auto asset = loaded(server.baseUrl() + "/big.m3u8");
    MediaError error;
    EXPECT_EQ(asset->statusOfValue(ASSET_KEY_TRACKS, &error), KeyValueStatus::FAILED);
    EXPECT_EQ(error.domain, URL_ERROR_DOMAIN);
    EXPECT_FALSE(asset->isPlayable());
}

} // namespace
} // namespace host::media
