/*
 * Checks VungleSdk and GlobalVungleDelegate against the package's testing hooks. Tests script
 * playability, play errors and ad or product-sheet closes, advance the run loop by milliseconds
 * and read each Journal's lines. timerActive and the active-adaptor probe show the shared
 * delegate's state, and the package's recorded calls show what was started and played.
 * resetNetwork forgets the shared delegate and its timer as well as the package's state before
 * each test.
 */
#include "vungle/VungleSdk.h"

#include <gtest/gtest.h>

#include "AdaptorTest.h"
#include "GlobalVungleDelegate.h"
#include "host/vendor/VungleClient.h"

namespace kcs::ads {
namespace {

using namespace adaptortest;
namespace vungle = host::vendor::vungle;

// Matches GlobalVungleDelegate::RECHECK_SECONDS of 60 in milliseconds.
constexpr int64_t RECHECK_MILLIS = 60'000;
const Config REWARDED{{"appId", "app-1"}, {"zoneId", "rewarded"}};

class VungleSdkTest : public AdaptorTest {
protected:
    void resetNetwork() override {
        VungleSdk::resetForTesting();
        vungle::resetForTesting();
    }

    static std::shared_ptr<AdsSdkInterface> make(const Config& config, Journal& heard) {
        auto made = VungleSdk::createSdk(ADS_SDK_REWARDED_VIDEO);
        made->setDelegate(&heard);
        made->load(config);
        return made;
    }
    // Dereferences without a check, so it may only be used after a valid load has created the
    // shared delegate.
    static GlobalVungleDelegate& global() { return *GlobalVungleDelegate::shared(); }
    // False before any valid load, when no shared delegate exists.
    static bool timerActive() { return GlobalVungleDelegate::shared() && global().isTimerActiveForTesting(); }
    // `adaptor` loaded while an ad is playable and plays it.
    void makeShowing(const Config& config = REWARDED) {
        vungle::setPlayableForTesting(true, false);
        adaptor = make(config, journal);
        // The load reports "ready" at once because an ad is playable; "shown" arrives once run(0)
        // has let the play proceed.
        adaptor->present();
        run(0);
        ASSERT_EQ(journal.take(), (Strings{"ready", "shown"}));
    }
};

TEST_F(VungleSdkTest, StartsOnceWithTheFirstValidAppId) {
    for (const Config& config : {Config{}, Config{{"appId", "app-1"}}, Config{{"zoneId", "rewarded"}}}) {
        adaptor = make(config, journal);
        EXPECT_EQ(journal.take(), Strings{"not ready"});
    }
    // Invalid loads never create the shared delegate or start the package.
    EXPECT_FALSE(GlobalVungleDelegate::shared());
    vungle::setPlayableForTesting(true, false);
    adaptor = make(REWARDED, journal);
    Journal second;
    // Its app id is ignored because the package is already started; it still hears "ready", since
    // an ad is playable.
    const auto other = make({{"appId", "app-2"}, {"zoneId", "interstitial"}}, second);
    EXPECT_EQ(journal.lines, Strings{"ready"});
    EXPECT_EQ(second.lines, Strings{"ready"});
    const auto calls = vungle::callsForTesting();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "start");
    EXPECT_EQ(calls[0].appId, "app-1");
    // Both loads found an ad playable, so no re-check was scheduled.
    EXPECT_FALSE(timerActive());
}

TEST_F(VungleSdkTest, OneRecheckWhileAdaptorsWaitTellsEveryoneNotReady) {
    adaptor = make(REWARDED, journal);
    EXPECT_TRUE(timerActive());
    run(RECHECK_MILLIS / 2);
    Journal second;
    // The second waiting load reuses the pending timer, so both are told at the original 60-second
    // mark.
    const auto other = make(REWARDED, second); // no second re-check
    run(RECHECK_MILLIS / 2);
    EXPECT_EQ(journal.take(), Strings{"not ready"});
    EXPECT_EQ(second.take(), Strings{"not ready"});
    // The re-check is one-shot and does not schedule itself again.
    EXPECT_FALSE(timerActive()); // not restarted by itself
    run(RECHECK_MILLIS);
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_TRUE(second.lines.empty());

    // A re-check that finds an ad playable reports it as such.
    adaptor->load(REWARDED);
    vungle::setPlayableForTesting(true, false);
    // A reload schedules a new re-check; this time the package reports an ad playable when it
    // fires, which reaches every adaptor as "ready".
    run(RECHECK_MILLIS);
    EXPECT_EQ(journal.take(), Strings{"ready"});
    EXPECT_EQ(second.take(), Strings{"ready"});
}

TEST_F(VungleSdkTest, PlayabilityStopsTheRecheckAndReadiesEveryAdaptorNotShowing) {
    makeShowing();
    Journal waiting;
    vungle::setPlayableForTesting(false, false);
    const auto other = make(REWARDED, waiting);
    EXPECT_TRUE(timerActive());
    vungle::setPlayableForTesting(false);
    // The one-argument form is followed by a playability report; a false one leaves the timer
    // running.
    EXPECT_TRUE(timerActive()); // false is ignored
    vungle::setPlayableForTesting(true);
    EXPECT_FALSE(timerActive());
    EXPECT_EQ(waiting.lines, Strings{"ready"});
    // The showing adaptor is visible, so the true report does not ready it.
    EXPECT_TRUE(journal.lines.empty()); // its ad is on screen
    run(RECHECK_MILLIS);
    EXPECT_EQ(waiting.lines, Strings{"ready"});
}

TEST_F(VungleSdkTest, CloseReportsGoToTheActiveAdaptorAndRestartTheRecheck) {
    makeShowing();
    Journal second;
    const auto other = make(REWARDED, second);
    vungle::setPlayableForTesting(true, false);
    // The first adaptor is still active, so this present gets a play error, which is logged and
    // reported as "hidden".
    other->present(); // refused while the first one plays, which stays active
    EXPECT_EQ(second.take(), Strings{"hidden"});
    EXPECT_EQ(env.log().messages(lang::log::ERROR, "Ads/Vungle").size(), 1u);
    // The close reaches only the active adaptor; the second hears nothing.
    EXPECT_TRUE(vungle::closeShownForTesting(false));
    EXPECT_EQ(journal.take(), Strings{"hidden"});
    EXPECT_TRUE(second.lines.empty());
    // Each finished ad schedules a new re-check.
    EXPECT_TRUE(timerActive()); // a fresh re-check after every finished ad
    // A close without a product sheet clears the active adaptor.
    EXPECT_FALSE(global().isActiveForTesting(static_cast<VungleSdk*>(adaptor.get())));
}

TEST_F(VungleSdkTest, AfterAProductSheetHiddenComesWhenTheSheetClosesAndCountsAsWatched) {
    makeShowing();
    EXPECT_TRUE(vungle::closeShownForTesting(false, true));
    // A close followed by a product sheet defers hidden and keeps the adaptor active.
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_TRUE(global().isActiveForTesting(static_cast<VungleSdk*>(adaptor.get())));
    EXPECT_TRUE(vungle::closeProductSheetForTesting());
    // The sheet's close reports hidden as completed, whatever the ad's close said.
    EXPECT_EQ(journal.take(), Strings{"hidden completed"});
    EXPECT_FALSE(global().isActiveForTesting(static_cast<VungleSdk*>(adaptor.get())));
}

TEST_F(VungleSdkTest, OnlyTheInterstitialZonePlaysWithoutTheReward) {
    const struct {
        const char* zone;
        bool incentivized;
    } cases[] = {{"interstitial", false}, {"rewarded", true}, {"Interstitial", true}, {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        makeShowing({{"appId", "app-1"}, {"zoneId", c.zone}});
        const auto calls = vungle::callsForTesting();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().what, "play");
        EXPECT_EQ(calls.back().options, (vungle::Options{{vungle::INCENTIVIZED_OPTION, c.incentivized}}));
        EXPECT_EQ(calls.back().shownOver.lock(), root);
        // Closing each round's ad frees the active adaptor for the next round's present.
        EXPECT_TRUE(vungle::closeShownForTesting(true));
        EXPECT_EQ(journal.take(), Strings{"hidden completed"});
    }
}

TEST_F(VungleSdkTest, NothingPlayableAtPresentIsHidden) {
    adaptor = make(REWARDED, journal);
    adaptor->present();
    // With nothing playable, present reports "hidden" and the package is never asked to play.
    EXPECT_EQ(journal.take(), Strings{"hidden"});
    // The one recorded call is the package's start.
    EXPECT_EQ(vungle::callsForTesting().size(), 1u);
}

TEST_F(VungleSdkTest, APlayErrorEndsTheShowAndFreesTheNetworkForTheNextAdaptor) {
    vungle::setPlayableForTesting(true, false);
    adaptor = make(REWARDED, journal);
    vungle::scriptNextPlayErrorForTesting("player busy");
    adaptor->present();
    // "ready" comes from the load; "hidden" comes from the play error, which also clears the
    // active adaptor.
    EXPECT_EQ(journal.take(), (Strings{"ready", "hidden"}));
    EXPECT_EQ(env.log().messages(lang::log::ERROR, "Ads/Vungle"), Strings{"Error when presenting ad: player busy"});

    Journal next;
    const auto other = make(REWARDED, next);
    other->present();
    run(0);
    EXPECT_TRUE(vungle::closeShownForTesting(true));
    // The next adaptor can become active and plays a full show.
    EXPECT_EQ(next.lines, (Strings{"ready", "shown", "hidden completed"}));
    // The failed adaptor is not active, so the next adaptor's show and close reports never reach
    // it.
    EXPECT_TRUE(journal.lines.empty());
}

TEST_F(VungleSdkTest, TheLastAdaptorLeavingCancelsTheRecheck) {
    adaptor = make(REWARDED, journal);
    Journal second;
    auto other = make(REWARDED, second);
    other.reset(); // leaves in its destructor
    // One adaptor is still in the set, so the re-check keeps running.
    EXPECT_TRUE(timerActive());
    adaptor->setDelegate(nullptr);
    // Removing the last adaptor cancels the re-check, so nothing fires when the run loop later
    // reaches 60 seconds.
    EXPECT_FALSE(timerActive());
    run(RECHECK_MILLIS);
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_TRUE(second.lines.empty());
}

} // namespace
} // namespace kcs::ads
