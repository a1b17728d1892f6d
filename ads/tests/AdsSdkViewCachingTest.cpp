/*
 * Checks how the network ad view serves its adaptor's caching requests through a content cache.
 * The adaptor's load asks for a URL, the view fetches it from the loopback cloud, and the adaptor
 * gets back the absolute file path and a success flag. The view holds one cache reference per
 * asked URL, and gives it up on reset or when the adaptor asks for another URL. It also ignores
 * fetches that others start on the same cache, and fetches again when the file is gone at show
 * time.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "AdServiceFixture.h"
#include "AdsSdkView.h"
#include "FakeAdaptor.h"
#include "FakeView.h"
#include "core/ContentCache.h"
#include "io/FileSystem.h"

namespace kcs::ads {
namespace {

using Strings = std::vector<std::string>;

// A one-entry network list that names the caching fake, with ad and link ids for the reports.
const char* const NETWORK = R"([{"sdk":"CachingNet","config":{},"adId":"ad-1","linkId":"link-1"}])";

// The network ad view's downloads for its adaptor, into a content cache served by the loopback
// cloud.
class AdsSdkViewCachingTest : public AdServiceTest {
protected:
    // The cache root lives in the test's temporary directory, and the two media paths are served
    // for as long as the test runs.
    void SetUp() override {
        AdServiceTest::SetUp();
        io::CacheFileSystem::setRootPath(env.temp().path() + "/cache/");
        fakes.add<FakeCachingAdaptor>("CachingNetSdk");
        cache = lang::makePtr<ContentCache>("kavelAdsCache", 10485760);
        view = std::make_shared<AdsSdkView>(&listener, cache.get());
        serve("/media/clip.mp4", "clip bytes");
        serve("/media/other.mp4", "other bytes");
    }
    void TearDown() override {
        // The view holds only the raw cache pointer given at construction, so it is reset before
        // the cache is released.
        view.reset();
        cache = nullptr;
        AdServiceTest::TearDown();
        io::resetRootsForTesting();
    }

    std::string url(const std::string& path) const { return cloud.baseUrl() + path; }
    void serve(const std::string& path, const std::string& body) {
        cloud::ScriptedAnswer answer;
        answer.body = body;
        answer.headers = {{"Content-Type", "application/octet-stream"}};
        // ALWAYS lets the same path be fetched again, as the vanished-file test does.
        answer.times = cloud::ScriptedAnswer::ALWAYS;
        cloud.script(path, {answer});
    }
    // Every adaptor in this fixture is registered as FakeCachingAdaptor, so the cast matches the
    // latest fake.
    FakeCachingAdaptor& adaptor() { return static_cast<FakeCachingAdaptor&>(*fakes.latest()); }
    // Loads the ad; its adaptor asks for `path` during the load. Waits for the answer.
    void loadAsking(const std::string& path) {
        // Set before load so the adaptor made by that load asks for the file from inside its own
        // load call.
        fakes.onMake = [this, path](FakeAdaptor& fake) {
            fake.onLoad = [this, path](FakeAdaptor& self) { self.delegate->onCachingRequest(url(path), "mp4"); };
        };
        view->load({{"type", "otherSDK"}, {"adType", "interstitial"}, {"sdkConfig", NETWORK}});
        ASSERT_TRUE(view->isLoading());
        // Loading stays true until the download's answer reaches the adaptor.
        ASSERT_TRUE(pumpUntil([&] { return !view->isLoading(); }));
    }

    FakeAdaptorRegistration fakes;
    RecordingViewListener listener;
    lang::Ptr<ContentCache> cache;
    std::shared_ptr<AdsSdkView> view;
};

// The answer carries the absolute path of the cached file, which keeps the ".mp4" extension. The
// view holds one reference to it until reset.
TEST_F(AdsSdkViewCachingTest, DownloadedFileReachesTheAdaptorAndIsLetGoOnReset) {
    loadAsking("/media/clip.mp4");
    const std::string path = cache->getFilePath(url("/media/clip.mp4"), "mp4");
    const std::string absolute = io::CacheFileSystem::abspath(path);
    EXPECT_EQ(adaptor().calls, (Strings{"setDelegate", "load", "cachingResult ok [" + absolute + "]"}));
    EXPECT_EQ(path.substr(path.size() - 4), ".mp4");
    EXPECT_TRUE(std::filesystem::exists(absolute));
    EXPECT_EQ(cache->getReferenceCountForTesting(url("/media/clip.mp4")), 1);

    adaptor().delegate->onAdReady(true);
    EXPECT_TRUE(view->show("Preroll"));
    EXPECT_EQ(adaptor().calls.back(), "present");
    view->reset();
    // After reset the cache reports -1 for the URL, and the view's cachingUrl is empty.
    EXPECT_EQ(cache->getReferenceCountForTesting(url("/media/clip.mp4")), -1);
    EXPECT_TRUE(view->cachingUrl.empty());
}

// A failed fetch answers with an empty path and false, and still ends the loading.
TEST_F(AdsSdkViewCachingTest, FailedDownloadAnswersEmptyAndFalse) {
    loadAsking("/media/missing.mp4");
    EXPECT_EQ(adaptor().calls.back(), "cachingResult failed []");
}

// The view's own fetch is held by the cloud, while a fetch for another URL finishes on the same
// cache. Its finish event must not end the view's loading or answer the adaptor.
TEST_F(AdsSdkViewCachingTest, OtherDownloadsOfTheCacheAreIgnored) {
    cloud.hold("/media/clip.mp4");
    fakes.onMake = [this](FakeAdaptor& fake) {
        fake.onLoad = [this](FakeAdaptor& self) { self.delegate->onCachingRequest(url("/media/clip.mp4"), "mp4"); };
    };
    view->load({{"type", "otherSDK"}, {"adType", "interstitial"}, {"sdkConfig", NETWORK}});
    bool otherDone = false;
    // The listener only notes that the other URL finished, so the wait below cannot depend on the
    // view.
    const auto link = lang::event::EventProcessor::getDefault().doListen(
        cache->fetchFinished, [&](const std::string& u, bool) { otherDone |= u == url("/media/other.mp4"); }, true,
        nullptr);
    cache->fetch(url("/media/other.mp4"), "mp4");
    ASSERT_TRUE(pumpUntil([&] { return otherDone; }));
    EXPECT_TRUE(view->isLoading());
    EXPECT_EQ(adaptor().calls, (Strings{"setDelegate", "load"}));
    // Gives back the reference taken by this test's own fetch.
    cache->release(url("/media/other.mp4"));

    cloud.release("/media/clip.mp4");
    ASSERT_TRUE(pumpUntil([&] { return !view->isLoading(); }));
    // Releasing the held answer ends the view's loading and brings the single caching result.
    EXPECT_EQ(adaptor().calls.size(), 3u);
}

// Show checks that the cached file still exists. When it does not, show answers false, drops
// readiness and fetches again. The adaptor gets a second answer with the same path, and the
// listener hears nothing.
TEST_F(AdsSdkViewCachingTest, ShowAfterTheFileVanishedFetchesItAgain) {
    loadAsking("/media/clip.mp4");
    adaptor().delegate->onAdReady(true);
    listener.events.clear();
    const std::string absolute = adaptor().cachingPath;
    ASSERT_TRUE(std::filesystem::remove(absolute));

    EXPECT_FALSE(view->show("Preroll"));
    EXPECT_FALSE(view->isReady());
    EXPECT_TRUE(view->isLoading());
    EXPECT_EQ(adaptor().calls.back(), "cachingResult ok [" + absolute + "]"); // the first answer
    ASSERT_TRUE(pumpUntil([&] { return !view->isLoading(); }));
    EXPECT_EQ(adaptor().calls.size(), 4u);
    EXPECT_EQ(adaptor().calls.back(), "cachingResult ok [" + absolute + "]");
    EXPECT_TRUE(std::filesystem::exists(absolute));
    EXPECT_EQ(cache->getReferenceCountForTesting(url("/media/clip.mp4")), 1);
    EXPECT_TRUE(listener.events.empty());
}

// A new request from the adaptor releases the reference to the file it asked for earlier.
TEST_F(AdsSdkViewCachingTest, AnotherRequestLetsGoOfTheFileAskedForBefore) {
    loadAsking("/media/clip.mp4");
    adaptor().delegate->onCachingRequest(url("/media/other.mp4"), "mp4");
    EXPECT_EQ(cache->getReferenceCountForTesting(url("/media/clip.mp4")), -1);
    // Set by hand so the wait below covers the second download.
    view->loading = true;
    ASSERT_TRUE(pumpUntil([&] { return !view->isLoading(); }));
    EXPECT_EQ(adaptor().calls.back(),
              "cachingResult ok [" + io::CacheFileSystem::abspath(cache->getFilePath(url("/media/other.mp4"), "mp4")) + "]");
    view->reset();
    EXPECT_EQ(cache->getReferenceCountForTesting(url("/media/other.mp4")), -1);
}

} // namespace
} // namespace kcs::ads
