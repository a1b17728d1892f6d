/*
 * Drives the ad manager end to end, against a scripted loopback cloud and fake views made by the
 * fixture. Placements are registered with the manager. Their requesters ask for ads one at a time,
 * each answer creates or reuses a view, and view states are turned into placement states reported
 * to the app. The tests cover tracking, the delays given by answers, priority between visible
 * placements, rotating banners, passbacks, cached answers, sessions, and teardown while timers and
 * requests are still pending. step advances the manual clock, and settle waits until a placement's
 * request has been answered.
 */
#include "ads/Ads.h"

#include <gtest/gtest.h>

#include "AdsFixture.h"
#include "core/AsyncServiceBase.h"
#include "core/Exception.h"

namespace kcs::ads {
namespace {

// A rich-media interstitial with one outside pixel of each kind.
const std::string INTERSTITIAL =
    R"({"type":"ad","adId":"i-1","linkId":"il-1","adType":"interstitial","contentType":"rich-media",)"
    R"("trackingLinks":{"impression":["{outside}/pixel/imp"],"click":["{outside}/pixel/click"]},)"
    R"("nextAvailableSeconds":5})";

// Builds a minimal rich-media interstitial answer; extra is placed before the closing brace, so it
// must start with a comma.
std::string interstitial(const std::string& id, const std::string& extra = "") {
    return R"({"type":"ad","adId":")" + id + R"(","adType":"interstitial","contentType":"rich-media")" + extra + "}";
}

using Strings = std::vector<std::string>;

// While A's request is held, B stays idle; B is asked only after A's answer has been handled.
TEST_F(AdsTest, MainRoadFromTwoPlacementsToTheReloadAfterAClose) {
    start();
    cloud.queueAdAnswer("A", INTERSTITIAL);
    cloud.queueAdAnswer("B", interstitial("b-1"));
    // Each answer waits until the test has looked at the requests in flight.
    const std::string adPath = "/ads/1.0/ad";
    cloud.hold(adPath);
    ads->addPlacement("A");
    ads->addPlacement("B");
    // One request at a time: B waits for A's answer.
    EXPECT_EQ(requesterState("A"), AdRequester::LOADING);
    EXPECT_EQ(requesterState("B"), AdRequester::IDLE);
    EXPECT_EQ(ads->getState("A"), Ads::LOADING);
    ASSERT_TRUE(answerHeld(adPath, 1));
    ASSERT_TRUE(settle("A"));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(requesterState("B"), AdRequester::LOADING);
    ASSERT_TRUE(answerHeld(adPath, 2));
    ASSERT_TRUE(settle("B"));
    ASSERT_EQ(made.size(), 2u);
    FakeView& view = *made[0];
    EXPECT_EQ(view.callNames(), Strings{"load"});
    EXPECT_EQ(view.calls[0].ad.at("adId"), "i-1");
    // No placement state is reported before a view becomes ready.
    EXPECT_TRUE(states.empty());

    view.ready = true;
    view.reportState(VIEW_READY);
    EXPECT_EQ(ads->getState("A"), Ads::READY);
    showNow("A", view);
    EXPECT_EQ(states, (Strings{"A 3", "A 1"}));

    // The impression and click go both to the ads service's tracking endpoints, with the ad and
    // link ids, and to the outside pixels of the answer.
    view.reportImpression();
    ASSERT_TRUE(cloud.waitForRequests("/ads/1.0/track/image", 1));
    EXPECT_EQ(valueOf(formOf(requestsTo("/ads/1.0/track/image")[0]), "adId"), "i-1");
    view.reportClick();
    ASSERT_TRUE(cloud.waitForRequests("/ads/1.0/track/link", 1));
    EXPECT_EQ(valueOf(formOf(requestsTo("/ads/1.0/track/link")[0]), "linkId"), "il-1");
    ASSERT_TRUE(waitFor([&] { return outsideRequestsTo("/pixel/imp") == 1 && outsideRequestsTo("/pixel/click") == 1; }));

    closeNow(view);
    EXPECT_EQ(states.back(), "A 0");
    // nextAvailableSeconds is 5: after 4 s the placement is still closed, and at 5 s a new request
    // starts and "A 4" is reported.
    step(4000);
    EXPECT_EQ(ads->getState("A"), Ads::CLOSED);
    step(1000);
    EXPECT_EQ(states.back(), "A 4");
    EXPECT_EQ(requesterState("A"), AdRequester::LOADING);
    cloud.release(adPath);
    ASSERT_TRUE(settle("A"));
    const auto asked = adRequests("A");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(valueOf(asked[1], "ps"), "<absent>"); // no passback was given

    // The session lines never left the maker's origin.
    for (const auto& request : outsideRequests()) {
        EXPECT_EQ(request.header("X-Access-Token"), "") << request.path;
        EXPECT_EQ(request.header("Kavel-Sgs"), "") << request.path;
    }
}

// A null argument makes the constructor throw. A repeated or empty placement adds nothing.
// Targeting parameters set before the placement are sent in the cs field. An unknown placement
// reads as LOADING, cannot be shown, and logs one error each for getState and show.
TEST_F(AdsTest, RegistrationEdges) {
    EXPECT_THROW(Ads(nullptr), Exception);
    start();
    ads->setTargetingParameters("A", {{"age", "5"}});
    cloud.queueAdAnswer("A", "no-fill-never");
    ads->addPlacement("A");
    const lang::Ptr<AdRequester> requester = record("A").requester;
    ads->addPlacement("A");
    ads->addPlacement("");
    EXPECT_EQ(record("A").requester.get(), requester.get());
    ASSERT_TRUE(settle("A"));
    const auto asked = adRequests("A");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(valueOf(asked[0], "cs").find(R"("age":"5")"), std::string::npos);
    EXPECT_EQ(impl->recordForTesting(""), nullptr);

    env.log().clear();
    EXPECT_EQ(ads->getState("Nowhere"), Ads::LOADING);
    EXPECT_FALSE(ads->show("Nowhere"));
    EXPECT_EQ(env.log().messages(lang::log::ERROR, "Ads/Manager"),
              (Strings{"getState() called for an unknown placement", "show() called for an unknown placement, 'Nowhere'"}));
    ads->setTrackingParameters("Nowhere", {{"k", "v"}}); // ignored
}

// The state callback may call back into the manager: getState there already returns the state
// being reported, and a show from the ready callback is reported as shown.
TEST_F(AdsTest, AStateCallbackMayShowAndAskTheState) {
    start();
    std::vector<int> seen;
    onState = [&](const std::string& placement, Ads::State state) {
        seen.push_back(ads->getState(placement));
        if (state == Ads::READY) {
            EXPECT_TRUE(ads->show(placement));
        }
    };
    FakeView* view = addWithView("A", interstitial("a-1"));
    ASSERT_NE(view, nullptr);
    view->onShow = [](FakeView& shown) { shown.reportState(VIEW_SHOWN); };
    view->ready = true;
    view->reportState(VIEW_READY);
    EXPECT_EQ(states, (Strings{"A 3", "A 1"}));
    EXPECT_EQ(seen, (std::vector<int>{3, 1}));
}

// Showing B over a visible A needs a strictly larger priority, and A's hide must answer true. Hide
// is asked whenever B's priority is larger, even when the answer is a refusal.
TEST_F(AdsTest, PriorityDecidesBetweenPlacements) {
    const struct {
        const char* name;
        int visiblePriority;
        int askingPriority;
        bool hideAnswer;
        bool shown;
    } cases[] = {
        {"larger preempts", 1, 2, true, true},
        {"equal refuses", 1, 1, true, false},
        {"smaller refuses", 2, 1, true, false},
        {"a view that will not hide stays", 1, 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        FakeView* visible = addReady("A", interstitial("a", R"(,"priority":)" + std::to_string(c.visiblePriority)));
        FakeView* asking = addReady("B", interstitial("b", R"(,"priority":)" + std::to_string(c.askingPriority)));
        ASSERT_TRUE(visible && asking);
        showNow("A", *visible);
        visible->hideAnswer = c.hideAnswer;
        EXPECT_EQ(ads->show("B"), c.shown);
        EXPECT_EQ(asking->callNames().back() == "show", c.shown);
        EXPECT_EQ(visible->callNames().back() == "hide", c.askingPriority > c.visiblePriority);
        ads.reset();
        made.clear();
    }
}

// A show asked for before any view exists is remembered. When the view becomes ready, it is
// carried out only for a banner with a display interval; the interstitial drops the request.
TEST_F(AdsTest, AShowAskedBeforeTheViewIsHonouredOnlyForRotatingBanners) {
    const struct {
        const char* answer;
        bool shownOnReady;
    } cases[] = {
        {R"({"type":"ad","adId":"x","adType":"interstitial","contentType":"rich-media","adDisplaySeconds":30})", false},
        {R"({"type":"ad","adId":"y","adType":"banner","contentType":"image","width":320,"height":50,)"
         R"("adDisplaySeconds":30,"adDisplayIntervalSeconds":60})",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        start();
        cloud.queueAdAnswer("A", c.answer);
        ads->addPlacement("A");
        EXPECT_FALSE(ads->show("A"));
        EXPECT_TRUE(record("A").showRequested);
        ASSERT_TRUE(settle("A"));
        ASSERT_EQ(made.size(), 1u);
        made[0]->ready = true;
        made[0]->reportState(VIEW_READY);
        EXPECT_EQ(made[0]->callNames().back() == "show", c.shownOnReady);
        EXPECT_EQ(record("A").showRequested, c.shownOnReady);
        ads.reset();
        made.clear();
    }
}

// The banner's 60-second interval counts from the interstitial's close at 0 s. Added at 20 s, it
// is refused, then shown at 20+39+1 = 60 s. It hides after its 30 display seconds, at 90 s, and
// shows again 60 s later, at 150 s.
TEST_F(AdsTest, ARotatingBannerWaitsForTheRestOfItsIntervalAfterAnyClose) {
    start();
    FakeView* other = addReady("A", interstitial("a"));
    ASSERT_NE(other, nullptr);
    showNow("A", *other);
    closeNow(*other);
    step(20000);
    FakeView* banner = addReady("B", R"({"type":"ad","adId":"b","adType":"banner","contentType":"image","width":320,)"
                                     R"("height":50,"adDisplaySeconds":30,"adDisplayIntervalSeconds":60})");
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(ads->show("B"));
    EXPECT_EQ(banner->callNames(), Strings{"load"});
    step(39000);
    EXPECT_EQ(banner->callNames(), Strings{"load"});
    step(1000);
    EXPECT_EQ(banner->callNames(), (Strings{"load", "show"}));
    banner->visible = true;
    step(30000);
    EXPECT_EQ(banner->callNames(), (Strings{"load", "show", "hide"}));
    banner->visible = false;
    step(60000);
    EXPECT_EQ(banner->callNames(), (Strings{"load", "show", "hide", "show"}));
}

// configCounter 2 keeps the same answer for two closes. The first close only waits the 5 s, then
// the same answer loads into a second view. The second close asks for a new ad at once, reporting
// "A 4" before "A 0", with pi set to the passback and ps to true.
TEST_F(AdsTest, TheNetworksCounterReloadsWithThePassbackAtItsLastClose) {
    start();
    const std::string answer =
        R"({"type":"otherSDK","adId":"n","adType":"interstitial","sdkConfig":[{"sdk":"Net"}],)"
        R"("configCounter":2,"passback":"P1","nextAvailableSeconds":5})";
    cloud.queueAdAnswer("A", answer);
    FakeView* first = addReady("A", answer);
    ASSERT_NE(first, nullptr);
    showNow("A", *first);
    closeNow(*first);
    EXPECT_EQ(requesterState("A"), AdRequester::AD_RECEIVED); // one close left
    step(5000);
    ASSERT_TRUE(settle("A"));
    ASSERT_EQ(made.size(), 2u);
    FakeView& second = *made[1];
    second.ready = true;
    second.reportState(VIEW_READY);
    showNow("A", second);
    closeNow(second);
    EXPECT_EQ(requesterState("A"), AdRequester::LOADING); // at once
    EXPECT_EQ(Strings(states.end() - 2, states.end()), (Strings{"A 4", "A 0"}));
    ASSERT_TRUE(settle("A"));
    const auto asked = adRequests("A");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(valueOf(asked[2], "pi"), "P1");
    EXPECT_EQ(valueOf(asked[2], "ps"), "true");
}

// An empty answer retries after 60 s and "no-fill" after 30 s. "no-fill-never" is checked at 3600
// s and has still not retried. The placement reads LOADING throughout.
TEST_F(AdsTest, AnswersWithoutAdRetryAfterTheirDelay) {
    const struct {
        const char* answer;
        int retrySeconds; // 0: never
    } cases[] = {{"{}", 60}, {"no-fill", 30}, {"no-fill-never", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        start();
        cloud.queueAdAnswer("A", c.answer);
        ads->addPlacement("A");
        ASSERT_TRUE(settle("A"));
        EXPECT_EQ(ads->getState("A"), Ads::LOADING);
        const int wait = c.retrySeconds == 0 ? 3600 : c.retrySeconds;
        step(int64_t{wait - 1} * 1000);
        EXPECT_EQ(requesterState("A"), AdRequester::NO_AD);
        step(1000);
        EXPECT_EQ(requesterState("A"), c.retrySeconds == 0 ? AdRequester::NO_AD : AdRequester::LOADING);
        ASSERT_TRUE(settle("A"));
        ads.reset();
    }
}

// A refresh while the ad is visible is held until the close, which then starts the request and
// reports "A 4" before "A 0".
TEST_F(AdsTest, ARefreshWhileVisibleWaitsForTheClose) {
    start();
    FakeView* view = addReady("A", interstitial("a"));
    ASSERT_NE(view, nullptr);
    showNow("A", *view);
    ads->refresh("A");
    step(0);
    EXPECT_EQ(requesterState("A"), AdRequester::AD_RECEIVED);
    closeNow(*view);
    EXPECT_EQ(requesterState("A"), AdRequester::LOADING);
    EXPECT_EQ(Strings(states.end() - 2, states.end()), (Strings{"A 4", "A 0"}));
    ASSERT_TRUE(settle("A"));
}

// B's cached answer names A's ad id, so B reuses A's view, and B's request sends that id as cad.
// When A closes, B must ask for a new ad, and its request carries no ps.
TEST_F(AdsTest, AClosedViewsOtherPlacementsAskForNewAds) {
    start();
    FakeView* view = addReady("RewardVideoA", R"({"type":"ad","adId":"v","adType":"interstitial","contentType":"video"})");
    ASSERT_NE(view, nullptr);
    cloud.queueAdAnswer("RewardVideoB", R"({"type":"cached","adId":"v"})");
    ads->addPlacement("RewardVideoB");
    ASSERT_TRUE(settle("RewardVideoB"));
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(record("RewardVideoB").view.get(), view);
    EXPECT_EQ(valueOf(adRequests("RewardVideoB")[0], "cad"), "v");
    showNow("RewardVideoA", *view);
    closeNow(*view);
    EXPECT_EQ(ads->getState("RewardVideoB"), Ads::LOADING);
    EXPECT_TRUE(record("RewardVideoB").prevShown);
    ASSERT_TRUE(settle("RewardVideoB"));
    EXPECT_EQ(valueOf(adRequests("RewardVideoB")[1], "ps"), "<absent>");
}

// A cached answer reuses the view made for its ad id. A ready view makes the placement READY at
// once. A view that is no longer ready loads again with the stored record, updated by the cached
// answer. An unknown id leaves the placement loading and retries after one second.
TEST_F(AdsTest, CachedAnswersReuseTheirView) {
    const struct {
        const char* name;
        std::string cachedId;
        bool ready;
        // What follows: a state, a second load, or a retry after a second.
        Ads::State state;
        bool loadedAgain;
        bool retry;
    } cases[] = {
        {"ready view", "v", true, Ads::READY, false, false},
        {"reset view", "v", false, Ads::LOADING, true, false},
        {"missing view", "gone", false, Ads::LOADING, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        FakeView* view = addReady("RewardVideo", R"({"type":"ad","adId":"v","adType":"interstitial",)"
                                                 R"("contentType":"video","passback":"PV","extra":"kept"})");
        ASSERT_NE(view, nullptr);
        view->ready = c.ready;
        cloud.queueAdAnswer("RewardVideo", R"({"type":"cached","adId":")" + c.cachedId + R"(","nextAvailableSeconds":5})");
        ads->refresh("RewardVideo");
        step(0);
        ASSERT_TRUE(settle("RewardVideo"));
        EXPECT_EQ(made.size(), 1u);
        EXPECT_EQ(ads->getState("RewardVideo"), c.state);
        EXPECT_EQ(view->callNames().size(), c.loadedAgain ? 2u : 1u);
        if (c.cachedId == "v") {
            const auto& ad = record("RewardVideo").ad;
            EXPECT_EQ(ad.at("type"), "ad");
            EXPECT_EQ(ad.at("extra"), "kept");
            EXPECT_EQ(ad.at("nextAvailableSeconds"), "5");
            if (c.loadedAgain) {
                EXPECT_EQ(view->calls[1].ad, ad);
            }
        }
        step(1000);
        EXPECT_EQ(requesterState("RewardVideo"), c.retry ? AdRequester::LOADING : AdRequester::AD_RECEIVED);
        ASSERT_TRUE(settle("RewardVideo"));
        ads.reset();
        made.clear();
    }
}

TEST_F(AdsTest, FailedViews) {
    start();
    // A failure with a passback asks again at once, with it.
    FakeView* view = addWithView("A", interstitial("a", R"(,"passback":"P9")"));
    ASSERT_NE(view, nullptr);
    // The failure starts a new request at once, and that request sends the passback P9 as pi.
    view->reportState(VIEW_FAILED);
    EXPECT_EQ(requesterState("A"), AdRequester::LOADING);
    ASSERT_TRUE(settle("A"));
    EXPECT_EQ(valueOf(adRequests("A")[1], "pi"), "P9");

    // A view failing inside its own load leaves nothing behind in the cache.
    onLoad = [](FakeView& loading) { loading.reportState(VIEW_FAILED); };
    FakeView* failing = addWithView("B", interstitial("b"));
    ASSERT_NE(failing, nullptr);
    // The view failed inside its own load, so its ad id must not stay in the view cache.
    EXPECT_TRUE(impl->viewCacheForTesting().count("b") == 0);
    EXPECT_EQ(ads->getState("B"), Ads::LOADING);
}

TEST_F(AdsTest, SessionsRefreshStaleAdsAndListenOnce) {
    start();
    FakeView* view = addReady("A", interstitial("a"));
    ASSERT_NE(view, nullptr);
    // Each startSession call adds one warning from the event processor, which this count compares.
    const size_t listens = env.log().messages(lang::log::WARNING, "EventProcessor").size();
    ads->startSession();
    ads->startSession();
    EXPECT_EQ(env.log().messages(lang::log::WARNING, "EventProcessor").size(), listens + 2);

    // An ad exactly STALE_AD_MILLIS old is kept; one millisecond more makes the next session
    // refresh it.
    clock->advance(Ads::Impl::STALE_AD_MILLIS);
    ads->startSession();
    step(0);
    EXPECT_EQ(requesterState("A"), AdRequester::AD_RECEIVED);
    clock->advance(1);
    ads->startSession();
    step(0);
    EXPECT_EQ(requesterState("A"), AdRequester::LOADING);
    ASSERT_TRUE(settle("A"));
}

TEST_F(AdsTest, AReturnAfterMoreThanTenMinutesStartsASession) {
    start();
    cloud.setAdRotation("A", {"no-fill-never"});
    ads->addPlacement("A");
    ASSERT_TRUE(settle("A"));
    ads->startSession();
    step(0);
    ASSERT_TRUE(settle("A"));
    auto& processor = lang::event::EventProcessor::getDefault();
    // A suspend and a resume exactly SESSION_GAP_MILLIS apart start no session; one millisecond
    // longer starts one, which refreshes A.
    for (const int64_t away : {Ads::Impl::SESSION_GAP_MILLIS, Ads::Impl::SESSION_GAP_MILLIS + 1}) {
        SCOPED_TRACE(away);
        processor.enqueue(0, -1, core::suspendEvent);
        step(0);
        clock->advance(away);
        processor.enqueue(0, -1, core::resumeEvent);
        step(0);
        step(0); // the session's posted refresh
        EXPECT_EQ(requesterState("A"), away > Ads::Impl::SESSION_GAP_MILLIS ? AdRequester::LOADING : AdRequester::NO_AD);
        ASSERT_TRUE(settle("A"));
    }
}

// Every token refresh fails, so A's request cannot be made. A is left loading with its retry timer
// running, and B is still asked for, getting no ad.
TEST_F(AdsTest, ALoginFailingInTheRefreshDoesNotHoldTheQueue) {
    start();
    ASSERT_TRUE(waitFor([&] { return impl->conversionStateForTesting() == 2; }));
    cloud.expireAccessTokens();
    cloud.script("/identity/2.0/access", {{500, {}, "", 0, false, cloud::ScriptedAnswer::ALWAYS}});
    ads->addPlacement("A");
    ads->addPlacement("B");
    ASSERT_TRUE(settle("A"));
    EXPECT_EQ(ads->getState("A"), Ads::LOADING);
    EXPECT_TRUE(record("A").retryTimer.isRunning());
    EXPECT_NE(requesterState("B"), AdRequester::IDLE);
    ASSERT_TRUE(settle("B"));
    EXPECT_EQ(requesterState("B"), AdRequester::NO_AD);
}

// While A's answer is held, B stays idle; B is asked for only after A has taken the slow answer.
TEST_F(AdsTest, ASlowAnswerHoldsTheOtherPlacementsRequest) {
    start();
    cloud.script("/ads/1.0/ad", {{200, {{"Content-Type", "application/json"}}, interstitial("slow")}});
    cloud.hold("/ads/1.0/ad");
    ads->addPlacement("A");
    ads->addPlacement("B");
    ASSERT_TRUE(cloud.waitForRequests("/ads/1.0/ad", 1));
    EXPECT_EQ(requesterState("B"), AdRequester::IDLE);
    cloud.release("/ads/1.0/ad");
    ASSERT_TRUE(settle("A"));
    EXPECT_EQ(record("A").ad.at("adId"), "slow");
    EXPECT_EQ(requesterState("B"), AdRequester::LOADING);
    ASSERT_TRUE(settle("B"));
}

// A's answer never arrives. A ends with no ad and a running retry timer, and B's request goes out
// instead of waiting.
TEST_F(AdsTest, ALostAnswerFreesTheQueue) {
    start();
    cloud.script("/ads/1.0/ad", {{200, {}, "", 0, true}});
    ads->addPlacement("A");
    ads->addPlacement("B");
    ASSERT_TRUE(settle("A"));
    EXPECT_EQ(requesterState("A"), AdRequester::NO_AD);
    EXPECT_TRUE(record("A").retryTimer.isRunning());
    EXPECT_EQ(requesterState("B"), AdRequester::LOADING);
    ASSERT_TRUE(settle("B"));
}

// The manager is destroyed with a retry timer armed, a request in flight and a refresh pending. A
// minute of time and the late answer must then find nothing of it left to call.
TEST_F(AdsTest, NothingRunsAfterTheManagerIsGone) {
    start();
    FakeView* view = addReady("A", INTERSTITIAL);
    ASSERT_NE(view, nullptr);
    showNow("A", *view);
    view->reportImpression();
    closeNow(*view); // the retry timer is armed
    cloud.hold("/ads/1.0/ad");
    ads->addPlacement("B"); // in flight
    ads->refresh("A");
    ads.reset();
    cloud.release("/ads/1.0/ad");
    made.clear();
    step(60000);
    ASSERT_TRUE(pumpUntilAnswered());
}

} // namespace
} // namespace kcs::ads
