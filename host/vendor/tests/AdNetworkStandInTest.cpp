/*
 * Tests two interstitial and rewarded-video ad clients under a manual clock. Loads answer only on
 * later turns of the main run loop. Scripted loads can fail after a delay, hold until released, or
 * fill. Shown ads close themselves after UNSCRIPTED_CLOSE_DELAY_MILLIS unless the test closes
 * them, and each client's call log records what the app asked for. Journals turn delegate
 * callbacks into short strings so whole sequences can be compared. Both clients are reset before
 * and after each test because their state is process-wide.
 */
#include <gtest/gtest.h>

#include "host/base/RunLoop.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "host/vendor/AdMobClient.h"
#include "host/vendor/ApplovinClient.h"
#include "testsupport/HostFixture.h"

namespace host::vendor {
namespace {

using Strings = std::vector<std::string>;

class AdNetworkStandInTest : public testsupport::HostTest {
protected:
    void SetUp() override {
        // With a manual clock, run(millis) moves time by exactly that much, so each delay can be
        // hit to the millisecond.
        env.manualClock();
        admob::resetForTesting();
        applovin::resetForTesting();
    }
    void TearDown() override {
        admob::resetForTesting();
        applovin::resetForTesting();
    }
    static void run(int64_t millis) { base::MainRunLoop::shared().runFor(millis); }
};

struct InterstitialJournal : admob::InterstitialDelegate {
    // Each callback appends one short word, so a test can compare the full order of callbacks.
    void interstitialDidReceiveAd(admob::Interstitial&) override { lines.push_back("received"); }
    void interstitialDidFailToReceiveAd(admob::Interstitial&, int code) override {
        lines.push_back("failed " + std::to_string(code));
    }
    void interstitialWillPresentScreen(admob::Interstitial&) override { lines.push_back("willPresent"); }
    void interstitialWillDismissScreen(admob::Interstitial&) override { lines.push_back("willDismiss"); }
    void interstitialDidDismissScreen(admob::Interstitial&) override { lines.push_back("didDismiss"); }
    void interstitialWillLeaveApplication(admob::Interstitial&) override { lines.push_back("leave"); }
    Strings lines;
};

struct ApplovinJournal : applovin::AdLoadDelegate, applovin::AdDisplayDelegate {
    void adServiceDidLoadAd(const std::shared_ptr<applovin::Ad>& loaded) override {
        // The loaded ad is kept so the test can show it later.
        ad = loaded;
        lines.push_back("loaded");
    }
    void adServiceDidFailToLoadAd(int code) override { lines.push_back("failed " + std::to_string(code)); }
    void adWasDisplayed(applovin::Ad&) override { lines.push_back("displayed"); }
    void adWasHidden(applovin::Ad&) override { lines.push_back("hidden"); }
    void adWasClicked(applovin::Ad&) override { lines.push_back("clicked"); }
    std::shared_ptr<applovin::Ad> ad;
    Strings lines;
};

TEST_F(AdNetworkStandInTest, UnscriptedInterstitialFillsAfterASecondAndClosesItselfAfterFive) {
    auto journal = std::make_shared<InterstitialJournal>();
    auto ad = std::make_shared<admob::Interstitial>("unit-1");
    ad->setDelegate(journal);
    admob::Request request;
    request.setTagForChildDirectedTreatment(true);
    request.setTestDevices({"device"});
    ad->loadRequest(request);
    run(0);
    EXPECT_TRUE(journal->lines.empty()); // never inside the call, nor on the next turn
    // The fill arrives only once the unscripted fill delay has passed.
    run(UNSCRIPTED_FILL_DELAY_MILLIS);
    EXPECT_EQ(journal->lines, Strings{"received"});
    ASSERT_TRUE(ad->isReady());

    auto root = std::make_shared<ui::ViewController>();
    ad->presentFromRootViewController(root);
    EXPECT_FALSE(ad->isReady());
    run(0);
    EXPECT_EQ(journal->lines.back(), "willPresent");
    // The self-close timer starts at presentation. One millisecond short of the delay, the journal
    // still holds two lines, and the last millisecond adds both dismiss lines.
    run(UNSCRIPTED_CLOSE_DELAY_MILLIS - 1);
    EXPECT_EQ(journal->lines.size(), 2u);
    run(1);
    EXPECT_EQ(journal->lines, (Strings{"received", "willPresent", "willDismiss", "didDismiss"}));

    // Three calls are logged: the load with the request's settings, the present with its root
    // controller, and the close marked as watched because the ad closed itself.
    const auto calls = admob::callsForTesting();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].what, "interstitial load");
    EXPECT_EQ(calls[0].adUnitId, "unit-1");
    EXPECT_TRUE(calls[0].childDirected);
    EXPECT_EQ(calls[0].testDevices, Strings{"device"});
    EXPECT_EQ(calls[1].what, "interstitial present");
    EXPECT_EQ(calls[1].shownOver.lock(), root);
    EXPECT_EQ(calls[2].what, "close");
    EXPECT_TRUE(calls[2].watched);
}

TEST_F(AdNetworkStandInTest, ScriptedLoadsFailHoldAndReachNoReleasedDelegate) {
    auto journal = std::make_shared<InterstitialJournal>();
    // Scripts are taken in order, one per load. The first load fails with code 3 after 200 ms, the
    // second is held until released, and the third fills.
    admob::scriptNextLoadForTesting(AdLoadScript::failed(3, 200));
    admob::scriptNextLoadForTesting(AdLoadScript::held());
    admob::scriptNextLoadForTesting(AdLoadScript::filled());
    auto first = std::make_shared<admob::Interstitial>("a");
    first->setDelegate(journal);
    first->loadRequest({});
    auto second = std::make_shared<admob::Interstitial>("b");
    second->setDelegate(journal);
    second->loadRequest({});
    auto third = std::make_shared<admob::Interstitial>("c");
    third->setDelegate(journal);
    third->loadRequest({});
    third.reset(); // its answer finds nobody
    // Nothing arrives at 199 ms, and the failure arrives exactly at 200.
    run(199);
    EXPECT_TRUE(journal->lines.empty());
    run(1);
    EXPECT_EQ(journal->lines, Strings{"failed 3"});
    // Ten seconds add nothing. The held load waits for its release, and the third answer finds no
    // interstitial to report to.
    run(10000);
    EXPECT_EQ(journal->lines.size(), 1u);
    // Only one load was held, so a second release finds none.
    EXPECT_TRUE(admob::releaseHeldLoadForTesting());
    EXPECT_FALSE(admob::releaseHeldLoadForTesting());
    // The delegate is cleared before the released answer's turn, so its received reaches no
    // journal.
    second->setDelegate({});
    run(0);
    EXPECT_EQ(journal->lines.size(), 1u);

    // A shown ad: clicks and closes come from the test.
    first->setDelegate(journal);
    admob::scriptNextLoadForTesting(AdLoadScript::filled());
    first->loadRequest({});
    run(0);
    // Presenting with a null root controller still shows the ad.
    first->presentFromRootViewController(nullptr);
    run(0);
    // A click is reported to the delegate as leaving the application.
    EXPECT_TRUE(admob::clickForTesting());
    // The second close fails because nothing is shown. The run afterwards checks that the
    // cancelled self-close adds no second dismiss.
    EXPECT_TRUE(admob::closeShownForTesting(false));
    EXPECT_FALSE(admob::closeShownForTesting(false));
    run(UNSCRIPTED_CLOSE_DELAY_MILLIS);
    EXPECT_EQ(journal->lines, (Strings{"failed 3", "received", "willPresent", "leave", "willDismiss", "didDismiss"}));
}

TEST_F(AdNetworkStandInTest, ApplovinKeyLessSdkFailsEveryLoadAndInitialisesOnce) {
    // Two initializeSdk calls count as one initialization.
    applovin::initializeSdk();
    applovin::initializeSdk();
    EXPECT_EQ(applovin::initializationsForTesting(), 1);
    const auto keyed = applovin::Sdk::sharedWithKey("key-1");
    // The same key returns the same instance, and the empty key gets an instance of its own.
    EXPECT_EQ(applovin::Sdk::sharedWithKey("key-1"), keyed);
    EXPECT_TRUE(keyed->isForKey("key-1"));
    const auto keyless = applovin::Sdk::sharedWithKey("");
    EXPECT_NE(keyless, keyed);

    auto journal = std::make_shared<ApplovinJournal>();
    keyless->adService().loadNextAd(applovin::AdSize::INTERSTITIAL, journal);
    run(UNSCRIPTED_FILL_DELAY_MILLIS);
    ASSERT_EQ(journal->lines.size(), 1u);
    // Only the "failed " prefix is checked, so any failure code passes.
    EXPECT_EQ(journal->lines[0].rfind("failed ", 0), 0u);

    // A rewarded video preloads, shows and closes, watched or not as the test says.
    auto video = std::make_shared<applovin::RewardedVideo>(keyed);
    video->setAdDisplayDelegate(journal);
    // filled(10) fills after 10 ms, so the video is ready only after run(10).
    applovin::scriptNextLoadForTesting(AdLoadScript::filled(10));
    video->preload(journal);
    EXPECT_FALSE(video->isReadyForDisplay());
    run(10);
    ASSERT_TRUE(video->isReadyForDisplay());
    video->show();
    // Showing the video uses up its readiness.
    EXPECT_FALSE(video->isReadyForDisplay());
    run(0);
    EXPECT_TRUE(applovin::clickForTesting());
    EXPECT_TRUE(applovin::closeShownForTesting(false));
    run(UNSCRIPTED_CLOSE_DELAY_MILLIS);
    // The first line is taken from the journal itself because the keyless failure's code is not
    // fixed.
    EXPECT_EQ(journal->lines, (Strings{journal->lines[0], "loaded", "displayed", "clicked", "hidden"}));

    const auto calls = applovin::callsForTesting();
    Strings names;
    for (const auto& call : calls) names.push_back(call.what);
    EXPECT_EQ(names, (Strings{"initialize", "load", "preload", "show", "click", "close"}));
    // The load came from the keyless instance and the preload from the keyed one. The close is not
    // watched because the test closed it by hand.
    EXPECT_FALSE(calls[1].keyed);
    EXPECT_TRUE(calls[2].keyed);
    EXPECT_FALSE(calls[5].watched);
}

TEST_F(AdNetworkStandInTest, ApplovinInterstitialShowsOverTheWindowAndClosesItselfWatched) {
    auto journal = std::make_shared<ApplovinJournal>();
    applovin::Sdk::sharedWithKey("key")->adService().loadNextAd(applovin::AdSize::INTERSTITIAL, journal);
    run(UNSCRIPTED_FILL_DELAY_MILLIS);
    ASSERT_TRUE(journal->ad);
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
    auto presenter = std::make_shared<applovin::InterstitialPresenter>(applovin::Sdk::sharedWithKey("key"));
    presenter->setAdDisplayDelegate(journal);
    // The ad is shown over a window rather than a view controller, and the log keeps that window
    // and the ad's id.
    presenter->showOver(window, journal->ad);
    run(UNSCRIPTED_CLOSE_DELAY_MILLIS);
    EXPECT_EQ(journal->lines, (Strings{"loaded", "displayed", "hidden"}));
    const auto calls = applovin::callsForTesting();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].shownOver.lock(), window);
    EXPECT_EQ(calls[1].adId, journal->ad->id());
    // An ad that closes itself on its timer is logged as watched.
    EXPECT_TRUE(calls[2].watched);
}

} // namespace
} // namespace host::vendor
