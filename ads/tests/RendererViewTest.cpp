/*
 * Tests RendererView, which downloads the creative named by a load record's content URL into a
 * cache folder named after its placement, then hands the bytes and a mime type taken from the file
 * extension to the renderer callback given at construction. When the renderer accepts, the view
 * becomes ready and reports state 3; a failed or empty download reports state 4; a declining
 * renderer leaves it idle with no report. The fixture points the cache root at a temp folder and
 * tears the view down before the fake server, requester and config.
 */
#include "ads/detail/RendererView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AdServiceFixture.h"
#include "FakeView.h"
#include "core/ContentCache.h"
#include "io/FileSystem.h"

namespace kcs::ads {
namespace {

// The eight bytes every PNG file begins with, used to show the renderer got the downloaded bytes
// unchanged.
const char* const PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

class RendererViewTest : public AdServiceTest {
protected:
    struct Rendered {
        std::string placement;
        std::string mimeType;
        std::vector<uint8_t> data;
    };

    void SetUp() override {
        AdServiceTest::SetUp();
        // A per-test temp root keeps cached creatives from one test out of the next; TearDown
        // resets the roots afterwards.
        io::CacheFileSystem::setRootPath(env.temp().path() + "/cache/");
    }
    void TearDown() override {
        view.reset(); // before the server, so no transfer is left
        requester = nullptr;
        config.reset();
        AdServiceTest::TearDown();
        io::resetRootsForTesting();
    }

    // accept is what the renderer returns; every call is recorded whatever it returns.
    void makeView(bool accept = true) {
        view = std::make_shared<RendererView>(
            &listener,
            [this, accept](const std::string& placement, const std::string& mimeType, const std::vector<uint8_t>& data) {
                rendered.push_back({placement, mimeType, data});
                return accept;
            },
            "Banner");
    }
    std::string url(const std::string& path) const { return cloud.baseUrl() + path; }
    void serve(const std::string& path, const std::string& body, int status = 200) {
        cloud::ScriptedAnswer answer;
        answer.status = status;
        answer.body = body;
        answer.headers = {{"Content-Type", "application/octet-stream"}};
        cloud.script(path, {answer});
    }
    // load must mark the view loading at once; the helper then pumps until loading ends and
    // reports whether that happened in time.
    bool loadAndWait(const std::string& content) {
        view->load({{"content", content}});
        EXPECT_TRUE(view->isLoading());
        return pumpUntil([&] { return !view->isLoading(); });
    }
    // Even a ready view refuses show here, so these tests never see it visible.
    void expectHidden() {
        EXPECT_FALSE(view->isVisible());
        EXPECT_FALSE(view->show("Banner"));
        EXPECT_FALSE(view->isVisible());
    }

    RecordingViewListener listener;
    std::shared_ptr<RendererView> view;
    std::vector<Rendered> rendered;
    std::shared_ptr<Config> config;
    lang::Ptr<AdRequester> requester;
};

TEST_F(RendererViewTest, ImageGoesToTheRendererAndReportsReadyWithoutPlacement) {
    makeView();
    expectHidden();
    EXPECT_EQ(view->placement, "Banner");
    const std::string content = url("/creatives/banner.png");
    ASSERT_TRUE(loadAndWait(content));
    ASSERT_EQ(rendered.size(), 1u);
    EXPECT_EQ(rendered[0].placement, "Banner");
    EXPECT_EQ(rendered[0].mimeType, "image/png");
    ASSERT_GE(rendered[0].data.size(), 8u);
    EXPECT_EQ(std::string(rendered[0].data.begin(), rendered[0].data.begin() + 8), PNG_SIGNATURE);
    // Exactly one state event reaches the listener, with nothing inside the brackets, and it comes
    // from this view.
    EXPECT_EQ(listener.events, std::vector<std::string>{"state 3 []"});
    EXPECT_EQ(listener.views[0], view.get());
    EXPECT_TRUE(view->isReady());
    expectHidden();
    // The download sits in the view's own folder, and the view holds no reference to it.
    EXPECT_TRUE(std::filesystem::exists(io::CacheFileSystem::abspath(view->getCacheForTesting().getFilePath(content, ""))));
    EXPECT_EQ(view->getCacheForTesting().getFilePath(content, "").rfind("Banner/", 0), 0u);
    EXPECT_EQ(view->getCacheForTesting().getReferenceCountForTesting(content), -1);
    // reset clears ready only.
    view->reset();
    EXPECT_FALSE(view->isReady());
    EXPECT_FALSE(view->isLoading());
    // The content URL survives reset.
    EXPECT_EQ(view->contentUrl, content);
}

TEST_F(RendererViewTest, MimeTypeComesFromTheCachedFilesExtension) {
    makeView();
    const struct {
        const char* served;
        const char* requested;
        const char* mimeType;
    } cases[] = {
        {"/creatives/a.JPEG", "/creatives/a.JPEG", "image/jpg"},
        {"/creatives/b.jpg", "/creatives/b.jpg", "image/jpg"},
        {"/creatives/c.json", "/creatives/c.json", "application/json"},
        {"/creatives/d.webp", "/creatives/d.webp", "application/octet-stream"},
        {"/creatives/e.png", "/creatives/e.png?size=2", "application/octet-stream"},
        {"/creatives/f", "/creatives/f", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        rendered.clear();
        serve(c.served, "bytes");
        ASSERT_TRUE(loadAndWait(url(c.requested)));
        ASSERT_EQ(rendered.size(), 1u);
        EXPECT_EQ(rendered[0].mimeType, c.mimeType);
        EXPECT_EQ(std::string(rendered[0].data.begin(), rendered[0].data.end()), "bytes");
    }
}

TEST_F(RendererViewTest, FailedOrEmptyDownloadReportsFailedWithoutPlacement) {
    makeView();
    // Only the empty file is scripted; missing.png gets no answer, so both paths end in a failed
    // download.
    serve("/creatives/empty.png", "");
    for (const std::string path : {"/creatives/missing.png", "/creatives/empty.png"}) {
        SCOPED_TRACE(path);
        listener.events.clear();
        // Hiding before each load lets the check below show the failure leaves the view hidden.
        view->hide("Banner");
        ASSERT_TRUE(loadAndWait(url(path)));
        EXPECT_EQ(listener.events, std::vector<std::string>{"state 4 []"});
        EXPECT_FALSE(view->isReady());
        // After a failure the cache holds no reference to the URL, and the renderer is never
        // called.
        EXPECT_EQ(view->getCacheForTesting().getReferenceCountForTesting(url(path)), -1);
        expectHidden();
    }
    EXPECT_TRUE(rendered.empty());
}

TEST_F(RendererViewTest, DecliningRendererLeavesTheViewIdleAndSilent) {
    makeView(false);
    ASSERT_TRUE(loadAndWait(url("/creatives/banner.png")));
    EXPECT_EQ(rendered.size(), 1u);
    EXPECT_FALSE(view->isReady());
    EXPECT_FALSE(view->isLoading());
    // Declining yields neither ready nor failed: the listener hears nothing.
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(RendererViewTest, OtherDownloadsAndRecordsWithoutContentChangeNothing) {
    makeView();
    // A record without content starts nothing and leaves contentUrl empty.
    view->load({{"adId", "a"}});
    EXPECT_FALSE(view->isLoading());
    EXPECT_TRUE(view->contentUrl.empty());

    cloud.hold("/creatives/banner.png");
    view->load({{"content", url("/creatives/banner.png")}});
    serve("/creatives/other.png", "other");
    auto& cache = view->getCacheForTesting();
    bool otherDone = false;
    const auto link = lang::event::EventProcessor::getDefault().doListen(
        cache.fetchFinished, [&](const std::string& u, bool) { otherDone |= u == url("/creatives/other.png"); }, true,
        nullptr);
    // A second download through the view's own cache finishes while the banner is held; the view
    // must ignore it and stay loading.
    cache.fetchData(url("/creatives/other.png"));
    ASSERT_TRUE(pumpUntil([&] { return otherDone; }));
    EXPECT_TRUE(view->isLoading());
    EXPECT_TRUE(listener.events.empty());
    EXPECT_TRUE(rendered.empty());
    // The test takes the other download's data out of the cache itself.
    cache.takeData(url("/creatives/other.png"));

    // Releasing the held banner lets the original load finish and report ready.
    cloud.release("/creatives/banner.png");
    ASSERT_TRUE(pumpUntil([&] { return !view->isLoading(); }));
    EXPECT_EQ(listener.events, std::vector<std::string>{"state 3 []"});
}

TEST_F(RendererViewTest, CacheKeepsFiveMebibytesInThePlacementsFolder) {
    makeView();
    const auto write = [](const std::string& name, size_t size) {
        const std::filesystem::path path = io::CacheFileSystem::abspath("Banner/" + name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    };
    // 5242880 bytes is 5 × 1024 × 1024, the whole limit; backdating the file an hour makes it the
    // oldest.
    const auto old = write("old", 5242880);
    std::filesystem::last_write_time(old, std::filesystem::last_write_time(old) - std::chrono::hours(1));
    view->getCacheForTesting().evictForTesting();
    EXPECT_TRUE(std::filesystem::exists(old)); // exactly at the limit
    // One more byte brings the folder to 5242881, over the limit, so eviction removes the older
    // file and keeps the new one.
    const auto added = write("new", 1);
    view->getCacheForTesting().evictForTesting();
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(added));
}

TEST_F(RendererViewTest, DownloadCarriesTheUserAgentLineOnceKnown) {
    config = std::make_shared<Config>(identity);
    requester = lang::makePtr<AdRequester>("Banner", config);
    // Once an AdRequester exists, its user agent line is known and must be non-empty.
    const std::string line = AdRequester::getUserAgentHeader();
    ASSERT_FALSE(line.empty());
    makeView();
    ASSERT_TRUE(loadAndWait(url("/creatives/banner.png")));
    const auto requests = requestsTo("/creatives/banner.png");
    ASSERT_EQ(requests.size(), 1u);
    // The download's header value is that line minus its "User-Agent: " prefix.
    EXPECT_EQ("User-Agent: " + requests[0].header("User-Agent"), line);
    // Waiting for the config's tracker lets its game-list request end within the test.
    EXPECT_TRUE(pumpUntil([&] { return !config->hasInstallTrackerForTesting(); }));
}

} // namespace
} // namespace kcs::ads
