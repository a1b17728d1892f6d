/*
 * Checks the Applovin adaptors against the scripted network client: which ad types get an adaptor,
 * how load, poke and present become delegate reports, how load failures are logged, where the SDK
 * key comes from, and that a detached adaptor reports nothing. Each test starts from a reset
 * adaptor side and client, builds an adaptor with make(), moves the manual clock with run(), and
 * compares the Journal's lines and the client's recorded calls. The client's calls accumulate
 * across a test, so index 0 is the package's "initialize".
 */
#include "applovin/ApplovinSdk.h"

#include <gtest/gtest.h>

#include "AdaptorTest.h"
#include "ApplovinSdkAdaptors.h"
#include "host/vendor/ApplovinClient.h"

namespace kcs::ads {
namespace {

using adaptortest::Strings;
namespace applovin = host::vendor::applovin;
using host::vendor::AdLoadScript;

class ApplovinSdkTest : public adaptortest::AdaptorTest {
protected:
    // The fixture calls this before and after each test; both resets are needed so that counts
    // such as the single "initialize" start from zero.
    void resetNetwork() override {
        ApplovinSdk::resetForTesting();
        applovin::resetForTesting();
    }

    // The fixture's journal becomes the delegate, so every report turns into one line; the ASSERT
    // stops the test if the type gets no adaptor.
    void make(int adType) {
        adaptor = ApplovinSdk::createSdk(adType);
        ASSERT_TRUE(adaptor);
        adaptor->setDelegate(&journal);
    }
    Strings callNames() {
        Strings names;
        for (const auto& call : applovin::callsForTesting()) names.push_back(call.what);
        return names;
    }
};

// Four createSdk calls but one start: a banner and the unknown type 5 get no adaptor, yet the
// first call still starts the package, and creating adaptors alone asks for no ad.
TEST_F(ApplovinSdkTest, PackageStartsOnceAlsoForABannerWhichGetsNoAdaptor) {
    EXPECT_FALSE(ApplovinSdk::createSdk(ADS_SDK_BANNER));
    EXPECT_EQ(applovin::initializationsForTesting(), 1);
    EXPECT_TRUE(dynamic_cast<ApplovinSdkInterstitial*>(ApplovinSdk::createSdk(ADS_SDK_INTERSTITIAL).get()));
    EXPECT_TRUE(dynamic_cast<ApplovinSdkRewardVideo*>(ApplovinSdk::createSdk(ADS_SDK_REWARDED_VIDEO).get()));
    EXPECT_FALSE(ApplovinSdk::createSdk(5));
    EXPECT_EQ(callNames(), Strings{"initialize"});
}

TEST_F(ApplovinSdkTest, InterstitialPresentsTheLoadedAdOverTheKeyWindow) {
    make(ADS_SDK_INTERSTITIAL);
    // With nothing loaded, present answers "hidden" at once and builds no presenter.
    adaptor->present(); // nothing loaded yet
    EXPECT_EQ(journal.lines, Strings{"hidden"});
    EXPECT_FALSE(static_cast<ApplovinSdkInterstitial&>(*adaptor).hasPresenterForTesting());

    adaptor->load({{"appId", "ignored"}});
    // The first poke comes before the fill and gives "not ready"; after the fill delay the fill
    // itself gives "ready" and the second poke repeats it.
    adaptor->poke();
    run(host::vendor::UNSCRIPTED_FILL_DELAY_MILLIS);
    adaptor->poke();
    adaptor->present();
    EXPECT_TRUE(static_cast<ApplovinSdkInterstitial&>(*adaptor).hasPresenterForTesting());
    // The show runs on the run loop's turn; only after it can the scripted click and close happen.
    run(0);
    EXPECT_TRUE(applovin::clickForTesting());
    EXPECT_TRUE(applovin::closeShownForTesting(true));
    EXPECT_EQ(journal.lines, (Strings{"hidden", "not ready", "ready", "ready", "shown", "click", "hidden completed"}));
    const auto calls = applovin::callsForTesting();
    ASSERT_EQ(calls.size(), 5u);
    // Index 1 follows the "initialize" at 0; keyed means the load carried the SDK key.
    EXPECT_EQ(calls[1].what, "load");
    EXPECT_TRUE(calls[1].keyed);
    EXPECT_EQ(calls[2].what, "show");
    // shownOver is held weakly, so it is locked to compare it with the fixture's key window.
    EXPECT_EQ(calls[2].shownOver.lock(), window);
}

// No poke before the fill, so unlike the interstitial there is no "not ready"; closing with false
// still reports "hidden completed" for a rewarded video.
TEST_F(ApplovinSdkTest, RewardedVideoClosedEarlyStillCountsAsWatched) {
    make(ADS_SDK_REWARDED_VIDEO);
    adaptor->present();
    adaptor->load({});
    run(host::vendor::UNSCRIPTED_FILL_DELAY_MILLIS);
    adaptor->poke();
    adaptor->present();
    run(0);
    EXPECT_TRUE(applovin::closeShownForTesting(false));
    EXPECT_EQ(journal.lines, (Strings{"hidden", "ready", "ready", "shown", "hidden completed"}));
    adaptor->poke(); // shown once: not ready again
    EXPECT_EQ(journal.lines.back(), "not ready");
}

TEST_F(ApplovinSdkTest, LoadFailuresAreLoggedWithTheirCode) {
    const struct {
        int adType;
        const char* tag;
    } cases[] = {{ADS_SDK_INTERSTITIAL, "Ads/ApplovinSdkInterstitial"},
                 {ADS_SDK_REWARDED_VIDEO, "Ads/ApplovinSdkVideoReward"}};
    for (const auto& c : cases) {
        journal.lines.clear();
        // Scripted before make, so the adaptor's first load gets the failure with code 204.
        applovin::scriptNextLoadForTesting(AdLoadScript::failed(204));
        make(c.adType);
        adaptor->load({});
        run(0);
        EXPECT_EQ(journal.lines, Strings{"not ready"});
        // Each type logs at ERROR under its own tag, and the message ends with the code.
        EXPECT_EQ(env.log().messages(lang::log::ERROR, c.tag), Strings{"failed to receive an interstitial. code: 204"});
        adaptor->present();
        EXPECT_EQ(journal.lines.back(), "hidden");
    }
}

// Three settings: the key is used as given, a missing key falls back to DEFAULT_SDK_KEY, and an
// empty key gives an SDK for "" whose load answers "not ready".
TEST_F(ApplovinSdkTest, SdkKeyComesFromTheSettingsAndIsNeverLogged) {
    const std::string key = "deployment-key-0123456789";
    const struct {
        std::string settings;
        std::string expectedKey;
        const char* answer;
    } cases[] = {
        {R"({"applovinSdkKey":")" + key + "\"}", key, "ready"},
        {"{}", ApplovinSdk::DEFAULT_SDK_KEY, "ready"},
        {R"({"applovinSdkKey":""})", "", "not ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        journal.lines.clear();
        useApplovinSettingsForTesting(host::base::Settings::parse(c.settings));
        make(ADS_SDK_INTERSTITIAL);
        adaptor->load({});
        run(host::vendor::UNSCRIPTED_FILL_DELAY_MILLIS);
        EXPECT_TRUE(applovinSharedSdk()->isForKey(c.expectedKey));
        // Two look-ups give the same shared SDK.
        EXPECT_EQ(applovinSharedSdk(), applovinSharedSdk());
        EXPECT_EQ(journal.lines, Strings{c.answer});
    }
    // Neither the settings key nor the default key may show up in any log line.
    for (const auto& line : env.log().lines()) {
        EXPECT_EQ(line.find(key), std::string::npos) << line;
        EXPECT_EQ(line.find(ApplovinSdk::DEFAULT_SDK_KEY), std::string::npos) << line;
    }
}

// present gives no line of its own; "shown" and later reports come only on later turns, after the
// delegate is gone, so only the fill's "ready" is heard.
TEST_F(ApplovinSdkTest, DetachedAdaptorsReportNothing) {
    for (const int adType : {ADS_SDK_INTERSTITIAL, ADS_SDK_REWARDED_VIDEO}) {
        journal.lines.clear();
        make(adType);
        adaptor->load({});
        run(host::vendor::UNSCRIPTED_FILL_DELAY_MILLIS);
        adaptor->present();
        adaptor->setDelegate(nullptr);
        run(host::vendor::UNSCRIPTED_CLOSE_DELAY_MILLIS);
        adaptor->poke();
        EXPECT_EQ(journal.lines, Strings{"ready"});
    }
}

} // namespace
} // namespace kcs::ads
