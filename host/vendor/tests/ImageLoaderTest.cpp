/*
 * Tests the image loader on a manual clock with scripted URL answers, and once against a loopback
 * HTTP server. The cases are: placeholder first then the image on a later turn, replacement and
 * cancel of a view's load, a view freed before the answer, retry of failed URLs, the scheme
 * filter, prefetch counting, cache recency, and real decoding. The loader is shared, so each test
 * starts and ends with resetForTesting. Completions are kept as strings in outcomes.
 */
#include "host/vendor/ImageLoader.h"

#include <gtest/gtest.h>

#include "cloud/CloudServer.h"
#include "host/base/RunLoop.h"
#include "host/render/Renderer.h"
#include "testsupport/HostFixture.h"

namespace host::vendor {
namespace {

using host::ui::Image;
using host::ui::ImageView;

std::shared_ptr<const Image> picture(int size) {
    // A square bitmap with every byte 255 at four bytes a pixel. Pictures differ only in size, so
    // tests tell them apart by width.
    host::ui::Bitmap bitmap{size, size, std::vector<uint8_t>(static_cast<size_t>(size * size * 4), 255)};
    return Image::imageWithBitmap(std::move(bitmap));
}

class ImageLoaderTest : public testsupport::HostTest {
protected:
    ImageLoaderTest() { env.manualClock(); }
    void SetUp() override { loader().resetForTesting(); }
    void TearDown() override { loader().resetForTesting(); }
    static ImageLoader& loader() { return ImageLoader::shared(); }
    static void run(int64_t millis) { host::base::MainRunLoop::shared().runFor(millis); }

    // Calls of a load's completion, as "image" or "error <text>".
    std::vector<std::string> outcomes;
    ImageLoader::Completion record() {
        return [this](const std::shared_ptr<const Image>& image, const std::optional<std::string>& error) {
            // A completion with neither image nor error text records "error ?".
            outcomes.push_back(image ? "image" : "error " + error.value_or("?"));
        };
    }

    const std::shared_ptr<const Image> placeholder = picture(1);
    const std::shared_ptr<const Image> cover = picture(4);
};

TEST_F(ImageLoaderTest, PlaceholderAtOnceThenTheImageOnALaterTurn) {
    // Each script gives image, failure text and delay in milliseconds, in that order.
    loader().scriptUrlForTesting("https://img.test/a.png", {cover, std::nullopt, 100});
    auto view = std::make_shared<ImageView>();
    loader().load(view, "https://img.test/a.png", placeholder, false, record());
    EXPECT_EQ(view->image(), placeholder);
    // At 99 ms the view still waits. At 100 ms the scripted answer delivers the cover and the view
    // leaves loadsInFlight.
    run(99);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(loader().loadsInFlight(), 1u);
    run(1);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"image"}));
    EXPECT_EQ(view->image(), cover);
    EXPECT_EQ(loader().loadsInFlight(), 0u);

    // A memory hit shows the image at once, so its view waits for nothing, even when asked again
    // before the answer; the completions still come on a later turn.
    auto other = std::make_shared<ImageView>();
    loader().load(other, "https://img.test/a.png", placeholder, false, record());
    EXPECT_EQ(other->image(), cover);
    EXPECT_EQ(loader().loadsInFlight(), 0u);
    // The first hit's queued delivery later finds a newer generation and drops out. Only one
    // completion is added for the two loads.
    loader().load(other, "https://img.test/a.png", placeholder, false, record());
    EXPECT_EQ(loader().loadsInFlight(), 0u);
    EXPECT_EQ(outcomes.size(), 1u);
    run(0);
    EXPECT_EQ(outcomes.size(), 2u); // the second load replaced the first
    EXPECT_EQ(loader().loadsInFlight(), 0u);
    // Cache hits never fetch, so the record holds the URL only once.
    EXPECT_EQ(loader().loadRecordForTesting(), (std::vector<std::string>{"https://img.test/a.png"}));
}

TEST_F(ImageLoaderTest, ANewLoadOrACancelDropsTheEarlierOneSilently) {
    loader().scriptUrlForTesting("https://img.test/slow.png", {cover, std::nullopt, 500});
    loader().scriptUrlForTesting("https://img.test/fast.png", {picture(2), std::nullopt, 10});
    auto view = std::make_shared<ImageView>();
    loader().load(view, "https://img.test/slow.png", placeholder, false, record());
    // The slow answer still lands at 500 ms and fills the cache, but it delivers nothing because
    // its generation was replaced.
    loader().load(view, "https://img.test/fast.png", placeholder, false, record());
    EXPECT_EQ(loader().loadsInFlight(), 1u); // the view's one load, the later
    run(600);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"image"}));
    // A width of 2 shows that the fast image reached the view.
    EXPECT_EQ(view->image()->size().width, 2);

    loader().scriptUrlForTesting("https://img.test/c.png", {cover, std::nullopt, 50});
    loader().load(view, "https://img.test/c.png", placeholder, false, record());
    loader().cancel(view.get());
    EXPECT_EQ(loader().loadsInFlight(), 0u);
    run(100);
    EXPECT_EQ(outcomes.size(), 1u);
    // The cancelled load never replaces the placeholder.
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_TRUE(loader().cachedImage("https://img.test/c.png"));  // the fetch itself went on
}

TEST_F(ImageLoaderTest, AViewGoneBeforeTheAnswerGetsNoCompletion) {
    loader().scriptUrlForTesting("https://img.test/a.png", {cover, std::nullopt, 50});
    auto view = std::make_shared<ImageView>();
    loader().load(view, "https://img.test/a.png", placeholder, false, record());
    // The view is freed before the answer. Delivery then finds no view, yet its entry is cleared,
    // so nothing stays in flight.
    view.reset();
    run(100);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(loader().loadsInFlight(), 0u);
}

TEST_F(ImageLoaderTest, FailedUrlsAreRetriedOnlyWhenAsked) {
    // A failing script with delay 0, whose failure text becomes the error.
    loader().scriptUrlForTesting("https://img.test/broken.png", {nullptr, std::string("404"), 0});
    auto view = std::make_shared<ImageView>();
    loader().load(view, "https://img.test/broken.png", placeholder, false, record());
    run(0);
    // Without retry the URL is refused at once from the failure set, and no fetch is logged.
    loader().load(view, "https://img.test/broken.png", placeholder, false, record());
    run(0);
    EXPECT_EQ(loader().loadRecordForTesting().size(), 1u);
    // Once the URL is rescripted with an image and retried, it fetches again and succeeds.
    loader().scriptUrlForTesting("https://img.test/broken.png", {cover, std::nullopt, 0});
    loader().load(view, "https://img.test/broken.png", placeholder, true, record());
    run(0);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"error 404", "error the URL failed before", "image"}));
    EXPECT_EQ(loader().loadRecordForTesting().size(), 2u);
    EXPECT_EQ(view->image(), cover);
}

TEST_F(ImageLoaderTest, OnlyWebUrlsAreLoaded) {
    auto view = std::make_shared<ImageView>();
    // Only http and https followed by "://" pass. These six each complete with "unsupported URL",
    // none is logged as a fetch, and the view keeps its placeholder.
    for (const char* url : {"file:///etc/passwd", "data:image/png;base64,AAAA", "ftp://img.test/a.png", "/etc/hosts",
                            "https:relative", ""}) {
        loader().load(view, url, placeholder, true, record());
        run(0);
    }
    EXPECT_EQ(outcomes, std::vector<std::string>(6, "error unsupported URL"));
    EXPECT_TRUE(loader().loadRecordForTesting().empty());
    EXPECT_EQ(view->image(), placeholder);
}

TEST_F(ImageLoaderTest, PrefetchCountsEachUrlIndependently) {
    loader().scriptUrlForTesting("https://img.test/1.png", {cover, std::nullopt, 30});
    loader().scriptUrlForTesting("https://img.test/2.png", {nullptr, std::string("500"), 10});
    std::vector<std::pair<size_t, size_t>> answers;
    auto count = [&answers](size_t finished, size_t skipped) { answers.emplace_back(finished, skipped); };
    // URL 1 fills at 30 ms, URL 2 fails at 10 ms, and the file URL is refused, giving (1, 2)
    // within 50 ms. A cached URL then gives (1, 0) and an empty list (0, 0), both on the next
    // turn.
    loader().prefetch({"https://img.test/1.png", "https://img.test/2.png", "file:///x.png"}, false, count);
    run(50);
    loader().prefetch({"https://img.test/1.png"}, false, count);
    loader().prefetch({}, false, count);
    run(0);
    EXPECT_EQ(answers, (std::vector<std::pair<size_t, size_t>>{{1, 2}, {1, 0}, {0, 0}}));
    EXPECT_TRUE(loader().cachedImage("https://img.test/1.png"));
}

TEST_F(ImageLoaderTest, CacheKeepsTheMostRecentlyUsed) {
    // Inserts CACHE_CAPACITY + 1 URLs and reads URL 0 after each insert, keeping it recent. The
    // one eviction at the last insert drops URL 1, the least recently used.
    for (size_t i = 0; i <= ImageLoader::CACHE_CAPACITY; ++i) {
        const std::string url = "https://img.test/" + std::to_string(i) + ".png";
        loader().scriptUrlForTesting(url, {cover, std::nullopt, 0});
        loader().prefetch({url}, false, nullptr);
        run(0);
        if (i == 0) continue;
        ASSERT_TRUE(loader().cachedImage("https://img.test/0.png")) << i;  // used, so kept
    }
    EXPECT_TRUE(loader().cachedImage("https://img.test/0.png"));
    EXPECT_FALSE(loader().cachedImage("https://img.test/1.png"));
}

// A 2 x 2 opaque PNG.
std::string twoPixelPng() {
    host::ui::View view(host::ui::Rect(0, 0, 2, 2));
    view.setBackgroundColor(host::base::Color{1, 0, 0, 1});
    // The rendered view is encoded as PNG bytes for the server to send as a body.
    return host::render::renderView(view, 1).encodePng();
}

TEST_F(ImageLoaderTest, LoadsAndDecodesOverHttpFromTheLoopbackCloud) {
    cloud::CloudServer server{cloud::CloudData::defaults()};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    auto answer = [](int status, const std::string& body) {
        cloud::ScriptedAnswer scripted;
        scripted.status = status;
        scripted.body = body;
        scripted.headers = {{"Content-Type", "image/png"}};
        return scripted;
    };
    // One real PNG, a text body labelled as PNG and a 404 cover the three ways a network answer
    // can end: image, decode failure and status failure.
    server.script("/art/cover.png", {answer(200, twoPixelPng())});
    server.script("/art/text.png", {answer(200, "not a picture at all")});
    server.script("/art/missing.png", {answer(404, "")});
    for (const char* path : {"/art/cover.png", "/art/text.png", "/art/missing.png"}) {
        auto view = std::make_shared<ImageView>();
        loader().load(view, server.baseUrl() + path, placeholder, false, record());
        const size_t before = outcomes.size();
        // Waits on the real network answer instead of moving the clock by a fixed amount.
        ASSERT_TRUE(env.runUntil([&] { return outcomes.size() > before; })) << path;
    }
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0], "image");
    EXPECT_EQ(outcomes[1], "error not a picture");
    EXPECT_EQ(outcomes[2], "error HTTP status 404");
    // The decoded image was cached with its 2 by 2 size.
    EXPECT_EQ(loader().cachedImage(server.baseUrl() + "/art/cover.png")->size(), (host::ui::Size{2, 2}));
    server.stop();
}

} // namespace
} // namespace host::vendor

// Fontconfig keeps its font lists for the life of the process: not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this newline-separated list of leak patterns and ignores matching
    // reports.
    return "leak:libfontconfig.so\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\n";
}
