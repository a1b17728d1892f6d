/*
 * Checks the vendor ad clients whose state is shared process-wide, stepping time only through the
 * main run loop with a manual clock. Each report arrives on a later run-loop turn, never inside
 * the call that asked for it. Unscripted ads fill and close themselves after fixed delays, and
 * single delegates are held weakly. The fixture clears the run loop and every vendor namespace
 * before and after each test, so no queued callback or leftover ad crosses into another test.
 */
#include <gtest/gtest.h>

#include "host/base/RunLoop.h"
#include "host/vendor/AdColonyClient.h"
#include "host/vendor/HyprMXClient.h"
#include "host/vendor/UnityAdsClient.h"
#include "host/vendor/VungleClient.h"
#include "testsupport/HostFixture.h"

namespace host::vendor {
namespace {

using Strings = std::vector<std::string>;

class SharedStateNetworkStandInTest : public testsupport::HostTest {
protected:
    void SetUp() override {
        env.manualClock();
        resetAll();
    }
    void TearDown() override { resetAll(); }
    // Called from both SetUp and TearDown because the run loop and the vendor state outlive any
    // one test.
    static void resetAll() {
        base::MainRunLoop::shared().resetForTesting();
        adcolony::resetForTesting();
        hyprmx::resetForTesting();
        unityads::resetForTesting();
        vungle::resetForTesting();
    }
    // Runs whatever the shared main run loop has due within `millis`; run(0) only drains the tasks
    // already due.
    static void run(int64_t millis) { base::MainRunLoop::shared().runFor(millis); }
};

TEST_F(SharedStateNetworkStandInTest, UnscriptedAdsFillAfterASecondAndCloseThemselvesAfterFive) {
    Strings lines;
    std::shared_ptr<adcolony::Interstitial> ad;
    adcolony::configure("app", {"z1", "z2"}, [&](const std::vector<adcolony::Zone>& zones) {
        for (const auto& zone : zones) lines.push_back("zone " + zone.identifier);
    });
    adcolony::requestInterstitial("z1", [&](std::shared_ptr<adcolony::Interstitial> got) { ad = std::move(got); },
                                  [&](const adcolony::RequestError&) { lines.push_back("failed"); });
    EXPECT_TRUE(lines.empty()); // never inside the asking call
    // One millisecond short of the fill delay, the zone report has arrived but the interstitial
    // has not; run(1) then reaches the delay exactly.
    run(UNSCRIPTED_FILL_DELAY_MILLIS - 1);
    EXPECT_EQ(lines, (Strings{"zone z1", "zone z2"}));
    EXPECT_FALSE(ad);
    run(1);
    ASSERT_TRUE(ad);
    ad->setOpen([&] { lines.push_back("open"); });
    ad->setClose([&] { lines.push_back("close"); });
    EXPECT_TRUE(ad->showWithPresentingViewController(nullptr));
    EXPECT_FALSE(ad->showWithPresentingViewController(nullptr)); // once only
    // Closing is timed from the show, so one close delay brings "close" after "open".
    run(UNSCRIPTED_CLOSE_DELAY_MILLIS);
    EXPECT_EQ(lines, (Strings{"zone z1", "zone z2", "open", "close"}));

    hyprmx::Manager::shared().checkInventory([&](bool available) { lines.push_back(available ? "offer" : "none"); });
    hyprmx::Manager::shared().displayOffer([&](bool completed) { lines.push_back(completed ? "completed" : "left"); });
    hyprmx::Manager::shared().displayOffer([&](bool completed) { lines.push_back(completed ? "completed" : "left"); });
    run(UNSCRIPTED_CLOSE_DELAY_MILLIS);
    // Skips the four lines above; the expected order reports the first displayOffer as not
    // completed before the inventory answer, and the second as completed.
    EXPECT_EQ(Strings(lines.begin() + 4, lines.end()), (Strings{"left", "offer", "completed"}));
}

// Writes each delegate call as a line so a test can compare both the calls and their order.
struct UnityJournal : unityads::Delegate {
    void unityAdsReady(const std::string& placement) override { lines.push_back("ready " + placement); }
    void unityAdsDidError(int error, const std::string&) override { lines.push_back("error " + std::to_string(error)); }
    void unityAdsDidStart(const std::string& placement) override { lines.push_back("start " + placement); }
    void unityAdsDidFinish(const std::string& placement, int state) override {
        lines.push_back("finish " + placement + " " + std::to_string(state));
    }
    Strings lines;
};

struct VungleJournal : vungle::SdkDelegate {
    void vungleAdPlayabilityUpdate(bool playable) override { lines.push_back(playable ? "playable" : "unplayable"); }
    void vungleWillShowAd() override { lines.push_back("show"); }
    // at() throws when the view info lacks COMPLETED_VIEW_KEY.
    void vungleWillCloseAd(const vungle::ViewInfo& info, bool sheet) override {
        lines.push_back(std::string("close ") + (info.at(vungle::COMPLETED_VIEW_KEY) ? "watched" : "left") +
                        (sheet ? " sheet" : ""));
    }
    void vungleWillCloseProductSheet() override { lines.push_back("sheet closed"); }
    Strings lines;
};

TEST_F(SharedStateNetworkStandInTest, SingleDelegatesAreHeldWeakly) {
    auto unity = std::make_shared<UnityJournal>();
    unityads::initialize("game", unity);
    unityads::show(nullptr, "video"); // not ready: nothing
    unityads::reportReadyForTesting("video");
    unityads::show(nullptr, "video");
    // A show consumes the readiness that reportReadyForTesting gave the placement.
    EXPECT_FALSE(unityads::isReady("video"));
    run(0);
    unityads::reportFinishedForTesting("video", unityads::FINISH_COMPLETED);
    // The line "finish video 2" shows FINISH_COMPLETED arriving as the number 2.
    EXPECT_EQ(unity->lines, (Strings{"ready video", "start video", "finish video 2"}));

    auto video = std::make_shared<VungleJournal>();
    auto& sdk = vungle::Sdk::shared();
    sdk.setDelegate(video);
    // playAd answers with an error text when nothing is playable, and with no value when the ad
    // plays.
    EXPECT_EQ(sdk.playAd(nullptr, {}), std::optional<std::string>("No ad is playable."));
    vungle::setPlayableForTesting(true);
    EXPECT_EQ(sdk.playAd(nullptr, {{vungle::INCENTIVIZED_OPTION, true}}), std::nullopt);
    EXPECT_FALSE(sdk.isAdPlayable());
    run(0);
    // Arguments (false, true) are read by the journal as "left" with the product sheet, giving
    // "close left sheet".
    EXPECT_TRUE(vungle::closeShownForTesting(false, true));
    EXPECT_TRUE(vungle::closeProductSheetForTesting());
    EXPECT_EQ(video->lines, (Strings{"playable", "show", "close left sheet", "sheet closed"}));

    // These were the only strong references, so the weakly held delegates are gone and later
    // reports reach nobody.
    unity.reset();
    video.reset();
    unityads::reportReadyForTesting("video");
    vungle::setPlayableForTesting(true);
    EXPECT_EQ(sdk.playAd(nullptr, {}), std::nullopt);
    run(0); // the show report finds no delegate
    EXPECT_TRUE(vungle::closeShownForTesting(true));
    // The SDK's call log still counts every call made in this test, though no delegate heard the
    // last ones.
    EXPECT_EQ(vungle::callsForTesting().size(), 5u);
}

} // namespace
} // namespace host::vendor
