/*
 * Tests registerNetworkAdaptors through the AdsSdk bridge: look-up by exact class name, loads that
 * reach networks with process-wide state, and load answers that must not reach a listener once
 * their adaptor was replaced or released. The fixture runs on a manual clock and resets the main
 * run loop and every network with shared state, along with its scripted client, before and after
 * each test. Teardown also unregisters all six names, because the registry outlives the test.
 */
#include "networks/NetworkAdaptors.h"

#include <gtest/gtest.h>

#include "ads/AdsSdk.h"
#include "adcolony/AdColonySdk.h"
#include "applovin/ApplovinSdk.h"
#include "host/vendor/AdColonyClient.h"
#include "host/vendor/HyprMXClient.h"
#include "host/vendor/UnityAdsClient.h"
#include "host/vendor/VungleClient.h"
#include "hyprmx/HyprMXSdk.h"
#include "unityads/UnityAdsSdk.h"
#include "vungle/VungleSdk.h"
#include "host/base/RunLoop.h"
#include "host/vendor/ApplovinClient.h"
#include "testsupport/Fixture.h"

namespace kcs::ads {
namespace {

using Strings = std::vector<std::string>;

// A listener on the bridge that keeps each report as a line; hidden does not record whether the ad
// was completed.
struct Heard : AdsSdk::Listener {
    void onAdReady(AdsSdk&, bool ready) override { lines.push_back(ready ? "ready" : "not ready"); }
    void onAdShown(AdsSdk&) override { lines.push_back("shown"); }
    void onAdHidden(AdsSdk&, bool) override { lines.push_back("hidden"); }
    void onClick(AdsSdk&) override { lines.push_back("click"); }
    void onAdSizeChanged(AdsSdk&, int, int) override { lines.push_back("size"); }
    void onCachingRequest(AdsSdk&, const std::string&, const std::string&) override { lines.push_back("caching"); }
    void onUrlOpenRequest(AdsSdk&, const std::string&) override { lines.push_back("open"); }
    Strings lines;
};

class NetworkAdaptorsTest : public testsupport::FrameworkTest {
protected:
    // The same six names that registerNetworkAdaptors registers.
    static constexpr const char* NAMES[] = {"AdMobSdk",  "ApplovinSdk", "AdColonySdk",
                                            "HyprMXSdk", "UnityAdsSdk", "VungleSdk"};

    void SetUp() override {
        env.manualClock();
        reset();
    }
    void TearDown() override {
        reset();
        // Without this, the next test's check that nothing is registered would fail.
        for (const char* name : NAMES) unregisterAdsSdkForTesting(name);
    }
    // Clears the main loop's queued work, then each network's shared state and its client.
    static void reset() {
        host::base::MainRunLoop::shared().resetForTesting();
        ApplovinSdk::resetForTesting();
        host::vendor::applovin::resetForTesting();
        AdColonySdk::resetForTesting();
        host::vendor::adcolony::resetForTesting();
        HyprMXSdk::resetForTesting();
        host::vendor::hyprmx::resetForTesting();
        UnityAdsSdk::resetForTesting();
        host::vendor::unityads::resetForTesting();
        VungleSdk::resetForTesting();
        host::vendor::vungle::resetForTesting();
    }
    static void run(int64_t millis) { host::base::MainRunLoop::shared().runFor(millis); }
};

TEST_F(NetworkAdaptorsTest, EveryNetworkIsFoundByItsExactName) {
    // Nothing is registered until the call.
    for (const char* name : NAMES) EXPECT_FALSE(findAdsSdk(name)) << name;
    registerNetworkAdaptors();
    registerNetworkAdaptors(); // idempotent
    for (const char* name : NAMES) EXPECT_TRUE(findAdsSdk(name)) << name;
    // Look-up is case-sensitive: names that differ only in case are not found.
    EXPECT_FALSE(findAdsSdk("AppLovinSdk"));
    EXPECT_FALSE(findAdsSdk("AdmobSdk"));

    Heard heard;
    // Each bridge is released at the end of its turn of the loop; the misspelt name finds no
    // factory.
    for (const char* network : {"Applovin", "AppLovin"}) {
        auto sdk = lang::makePtr<AdsSdk>(ADS_SDK_INTERSTITIAL);
        sdk->setListener(&heard);
        sdk->load(network, "{}");
    }
    // Only the misspelt name answers, and it does so before any run.
    EXPECT_EQ(heard.lines, Strings{"not ready"}); // only the misspelt name answers at once
    run(host::vendor::UNSCRIPTED_FILL_DELAY_MILLIS);
    // The correctly named bridge's fill comes after its bridge is gone and reaches nobody.
    EXPECT_EQ(heard.lines, Strings{"not ready"}); // the bridge that asked is gone
}

TEST_F(NetworkAdaptorsTest, NetworksWithProcessWideStateAreReachedThroughTheBridge) {
    registerNetworkAdaptors();
    Heard heard;
    // appId is given to each network; zoneId satisfies the networks that also need it.
    const std::string config = R"({"appId":"app-1","zoneId":"zone-1"})";
    std::vector<lang::Ptr<AdsSdk>> bridges;
    for (const char* network : {"AdColony", "HyprMX", "UnityAds", "Vungle"}) {
        bridges.push_back(lang::makePtr<AdsSdk>(ADS_SDK_INTERSTITIAL));
        bridges.back()->setListener(&heard);
        bridges.back()->load(network, config);
    }
    // These networks send nothing back synchronously.
    EXPECT_TRUE(heard.lines.empty()); // each waits for its network
    // Each client has exactly one call before any run, carrying "app-1" in its own id field; for
    // HyprMX it is the manager start.
    ASSERT_EQ(host::vendor::adcolony::callsForTesting().size(), 1u);
    EXPECT_EQ(host::vendor::adcolony::callsForTesting()[0].appId, "app-1");
    ASSERT_EQ(host::vendor::hyprmx::callsForTesting().size(), 1u);
    EXPECT_EQ(host::vendor::hyprmx::callsForTesting()[0].distributorId, "app-1");
    ASSERT_EQ(host::vendor::unityads::callsForTesting().size(), 1u);
    EXPECT_EQ(host::vendor::unityads::callsForTesting()[0].id, "app-1");
    ASSERT_EQ(host::vendor::vungle::callsForTesting().size(), 1u);
    EXPECT_EQ(host::vendor::vungle::callsForTesting()[0].appId, "app-1");
}

TEST_F(NetworkAdaptorsTest, LoadAnswerForAReplacedAdaptorReachesNobody) {
    registerNetworkAdaptors();
    Heard heard;
    auto sdk = lang::makePtr<AdsSdk>(ADS_SDK_INTERSTITIAL);
    sdk->setListener(&heard);
    // One held answer for each of the two loads below.
    host::vendor::applovin::scriptNextLoadForTesting(host::vendor::AdLoadScript::held());
    host::vendor::applovin::scriptNextLoadForTesting(host::vendor::AdLoadScript::held());
    sdk->load("Applovin", "{}");
    // The second load replaces the bridge's first adaptor.
    sdk->load("Applovin", "{}");
    // The first adaptor's answer arrives after it was replaced, so nobody hears it.
    EXPECT_TRUE(host::vendor::applovin::releaseHeldLoadForTesting()); // the first adaptor's load
    run(0);
    EXPECT_TRUE(heard.lines.empty());
    EXPECT_TRUE(host::vendor::applovin::releaseHeldLoadForTesting());
    run(0);
    EXPECT_EQ(heard.lines, Strings{"ready"});

    // Also while the replaced adaptor is still held for its last turn.
    host::vendor::applovin::scriptNextLoadForTesting(host::vendor::AdLoadScript::filled());
    host::vendor::applovin::scriptNextLoadForTesting(host::vendor::AdLoadScript::held());
    sdk->load("Applovin", "{}");
    sdk->load("Applovin", "{}");
    // The filled answer belongs to the replaced adaptor, so the lines still hold only the earlier
    // "ready".
    run(0);
    EXPECT_EQ(heard.lines, Strings{"ready"});
    // The bridge itself goes away before the held answer of its current adaptor is released.
    sdk = nullptr;
    EXPECT_TRUE(host::vendor::applovin::releaseHeldLoadForTesting());
    run(0);
    EXPECT_EQ(heard.lines, Strings{"ready"});
}

} // namespace
} // namespace kcs::ads
