/*
 * Drives the ad manager through a placement's view events and checks what reaches the reward and
 * unseen-count callbacks, the ad service, outside tracking pixels, the app's URL opener and the
 * in-app browser. The fixture installs a browser maker that returns a FakeBrowser, whose hide()
 * calls the hidden callback the manager gave it. startRecording collects reward callbacks as
 * Reward values, and conversionTracked reads the persisted registry for the conversion mark. A
 * typical test starts the manager, adds a ready placement through AdsTest's helpers, then reports
 * view events and waits on the manual event loop.
 */
#include <gtest/gtest.h>

#include "AdsFixture.h"
#include "io/Registry.h"

namespace kcs::ads {
namespace {

using Strings = std::vector<std::string>;

// One reward callback as the manager passed it, with voucherId empty when none came; the defaulted
// == lets whole lists be compared.
struct Reward {
    std::string placement;
    int status;
    std::string voucherId;
    bool operator==(const Reward&) const = default;
};

// The in-app browser as the ad screens would make it: records its page; hide() reports that it
// left the screen.
class FakeBrowser final : public EmbeddedBrowser {
public:
    explicit FakeBrowser(std::function<void()> onHidden) : onHidden(std::move(onHidden)) {}
    void load(const std::string& text) override { url = text; }
    void present() override { ++presented; }
    // Calls the manager's callback as the real browser would when it leaves the screen.
    void hide() { onHidden(); }

    std::function<void()> onHidden;
    std::string url;
    int presented = 0;
};

class AdsInteractionTest : public AdsTest {
protected:
    void SetUp() override {
        AdsTest::SetUp();
        EmbeddedBrowser::setMaker([](const std::function<void()>& onHidden) -> lang::Ptr<EmbeddedBrowser> {
            return lang::makePtr<FakeBrowser>(onHidden);
        });
    }
    // The base teardown frees the manager first; only then is the maker cleared, so later tests
    // make no FakeBrowser.
    void TearDown() override {
        AdsTest::TearDown();
        EmbeddedBrowser::setMaker(nullptr);
    }
    // The cast holds because SetUp's maker makes only FakeBrowser; the result is null while the
    // manager holds no browser.
    FakeBrowser* browser() { return static_cast<FakeBrowser*>(impl->browserForTesting().get()); }
    void startRecording() {
        start();
        impl->setRewardCallbackForTesting([this](const std::string& placement, int status, const std::string& voucher) {
            rewards.push_back({placement, status, voucher});
        });
    }
    static bool conversionTracked() {
        // Reads the key conversionTracked in the registry root's ads section while an accessor is
        // held.
        io::RegistryAccessor access;
        const util::JSON* section = io::RegistryAccessor::getRoot().find("ads");
        return section && section->has("conversionTracked");
    }
    std::vector<Reward> rewards;
};

// For a rewardable rich-media ad the outside impression pixel goes out at once. The service's
// impression call waits, pendingImpression stays set and no reward comes until the close. The
// close gives status 1 at once, then status 2 with the voucher from the tracking reply.
TEST_F(AdsInteractionTest, ARewardableRichMediaAdHoldsItsImpressionUntilTheClose) {
    startRecording();
    FakeView* view = addReady("A", R"({"type":"ad","adId":"r","adType":"interstitial","contentType":"rich-media",)"
                                   R"("rewardable":true,"trackingLinks":{"impression":["{outside}/pixel/r"]}})");
    ASSERT_NE(view, nullptr);
    showNow("A", *view);
    cloud.script("/ads/1.0/track/image", {{200, {{"Content-Type", "application/json"}}, R"({"voucher":{"id":"A7"}})"}});
    view->reportImpression();
    ASSERT_TRUE(waitFor([&] { return outsideRequestsTo("/pixel/r") == 1; }));
    EXPECT_TRUE(record("A").pendingImpression);
    EXPECT_TRUE(requestsTo("/ads/1.0/track/image").empty());
    EXPECT_TRUE(rewards.empty());

    closeNow(*view);
    EXPECT_EQ(rewards, (std::vector<Reward>{{"A", 1, ""}}));
    ASSERT_TRUE(waitFor([&] { return rewards.size() == 2; }));
    EXPECT_EQ(rewards[1], (Reward{"A", 2, "A7"}));
    EXPECT_EQ(requestsTo("/ads/1.0/track/image").size(), 1u);
}

// Completion percentages drive the rewards. 95 gives status 0 with nothing pending. 96 gives 1 and
// then 2 with the voucher from the first scripted reply. -1 gives 1 and then 3 once the second
// reply, a 500, arrives.
TEST_F(AdsInteractionTest, ARewardableVideoEarnsAtItsThreshold) {
    startRecording();
    FakeView* view = addReady("V", R"({"type":"ad","adId":"v","adType":"interstitial","contentType":"video",)"
                                   R"("rewardable":true,"trackingLinks":{"impression":["{outside}/pixel/v"]}})");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(record("V").impressionLinks.empty()); // the video view sends its own
    showNow("V", *view);

    // A recorder on the placement's own requester, so that its tracking replies can be awaited.
    RequesterEvents results(*record("V").requester);
    view->reportVideoComplete(95);
    EXPECT_EQ(rewards.back(), (Reward{"V", 0, ""}));
    EXPECT_FALSE(record("V").rewardPending);
    ASSERT_TRUE(waitFor([&] { return results.tracking.size() == 1; }));
    EXPECT_EQ(rewards.size(), 1u); // nothing was pending

    cloud.script("/ads/1.0/track/video", {{200, {{"Content-Type", "application/json"}}, R"({"voucher":{"id":"A7"}})"},
                                          {500, {}, ""}});
    view->reportVideoComplete(96);
    EXPECT_EQ(rewards.back(), (Reward{"V", 1, ""}));
    ASSERT_TRUE(waitFor([&] { return results.tracking.size() == 2; }));
    EXPECT_EQ(rewards.back(), (Reward{"V", 2, "A7"}));

    view->reportVideoComplete(-1); // the view's word for "played to the end"
    ASSERT_TRUE(waitFor([&] { return results.tracking.size() == 3; }));
    // Five rewards in all: 0 for the 95, then 1 and 2 for the 96, then 1 and 3 for the end.
    ASSERT_EQ(rewards.size(), 5u);
    EXPECT_EQ(rewards[3], (Reward{"V", 1, ""}));
    EXPECT_EQ(rewards[4], (Reward{"V", 3, ""}));

    // A click on a video reaches the service only.
    view->reportVideoClick(50, "vl");
    ASSERT_TRUE(waitFor([&] { return results.tracking.size() == 4; }));
    EXPECT_EQ(results.tracking.back().path, "track/link");
    // The click adds a track/link event but no reward.
    EXPECT_EQ(rewards.size(), 5u);
}

// The ad's own unseenAds is reported by the time the view is ready (3) and is sent with the
// impression. The count from the tracking reply (2) then replaces it in the record and is reported
// again.
TEST_F(AdsInteractionTest, UnseenAdsComeFromTheAdAndFromTrackingReplies) {
    start();
    Strings counts;
    impl->setUnseenAdsCallbackForTesting(
        [&](const std::string& placement, int count) { counts.push_back(placement + " " + std::to_string(count)); });
    FakeView* view = addReady("A", R"({"type":"ad","adId":"a","adType":"interstitial","contentType":"rich-media",)"
                                   R"("unseenAds":3})");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(counts, Strings{"A 3"});
    showNow("A", *view);
    RequesterEvents results(*record("A").requester);
    cloud.script("/ads/1.0/track/image", {{200, {{"Content-Type", "application/json"}}, R"({"unseenAds":2})"}});
    view->reportImpression();
    ASSERT_TRUE(waitFor([&] { return results.tracking.size() == 1; }));
    EXPECT_EQ(valueOf(formOf(requestsTo("/ads/1.0/track/image")[0]), "unseenAds"), "3");
    EXPECT_EQ(counts, (Strings{"A 3", "A 2"}));
    EXPECT_EQ(record("A").unseenAds, 2);
}

TEST_F(AdsInteractionTest, OnlyWebAndStoreLinksLeaveTheApp) {
    start();
    FakeView* view = addReady("A", R"({"type":"ad","adId":"a","adType":"interstitial","contentType":"rich-media"})");
    ASSERT_NE(view, nullptr);
    const struct {
        const char* url;
        const char* opened; // by the launcher or the browser, or null when refused or nothing
        bool browserWhenInApp;
        const char* refusedScheme;
    } cases[] = {
        {"https://a", "https://a", true, nullptr},
        {"HTTP://a", "HTTP://a", true, nullptr},
        {"itms-apps://a", "itms-apps://a", false, nullptr},
        {"file:///x", nullptr, false, "file"},
        {"javascript:alert(1)", nullptr, false, "javascript"},
        {"httpx://a", nullptr, false, "httpx"},
        {"kavel://c;tel:1", nullptr, false, "tel"},
        {"kavel://c;https://a", "https://a", true, nullptr},
        {"kavel://c", nullptr, false, nullptr},
        {"no scheme", nullptr, false, "(none)"},
    };
    for (const auto& c : cases) {
        for (const bool inApp : {false, true}) {
            SCOPED_TRACE(std::string(c.url) + (inApp ? " in-app" : ""));
            host::ui::Application::sharedApplication().clearOpenedURLs();
            // The browser may not exist yet; its earlier page is kept to show that a refused or
            // launcher link leaves it untouched.
            const std::string browserUrlBefore = browser() ? browser()->url : "";
            env.log().clear();
            view->reportOpenUrl(c.url, inApp);
            const std::string browserUrl = browser() ? browser()->url : "";
            if (c.opened && inApp && c.browserWhenInApp) {
                EXPECT_TRUE(openedUrls().empty());
                EXPECT_EQ(browserUrl, c.opened);
            } else {
                EXPECT_EQ(openedUrls(), c.opened ? Strings{c.opened} : Strings{});
                EXPECT_EQ(browserUrl, browserUrlBefore);
            }
            const Strings warnings = env.log().messages(lang::log::WARNING, "Ads/Manager");
            if (c.refusedScheme)
                EXPECT_EQ(warnings, Strings{std::string("Refused to open a link of scheme '") + c.refusedScheme + "'"});
            else
                EXPECT_TRUE(warnings.empty());
        }
    }
}

TEST_F(AdsInteractionTest, AKavelCommandTakenByAHandlerHidesTheAd) {
    start();
    FakeView* view = addReady("A", R"({"type":"ad","adId":"a","adType":"interstitial","contentType":"rich-media"})");
    ASSERT_NE(view, nullptr);
    showNow("A", *view);
    Strings commands;
    impl->addUrlHandlerForTesting([&](const std::string& placement, const std::string& command) {
        commands.push_back(placement + " " + command);
        return command == "close";
    });
    view->reportOpenUrl("kavel://close;https://a", false);
    EXPECT_EQ(commands, Strings{"A close"});
    EXPECT_EQ(view->callNames().back(), "hide");
    EXPECT_TRUE(openedUrls().empty());
    view->reportOpenUrl("kavel://other;https://b", false);
    EXPECT_EQ(openedUrls(), Strings{"https://b"});
}

// hide() alone leaves the browser in place; it is freed on the next update, which step(0) runs,
// and the next in-app link then makes a new one.
TEST_F(AdsInteractionTest, TheBrowserIsReleasedAfterItIsHidden) {
    start();
    FakeView* view = addReady("A", R"({"type":"ad","adId":"a","adType":"interstitial","contentType":"rich-media"})");
    ASSERT_NE(view, nullptr);
    view->reportOpenUrl("https://a", true);
    ASSERT_NE(browser(), nullptr);
    EXPECT_EQ(browser()->presented, 1);
    browser()->hide(); // as the browser leaves the screen
    EXPECT_TRUE(impl->browserForTesting()); // not freed under its own feet
    step(0);
    EXPECT_FALSE(impl->browserForTesting());
    view->reportOpenUrl("https://b", true);
    ASSERT_NE(browser(), nullptr);
    EXPECT_EQ(browser()->url, "https://b");
}

// With the maker cleared no browser can be made, so an in-app link goes to the launcher instead.
TEST_F(AdsInteractionTest, WithoutTheAdScreensAnInAppLinkOpensOutsideTheApp) {
    EmbeddedBrowser::setMaker(nullptr);
    start();
    FakeView* view = addReady("A", R"({"type":"ad","adId":"a","adType":"interstitial","contentType":"rich-media"})");
    ASSERT_NE(view, nullptr);
    view->reportOpenUrl("https://a", true);
    EXPECT_FALSE(impl->browserForTesting());
    EXPECT_EQ(openedUrls(), Strings{"https://a"});
}

// 25 impression links are cut to 20, and the click list keeps only the string, dropping the number
// 7, with {outside} turned into the outside base URL; an impression and a click then send 20 + 1 =
// 21 outside requests.
TEST_F(AdsInteractionTest, TrackingLinksAreCappedAndSentOnce) {
    start();
    // The real sender, kept by reference so its in-flight count can still be read after ownership
    // moves to the manager.
    auto sender = std::make_unique<DefaultTrackingEventSender>();
    const DefaultTrackingEventSender& pixels = *sender;
    impl->setTrackingSenderForTesting(std::move(sender));
    std::string links;
    // Builds a comma-separated list of 25 quoted links, i0 to i24.
    for (int i = 0; i < 25; ++i) links += std::string(i ? "," : "") + "\"{outside}/pixel/i" + std::to_string(i) + "\"";
    FakeView* view = addReady("A", R"({"type":"ad","adId":"a","adType":"interstitial","contentType":"rich-media",)"
                                   R"("trackingLinks":{"impression":[)" + links + R"(],"click":["{outside}/pixel/c",7]}})");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(record("A").impressionLinks.size(), 20u);
    EXPECT_EQ(record("A").clickLinks, Strings{cloud.outsideBaseUrl() + "/pixel/c"});
    showNow("A", *view);
    view->reportImpression();
    view->reportClick();
    // Every pixel is sent at once, so none is left once those in flight have been answered.
    ASSERT_TRUE(waitFor([&] { return pixels.inFlightForTesting() == 0; }));
    EXPECT_EQ(outsideRequests().size(), 21u);
}

// The download conversion is sent when the manager starts. 200 and 400 are final: the state
// becomes 2 and the registry mark is written. 500 and a transport error leave state 0, log one
// warning and send again on the next startSession.
TEST_F(AdsInteractionTest, TheConversionIsSentOnceAndRememberedOnAFinalAnswer) {
    const struct {
        const char* name;
        cloud::ScriptedAnswer answer;
        bool final;
    } cases[] = {
        {"200", {200, {}, "OK"}, true},
        {"400", {400, {}, ""}, true},
        {"500", {500, {}, ""}, false},
        {"transport error", {200, {}, "", 0, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            io::RegistryAccessor access;
            // Each case starts from an empty registry, so a mark left by an earlier case cannot
            // stop the send.
            io::RegistryAccessor::getRoot() = util::JSON();
        }
        cloud.clearRequests();
        cloud.script("/ads/1.0/track/download", {c.answer});
        env.log().clear();
        start();
        // Waits until the state leaves 1; the expectations below then read 2 as final and 0 as to
        // be retried.
        ASSERT_TRUE(waitFor([&] { return impl->conversionStateForTesting() != 1; }));
        EXPECT_EQ(impl->conversionStateForTesting(), c.final ? 2 : 0);
        EXPECT_EQ(conversionTracked(), c.final);
        EXPECT_EQ(env.log().messages(lang::log::WARNING, "Ads/ConversionTracking").size(), c.final ? 0u : 1u);
        const auto sent = requestsTo("/ads/1.0/track/download");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(valueOf(formOf(sent[0]), "did"), "");

        ads->startSession(); // again only when the last answer was not final
        ASSERT_TRUE(waitFor([&] { return impl->conversionStateForTesting() != 1; }));
        EXPECT_EQ(requestsTo("/ads/1.0/track/download").size(), c.final ? 1u : 2u);
        // After the second start the mark is set in every case.
        EXPECT_TRUE(conversionTracked());

        // A new manager finds the key and sends nothing.
        start();
        EXPECT_EQ(impl->conversionStateForTesting(), 2);
        pump(50);
        EXPECT_EQ(requestsTo("/ads/1.0/track/download").size(), c.final ? 1u : 2u);
        // Freed so the next case's start makes the only manager.
        ads.reset();
    }
}

} // namespace
} // namespace kcs::ads
