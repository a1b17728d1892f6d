/*
 * Checks an ad requester for one placement against the loopback ad service: the form it sends to
 * the ad endpoint, how answers become flat text records and states, the one-fetch-at-a-time rule,
 * passback values, token refresh, and the tracking calls and their replies. The fixture builds a
 * Config and waits out its installed-apps request. It then wraps the requester in RequesterEvents,
 * which records each state change and tracking result, and every test reads those records.
 * fetchOne drives one fetch to its end and returns the last change, and lastAdForm reads the
 * newest ad request's form pairs.
 */
#include "ads/detail/AdRequester.h"

#include <gtest/gtest.h>

#include "AdServiceFixture.h"
#include "ads/detail/AdsProtocol.h"

namespace kcs::ads {
namespace {

// The placement every requester here is made with; it comes back as the ctx form value and at the
// head of the requester's error lines.
constexpr const char* PLACEMENT = "ChannelInterstitial";

class AdRequesterTest : public AdServiceTest {
protected:
    void SetUp() override {
        AdServiceTest::SetUp();
        config = std::make_shared<Config>(identity);
        // The Config asks for the installed-apps list at once. Its request carries the token, so left
        // in flight it could meet a test's expired tokens and log in again on its own 401.
        ASSERT_TRUE(pumpUntil([&] { return !config->hasInstallTrackerForTesting(); }));
        // Made only after that wait, so the install request is no longer running when a test
        // begins.
        requester = lang::makePtr<AdRequester>(PLACEMENT, config);
        events = std::make_unique<RequesterEvents>(*requester);
    }
    // Frees in the reverse order of SetUp: the recorder was built on the requester, and the
    // requester on the Config.
    void TearDown() override {
        events.reset();
        requester.reset();
        config.reset();
        AdServiceTest::TearDown();
    }
    // Fetches and waits for the outcome.
    RequesterEvents::StateChange fetchOne(int vw = 0, int vh = 0, bool usePassback = false, bool prevShown = false,
                                          const std::vector<std::string>& cached = {}) {
        // A complete fetch adds two state changes, LOADING and then the outcome, so waiting for
        // before + 2 waits for the answer; with 2 changes already recorded, the wait ends at 4 and
        // the 4th is returned.
        const size_t before = events->states.size();
        requester->fetch(vw, vh, usePassback, prevShown, cached);
        EXPECT_TRUE(pumpUntil([&] { return events->states.size() >= before + 2; }));
        return events->states.back();
    }
    // The form of the newest request to the ad endpoint; back() needs at least one such request to
    // exist.
    Pairs lastAdForm() { return formOf(requestsTo("/ads/1.0/ad").back()); }
    size_t trackingEvents() { return events->tracking.size(); }

    std::shared_ptr<Config> config;
    lang::Ptr<AdRequester> requester;
    std::unique_ptr<RequesterEvents> events;
};

TEST_F(AdRequesterTest, AdRequestCarriesItsFieldsInOrderAndTheHeaderLines) {
    cloud.queueAdAnswer(PLACEMENT, "video-interstitial");
    const auto outcome = fetchOne(320, 50, false, false, {"cached-1", "cached-2"});
    EXPECT_EQ(outcome.state, AdRequester::AD_RECEIVED);
    ASSERT_EQ(events->states.size(), 2u);
    EXPECT_EQ(events->states[0].state, AdRequester::LOADING);
    EXPECT_EQ(outcome.ad.at("adId"), "video-1");

    const auto request = requestsTo("/ads/1.0/ad").back();
    const Pairs form = formOf(request);
    // Fourteen keys in a fixed order: the device and context fields, then vw and vh because both
    // sizes here are positive, then one cad pair per cached id, repeated rather than merged.
    EXPECT_EQ(keysOf(form), (std::vector<std::string>{"did", "mn", "sw", "sh", "nt", "sdk", "ia", "cs", "si", "ctx",
                                                      "vw", "vh", "cad", "cad"}));
    EXPECT_EQ(valueOf(form, "ctx"), PLACEMENT);
    EXPECT_EQ(valueOf(form, "sdk"), "3.4.0");
    EXPECT_EQ(valueOf(form, "vw"), "320");
    // Positions 12 and 13 are the two cad pairs, so the cached ids keep the order they were passed
    // in.
    EXPECT_EQ(form[12].second, "cached-1");
    EXPECT_EQ(form[13].second, "cached-2");
    EXPECT_EQ(request.header("X-Access-Token"), identity->getAccessToken());
    EXPECT_NE(request.header("Kavel-Sgs"), "");
    EXPECT_EQ(request.header("User-Agent"), "TesselAgent/1.0");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // The static getter gives the same agent already shaped as a full header line.
    EXPECT_EQ(AdRequester::getUserAgentHeader(), "User-Agent: TesselAgent/1.0");
}

// Every top-level value becomes a string: strings as they are, numbers and booleans as their text,
// null as the word null, and objects and arrays as compact JSON.
TEST_F(AdRequesterTest, AnswersFlattenToTextRecords) {
    cloud.queueAdAnswer(PLACEMENT, R"({"type":"ad","width":320,"rewardable":true,"uiProperties":{"animation":"fade"},)"
                                   R"("none":null,"ratio":1.5,"list":[1,"x"],"category":"direct-ad"})");
    const auto outcome = fetchOne();
    EXPECT_EQ(outcome.state, AdRequester::AD_RECEIVED);
    const std::map<std::string, std::string> expected = {
        {"type", "ad"},        {"width", "320"},    {"rewardable", "true"}, {"uiProperties", R"({"animation":"fade"})"},
        {"none", "null"},      {"ratio", "1.5"},    {"list", R"([1,"x"])"}, {"category", "direct-ad"}};
    EXPECT_EQ(outcome.ad, expected);

    // An empty object gives NO_AD with an empty record, and it is not logged as an error.
    cloud.queueAdAnswer(PLACEMENT, "{}");
    const auto empty = fetchOne();
    EXPECT_EQ(empty.state, AdRequester::NO_AD);
    EXPECT_TRUE(empty.ad.empty());
    EXPECT_TRUE(logLines(lang::log::ERROR, "Ads/Ad").empty());
}

// A 500 whose body is a valid ad still gives AD_RECEIVED, so the outcome rests on the body alone;
// non-JSON, a top-level array and a dropped connection each give NO_AD, an empty record and
// exactly one error line.
TEST_F(AdRequesterTest, StatusIsNotLookedAtButBrokenAnswersGiveNoAdAndOneError) {
    cloud.script("/ads/1.0/ad", {{500, {{"Content-Type", "application/json"}}, R"({"type":"ad","adId":"x"})"}});
    EXPECT_EQ(fetchOne().state, AdRequester::AD_RECEIVED);
    const struct {
        const char* name;
        cloud::ScriptedAnswer answer;
    } cases[] = {
        {"not JSON", {200, {}, "<html>"}},
        {"an array", {200, {{"Content-Type", "application/json"}}, "[1,2]"}},
        {"dropped", {200, {}, "", 0, true}},
    };
    for (const auto& c : cases) {
        // Cleared per case so that the one expected error line belongs to this case alone.
        env.log().clear();
        cloud.script("/ads/1.0/ad", {c.answer});
        const auto outcome = fetchOne();
        EXPECT_EQ(outcome.state, AdRequester::NO_AD) << c.name;
        EXPECT_TRUE(outcome.ad.empty()) << c.name;
        const auto errors = logLines(lang::log::ERROR, "Ads/Ad");
        ASSERT_EQ(errors.size(), 1u) << c.name;
        // rfind at position 0 tests a prefix: it returns 0 only when the line starts with the
        // placement and " failed: ".
        EXPECT_EQ(errors[0].rfind(std::string(PLACEMENT) + " failed: ", 0), 0u) << errors[0];
        // Between failures the state changes through loading again.
        cloud.queueAdAnswer(PLACEMENT, "image-banner");
        EXPECT_EQ(fetchOne().state, AdRequester::AD_RECEIVED) << c.name;
    }
}

// With the answer held, the second fetch arrives while the first is still LOADING; only one
// request reaches the service, and only the first fetch's two changes are recorded.
TEST_F(AdRequesterTest, ASecondFetchWhileLoadingIsDropped) {
    cloud.script("/ads/1.0/ad", {{200, {{"Content-Type", "application/json"}}, R"({"type":"ad"})"}});
    cloud.hold("/ads/1.0/ad");
    requester->fetch(0, 0, false, false, {});
    requester->fetch(0, 0, false, false, {});
    ASSERT_TRUE(cloud.waitForRequests("/ads/1.0/ad", 1));
    cloud.release("/ads/1.0/ad");
    ASSERT_TRUE(pumpUntil([&] { return events->states.size() >= 2; }));
    // Extra pumping gives a second fetch, had it been queued, time to add a request or changes
    // before the counts are checked.
    pump(100);
    EXPECT_EQ(events->states.size(), 2u);
    EXPECT_EQ(requestsTo("/ads/1.0/ad").size(), 1u);
}

// A passback answer is NO_AD but carries the passback id. The requester keeps that id and sends it
// as pi when usePassback or prevShown is set, with ps telling prevShown. setReceivedPassback
// replaces the kept id.
TEST_F(AdRequesterTest, PassbackIsAnsweredAndKeptAcrossFetches) {
    cloud.queueAdAnswer(PLACEMENT, "passback");
    const auto outcome = fetchOne();
    EXPECT_EQ(outcome.state, AdRequester::NO_AD);
    EXPECT_EQ(outcome.ad.at("passback"), "P1");
    // The first request goes without pi, since no passback had been kept yet.
    EXPECT_EQ(valueOf(lastAdForm(), "pi"), "<absent>");

    fetchOne(0, 0, true, false);
    EXPECT_EQ(valueOf(lastAdForm(), "pi"), "P1");
    EXPECT_EQ(valueOf(lastAdForm(), "ps"), "false");
    fetchOne(0, 0, false, true);
    EXPECT_EQ(valueOf(lastAdForm(), "pi"), "P1");
    EXPECT_EQ(valueOf(lastAdForm(), "ps"), "true");

    requester->setReceivedPassback("P2");
    fetchOne(0, 0, true, false);
    EXPECT_EQ(valueOf(lastAdForm(), "pi"), "P2");
}

// 320 by 0: one side that is not positive drops both vw and vh.
TEST_F(AdRequesterTest, ViewSizeGoesOutOnlyWhenBothArePositive) {
    fetchOne(320, 0);
    EXPECT_EQ(valueOf(lastAdForm(), "vw"), "<absent>");
    EXPECT_EQ(valueOf(lastAdForm(), "vh"), "<absent>");
}

// The first ad request meets the expired token and gets 401; the requester logs in once and
// resends, so two ad requests are recorded, 401 and then 200.
TEST_F(AdRequesterTest, AnExpiredTokenCostsOneLoginAndOneResend) {
    // Counted before the fetch, since setup has already logged in.
    const size_t loginsBefore = requestsTo("/identity/2.0/access").size();
    cloud.expireAccessTokens();
    cloud.queueAdAnswer(PLACEMENT, "image-banner");
    EXPECT_EQ(fetchOne().state, AdRequester::AD_RECEIVED);
    EXPECT_EQ(requestsTo("/identity/2.0/access").size(), loginsBefore + 1);
    const auto asked = requestsTo("/ads/1.0/ad");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].status, 401);
    EXPECT_EQ(asked[1].status, 200);
}

// Every login answers 500, so the refresh fails, yet the fetch still ends in NO_AD instead of
// staying LOADING.
TEST_F(AdRequesterTest, ALoginThatFailsInsideTheRefreshEndsInNoAd) {
    cloud.expireAccessTokens();
    cloud.script("/identity/2.0/access", {{500, {}, "", 0, false, cloud::ScriptedAnswer::ALWAYS}});
    EXPECT_EQ(fetchOne().state, AdRequester::NO_AD);
    EXPECT_EQ(requester->getState(), AdRequester::NO_AD);
    // Not stuck: another fetch is taken (and ends the same way).
    EXPECT_EQ(fetchOne().state, AdRequester::NO_AD);
    // Two fetches, each recording LOADING and then NO_AD, make four changes.
    EXPECT_EQ(events->states.size(), 4u);
}

// Each call posts to its own track path with keys in a fixed order. A negative unseen count leaves
// unseenAds out, and two calls share track/link, told apart by percentComplete.
TEST_F(AdRequesterTest, TrackingCallsSendTheirPairs) {
    const struct {
        std::function<void(AdRequester&)> call;
        const char* path;
        std::vector<std::string> keys;
        std::vector<std::pair<std::string, std::string>> values;
    } cases[] = {
        {[](AdRequester& r) { r.trackImpression("ad-1", 3); }, "/ads/1.0/track/image",
         {"ctx", "did", "adId", "unseenAds", "cs", "sdk"}, {{"adId", "ad-1"}, {"unseenAds", "3"}}},
        {[](AdRequester& r) { r.trackImpression("ad-1", -1); }, "/ads/1.0/track/image",
         {"ctx", "did", "adId", "cs", "sdk"}, {}},
        {[](AdRequester& r) { r.trackClick("link-1"); }, "/ads/1.0/track/link", {"ctx", "did", "linkId", "cs", "sdk"},
         {{"linkId", "link-1"}}},
        {[](AdRequester& r) { r.trackVideo("ad-2", 50); }, "/ads/1.0/track/video",
         {"ctx", "did", "adId", "percentComplete", "cs", "sdk"}, {{"percentComplete", "50"}}},
        {[](AdRequester& r) { r.trackVideoClick("link-2", 75); }, "/ads/1.0/track/link",
         {"ctx", "did", "linkId", "percentComplete", "cs", "sdk"}, {{"percentComplete", "75"}}},
    };
    for (const auto& c : cases) {
        const size_t before = trackingEvents();
        c.call(*requester);
        ASSERT_TRUE(pumpUntil([&] { return trackingEvents() == before + 1; })) << c.path;
        EXPECT_TRUE(events->tracking.back().ok);
        // The recorded path is relative to /ads/1.0/.
        EXPECT_EQ(std::string("/ads/1.0/") + events->tracking.back().path, c.path);
        const Pairs form = formOf(requestsTo(c.path).back());
        EXPECT_EQ(keysOf(form), c.keys) << c.path;
        EXPECT_EQ(valueOf(form, "ctx"), PLACEMENT);
        EXPECT_EQ(valueOf(form, "sdk"), "3.4.0");
        for (const auto& [key, value] : c.values) EXPECT_EQ(valueOf(form, key), value) << c.path;
    }
}

// An empty id is refused before anything is sent: one error line, no request and no tracking
// event.
TEST_F(AdRequesterTest, AnEmptyTrackingIdSendsNothing) {
    requester->trackClick("");
    // Gives a request time to reach the cloud, had one been made.
    pump(100);
    EXPECT_EQ(logLines(lang::log::ERROR, "Ads/Ad"), std::vector<std::string>{"track/link called with an empty id"});
    EXPECT_TRUE(requestsTo("/ads/1.0/track/link").empty());
    EXPECT_EQ(trackingEvents(), 0u);
}

// ok follows the status: 404 still counts as ok and its unseenAds is read, while 500 fails and
// yields neither voucher nor count. A voucher id is taken only when it is a string, and -1 stands
// for no count.
TEST_F(AdRequesterTest, TrackingRepliesGiveVoucherAndUnseenCount) {
    const struct {
        const char* name;
        cloud::ScriptedAnswer answer;
        bool ok;
        std::string voucher;
        int unseen;
    } cases[] = {
        {"OK", {200, {}, "OK"}, true, "", -1},
        {"voucher", {200, {}, R"({"voucher":{"id":"A7"},"unseenAds":3})"}, true, "A7", 3},
        {"numeric voucher id", {200, {}, R"({"voucher":{"id":7},"unseenAds":3})"}, true, "", -1},
        {"unseen only", {200, {}, R"({"unseenAds":4})"}, true, "", 4},
        {"not JSON", {200, {}, "thanks"}, true, "", -1},
        {"refused", {404, {}, R"({"unseenAds":2})"}, true, "", 2},
        {"server failure", {500, {}, R"({"voucher":{"id":"A7"}})"}, false, "", -1},
    };
    for (const auto& c : cases) {
        env.log().clear();
        cloud.script("/ads/1.0/track/image", {c.answer});
        const size_t before = trackingEvents();
        requester->trackImpression("ad-1", 1);
        // A failure is reported first and logged after, on the delivery thread: both are waited for.
        ASSERT_TRUE(pumpUntil([&] {
            // For ok cases only the event is awaited; the failure case also waits for its error
            // line.
            return trackingEvents() == before + 1 && (c.ok || !logLines(lang::log::ERROR, "Ads/Ad").empty());
        })) << c.name;
        const auto& event = events->tracking.back();
        EXPECT_EQ(event.ok, c.ok) << c.name;
        EXPECT_EQ(event.voucherId, c.voucher) << c.name;
        EXPECT_EQ(event.unseenAds, c.unseen) << c.name;
        const auto errors = logLines(lang::log::ERROR, "Ads/Ad");
        EXPECT_EQ(errors.size(), c.ok ? 0u : 1u) << c.name;
        if (!c.ok) {
            EXPECT_EQ(errors.at(0), std::string("track/image for ") + PLACEMENT + " failed: HTTP status 500");
        }
    }
}

// cs is a JSON object in which a device value wins over the caller's key of the same name (ppi)
// and caller-only keys stay (channel). width and height come from the Config's screen, overriding
// the caller's width of 9.
TEST_F(AdRequesterTest, TrackingCsHasDeviceValuesFirstAndTheScreenSize) {
    requester->setTrackingParameters({{"ppi", "1"}, {"channel", "c1"}, {"width", "9"}});
    requester->trackClick("link-1");
    ASSERT_TRUE(pumpUntil([&] { return trackingEvents() == 1; }));
    const util::JSON cs = util::JSON::parse(valueOf(formOf(requestsTo("/ads/1.0/track/link").back()), "cs"));
    EXPECT_EQ(cs.at("ppi").getString(), Config::getDeviceParameters().at("ppi"));
    EXPECT_EQ(cs.at("channel").getString(), "c1");
    EXPECT_EQ(cs.at("width").getString(), std::to_string(config->getScreenWidth()));
    EXPECT_EQ(cs.at("height").getString(), std::to_string(config->getScreenHeight()));
}

// A 302 from the track endpoint leads to an outside origin. That redirected request must carry
// neither the token nor the signature header, while each /ads/ request on the service's origin
// carries at least one of them.
TEST_F(AdRequesterTest, SessionLinesGoOnlyToTheMakersOrigin) {
    cloud.script("/ads/1.0/track/image",
                 {{302, {{"Location", cloud.outsideBaseUrl() + "/pixel/redirected"}}, ""}});
    requester->trackImpression("ad-1", -1);
    ASSERT_TRUE(pumpUntil([&] { return trackingEvents() == 1; }));
    // Adds an ad request, so the check on the service's origin covers more than tracking.
    fetchOne();
    const auto outside = cloud.requests("/pixel/redirected");
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_TRUE(outside[0].outside);
    for (const auto& request : cloud.requests()) {
        const bool session = !request.header("X-Access-Token").empty() || !request.header("Kavel-Sgs").empty();
        if (request.outside) {
            EXPECT_FALSE(session) << request.path;
        } else if (request.path.rfind("/ads/", 0) == 0) {
            EXPECT_TRUE(session) << request.path;
        }
    }
}

// The header is filled from the web-view agent by the first requester that finds a non-empty one,
// and later agents do not replace it.
TEST_F(AdRequesterTest, TwoRequestersFillTheUserAgentOnce) {
    // Clears the static header, so the requesters made earlier in setup do not decide it.
    AdRequester::resetUserAgentHeaderForTesting();
    host::device::setWebViewUserAgent("");
    auto first = lang::makePtr<AdRequester>("a", config);
    EXPECT_EQ(AdRequester::getUserAgentHeader(), ""); // none yet: the next one tries again
    host::device::setWebViewUserAgent("Agent/2");
    auto second = lang::makePtr<AdRequester>("b", config);
    host::device::setWebViewUserAgent("Agent/3");
    auto third = lang::makePtr<AdRequester>("c", config);
    EXPECT_EQ(AdRequester::getUserAgentHeader(), "User-Agent: Agent/2");
}

} // namespace
} // namespace kcs::ads
