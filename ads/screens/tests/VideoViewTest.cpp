/*
 * Tests VideoView, which takes an ad map, resolves a VAST document or a plain video URL to a media
 * URL, caches progressive media in a ContentCache, drives a VideoPlayer bridge and reports to a
 * listener. The fixture serves scripted XML from a local cloud server and gives every media URL an
 * empty default TestCatalogue script, so playback itself is never exercised. Listener reports are
 * read as strings such as "state 3 []" or "track url [placement]". A successful load ends in state
 * 3 and a failed one in state 4, which loadAndWait pumps for. Tests call the view's player
 * callbacks directly to stand for playback.
 */
#include "VideoView.h"

#include "ads/detail/RichMediaView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AdServiceFixture.h"
#include "AdsVideoOverlay.h"
#include "FakeView.h"
#include "VideoPlayerImpl.h"
#include "core/ContentCache.h"
#include "host/base/Dispatch.h"
#include "host/base/PlatformLog.h"
#include "host/media/TestCatalogue.h"
#include "io/FileSystem.h"
#include "lang/Log.h"

namespace kcs::ads {
namespace {

using Ad = std::map<std::string, std::string>;

// Builds a VAST 3.0 Wrapper that points at `uri`; its impression and start tracking URLs carry
// `mark`, so merged tracking tables show which hop each came from.
std::string wrapperDocument(const std::string& uri, const std::string& mark) {
    return "<VAST version=\"3.0\"><Ad><Wrapper><Impression><![CDATA[" + mark + "/impression]]></Impression>"
           "<VASTAdTagURI><![CDATA[" + uri + "]]></VASTAdTagURI><Creatives><Creative><Linear><TrackingEvents>"
           "<Tracking event=\"start\">" + mark + "/start</Tracking></TrackingEvents></Linear></Creative></Creatives>"
           "</Wrapper></Ad></VAST>";
}

// Builds a VAST 3.0 InLine ad with impression, error, start, click-through and click-tracking URLs
// marked by `mark`, and one MediaFile of the given type and delivery.
std::string inlineDocument(const std::string& media, const std::string& mark, const std::string& type = "video/mp4",
                           const std::string& delivery = "progressive") {
    return "<VAST version=\"3.0\"><Ad><InLine><Impression>" + mark + "/impression</Impression><Error>" + mark +
           "/error</Error><Creatives><Creative><Linear><TrackingEvents><Tracking event=\"start\">" + mark +
           "/start</Tracking></TrackingEvents><VideoClicks><ClickThrough>" + mark +
           "/landing</ClickThrough><ClickTracking>" + mark + "/click</ClickTracking></VideoClicks><MediaFiles>"
           "<MediaFile delivery=\"" + delivery + "\" type=\"" + type + "\"><![CDATA[" + media +
           "]]></MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>";
}

class VideoViewTest : public AdServiceTest {
protected:
    void SetUp() override {
        // The screen's timeline stands still while the pumps turn the main loop: these tests drive
        // playback through the screen's reports themselves.
        env.manualClock();
        AdServiceTest::SetUp();
        // Cached media goes under the test's temporary folder, and the roots are reset after the
        // base TearDown.
        io::CacheFileSystem::setRootPath(env.temp().path() + "/cache/");
        host::base::setPlatformLogSink([](const std::string&) {});
        // Playback is not what these tests look at: no media is read.
        host::media::TestCatalogue::shared().setDefault(host::media::MediaScript{});
        // A 10 MiB cache, large enough for every clip these tests fetch.
        cache = lang::makePtr<ContentCache>("videos", 10 * 1024 * 1024);
        view = std::make_shared<VideoView>(&listener, cache.get());
    }
    void TearDown() override {
        view.reset(); // before the server, so no transfer is left
        cache = nullptr;
        ASSERT_TRUE(host::base::drainGlobalAndMainQueues());
        // The main run loop is reset so that no timers queued by this test reach the next one.
        host::base::MainRunLoop::shared().resetForTesting();
        host::media::TestCatalogue::shared().resetForTesting();
        host::base::setPlatformLogSink(nullptr);
        AdServiceTest::TearDown();
        io::resetRootsForTesting();
    }

    std::string base(const std::string& path) const { return cloud.baseUrl() + path; }
    std::string outside(const std::string& path) const { return cloud.outsideBaseUrl() + path; }
    // ALWAYS keeps the answer for every request, so a loop and repeated cases can fetch the same
    // path again and again.
    void serve(const std::string& path, const std::string& body) {
        cloud::ScriptedAnswer answer;
        answer.body = body;
        answer.headers = {{"Content-Type", "application/xml"}};
        answer.times = cloud::ScriptedAnswer::ALWAYS;
        cloud.script(path, {answer});
    }
    static Ad vastAd(const std::string& document) {
        return {{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "vast"}, {"content", document}};
    }
    // Entries in `extra` override the defaults key by key, so a test can replace "content" or add
    // settings.
    Ad videoAd(Ad extra = {}) const {
        Ad ad{{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "video"}, {"content", base("/creatives/clip.mp4")}};
        for (auto& [key, value] : extra) ad[key] = value;
        return ad;
    }
    // Loads `ad` and waits for its ready or failed report.
    void loadAndWait(const Ad& ad) {
        view->load(ad);
        // Waits for either outcome, so a failing load ends the wait as quickly as a successful
        // one.
        ASSERT_TRUE(pumpUntil([&] {
            return std::any_of(listener.events.begin(), listener.events.end(),
                               [](const std::string& e) { return e == "state 3 []" || e == "state 4 []"; });
        }));
    }
    std::vector<std::string> errors() { return logLines(lang::log::ERROR, "Ads/VideoView"); }
    // Reaches through the bridge to the controller; the view must already have created its player.
    VTRVideoPlayerController& screen() { return *view->getPlayerForTesting()->implForTesting().controller; }
    // Keeps only the "track " reports, in the order they were sent.
    std::vector<std::string> tracked() const {
        std::vector<std::string> urls;
        for (const auto& e : listener.events)
            if (e.rfind("track ", 0) == 0) urls.push_back(e);
        return urls;
    }

    RecordingViewListener listener;
    lang::Ptr<ContentCache> cache;
    std::shared_ptr<VideoView> view;
};

TEST_F(VideoViewTest, AnAdWithoutContentStaysIdle) {
    // A VAST ad with empty content counts as eligible; an ad with no "content" key at all only
    // stays idle, with no report and no load under way.
    EXPECT_TRUE(VideoView::isEligible(vastAd("")));
    view->load({{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "video"}});
    pump(100);
    EXPECT_TRUE(listener.events.empty());
    EXPECT_FALSE(view->isLoading());
}

TEST_F(VideoViewTest, AnInlineDocumentLoadsInOneStepAndAStreamIsNotCached) {
    for (const char* delivery : {"streaming", "progressive"}) {
        SCOPED_TRACE(delivery);
        listener.events.clear();
        cloud.clearRequests();
        loadAndWait(vastAd(inlineDocument(base("/creatives/clip.mp4"), "p", "video/mp4", delivery)));
        EXPECT_EQ(listener.events, (std::vector<std::string>{"state 3 []"}));
        // Streaming media is played from its URL, so it is neither cacheable nor requested by the
        // view; progressive media is fetched once into the cache.
        const bool streamed = std::string(delivery) == "streaming";
        EXPECT_EQ(view->isCacheableForTesting(), !streamed);
        EXPECT_EQ(requestsTo("/creatives/clip.mp4").size(), streamed ? 0u : 1u);
        EXPECT_TRUE(view->show("Pre"));
        EXPECT_EQ(listener.events.back(), "state 1 [Pre]");
        // 99.5 % is reported rounded to 100, then the view goes back to state 0.
        view->onVideoEnded(*view->getPlayerForTesting(), false, 99.5f);
        EXPECT_EQ(listener.events[listener.events.size() - 2], "videoComplete 100  [Pre]");
        EXPECT_EQ(listener.events.back(), "state 0 [Pre]");
        view->reset();
        // The screen this case showed finishes its load before the next case.
        ASSERT_TRUE(host::base::drainGlobalAndMainQueues());
    }
}

TEST_F(VideoViewTest, WrapperChainsMergeLoopAndStopAtFiveWrappers) {
    // u1 and u2 point at each other and form a loop; v1, served below, leads through v2 to
    // inline.xml and so merges three documents.
    serve("/vast/u1.xml", wrapperDocument(outside("/vast/u2.xml"), "w1"));
    serve("/vast/u2.xml", wrapperDocument(outside("/vast/u1.xml"), "w2"));
    serve("/vast/v2.xml", wrapperDocument(outside("/vast/inline.xml"), "w2"));
    serve("/vast/inline.xml", inlineDocument(base("/creatives/clip.mp4"), "in"));
    serve("/vast/3gpp.xml", inlineDocument(base("/creatives/clip.3gp"), "in", "video/3gpp"));
    serve("/vast/file.xml", inlineDocument("/etc/hostname", "in"));
    // chain-1 to chain-5 are wrappers and chain-6 is inline: starting the ad's own wrapper at
    // chain-2 makes five wrappers in all, which is allowed, and starting at chain-1 makes six,
    // which is refused.
    for (int i = 1; i <= 6; ++i)
        serve("/vast/chain-" + std::to_string(i) + ".xml",
              i < 6 ? wrapperDocument(outside("/vast/chain-" + std::to_string(i + 1) + ".xml"), "c")
                    : inlineDocument(base("/creatives/clip.mp4"), "in"));
    const struct {
        const char* name;
        std::string document;
        std::string error; // empty when the load succeeds
    } cases[] = {
        {"loop", wrapperDocument(outside("/vast/u1.xml"), "ad"), "Duplicate URIs found - possible loop detected"},
        {"merge", wrapperDocument(outside("/vast/v1.xml"), "ad"), ""},
        {"five wrappers", wrapperDocument(outside("/vast/chain-2.xml"), "ad"), ""},
        {"six wrappers", wrapperDocument(outside("/vast/chain-1.xml"), "ad"), "Too many wrapper documents"},
        {"3gpp only", inlineDocument(base("/creatives/clip.3gp"), "ad", "video/3gpp"), "No MediaFile provided"},
        {"3gpp at the end", wrapperDocument(outside("/vast/3gpp.xml"), "ad"), "No MediaFile provided"},
        {"a file", wrapperDocument(outside("/vast/file.xml"), "ad"), "MediaFile is not an http or https URL"},
        {"no server", wrapperDocument("http://127.0.0.1:1/vast.xml", "ad"), "?"},
    };
    serve("/vast/v1.xml", wrapperDocument(outside("/vast/v2.xml"), "w1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listener.events.clear();
        env.log().clear();
        view->reset();
        loadAndWait(vastAd(c.document));
        if (c.error.empty()) {
            EXPECT_EQ(listener.events, (std::vector<std::string>{"state 3 []"}));
            EXPECT_TRUE(errors().empty());
        } else {
            ASSERT_EQ(errors().size(), 1u);
            if (c.error != "?") {
                EXPECT_EQ(errors()[0], "Failed to get video URI: " + c.error);
            }
            EXPECT_EQ(listener.events, (std::vector<std::string>{"state 4 []"}));
        }
    }
    // The merge case's table: every document's values, the earlier documents' first.
    view->reset();
    listener.events.clear();
    loadAndWait(vastAd(wrapperDocument(outside("/vast/v1.xml"), "ad")));
    view->onVideoTrackEvent(*view->getPlayerForTesting(), "Impression");
    view->onVideoTrackEvent(*view->getPlayerForTesting(), "start");
    EXPECT_EQ(tracked(), (std::vector<std::string>{"track ad/impression []", "track w1/impression []",
                                                   "track w2/impression []", "track in/impression []",
                                                   "track ad/start []", "track w1/start []", "track w2/start []",
                                                   "track in/start []"}));
    // Each hop carried the ad code's user-agent line.
    const auto hops = requestsTo("/vast/v2.xml");
    ASSERT_FALSE(hops.empty());
    const std::string line = AdRequester::getUserAgentHeader();
    // The header is compared only when the ad code supplies a user-agent line.
    if (!line.empty()) {
        EXPECT_EQ("User-Agent: " + hops.back().header("User-Agent"), line);
    }
}

TEST_F(VideoViewTest, TheStandInsFixtureChains) {
    const struct {
        const char* first;
        std::string error;
    } cases[] = {
        {"/vast/inline.xml", ""},
        {"/vast/wrapper-3.xml", ""}, // the ad's own and four more
        {"/vast/wrapper-2.xml", "Too many wrapper documents"},
        {"/vast/loop-a.xml", "Duplicate URIs found - possible loop detected"},
        {"/vast/3gpp-only.xml", "No MediaFile provided"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        listener.events.clear();
        env.log().clear();
        view->reset();
        loadAndWait(vastAd(wrapperDocument(outside(c.first), "ad")));
        if (c.error.empty()) {
            EXPECT_EQ(listener.events, (std::vector<std::string>{"state 3 []"}));
            EXPECT_EQ(view->getVideoUrlForTesting(), base("/creatives/clip.mp4"));
        } else {
            EXPECT_EQ(errors(), (std::vector<std::string>{"Failed to get video URI: " + c.error}));
            EXPECT_EQ(listener.events, (std::vector<std::string>{"state 4 []"}));
        }
    }
}

TEST_F(VideoViewTest, AFailedChainFiresNoPixelsButTheVideoAdsErrorUrlsFireOnAFailedDownload) {
    cloud::ScriptedAnswer missing;
    missing.status = 404;
    // The media answers 404, so the download fails after the document was accepted.
    cloud.script("/creatives/gone.mp4", {missing});
    loadAndWait(videoAd({{"content", base("/creatives/gone.mp4")},
                         {"trackingLinks", R"({"Error":["https://pixel/e1","https://pixel/e2"],"start":["https://pixel/s"]})"}}));
    // The failed download fires each "Error" link of the ad's trackingLinks in order, no "start"
    // link, and then reports state 4.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"track https://pixel/e1 []", "track https://pixel/e2 []",
                                                         "state 4 []"}));
}

TEST_F(VideoViewTest, AVideoUrlMustBeHttpOrHttps) {
    for (const char* content : {"/clip.mp4", "file:///etc/hostname", "ftp://127.0.0.1/clip.mp4"}) {
        listener.events.clear();
        // A URL that is not http or https fails at once: the reports are checked without pumping.
        view->load(videoAd({{"content", content}, {"trackingLinks", R"({"Error":["https://pixel/e"]})"}}));
        EXPECT_EQ(listener.events, (std::vector<std::string>{"track https://pixel/e []", "state 4 []"})) << content;
        view->reset();
    }
}

TEST_F(VideoViewTest, ACachedFileRemovedBeforeShowIsFetchedAgainUnderItsExtension) {
    loadAndWait(vastAd(inlineDocument(base("/creatives/clip.mp4"), "p")));
    const std::string path = cache->getCachedPath(base("/creatives/clip.mp4"));
    // getCachedPath took a reference of its own, which is dropped here so that the check does not
    // hold the entry.
    cache->release(base("/creatives/clip.mp4")); // the reference getCachedPath took
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).extension(), ".mp4");
    std::filesystem::remove(path);
    listener.events.clear();
    // With the cached file gone show refuses and starts a new download, which reports state 3
    // again and writes the file back to the same .mp4 path.
    EXPECT_FALSE(view->show("Pre"));
    EXPECT_TRUE(view->isLoading());
    ASSERT_TRUE(pumpUntil([&] { return !listener.events.empty(); }));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"state 3 []"}));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(view->show("Pre"));
}

TEST_F(VideoViewTest, AdDisplayTimesLimitsTheShowsAndResetsAfterTheLast) {
    // With adDisplayTimes 2 the ad shows twice. A show while visible is refused, and after the
    // second end the view is no longer ready.
    loadAndWait(videoAd({{"adDisplayTimes", "2"}}));
    auto& player = *view->getPlayerForTesting();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(view->show("Pre"));
        EXPECT_FALSE(view->show("Pre")); // visible
        view->onVideoEnded(player, false, 100);
    }
    EXPECT_FALSE(view->isReady());
    EXPECT_FALSE(view->show("Pre"));
}

// Hides the view while it reports a link click, as the ad manager does.
class HidingListener : public RecordingViewListener {
public:
    void onOpenUrl(View& view, const std::string& url, bool inApp, const std::string& placement) override {
        RecordingViewListener::onOpenUrl(view, url, inApp, placement);
        hidden = view.hide(placement);
    }
    bool hidden = false;
};

TEST_F(VideoViewTest, HideIsTakenOnlyDuringALinkClick) {
    HidingListener hiding;
    view = std::make_shared<VideoView>(&hiding, cache.get());
    view->load(vastAd(inlineDocument(base("/creatives/clip.mp4"), "p")));
    ASSERT_TRUE(pumpUntil([&] { return !hiding.events.empty(); }));
    ASSERT_EQ(hiding.events, (std::vector<std::string>{"state 3 []"}));
    ASSERT_TRUE(view->show("Pre"));
    // A hide outside a link click is refused and the view stays visible.
    EXPECT_FALSE(view->hide("Pre"));
    EXPECT_TRUE(view->isVisible());
    hiding.events.clear();
    // A link click at 24.5 % sends the click pixel, a rounded "videoClick 25", the landing URL
    // and, through the listener's hide, state 0.
    view->onCustomControlClicked(*view->getPlayerForTesting(), "link", 24.5f);
    EXPECT_TRUE(hiding.hidden);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(hiding.events, (std::vector<std::string>{"track p/click [Pre]", "videoClick 25  [Pre]",
                                                       "open p/landing [Pre]", "state 0 [Pre]"}));
}

TEST_F(VideoViewTest, UiPropertiesAreRewrittenForTheOverlay) {
    const struct {
        Ad extra;
        bool linkShown;
        float threshold;
    } cases[] = {
        {{}, false, 96},                                            // no link, no settings: {} rewritten
        {{{"link", "https://adv"}}, true, 96},                      // nothing to rewrite
        {{{"link", "https://adv"}, {"rewardable", "true"}}, true, -1},
        {{{"videoCompletePercentage", "50"}, {"uiProperties", "not json"}}, true, 96},
        {{{"videoCompletePercentage", "50"}, {"uiProperties", R"({"userClosable":false})"}}, false, 50},
    };
    for (const auto& c : cases) {
        listener.events.clear();
        view->reset();
        loadAndWait(videoAd(c.extra));
        EXPECT_EQ(!screen().overlay()->linkButton()->isHidden(), c.linkShown);
        EXPECT_EQ(screen().videoCompletionThreshold(), c.threshold);
    }
    // Of all the cases only the malformed uiProperties logs an error.
    EXPECT_EQ(errors().size(), 1u); // the malformed settings
}

TEST_F(VideoViewTest, AnMraidEndCardIsWrappedInTheRichMediaPageAndALandingUrlIsLoadedAsItIs) {
    // The end card is loaded with the ad; its page never finishes here, so the ad is not ready.
    view->load(videoAd({{"landingPage", "<p>card</p>"}, {"richMediaStandard", "mraid"}}));
    const auto mraid = screen().endCard()->webView()->loadsForTesting();
    ASSERT_FALSE(mraid.empty());
    const std::string page = mraid.back().html.value_or("");
    EXPECT_NE(page.find(RichMediaView::wrapPage("<p>card</p>", false)), std::string::npos) << page;

    listener.events.clear();
    view->reset();
    view->load(videoAd({{"landingPage", outside("/landing/card.html")}}));
    const auto plain = screen().endCard()->webView()->loadsForTesting();
    ASSERT_FALSE(plain.empty());
    // A landing URL is loaded as a URL, so the load carries no HTML.
    EXPECT_FALSE(plain.back().html.has_value());
}

TEST_F(VideoViewTest, AViewDestroyedMidChainReportsNothing) {
    // The wrapper request is held on the server so that the view can be destroyed while its chain
    // waits for the answer.
    cloud.hold("/vast/held.xml");
    view->load(vastAd(wrapperDocument(outside("/vast/held.xml"), "ad")));
    ASSERT_TRUE(cloud.waitForRequests("/vast/held.xml", 1));
    view.reset();
    cloud.release("/vast/held.xml");
    ASSERT_TRUE(pumpUntilAnswered());
    ASSERT_TRUE(host::base::drainGlobalAndMainQueues());
    // Once the held answer is delivered and the queues are drained, a destroyed view must have
    // sent no report.
    EXPECT_TRUE(listener.events.empty());
}

} // namespace
} // namespace kcs::ads
