/*
 * Tests the CHPlume facade and the parts it hands out. The first part is version-string comparison
 * and the minimum-version check, which reads a key from configuration served by a loopback
 * CloudServer. Further tests cover attribution tracking that starts once per process, the identity
 * wrapper's session parameters, the ads wrapper created later on the main queue, and getters raced
 * from several threads. The fixture writes a temporary bundle whose version is 1.9, resets the
 * attribution client before and after each test and stops the loopback server at the end.
 */
#include "PlumeTestSupport.h"

#include "cloud/CloudServer.h"
#include "core/Configuration.h"
#include "core/Platform.h"
#include "host/base/Bundle.h"
#include "host/vendor/AttributionClient.h"
#include "lang/event/EventProcessor.h"

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace {

// The one path the loopback cloud answers for; the tests also count requests on it.
constexpr const char* CONFIGURATION_PATH = "/configuration/1.0/sessions/my";

class PlumeFacadeTest : public plumetest::PlumeTest {
protected:
    PlumeFacadeTest() {
        host::vendor::AttributionClient::resetForTesting();
        const std::string folder = env.temp().file("Bundle.app");
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/Info.json") << R"({"CFBundleShortVersionString": "1.9"})";
        host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(folder));
    }
    ~PlumeFacadeTest() override {
        host::base::Bundle::setMainBundle(nullptr);
        host::vendor::AttributionClient::resetForTesting();
        m_cloud.stop();
    }

    // Starts the loopback cloud and points the facade's configuration at it, answering `status`
    // and `body` to every configuration request.
    void useCloudConfiguration(int status, const std::string& body) {
        // Port 0 means the server has not been started, so it starts once and is reused by later
        // calls in the same test.
        if (m_cloud.port() == 0) {
            ASSERT_TRUE(m_cloud.start());
        }
        // Clearing earlier scripts stops one case's answer from serving the next; ALWAYS lets the
        // same answer serve every repeated request.
        m_cloud.clearScripts();
        cloud::ScriptedAnswer answer;
        answer.times = cloud::ScriptedAnswer::ALWAYS;
        answer.status = status;
        answer.headers = {{"Content-Type", "application/json"}};
        answer.body = body;
        m_cloud.script(CONFIGURATION_PATH, {answer});
        // Each call installs a new configuration over a new loopback session on the shared facade,
        // so the minimum-version check reads from this server.
        auto session = std::make_shared<plumetest::LoopbackSession>(m_cloud.baseUrl());
        CHPlume::sharedInstance().setPlumeConfiguration(
            std::make_shared<CHPlumeConfiguration>(std::make_shared<kcs::Configuration>(session)));
    }
    // Runs the SDK tick and the main queue until `condition` holds; answers come over loopback.
    bool waitFor(const std::function<bool()>& condition) { return env.runUntil(condition); }
    std::optional<bool> checkVersion() {
        // Stays empty if the completion never runs; the wait then fails and nullopt is returned.
        std::optional<bool> acceptable;
        CHMinimumRequiredVersion::checkMinimumRequiredVersion([&](bool answer) { acceptable = answer; });
        EXPECT_TRUE(waitFor([&] { return acceptable.has_value(); }));
        return acceptable;
    }

    cloud::CloudServer m_cloud;
};

TEST_F(PlumeFacadeTest, VersionsCompareAsNumbers) {
    struct Case {
        std::string a;
        std::string b;
        int expected;
    };
    // Forty nines, and one followed by forty zeros, are too large for any built-in integer, so the
    // comparison cannot rely on parsing into one: the longer significant number wins and leading
    // zeros, as in .01 against .1, are ignored.
    const std::string forty(40, '9');
    const std::string fortyOne = "1" + std::string(40, '0');
    // Components compare as numbers (1.10 above 1.9, 01 equal to 1), a missing trailing component
    // ranks below a present one, an empty string ranks below 1.0, and text that is not a number
    // compares by character.
    const std::vector<Case> cases{
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"1.9", "1.9", 0},
        {"2.0.1", "2.0", 1},
        {"2.0", "2.0.1", -1},
        {"01.2", "1.2", 0},
        {"1.002", "1.2", 0},
        {"", "1.0", -1},
        {"1.0a", "1.0b", -1},
        {"1.0", "1.a", -1}, // '0' is below 'a'
        {forty, fortyOne, -1},
        {forty + ".1", forty + ".01", 0},
        {"2." + forty, "2." + forty + "0", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CHMinimumRequiredVersion::compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, so every case is checked in both orders.
        EXPECT_EQ(CHMinimumRequiredVersion::compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST_F(PlumeFacadeTest, MinimumVersionCheckAsksTheConfiguration) {
    // The bundle's version is 1.9.
    struct Case {
        int status;
        std::string body;
        bool acceptable;
    };
    // With the bundle at 1.9, only a minimum above it, such as 1.10, rejects; a missing key or a
    // 503 answer accepts.
    const std::vector<Case> cases{
        {200, R"({"config": {"channel.app.ios.minimumRequiredVersion": "1.10"}})", false},
        {200, R"({"config": {"channel.app.ios.minimumRequiredVersion": "1.9"}})", true},
        {200, R"({"config": {"channel.app.ios.minimumRequiredVersion": "1.8.99"}})", true},
        {200, R"({"config": {}})", true}, // missing key
        {503, "{}", true},                // an unreachable configuration forces nothing
    };
    for (const Case& c : cases) {
        useCloudConfiguration(c.status, c.body);
        EXPECT_EQ(checkVersion(), c.acceptable) << c.body;
    }
}

TEST_F(PlumeFacadeTest, AnEmptyCompletionAsksNothing) {
    useCloudConfiguration(200, R"({"config": {}})");
    // A null completion sends no request, while the fetch with both blocks null still sends one.
    CHMinimumRequiredVersion::checkMinimumRequiredVersion(nullptr);
    // Either block of a fetch may be empty.
    CHPlume::sharedInstance().plumeConfiguration()->fetchValueForKey("k", nullptr, nullptr);
    ASSERT_TRUE(m_cloud.waitForRequests(CONFIGURATION_PATH, 1));
    // Ten ticks of 0.02 give any second request time to arrive before the count is checked.
    for (int i = 0; i < 10; ++i) lang::event::EventProcessor::updateDefault(0.02f);
    EXPECT_EQ(m_cloud.requests(CONFIGURATION_PATH).size(), 1u) << "only the fetch with empty blocks";
}

TEST_F(PlumeFacadeTest, TrackingStartsOncePerProcessInTheSandboxAwayFromProduction) {
    using host::vendor::AttributionConfig;
    struct Case {
        std::string baseUrl;
        std::string environment;
    };
    // A non-production URL must pick the sandbox environment and the production URL production;
    // both resets run first so each case starts with no tracking.
    for (const Case& c : {Case{"http://127.0.0.1:9", AttributionConfig::ENVIRONMENT_SANDBOX},
                          Case{kcs::core::productionServerUrl(), AttributionConfig::ENVIRONMENT_PRODUCTION}}) {
        CHPlumeTracking::resetForTesting();
        host::vendor::AttributionClient::resetForTesting();
        CHPlume::sharedInstance().setPlumeIdentityWrapper(
            std::make_shared<CHPlumeIdentityWrapper>(std::make_shared<plumetest::LoopbackSession>(c.baseUrl)));
        // Two trackers and three starts still make one attribution call: the repeat start on first
        // and the start on second are ignored, and only first reports tracking.
        CHPlumeTracking first;
        CHPlumeTracking second;
        first.startTracking();
        first.startTracking();
        second.startTracking();
        EXPECT_TRUE(first.isTrackingForTesting());
        EXPECT_FALSE(second.isTrackingForTesting());
        const auto calls = host::vendor::AttributionClient::callsForTesting();
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_TRUE(calls[0].config);
        EXPECT_EQ(calls[0].config->environment(), c.environment) << c.baseUrl;
        // The app token is a deployment setting; this test process has none.
        EXPECT_EQ(calls[0].config->appToken(), "");
    }
}

TEST_F(PlumeFacadeTest, IdentityWrapperParametersAndProduction) {
    const auto parameters = CHPlumeIdentityWrapper::productionSessionParameters();
    // Entry 2 matches the fixture bundle's version, 1.9.
    EXPECT_EQ(parameters[0], kcs::core::DEFAULT_PRODUCTION_BASE_URL);
    EXPECT_EQ(parameters[1], "Zibbstv");
    EXPECT_EQ(parameters[2], "1.9");
    EXPECT_EQ(parameters[3], "") << "no secret is built in";
    EXPECT_EQ(parameters[4], "");
    EXPECT_EQ(parameters[5], "Apple");
    EXPECT_EQ(parameters[6], "");
    EXPECT_EQ(parameters[7], "");

    // Production is recognised from the production parameters; a loopback URL or a null session is
    // not production, and a null session has no server URL and an empty access token but still
    // permits analytics.
    EXPECT_TRUE(CHPlumeIdentityWrapper(parameters).appIsRunningAgainstProduction());
    CHPlumeIdentityWrapper loopback(std::make_shared<plumetest::LoopbackSession>("http://127.0.0.1:9"));
    EXPECT_FALSE(loopback.appIsRunningAgainstProduction());
    EXPECT_EQ(loopback.serverUrl(), "http://127.0.0.1:9");
    CHPlumeIdentityWrapper none(nullptr);
    EXPECT_FALSE(none.appIsRunningAgainstProduction());
    EXPECT_EQ(none.serverUrl(), std::nullopt);
    EXPECT_EQ(none.accessToken(), "");
    EXPECT_TRUE(none.analyticsPermitted());
}

TEST_F(PlumeFacadeTest, AdsWrapperIsMadeOnTheMainQueue) {
    CHPlume plume;
    // The getter never creates the wrapper; creation is posted to the main queue, so the wrapper
    // appears only after that queue runs.
    EXPECT_EQ(plume.plumeAds(), nullptr);
    EXPECT_EQ(plume.plumeAds(), nullptr) << "the getter makes none";
    runMainQueue();
    ASSERT_NE(plume.plumeAds(), nullptr);
    // The facade's identity has no session, so the wrapper runs without a manager.
    EXPECT_FALSE(plume.plumeAds()->isReadyToShowAdPlacementOfType(CHAdPlacementTypePreroll));

    // A facade gone before the main queue runs makes nothing.
    { CHPlume gone; }
    // The creation block posted by the destroyed facade must make nothing when it finally runs.
    runMainQueue();
}

TEST_F(PlumeFacadeTest, RacedGettersMakeOnePartEach) {
    CHPlume plume;
    // Each thread counts itself ready and spins until all eight are, so the getters run as close
    // together as possible.
    constexpr int THREADS = 8;
    std::vector<std::array<const void*, 4>> seen(THREADS);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < THREADS) std::this_thread::yield();
            seen[i] = {plume.plumeIdentityWrapper().get(), plume.plumeConfiguration().get(),
                       plume.plumeTracking().get(), plume.plumeAnalytics().get()};
        });
    }
    for (auto& thread : threads) thread.join();
    // Every thread must see the same four non-null pointers, so each part is created once even
    // when first asked for concurrently.
    for (const auto& parts : seen) {
        EXPECT_EQ(parts, seen[0]);
        for (const void* part : parts) EXPECT_NE(part, nullptr);
    }
    // A part set to null is made again on the next ask.
    plume.setPlumeConfiguration(nullptr);
    EXPECT_NE(plume.plumeConfiguration(), nullptr);
}

} // namespace
