/*
 * Tests Asset loading from local files, scripted URLs, the settings default and http sources,
 * along with completion threading and the waiting done by isPlayable. Each test loads through the
 * asset's asynchronous API and then drains work with settle, or advances scripted delays with
 * loop.runFor. It then checks key status, playability, duration and title. serve swaps the http
 * seam for an in-memory map and records each fetched URL with its size limit and time-out.
 */
#include "MediaTestSupport.h"
#include "MovieFileBuilder.h"

#include "host/base/Dispatch.h"
#include "host/base/RunLoop.h"
#include "host/media/Asset.h"
#include "host/media/MediaParsers.h"
#include "host/media/MediaSource.h"
#include "testsupport/TempDir.h"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace host::media {
namespace {

// Three segments of 10, 9.5 and 4 seconds with an end tag, giving a finished playlist of 23.5 s.
const std::string MEDIA_PLAYLIST =
    "#EXTM3U\n#EXTINF:10,\na.ts\n#EXTINF:9.5,\nb.ts\n#EXTINF:4,\nc.ts\n#EXT-X-ENDLIST\n";
// Only low/index.m3u8 is ever provided beside it, and the expected 23.5 s comes from that variant.
const std::string MASTER_PLAYLIST =
    "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2000000\nhigh/index.m3u8\n";

class AssetTest : public MediaTest {
protected:
    // Loads `asset` and waits for the answer.
    std::shared_ptr<Asset> loaded(const std::string& text) {
        auto asset = Asset::assetWithURL(url(text));
        // No completion is passed; the test reads key status after settle has drained the load.
        asset->loadValuesAsynchronously({ASSET_KEY_TRACKS, ASSET_KEY_PLAYABLE}, nullptr);
        settle();
        return asset;
    }

    std::string fileUrl(const std::string& name) { return "file://" + dir.file(name); }

    // Serves `bodies` by URL through the http seam and records what was fetched.
    void serve(std::map<std::string, std::string> bodies) {
        // bodies is copied into the fetch, so it lives as long as the seam. The fake answers at
        // once on the calling thread.
        setHttpFetch([this, bodies](const std::string& u, size_t maxBytes, int64_t timeoutMillis,
                                    std::function<void(FetchResult)> done) {
            {
                std::lock_guard lock(m_mutex);
                // Each record is "url maxBytes timeoutMillis", matched whole by the http test.
                fetched.push_back(u + " " + std::to_string(maxBytes) + " " + std::to_string(timeoutMillis));
            }
            auto it = bodies.find(u);
            if (it == bodies.end())
                return done(FetchResult{false, "", {URL_ERROR_DOMAIN, -1011, "status 404"}});
            done(FetchResult{true, it->second, {}});
        });
    }

    std::vector<std::string> fetchedUrls() {
        std::lock_guard lock(m_mutex);
        return fetched;
    }

    testsupport::TempDir dir;
    std::mutex m_mutex;
    std::vector<std::string> fetched; // guarded by m_mutex
};

// The expected seconds equal the third header argument over the second, for example 24000 / 600 =
// 40 and 15000 / 1000 = 15.
TEST_F(AssetTest, FileSourcesLoadTheirDurations) {
    dir.write("show/master.m3u8", MASTER_PLAYLIST);
    dir.write("show/low/index.m3u8", MEDIA_PLAYLIST);
    // With no end tag the playlist counts as live, and its duration is positive infinity.
    dir.write("live.m3u8", "#EXTM3U\n#EXTINF:6,\na.ts\n");
    dir.write("movie.mp4", movieFile(movieHeader(0, 600, 24000)));
    // The cached files have no extension, so the content decides the format; this one also carries
    // a title.
    dir.write("cached-ad", box("ftyp", "isom") + box("moov", movieHeader(1, 1000, 15000) + titleData("clip-15s.mp4")));
    dir.write("cached-playlist", MEDIA_PLAYLIST);
    dir.write("ad.m4v", movieFile(movieHeader(0, 600, 6000)));
    dir.write("ad.MOV", movieFile(movieHeader(0, 600, 12000)));
    struct Case {
        const char* name;
        double seconds;
        const char* title = "";
    };
    const Case cases[] = {
        {"show/master.m3u8", 23.5}, {"show/low/index.m3u8", 23.5}, {"live.m3u8", INFINITY}, {"movie.mp4", 40},
        {"cached-ad", 15, "clip-15s.mp4"}, {"cached-playlist", 23.5},
        {"ad.m4v", 10},             {"ad.MOV", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto asset = loaded(fileUrl(c.name));
        EXPECT_EQ(asset->statusOfValue(ASSET_KEY_TRACKS), KeyValueStatus::LOADED);
        EXPECT_TRUE(asset->isPlayable());
        EXPECT_EQ(asset->duration().seconds(), c.seconds);
        EXPECT_EQ(asset->title(), c.title);
        // Only finite durations are checked against ASSET_DURATION_TIMESCALE.
        if (std::isfinite(c.seconds)) {
            EXPECT_EQ(asset->duration().timescale, ASSET_DURATION_TIMESCALE);
        }
    }
}

// Sources that open but cannot be parsed fail tracks with a format error while playable still
// loads. Sources that cannot be reached fail every key with a URL error.
TEST_F(AssetTest, SourcesThatCannotPlayFailTracksWithAnError) {
    dir.write("notes.txt", "hello");
    dir.write("bad.m3u8", "#EXTM3U\n#EXTINF:soon,\na.ts\n");
    dir.write("broken.mp4", box("moov", box("mvhd", be(0, 4))));
    dir.write("nested/master.m3u8", MASTER_PLAYLIST);
    // A master whose variant is itself a master fails as unrecognised.
    dir.write("nested/low/index.m3u8", MASTER_PLAYLIST);
    // The header plus MAX_PLAYLIST_BYTES fill bytes is past the playlist size limit.
    dir.write("oversized.m3u8", "#EXTM3U\n" + std::string(MAX_PLAYLIST_BYTES, '#'));
    dir.write("remote-variant.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhttps://cdn.test/v.m3u8\n");
    struct Case {
        std::string url;
        bool loads; // false: every key fails
        std::string domain;
        int64_t code;
    };
    const Case cases[] = {
        {fileUrl("notes.txt"), true, FOUNDATION_ERROR_DOMAIN, ERROR_FILE_FORMAT_NOT_RECOGNIZED},
        {fileUrl("bad.m3u8"), true, FOUNDATION_ERROR_DOMAIN, ERROR_FILE_FORMAT_NOT_RECOGNIZED},
        {fileUrl("broken.mp4"), true, FOUNDATION_ERROR_DOMAIN, ERROR_FILE_FORMAT_NOT_RECOGNIZED},
        {fileUrl("nested/master.m3u8"), true, FOUNDATION_ERROR_DOMAIN, ERROR_FILE_FORMAT_NOT_RECOGNIZED},
        {fileUrl("oversized.m3u8"), true, FOUNDATION_ERROR_DOMAIN, ERROR_FILE_FORMAT_NOT_RECOGNIZED},
        {fileUrl("missing.mp4"), false, URL_ERROR_DOMAIN, URL_ERROR_FILE_DOES_NOT_EXIST},
        {fileUrl("remote-variant.m3u8"), false, URL_ERROR_DOMAIN, URL_ERROR_UNSUPPORTED_URL}, // no http fetch
        {"ftp://media.test/a.mp4", false, URL_ERROR_DOMAIN, URL_ERROR_UNSUPPORTED_URL},
        {"https://media.test/a.m3u8", false, URL_ERROR_DOMAIN, URL_ERROR_UNSUPPORTED_URL},
        {"file://elsewhere.test/a.mp4", false, URL_ERROR_DOMAIN, URL_ERROR_UNSUPPORTED_URL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto asset = loaded(c.url);
        MediaError error;
        EXPECT_EQ(asset->statusOfValue(ASSET_KEY_TRACKS, &error), KeyValueStatus::FAILED);
        EXPECT_EQ(error.domain, c.domain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(asset->statusOfValue(ASSET_KEY_PLAYABLE),
                  c.loads ? KeyValueStatus::LOADED : KeyValueStatus::FAILED);
        EXPECT_FALSE(asset->isPlayable());
        // A failed load leaves the duration indefinite.
        EXPECT_TRUE(asset->duration().isIndefinite());
    }
}

TEST_F(AssetTest, ScriptedUrlsAnswerInsteadOfTheSource) {
    // A scripted URL answers without any fetch, even though no http seam is installed here.
    scripted("https://media.test/a.m3u8", MediaScript{.durationSeconds = 12.5});
    scripted("https://media.test/unplayable.mp4", MediaScript{.unplayable = true});
    auto asset = loaded("https://media.test/a.m3u8");
    EXPECT_TRUE(asset->isPlayable());
    // 12.5 s is expected as 7500 over 600.
    EXPECT_EQ(asset->duration(), Time::make(7500, 600));

    auto unplayable = loaded("https://media.test/unplayable.mp4");
    MediaError error;
    EXPECT_EQ(unplayable->statusOfValue(ASSET_KEY_TRACKS, &error), KeyValueStatus::FAILED);
    EXPECT_EQ(error.code, ERROR_FILE_FORMAT_NOT_RECOGNIZED);
    // An unplayable script, like an unparsable file, fails tracks but still loads playable.
    EXPECT_EQ(unplayable->statusOfValue(ASSET_KEY_PLAYABLE), KeyValueStatus::LOADED);
    EXPECT_FALSE(unplayable->isPlayable());
}

// The settings default applies to any URL with no entry of its own. Its 200 ms load delay keeps
// the key LOADING until the loop has run that long.
TEST_F(AssetTest, DefaultEntryComesFromTheSettings) {
    TestCatalogue::shared().loadDefaultFromSettings(host::base::Settings::parse(
        R"({"mediaDefaultDurationSeconds": 90, "mediaDefaultLoadDelayMillis": 200})"));
    auto asset = Asset::assetWithURL(url("https://cdn.test/any/stream.m3u8"));
    asset->loadValuesAsynchronously({ASSET_KEY_PLAYABLE}, nullptr);
    EXPECT_EQ(asset->statusOfValue(ASSET_KEY_PLAYABLE), KeyValueStatus::LOADING);
    loop.runFor(200);
    settle();
    EXPECT_EQ(asset->duration().seconds(), 90);
}

// Two calls wait on the same 100 ms load. A call made after the load still runs its handler, and
// none of the handlers run on the main thread.
TEST_F(AssetTest, CompletionRunsOnAGlobalQueueOnceLoaded) {
    scripted("https://media.test/a.m3u8", MediaScript{.loadDelayMillis = 100});
    auto asset = Asset::assetWithURL(url("https://media.test/a.m3u8"));
    EXPECT_EQ(asset->statusOfValue(ASSET_KEY_TRACKS), KeyValueStatus::UNKNOWN);
    std::atomic<int> completions{0};
    std::atomic<bool> onMain{false};
    auto completion = [&] {
        if (host::base::isMainThread()) onMain = true;
        EXPECT_EQ(asset->statusOfValue(ASSET_KEY_TRACKS), KeyValueStatus::LOADED);
        ++completions;
    };
    asset->loadValuesAsynchronously({ASSET_KEY_TRACKS}, completion);
    asset->loadValuesAsynchronously({ASSET_KEY_PLAYABLE}, completion);
    settle();
    // Nothing completes before the scripted delay passes.
    EXPECT_EQ(completions, 0);
    loop.runFor(100);
    settle();
    asset->loadValuesAsynchronously({ASSET_KEY_TRACKS}, completion); // already loaded
    settle();
    // Two completions come from the pending load and one from the already-loaded call.
    EXPECT_EQ(completions, 3);
    EXPECT_FALSE(onMain);
}

// A global-queue caller of isPlayable waits for the 1000 ms load and then sees the asset as
// playable.
TEST_F(AssetTest, IsPlayableOnAGlobalQueueWaitsForTheLoad) {
    scripted("https://media.test/a.m3u8", MediaScript{.loadDelayMillis = 1000});
    auto asset = Asset::assetWithURL(url("https://media.test/a.m3u8"));
    asset->loadValuesAsynchronously({}, nullptr);
    std::atomic<int> answer{-1};
    host::base::dispatchAsyncGlobal([&] { answer = asset->isPlayable() ? 1 : 0; });
    loop.runFor(1000);
    settle();
    EXPECT_EQ(answer, 1);
}

// With the wait cut to 50 ms, a background call on a 60 s load answers false, the main thread
// answers false at once, and after the load the answer is true.
TEST_F(AssetTest, IsPlayableGivesUpAfterItsWaitAndNeverBlocksTheMainThread) {
    Asset::setPlayableWaitMillisForTesting(50);
    scripted("https://media.test/slow.m3u8", MediaScript{.loadDelayMillis = 60000});
    auto asset = Asset::assetWithURL(url("https://media.test/slow.m3u8"));
    EXPECT_FALSE(asset->isPlayable()); // main thread: answers at once
    std::atomic<int> answer{-1};
    host::base::dispatchAsyncGlobal([&] { answer = asset->isPlayable() ? 1 : 0; });
    settle();
    EXPECT_EQ(answer, 0);
    loop.runFor(60000);
    settle();
    EXPECT_TRUE(asset->isPlayable());
}

// Http fetches carry a 30000 ms time-out and a size limit of 1048576 bytes for playlists and
// 16777216 for movies. The variant is resolved against the master's URL without its query.
TEST_F(AssetTest, HttpSourcesGoThroughTheInstalledFetch) {
    serve({{"https://cdn.test/show/master.m3u8?sig=1", MASTER_PLAYLIST},
           {"https://cdn.test/show/low/index.m3u8", MEDIA_PLAYLIST},
           {"https://cdn.test/ad.mp4", movieFile(movieHeader(0, 600, 18000))},
           {"https://cdn.test/local-variant.m3u8",
            "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nfile:///etc/passwd\n"}});
    auto master = loaded("https://cdn.test/show/master.m3u8?sig=1");
    EXPECT_EQ(master->duration().seconds(), 23.5);
    auto movie = loaded("https://cdn.test/ad.mp4");
    EXPECT_EQ(movie->duration().seconds(), 30);
    // Only the low variant is fetched; high is never requested.
    EXPECT_EQ(fetchedUrls(),
              (std::vector<std::string>{"https://cdn.test/show/master.m3u8?sig=1 1048576 30000",
                                        "https://cdn.test/show/low/index.m3u8 1048576 30000",
                                        "https://cdn.test/ad.mp4 16777216 30000"}));

    // An http playlist may not point a variant at a file URL.
    auto localVariant = loaded("https://cdn.test/local-variant.m3u8");
    MediaError error;
    EXPECT_EQ(localVariant->statusOfValue(ASSET_KEY_TRACKS, &error), KeyValueStatus::FAILED);
    EXPECT_EQ(error.description, "playlist: variant is not an http(s) URL");

    // A missing URL fails with the code the fake fetch gave.
    auto missing = loaded("https://cdn.test/missing.m3u8");
    EXPECT_EQ(missing->statusOfValue(ASSET_KEY_TRACKS, &error), KeyValueStatus::FAILED);
    EXPECT_EQ(error.code, -1011);
}

} // namespace
} // namespace host::media
