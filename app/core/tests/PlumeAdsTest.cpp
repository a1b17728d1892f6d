/*
 * Tests CHPlumeAds against a fake ads manager that records the calls it receives and lets a test
 * act as the SDK by pushing placement-state reports through the callback the wrapper registers.
 * The fixture holds a shared record, a video and a channel. makeAds brings a fresh wrapper to a
 * point where the showing rules pass, and breakResults starts one ad break and drains the main
 * queue to collect what its completion received. The tests cover the decision masks, the app-side
 * placement state machine, how breaks complete on close or failure, retargeting, calling the SDK
 * outside the wrapper's lock, the remote settings, the production manager against a local ad
 * server, and the view controller ads present on. CHModel and CHDeepLinkManager are process-wide
 * singletons that the tests set and reset.
 */
#include "PlumeTestSupport.h"

#include "app/core/CHChannel.h"
#include "app/core/CHVideo.h"
#include "app/core/CHVideoHistoryManager.h"

#include "CHPlumeAdsInternal.h"
#include "ads/AdsPresentation.h"
#include "cloud/CloudServer.h"
#include "core/Configuration.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "lang/event/EventProcessor.h"

#include <chrono>
#include <future>
#include <thread>

namespace {

using plumetest::FakeAdsManager;

// Placement names as the wrapper passes them on; the recorded calls show PRE as
// ChannelInterstitial and MID as ChannelMidroll.
constexpr const char* PRE = CHPlumeAds::PREROLL_PLACEMENT;
constexpr const char* MID = CHPlumeAds::MIDROLL_PLACEMENT;

class PlumeAdsTest : public plumetest::PlumeTest {
protected:
    // Each test gets its own record, plus a video and a channel whose identifiers and title
    // reappear in the targeting and tracking checks.
    PlumeAdsTest() {
        // The record is shared between the fixture and each FakeAdsManager built from it, so the
        // test can still read calls, states, targeting and tracking after the wrapper owns the
        // manager.
        record = std::make_shared<FakeAdsManager::Record>();
        video = std::make_shared<CHVideo>();
        video->identifier = "v1";
        video->title = "Video One";
        channel = std::make_shared<CHChannel>();
        channel->identifier = "c1";
    }

    // A wrapper on the fake whose rules all pass: an experienced user, enough videos since the
    // last pre-roll, both placements ready and refreshable.
    std::shared_ptr<CHPlumeAds> makeAds() {
        // No configuration is passed, so the settings keep their defaults: a ratio of 2 and one
        // ad-free video for a new user.
        auto ads = std::make_shared<CHPlumeAds>(std::make_unique<FakeAdsManager>(record), nullptr);
        // One started video is enough to pass the ad-free rule while its amount is 1.
        CHModel::sharedInstance().videoHistoryManager().increaseNumberOfTimesStartedWatchingVideoWithId("old");
        // 5 is not below the default ratio of 2, so the ratio rule passes; the ratio test shows a
        // counter equal to the ratio already shows.
        CHModel::sharedInstance().videosConsecutivelyWatchedUninterruptedByPrerollAds = 5;
        report(PRE, 3);
        report(MID, 3);
        // Dropping the creation calls leaves only the calls each test provokes itself.
        record->calls.clear();
        return ads;
    }
    // Stores the state the fake will answer with and, once the wrapper has registered its
    // callback, delivers the report synchronously on the calling thread.
    void report(const std::string& placement, int state) {
        record->states[placement] = state;
        if (record->callback) record->callback(placement, state);
    }
    // Runs the break and the main queue; the results the completion got.
    std::vector<CHPlumeAdsResult> breakResults(CHPlumeAds& ads, CHAdPlacementType type) {
        // Results go in a shared vector that the completion keeps alive; the fixture keeps it in
        // completions so later reports can be checked against the same break.
        auto results = std::make_shared<std::vector<CHPlumeAdsResult>>();
        ads.showAd(type, video, channel, [results](CHPlumeAdsResult result) { results->push_back(result); });
        completions = results;
        EXPECT_TRUE(results->empty()) << "completions never run inside the call";
        // Refused and skipped breaks post their result, so it only appears once the main queue is
        // drained.
        runMainQueue();
        return *results;
    }

    std::shared_ptr<FakeAdsManager::Record> record;
    std::shared_ptr<CHVideo> video;
    std::shared_ptr<CHChannel> channel;
    // Results of the latest break started through breakResults; a later report appends to it only
    // if it ends that break.
    std::shared_ptr<std::vector<CHPlumeAdsResult>> completions;
};

TEST_F(PlumeAdsTest, CreationRegistersBothPlacementsTargetedAtFeatured) {
    auto ads = std::make_shared<CHPlumeAds>(std::make_unique<FakeAdsManager>(record), nullptr);
    EXPECT_EQ(record->calls, (std::vector<std::string>{"startSession", "addPlacement ChannelInterstitial",
                                                       "addPlacement ChannelMidroll", "setStateChangedCallback",
                                                       "setTargetingParameters ChannelInterstitial",
                                                       "setTargetingParameters ChannelMidroll"}));
    // Until a channel is chosen, both placements target the featured channel.
    const std::map<std::string, std::string> featured{{"group", "zibbstv"}, {"channel", "featured"}};
    EXPECT_EQ(record->targeting[PRE], featured);
    EXPECT_EQ(record->targeting[MID], featured);
    // No report has come from the SDK yet, so the app-side state starts as not refreshable.
    EXPECT_EQ(ads->placementState(PRE), STATE_NOT_REFRESHABLE);
    EXPECT_EQ(ads->amountOfAdFreeVideosToShowToNewUser(), 1);
    EXPECT_EQ(ads->videoAdsRatio(), 2);
    EXPECT_EQ(CHPlumeAds::getStateString(STATE_REQUIRE_REFRESH), "STATE_REQUIRE_REFRESH");
}

TEST_F(PlumeAdsTest, DecisionMasks) {
    auto ads = makeAds();
    // With every rule set up by makeAds, the pre-roll gets the plain show result.
    EXPECT_EQ(ads->shouldShowAdOfType(CHAdPlacementTypePreroll, video), CHPlumeAdsResultShow);

    // A new user: nothing watched, counter 0, ratio 2.
    CHModel::resetForTesting();
    // The reset clears the history and the counter that makeAds set, so the new-user rule and the
    // ratio rule both fail and the mask carries both of their flags.
    EXPECT_EQ(ads->shouldShowAdOfType(CHAdPlacementTypePreroll, video), 6u);
    // Mid-rolls know none of the pre-roll rules.
    EXPECT_EQ(ads->shouldShowAdOfType(CHAdPlacementTypeMidroll, video), CHPlumeAdsResultShow);
    // An ad-blocked video and a missing video give the same mid-roll mask.
    video->adsPermitted = false;
    EXPECT_EQ(ads->shouldShowAdOfType(CHAdPlacementTypeMidroll, video), 8u);
    EXPECT_EQ(ads->shouldShowAdOfType(CHAdPlacementTypeMidroll, nullptr), 8u);
    video->adsPermitted = true;

    // A fresh wrapper puts back the history and the counter that the reset cleared.
    ads = makeAds();
    // An open-link transition in progress blocks only the pre-roll; the payload is cleared
    // afterwards because the deep-link manager is shared by the tests that follow.
    CHDeepLinkManager::sharedInstance().setLinkPayloadWithUrl("tessel://video/v1", CHLinkPayloadTypeDeepLink);
    CHDeepLinkManager::sharedInstance().linkPayload()->setOpenLinkViewTransitionInProgress(true);
    EXPECT_EQ(ads->shouldShowAdOfType(CHAdPlacementTypePreroll, video), 32u);
    EXPECT_EQ(ads->shouldShowAdOfType(CHAdPlacementTypeMidroll, video), CHPlumeAdsResultShow);
    CHDeepLinkManager::sharedInstance().setLinkPayload(nullptr);

    // After 4 the placement is no longer refreshable (see the state table), so the mid-roll is
    // refused as not ready although its rules pass.
    report(MID, 4);
    EXPECT_EQ(ads->shouldShowAdOfType(CHAdPlacementTypeMidroll, video), 16u);
    EXPECT_FALSE(ads->isReadyToShowAdPlacementOfType(CHAdPlacementTypeMidroll));
    report(MID, 1);
    EXPECT_TRUE(ads->adIsVisibleWithPlacementType(CHAdPlacementTypeMidroll));
}

TEST_F(PlumeAdsTest, RatioAndAmountSettingsTakeTheLeadingInteger) {
    auto ads = makeAds();
    struct Case {
        int64_t ratio;
        int32_t counter;
        CHPlumeAdsResult expected;
    };
    // A counter below the ratio refuses with 4, a counter equal to the ratio shows, and a ratio of
    // 0 shows even with a counter of 0.
    for (const Case& c : {Case{0, 0, 1}, Case{3, 2, 4}, Case{3, 3, 1}}) {
        ads->setVideoAdsRatio(c.ratio);
        CHModel::sharedInstance().videosConsecutivelyWatchedUninterruptedByPrerollAds = c.counter;
        EXPECT_EQ(ads->shouldShowAdOfType(CHAdPlacementTypePreroll, video), c.expected) << c.ratio << " " << c.counter;
    }
    // Leading whitespace and one sign are taken, parsing stops at the first non-digit, text
    // without leading digits gives 0, and values past the 64-bit range clamp to its ends.
    const std::vector<std::pair<std::string, int64_t>> texts{
        {"", 0}, {"3x", 3}, {"  \t-12", -12}, {"+7", 7}, {"x3", 0}, {"-", 0},
        {"99999999999999999999999", INT64_MAX}, {"-99999999999999999999999", INT64_MIN}};
    for (const auto& [text, value] : texts) EXPECT_EQ(CHPlumeAds::leadingInteger(text), value) << text;
}

TEST_F(PlumeAdsTest, SettingsComeFromTheRemoteConfiguration) {
    // The server answers every configuration request with the same body, so each key's own request
    // gets a config that holds only channel.videoAdsRatio.
    cloud::CloudServer server;
    ASSERT_TRUE(server.start());
    cloud::ScriptedAnswer answer;
    answer.times = cloud::ScriptedAnswer::ALWAYS;
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = R"({"config": {"channel.videoAdsRatio": "3x"}})";
    server.script("/configuration/1.0/sessions/my", {answer});
    auto session = std::make_shared<plumetest::LoopbackSession>(server.baseUrl());
    auto configuration = std::make_shared<CHPlumeConfiguration>(std::make_shared<kcs::Configuration>(session));
    // With a configuration the wrapper fetches both settings in the background; runUntil pumps the
    // environment until both have left their defaults.
    auto ads = std::make_shared<CHPlumeAds>(std::make_unique<FakeAdsManager>(record), configuration);
    // Each key is asked with a request of its own.
    ASSERT_TRUE(env.runUntil(
        [&] { return ads->videoAdsRatio() != 2 && ads->amountOfAdFreeVideosToShowToNewUser() != 1; }));
    // "3x" becomes 3 through the leading-integer rule.
    EXPECT_EQ(ads->videoAdsRatio(), 3);
    // A key the configuration lacks arrives as "", which turns the rule off.
    EXPECT_EQ(ads->amountOfAdFreeVideosToShowToNewUser(), 0);
    server.stop();
}

TEST_F(PlumeAdsTest, StateTable) {
    // From an app-side state, with the SDK state last reported: a report ('c') of a new SDK
    // state, or a reload ('r'); the app-side state after it, and whether the SDK was asked to
    // reload. -1: the SDK has reported nothing yet.
    struct Case {
        CHPlumeAdsState from;
        char event;
        int sdk;
        CHPlumeAdsState to;
        bool reload;
    };
    const std::vector<Case> cases{
        {STATE_NOT_REFRESHABLE, 'c', 0, STATE_REFRESHABLE, false},
        {STATE_NOT_REFRESHABLE, 'c', 2, STATE_NOT_REFRESHABLE, false},
        {STATE_NOT_REFRESHABLE, 'r', -1, STATE_REQUIRE_REFRESH, false},
        {STATE_REFRESHABLE, 'c', 3, STATE_REFRESHABLE, false},
        {STATE_REFRESHABLE, 'c', 4, STATE_NOT_REFRESHABLE, false},
        {STATE_REFRESHABLE, 'r', 0, STATE_REFRESHING, true},
        {STATE_REFRESHABLE, 'r', 2, STATE_REQUIRE_REFRESH, false},
        {STATE_REQUIRE_REFRESH, 'c', 3, STATE_REFRESHING, true},
        {STATE_REQUIRE_REFRESH, 'c', 1, STATE_REQUIRE_REFRESH, false},
        {STATE_REQUIRE_REFRESH, 'r', 3, STATE_REFRESHING, true},
        {STATE_REQUIRE_REFRESH, 'r', 4, STATE_REQUIRE_REFRESH, false},
        {STATE_REFRESHING, 'c', 0, STATE_REFRESHABLE, false},
        {STATE_REFRESHING, 'c', 1, STATE_REFRESHING, false},
        {STATE_REFRESHING, 'r', 3, STATE_REQUIRE_REFRESH, false},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.from) + c.event + std::to_string(c.sdk);
        // A fresh record and wrapper for each case keep earlier calls and states out of it.
        record = std::make_shared<FakeAdsManager::Record>();
        CHPlumeAds ads(std::make_unique<FakeAdsManager>(record), nullptr);
        // For a reload case the SDK state has to be reported before the app-side state is forced,
        // because a report made afterwards would itself move the state.
        if (c.event == 'r' && c.sdk >= 0) report(PRE, c.sdk);
        // Forcing the state skips the transitions, so any starting state can be paired with any
        // event.
        ads.setPlacementStateForTesting(PRE, c.from);
        record->calls.clear();
        if (c.event == 'c') {
            report(PRE, c.sdk);
        } else {
            ads.refresh(PRE);
        }
        EXPECT_EQ(ads.placementState(PRE), c.to) << label;
        // Only the single refresh call counts as a reload; any other call list counts as none.
        EXPECT_EQ(record->calls == std::vector<std::string>{"refresh ChannelInterstitial"}, c.reload) << label;
        // Only the refreshable state shows.
        record->calls.clear();
        // showAd with just a placement name reaches the SDK only from the refreshable state.
        ads.showAd(PRE);
        EXPECT_EQ(record->calls == std::vector<std::string>{"show ChannelInterstitial"}, c.to == STATE_REFRESHABLE)
            << label;
    }
}

TEST_F(PlumeAdsTest, TheSdkIsCalledWithoutTheWrappersLock) {
    // The SDK takes its own locks inside these calls and reports states under them, so a call made
    // while holding the wrapper's lock can deadlock against a report: another thread must be able
    // to take the wrapper's lock while the SDK is being called.
    auto ads = makeAds();
    std::vector<std::future<CHPlumeAdsState>> probes; // joined before `ads` goes
    std::vector<std::string> blocked;
    // Runs on the calling thread inside each SDK call: it probes the wrapper's lock from another
    // thread through placementState and records the call if the probe is still waiting after ten
    // seconds. After the first blocked call it does nothing, so one deadlock cannot stall every
    // later call.
    record->onCall = [&](const std::string& call) {
        if (!blocked.empty()) return;
        probes.push_back(std::async(std::launch::async, [&ads] { return ads->placementState(PRE); }));
        if (probes.back().wait_for(std::chrono::seconds(10)) != std::future_status::ready) blocked.push_back(call);
    };
    EXPECT_TRUE(ads->showAd(MID));
    ads->refresh(PRE);  // refreshable: reloads at once
    ads->refresh(PRE);  // reloading: remembered
    report(PRE, 3);     // the remembered reload, from the SDK's report
    EXPECT_EQ(record->calls,
              (std::vector<std::string>{"show ChannelMidroll", "refresh ChannelInterstitial", "refresh ChannelInterstitial"}));
    EXPECT_EQ(blocked, std::vector<std::string>{});
}

TEST_F(PlumeAdsTest, AShownAdCompletesOnceWhenClosed) {
    auto ads = makeAds();
    // The ad shows at once, so nothing is posted and the completion waits for the SDK to close it.
    EXPECT_TRUE(breakResults(*ads, CHAdPlacementTypeMidroll).empty());
    // Tracking follows the show and carries the video's id and title, the fixed group, and the
    // channel given to the break.
    EXPECT_EQ(record->calls, (std::vector<std::string>{"show ChannelMidroll", "setTrackingParameters ChannelMidroll"}));
    EXPECT_EQ(record->tracking[MID], (std::map<std::string, std::string>{
                                         {"videoId", "v1"}, {"videoName", "Video One"}, {"group", "zibbstv"}, {"channel", "c1"}}));
    // Reports of 1 and then 2 keep the ad open; only the 0 that follows ends the break.
    report(MID, 1);
    report(MID, 2);
    EXPECT_TRUE(completions->empty());
    report(MID, 0);
    EXPECT_EQ(*completions, std::vector<CHPlumeAdsResult>{1}) << "synchronously, inside the SDK's report";
    // A second cycle of reports must not reach the finished break's completion, even after the
    // queue is drained.
    report(MID, 3);
    report(MID, 1);
    report(MID, 0);
    runMainQueue();
    EXPECT_EQ(*completions, std::vector<CHPlumeAdsResult>{1});

    // The completion runs once the report is taken whole: the placement is already refreshable,
    // so the player may start the next break from it.
    report(MID, 3);
    // Reading the state from inside the completion shows that the report's state change is applied
    // before the completion runs.
    std::vector<CHPlumeAdsState> seen;
    ads->showAd(CHAdPlacementTypeMidroll, video, channel, [&](CHPlumeAdsResult) { seen.push_back(ads->placementState(MID)); });
    report(MID, 1);
    EXPECT_EQ(ads->placementState(MID), STATE_NOT_REFRESHABLE);
    report(MID, 0);
    EXPECT_EQ(seen, std::vector<CHPlumeAdsState>{STATE_REFRESHABLE});
}

// An ad the SDK took but that failed before it came on screen never closes: its break ends as a
// refused one, so the video plays on.
TEST_F(PlumeAdsTest, ABreakWhoseAdFailsBeforeItComesOnScreenCompletesWith64) {
    auto ads = makeAds();
    const struct {
        const char* name;
        std::vector<int> reports;
        std::vector<CHPlumeAdsResult> results;
    } cases[] = {
        {"failed before it came on screen", {4}, {64}},
        {"closed, reloading at once", {1, 4, 0}, {1}},
        {"expanded, then closed, reloading at once", {1, 2, 4, 0}, {1}},
    };
    // Each case starts from a ready placement and plays its reports after the break has shown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        report(PRE, 3);
        EXPECT_TRUE(breakResults(*ads, CHAdPlacementTypePreroll).empty());
        for (int state : c.reports) report(PRE, state);
        // Only a close completes inside a report; a failure's 64 is posted, so nothing has arrived
        // before the queue is drained.
        EXPECT_TRUE(c.results[0] == 1 || completions->empty()) << "a failure's completion is posted";
        runMainQueue();
        EXPECT_EQ(*completions, c.results);
        // Later reports end nothing more.
        report(PRE, 4);
        report(PRE, 0);
        runMainQueue();
        EXPECT_EQ(*completions, c.results);
    }
}

TEST_F(PlumeAdsTest, ARefusedShowCompletesWith64Alone) {
    auto ads = makeAds();
    // The fake answers the show for PRE with false, so the SDK refuses the ad.
    record->showAnswers[PRE] = false;
    // The refusal posts 64, and that break never gets a close.
    EXPECT_EQ(breakResults(*ads, CHAdPlacementTypePreroll), std::vector<CHPlumeAdsResult>{64});
    // The SDK shows the pending ad later, and closes it.
    report(PRE, 1);
    report(PRE, 0);
    runMainQueue();
    EXPECT_EQ(*completions, std::vector<CHPlumeAdsResult>{64});

    // A reload under way: the app-side state refuses without asking the SDK.
    report(PRE, 3);
    // From refreshable, refresh asks the SDK to reload and moves to refreshing, as in the state
    // table.
    ads->refresh(PRE);
    ASSERT_EQ(ads->placementState(PRE), STATE_REFRESHING);
    record->calls.clear();
    EXPECT_EQ(breakResults(*ads, CHAdPlacementTypePreroll), std::vector<CHPlumeAdsResult>{64});
    EXPECT_TRUE(record->calls.empty());
}

TEST_F(PlumeAdsTest, SkippedBreaksPostTheirMask) {
    auto ads = makeAds();
    CHModel::resetForTesting();
    // A break the rules refuse posts its mask instead of showing.
    EXPECT_EQ(breakResults(*ads, CHAdPlacementTypePreroll), std::vector<CHPlumeAdsResult>{6});
    EXPECT_TRUE(record->calls.empty()) << "no show";
    // A null completion has to be tolerated: the posted mask has nowhere to go, and draining the
    // queue must still work.
    ads->showAd(CHAdPlacementTypePreroll, video, channel, nullptr);
    runMainQueue();
}

TEST_F(PlumeAdsTest, RetargetingReloadsOnlyWhatMayReload) {
    auto ads = std::make_shared<CHPlumeAds>(std::make_unique<FakeAdsManager>(record), nullptr);
    record->calls.clear();
    // Without an identifier the channel target is empty; both placements are retargeted, and
    // neither reloads because the SDK has reported no state yet.
    ads->updateTargetedChannelToChannelWithIdentifier(std::nullopt);
    EXPECT_EQ(record->calls, (std::vector<std::string>{"setTargetingParameters ChannelInterstitial",
                                                       "setTargetingParameters ChannelMidroll"}));
    EXPECT_EQ(record->targeting[PRE], (std::map<std::string, std::string>{{"group", "zibbstv"}, {"channel", ""}}));
    EXPECT_EQ(ads->placementState(PRE), STATE_NOT_REFRESHABLE);

    // PRE ends refreshable; MID goes refreshable and then 1, which puts its ad on screen.
    report(PRE, 3);
    report(MID, 3);
    report(MID, 1);
    record->calls.clear();
    // Retargeting reloads a refreshable placement at once, but only marks one whose ad is on
    // screen as needing a reload.
    ads->updateTargetedChannelToChannelWithIdentifier("c2");
    EXPECT_EQ(record->targeting[MID], (std::map<std::string, std::string>{{"group", "zibbstv"}, {"channel", "c2"}}));
    EXPECT_EQ(ads->placementState(PRE), STATE_REFRESHING);
    EXPECT_EQ(ads->placementState(MID), STATE_REQUIRE_REFRESH);
    EXPECT_EQ(std::count(record->calls.begin(), record->calls.end(), "refresh ChannelInterstitial"), 1);
    EXPECT_EQ(std::count(record->calls.begin(), record->calls.end(), "refresh ChannelMidroll"), 0);
    // The pending reload reaches the SDK only once the visible ad is reported closed.
    report(MID, 0);
    EXPECT_EQ(ads->placementState(MID), STATE_REFRESHING);
    EXPECT_EQ(std::count(record->calls.begin(), record->calls.end(), "refresh ChannelMidroll"), 1);
}

TEST_F(PlumeAdsTest, WithoutAManagerNothingIsShownAndTheAppRunsOn) {
    // The facade's identity has no session: the SDK refuses it, and the wrapper has no manager.
    auto ads = std::make_shared<CHPlumeAds>();
    // Without a manager, the mask is the one a placement that is not ready gets, and a break
    // completes with it.
    EXPECT_EQ(ads->shouldShowAdOfType(CHAdPlacementTypeMidroll, video), 16u);
    EXPECT_EQ(breakResults(*ads, CHAdPlacementTypeMidroll), std::vector<CHPlumeAdsResult>{16});
    EXPECT_FALSE(ads->showAd(MID));
    // The remaining calls must return quietly with no manager to forward to.
    ads->updateTargetedChannelToChannelWithIdentifier("c1");
    ads->handleStateChangedForPlacement(MID, 3);
    ads->refresh(MID);
}

TEST_F(PlumeAdsTest, TheSdkManagerAsksTheAdServiceForBothPlacements) {
    cloud::CloudServer server;
    ASSERT_TRUE(server.start());
    // Both placements get a no-fill answer from the local ad service.
    server.queueAdAnswer(PRE, "no-fill");
    server.queueAdAnswer(MID, "no-fill");
    auto session = std::make_shared<plumetest::LoopbackSession>(server.baseUrl());
    auto ads = std::make_shared<CHPlumeAds>(makeCHPlumeAdsProductionManager(session), nullptr);
    // The production manager asks for each placement in a request of its own, and the request
    // bodies must name both placements.
    ASSERT_TRUE(env.runUntil([&] { return server.requests("/ads/1.0/ad").size() >= 2; }));
    const auto requests = server.requests("/ads/1.0/ad");
    ASSERT_EQ(requests.size(), 2u);
    std::string bodies;
    for (const auto& request : requests) bodies += request.body;
    EXPECT_NE(bodies.find(PRE), std::string::npos) << bodies;
    EXPECT_NE(bodies.find(MID), std::string::npos) << bodies;
    // Nothing filled: neither placement is ready, and the SDK refuses to show.
    EXPECT_EQ(ads->shouldShowAdOfType(CHAdPlacementTypeMidroll, video), 16u);
    // Forcing the app-side state past the readiness check shows that the SDK itself refuses a
    // placement that got no fill.
    ads->setPlacementStateForTesting(MID, STATE_REFRESHABLE);
    EXPECT_FALSE(ads->showAd(MID));
    // A production manager cannot be made without a session.
    EXPECT_THROW(makeCHPlumeAdsProductionManager(nullptr), std::exception);
    // The wrapper is released before the server stops.
    ads.reset();
    server.stop();
}

TEST_F(PlumeAdsTest, AStoredBaseViewControllerIsWhereAdsPresent) {
    auto window = std::make_shared<host::ui::Window>(host::ui::Application::sharedApplication().screenBounds());
    auto root = std::make_shared<host::ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto player = std::make_shared<host::ui::ViewController>();

    // The lookup takes over the ads library's root view controller provider; with no stored
    // controller it answers with the key window's root.
    CHPlumeAds::installAdsBaseViewControllerLookup();
    EXPECT_EQ(kcs::ads::getRootViewController(), root);
    CHPlumeAds::setAdsBaseViewController(player);
    EXPECT_EQ(kcs::ads::getRootViewController(), player);
    // Clearing the stored controller falls back to the window's root.
    CHPlumeAds::setAdsBaseViewController(nullptr);
    EXPECT_EQ(kcs::ads::getRootViewController(), root);
    // Resetting the provider keeps the installed lookup from outliving this test.
    kcs::ads::setRootViewControllerProvider(nullptr);
}

} // namespace
