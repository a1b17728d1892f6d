/*
 * Checks the bridge that turns a network name into a registered adaptor class, passes it the
 * configuration as a map of strings, and relays the adaptor's reports to one listener. Each test
 * makes an AdsSdk for one ad type, calls load with a name and a JSON text, then drives the fake
 * adaptor's delegate or the bridge's own calls and compares the recorded call and report lines.
 * The fixture registers three fakes before each test. The later tests check that a replaced or
 * dropped adaptor is detached at once but freed only on the next run-loop turn, even when the
 * listener drops the bridge inside a report.
 */
#include "ads/AdsSdk.h"

#include <gtest/gtest.h>

#include "FakeAdaptor.h"
#include "host/base/RunLoop.h"
#include "testsupport/Fixture.h"

namespace kcs::ads {
namespace {

using Strings = std::vector<std::string>;
using Config = std::map<std::string, std::string>;

// Each test starts with a manual clock, a fresh registry of fake adaptor classes and an empty
// recording listener.
class AdsSdkTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        env.manualClock();
        // A name passed to load finds these registrations with "Sdk" appended, so "FakeNet" finds
        // "FakeNetSdk".
        fakes.add("FakeNetSdk");
        fakes.add<FakeCachingAdaptor>("CachingNetSdk");
        // The predicate decides which ad types this fake accepts: "BannerOnly" loads for banners
        // and is refused for every other type.
        fakes.add("BannerOnlySdk", [](int adType) { return adType == ADS_SDK_BANNER; });
    }
    // Runs the main run loop for zero time, so work posted to it runs; adaptor releases are
    // deferred to such a turn.
    void turn() { host::base::MainRunLoop::shared().runFor(0); }

    FakeAdaptorRegistration fakes;
    RecordingSdkListener listener;
};

// The name must match the registered class exactly once "Sdk" is added: "fakenet" differs in case,
// "FakeNetSdk" would look for "FakeNetSdkSdk", and "" finds nothing. A refused type counts as not
// found, and the not-ready report comes during load itself, naming this bridge.
TEST_F(AdsSdkTest, NetworkNameFindsItsClassExactlyOrReportsNotReadyAtOnce) {
    const struct {
        const char* name;
        int adType;
        bool found;
    } cases[] = {
        {"FakeNet", ADS_SDK_INTERSTITIAL, true},
        {"fakenet", ADS_SDK_INTERSTITIAL, false},
        {"FakeNetSdk", ADS_SDK_INTERSTITIAL, false},
        {"", ADS_SDK_INTERSTITIAL, false},
        {"BannerOnly", ADS_SDK_BANNER, true},
        {"BannerOnly", ADS_SDK_REWARDED_VIDEO, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSdkListener heard;
        // The count is taken before load so a found name shows up as exactly one new fake.
        const size_t before = fakes.made.size();
        auto sdk = lang::makePtr<AdsSdk>(c.adType);
        sdk->setListener(&heard);
        sdk->load(c.name, "{}");
        if (c.found) {
            ASSERT_EQ(fakes.made.size(), before + 1);
            const auto adaptor = fakes.latest();
            EXPECT_EQ(adaptor->adType, c.adType);
            EXPECT_EQ(adaptor->calls, (Strings{"setDelegate", "load"}));
            EXPECT_TRUE(heard.lines.empty());
        } else {
            EXPECT_EQ(fakes.made.size(), before);
            EXPECT_EQ(heard.lines, Strings{"not ready"});
            ASSERT_EQ(heard.sdks.size(), 1u);
            EXPECT_EQ(heard.sdks[0], sdk.get());
            // Nothing to drive: these do nothing.
            sdk->present();
            sdk->poke();
            sdk->dismiss();
            sdk->setCachingResult("/x", true);
            EXPECT_EQ(heard.lines.size(), 1u);
        }
    }
}

// Every member becomes text. Strings lose their quotes, other scalars keep their JSON spelling,
// and arrays and objects are written out again. Keys come back sorted: {"b":false,"a":1.5} reaches
// the adaptor as {"a":1.5,"b":false}.
TEST_F(AdsSdkTest, ConfigurationMembersReachTheAdaptorAsTexts) {
    const struct {
        const char* json;
        Config expected;
    } cases[] = {
        {R"({"appId":"app-1","zoneId":"HD, demo","rewardable":true,"timeout":30})",
         {{"appId", "app-1"}, {"zoneId", "HD, demo"}, {"rewardable", "true"}, {"timeout", "30"}}},
        {R"({"uiProperties":"{\"color\":\"red\"}","n":null,"list":[1,"a"],"o":{"b":false,"a":1.5}})",
         {{"uiProperties", R"({"color":"red"})"}, {"n", "null"}, {"list", R"([1,"a"])"}, {"o", R"({"a":1.5,"b":false})"}}},
        {"{}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto sdk = lang::makePtr<AdsSdk>(ADS_SDK_INTERSTITIAL);
        sdk->load("FakeNet", c.json);
        EXPECT_EQ(fakes.latest()->config, c.expected);
        EXPECT_TRUE(env.log().messages(lang::log::ERROR, "Ads/AdsSdk").empty());
    }
}

// Arrays, bare strings, numbers, cut-off text and the empty string each log one parse error and
// still load the adaptor, with an empty map.
TEST_F(AdsSdkTest, ConfigurationThatIsNoObjectIsLoggedAndLoadsAnEmptyDictionary) {
    for (const char* json : {"[1,2]", "\"text\"", "{\"a\":", "", "42"}) {
        SCOPED_TRACE(json);
        env.log().clear();
        auto sdk = lang::makePtr<AdsSdk>(ADS_SDK_INTERSTITIAL);
        sdk->load("FakeNet", json);
        const auto adaptor = fakes.latest();
        EXPECT_EQ(adaptor->calls, (Strings{"setDelegate", "load"}));
        EXPECT_TRUE(adaptor->config.empty());
        const auto errors = env.log().messages(lang::log::ERROR, "Ads/AdsSdk");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("Failed to parse SDK config: ", 0), 0u) << errors[0];
    }
}

// A report made before setListener is dropped, not queued, so the listener's first line is the
// "ready" sent after it was set.
TEST_F(AdsSdkTest, EveryReportReachesTheListenerWithTheBridgeOnlyOnceSet) {
    auto sdk = lang::makePtr<AdsSdk>(ADS_SDK_BANNER);
    sdk->load("FakeNet", "{}");
    const auto adaptor = fakes.latest();
    adaptor->delegate->onAdReady(true); // no listener yet: dropped
    sdk->setListener(&listener);
    AdsSdkInterfaceDelegate& d = *adaptor->delegate;
    d.onAdReady(true);
    d.onAdReady(false);
    d.onAdSizeChanged(640, 100);
    d.onAdShown();
    d.onClick();
    d.onCachingRequest("http://127.0.0.1/a.mp4", "mp4");
    d.onUrlOpenRequest("http://127.0.0.1/page");
    d.onAdHidden(true);
    d.onAdHidden(false);
    EXPECT_EQ(listener.lines, (Strings{"ready", "not ready", "size 640x100", "shown", "click",
                                       "caching http://127.0.0.1/a.mp4 mp4", "open http://127.0.0.1/page",
                                       "hidden completed", "hidden"}));
    for (AdsSdk* reported : listener.sdks) EXPECT_EQ(reported, sdk.get());

    sdk->poke();
    sdk->present();
    sdk->dismiss();
    EXPECT_EQ(adaptor->calls, (Strings{"setDelegate", "load", "poke", "present", "dismiss"}));
    // After the listener is cleared, a report is dropped again and the nine lines stay.
    sdk->setListener(nullptr);
    d.onClick();
    EXPECT_EQ(listener.lines.size(), 9u);
}

// The plain fake does not take caching results, so nothing is recorded for it. The caching fake
// records each result, including a failed one with an empty path.
TEST_F(AdsSdkTest, CachingResultReachesOnlyAdaptorsThatTakeIt) {
    auto sdk = lang::makePtr<AdsSdk>(ADS_SDK_INTERSTITIAL);
    sdk->load("FakeNet", "{}");
    sdk->setCachingResult("/cache/a.mp4", true);
    EXPECT_EQ(fakes.latest()->calls, (Strings{"setDelegate", "load"}));

    sdk->load("CachingNet", "{}");
    sdk->setCachingResult("/cache/a.mp4", true);
    sdk->setCachingResult("", false);
    EXPECT_EQ(fakes.latest()->calls,
              (Strings{"setDelegate", "load", "cachingResult ok [/cache/a.mp4]", "cachingResult failed []"}));
}

// A second load detaches the first adaptor at once, so its delegate is null and later calls go
// only to the new one.
TEST_F(AdsSdkTest, ReplacedAdaptorIsDetachedAtOnceAndReleasedOnTheNextTurn) {
    auto sdk = lang::makePtr<AdsSdk>(ADS_SDK_INTERSTITIAL);
    sdk->setListener(&listener);
    sdk->load("FakeNet", "{}");
    const std::weak_ptr<FakeAdaptor> first = fakes.made.back();

    sdk->load("CachingNet", "{}");
    ASSERT_EQ(fakes.made.size(), 2u);
    const auto stale = first.lock();
    ASSERT_TRUE(stale); // not before the next turn
    EXPECT_EQ(stale->calls, (Strings{"setDelegate", "load", "setDelegate none"}));
    EXPECT_EQ(stale->delegate, nullptr);
    sdk->present();
    EXPECT_EQ(stale->calls.size(), 3u);
    EXPECT_EQ(fakes.latest()->calls, (Strings{"setDelegate", "load", "present"}));

    const std::weak_ptr<FakeAdaptor> second = fakes.made.back();
    // Dropping the bridge detaches its current adaptor at once, but frees it only on the next
    // turn.
    sdk = nullptr;
    EXPECT_EQ(second.lock()->calls.back(), "setDelegate none");
    turn();
    EXPECT_TRUE(second.expired());
    // A count of one shows that the bridge no longer holds the first adaptor.
    EXPECT_EQ(stale.use_count(), 1); // only this test holds the first one now
}

// The listener drops the bridge's last reference inside a report. The adaptor's second report then
// finds no delegate, and the adaptor itself lives until the next turn.
TEST_F(AdsSdkTest, ListenerMayDropTheBridgeInsideAReport) {
    lang::Ptr<AdsSdk> sdk = lang::makePtr<AdsSdk>(ADS_SDK_BANNER);
    sdk->setListener(&listener);
    // The adaptor reports twice in one call; the first report drops the bridge.
    fakes.onMake = [](FakeAdaptor& adaptor) {
        adaptor.onPresent = [](FakeAdaptor& self) {
            if (self.delegate) self.delegate->onAdSizeChanged(640, 100);
            if (self.delegate) self.delegate->onAdShown();
        };
        adaptor.onLoad = [](FakeAdaptor& self) {
            if (self.delegate) self.delegate->onAdReady(false);
        };
    };
    sdk->load("FakeNet", "{}");
    // Set after load, so the load's "not ready" report is recorded without dropping the bridge.
    listener.after = [&] { sdk = nullptr; };
    sdk->present(); // the last reference goes inside this call
    // "shown" is missing: the first report cleared the delegate before the second was made.
    EXPECT_EQ(listener.lines, (Strings{"not ready", "size 640x100"}));
    EXPECT_FALSE(sdk);
    ASSERT_FALSE(fakes.made.back().expired());
    turn();
    EXPECT_TRUE(fakes.made.back().expired());

    // Dropped inside a report made during load.
    listener.lines.clear();
    // The after-hook is still set, so the "not ready" report made by onLoad drops the bridge
    // before load returns.
    sdk = lang::makePtr<AdsSdk>(ADS_SDK_BANNER);
    sdk->setListener(&listener);
    sdk->load("FakeNet", "{}");
    EXPECT_EQ(listener.lines, Strings{"not ready"});
    EXPECT_FALSE(sdk);
    // ...and inside the not-ready report of an unknown network.
    listener.lines.clear();
    sdk = lang::makePtr<AdsSdk>(ADS_SDK_BANNER);
    sdk->setListener(&listener);
    // No adaptor matches, so the bridge makes the report itself and is dropped inside its own
    // load.
    sdk->load("Unknown", "{}");
    EXPECT_EQ(listener.lines, Strings{"not ready"});
    // Lets any release posted during the drops run before the fixture is torn down.
    turn();
}

} // namespace
} // namespace kcs::ads
