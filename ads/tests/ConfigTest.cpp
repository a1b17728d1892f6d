/*
 * Exercises Config, which builds the parameters sent with ad requests for a placement from device
 * facts, session counters, installed apps and per-placement targeting. SetUp installs a
 * tracking-enabled advertising service before any Config exists. A Config starts an install
 * tracker that fetches the game list, so tests that build one wait for the tracker to finish and
 * be dropped. The last test checks that a reply arriving after the Config is destroyed touches
 * nothing.
 */
#include "ads/detail/Config.h"

#include <gtest/gtest.h>

#include "AdServiceFixture.h"
#include "InstallTracker.h"
#include "host/base/Clock.h"
#include "pf/AdDeviceFacts.h"

namespace kcs::ads {
namespace {

const std::string ADVERTISING_ID = "6D92078A-8246-4BA4-AE5B-76104861E7DC";

class ConfigTest : public AdServiceTest {
protected:
    void SetUp() override {
        AdServiceTest::SetUp();
        // The true flag shows up as "advertisingTracking":"true" inside cs, and the ID is embedded
        // there verbatim.
        host::device::setAdvertisingService(host::device::AdvertisingService{true, ADVERTISING_ID});
    }
    // Waits until the configuration's tracker has reported and gone.
    void waitForTracker(Config& config) {
        // ASSERT_TRUE in a helper aborts only the helper, so a timeout is recorded as a failure
        // while the calling test carries on.
        ASSERT_TRUE(pumpUntil([&] { return !config.hasInstallTrackerForTesting(); }));
    }
};

TEST_F(ConfigTest, NullSessionIsRefused) {
    // A null identity throws, and the same message is logged exactly once at ERROR under
    // Ads/Config.
    EXPECT_EQ(THROWN_MESSAGE(Exception, Config(nullptr)), "Identity cannot be null when creating Ads manager");
    EXPECT_EQ(logLines(lang::log::ERROR, "Ads/Config"),
              std::vector<std::string>{"Identity cannot be null when creating Ads manager"});
}

TEST_F(ConfigTest, CsComesOnceAfterPrepareAndTargetingWinsForItsPlacement) {
    Config config(identity);
    waitForTracker(config);
    // keysOf yields an ordered list, so key order matters; before prepare there is no cs key. The
    // second prepare below must still leave cs exactly once, between ia and si.
    EXPECT_EQ(keysOf(config.getParameters("p")), (std::vector<std::string>{"did", "mn", "sw", "sh", "nt", "sdk", "ia", "si"}));
    config.prepare();
    config.prepare();
    EXPECT_EQ(keysOf(config.getParameters("p")),
              (std::vector<std::string>{"did", "mn", "sw", "sh", "nt", "sdk", "ia", "cs", "si"}));
    EXPECT_EQ(valueOf(config.getParameters("p"), "mn"), "Apple");
    EXPECT_EQ(valueOf(config.getParameters("p"), "sw"), std::to_string(getScreenWidth()));

    // Targeting is per placement: cs is a JSON object with sorted keys, and this placement's ppi
    // of "1" overrides the device ppi for "p" only, while "other" keeps the device value read
    // next.
    config.setTargetingParameters("p", {{"group", "g"}, {"channel", "c"}, {"ppi", "1"}});
    const std::string ppi = Config::getDeviceParameters().at("ppi");
    EXPECT_EQ(valueOf(config.getParameters("p"), "cs"),
              R"({"advertisingId":")" + ADVERTISING_ID + R"(","advertisingTracking":"true","channel":"c","group":"g","ppi":"1"})");
    EXPECT_EQ(valueOf(config.getParameters("other"), "cs"),
              R"({"advertisingId":")" + ADVERTISING_ID + R"(","advertisingTracking":"true","ppi":")" + ppi + "\"}");
    EXPECT_EQ(keysOf(config.getParameters("p")),
              (std::vector<std::string>{"did", "mn", "sw", "sh", "nt", "sdk", "ia", "cs", "si"}));
    // An empty targeting map brings "p" back to the same device-only cs as any other placement.
    config.setTargetingParameters("p", {});
    EXPECT_EQ(valueOf(config.getParameters("p"), "cs"), valueOf(config.getParameters("other"), "cs"));
}

TEST_F(ConfigTest, SessionSecondsAreWholeAndTheDirectAdCountNeverResets) {
    auto& clock = env.manualClock();
    Config config(identity);
    waitForTracker(config);
    EXPECT_FALSE(config.isSessionStarted());
    EXPECT_EQ(valueOf(config.getParameters("p"), "sd"), "<absent>");
    EXPECT_EQ(valueOf(config.getParameters("p"), "si"), "1");
    config.startSession();
    EXPECT_EQ(valueOf(config.getParameters("p"), "sd"), "0");
    // 12900 on the manual clock reads as sd "12", so partial seconds are dropped rather than
    // rounded.
    clock.advance(12900);
    EXPECT_EQ(valueOf(config.getParameters("p"), "sd"), "12");
    config.countDirectAd();
    config.countDirectAd();
    // Two direct ads took si from 1 to 3, and restarting the session resets sd to zero but leaves
    // si alone.
    config.startSession();
    EXPECT_EQ(valueOf(config.getParameters("p"), "sd"), "0");
    EXPECT_EQ(valueOf(config.getParameters("p"), "si"), "3");
}

TEST_F(ConfigTest, DirectAdAnswersCountTowardsSi) {
    auto config = std::make_shared<Config>(identity);
    auto requester = lang::makePtr<AdRequester>("p", config);
    RequesterEvents events(*requester);
    for (int i = 0; i < 2; ++i) {
        cloud.queueAdAnswer("p", "image-banner"); // a direct ad
        requester->fetch(0, 0, false, false, {});
        // Each fetch yields two state events, so after round i the listener holds 2 * (i + 1).
        ASSERT_TRUE(pumpUntil([&] { return events.states.size() == static_cast<size_t>(2 * (i + 1)); }));
    }
    // The si sent with each request is one more than the direct ads answered before it; after both
    // answers the config reports 3.
    EXPECT_EQ(valueOf(formOf(requestsTo("/ads/1.0/ad")[0]), "si"), "1");
    EXPECT_EQ(valueOf(formOf(requestsTo("/ads/1.0/ad")[1]), "si"), "2");
    EXPECT_EQ(valueOf(config->getParameters("p"), "si"), "3");
}

TEST_F(ConfigTest, MissingFactsAreLeftOut) {
    // With no advertising service and no reachability flags, nt and both advertising facts are
    // left out, yet ppi is still present.
    host::device::setAdvertisingService(std::nullopt);
    host::device::setReachabilityFlags(std::nullopt);
    Config config(identity);
    config.prepare();
    EXPECT_EQ(valueOf(config.getParameters("p"), "nt"), "<absent>");
    const auto facts = Config::getDeviceParameters();
    EXPECT_EQ(facts.count("advertisingId"), 0u);
    EXPECT_EQ(facts.count("advertisingTracking"), 0u);
    EXPECT_EQ(facts.count("ppi"), 1u);
    waitForTracker(config);
}

TEST_F(ConfigTest, DeviceFactsAreFrozenAtTheirFirstReadAndTheScreenAtConstruction) {
    Config config(identity);
    // The first read caches the device facts, so the changes below must not show in later reads;
    // the screen width was taken when config was built.
    const auto first = Config::getDeviceParameters();
    host::device::setAdvertisingService(host::device::AdvertisingService{false, "other"});
    host::device::setMainScreen(host::device::Screen{100, 100, 1.0f});
    EXPECT_EQ(Config::getDeviceParameters(), first);
    EXPECT_NE(config.getScreenWidth(), 100);
    waitForTracker(config);
}

TEST_F(ConfigTest, InstalledAppsComeFromTheGameListAndTheTrackerGoes) {
    cloud.setGames({{"Puzzles", "puzzles"}, {"Colours", "colours"}, {"Shapes", "shapes"}});
    host::ui::Application::sharedApplication().setInstalledSchemes({"puzzles", "shapes"});
    Config config(identity);
    // Before the tracker reports, ia is present as an empty string.
    EXPECT_EQ(valueOf(config.getParameters("p"), "ia"), "");
    waitForTracker(config);
    // Names of games whose schemes are installed, in game-list order, joined by commas, so Colours
    // is left out; only one game-list request is made.
    EXPECT_EQ(valueOf(config.getParameters("p"), "ia"), "Puzzles,Shapes");
    EXPECT_EQ(requestsTo("/ads/1.0/gameList").size(), 1u);
}

TEST_F(ConfigTest, AConfigurationGoneBeforeTheListArrivesIsLeftAlone) {
    cloud.script("/ads/1.0/gameList", {{200, {{"Content-Type", "application/json"}}, R"({"gameCount":0})"}});
    // Holding the answer lets the Config be destroyed while its request is still open.
    cloud.hold("/ads/1.0/gameList");
    {
        Config config(identity);
        ASSERT_TRUE(cloud.waitForRequests("/ads/1.0/gameList", 1));
    }
    cloud.release("/ads/1.0/gameList");
    // Releasing and pumping delivers the reply after the Config is gone; under AddressSanitizer
    // any use of it would fail the run.
    ASSERT_TRUE(pumpUntilAnswered());
    SUCCEED(); // nothing touches the configuration gone (ASan)
}

} // namespace
} // namespace kcs::ads
