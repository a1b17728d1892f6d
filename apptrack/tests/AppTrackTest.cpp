/*
 * Checks how AppTrack decides whether to start an attribution adaptor. One name goes straight to
 * the attribution client. Any other name first fetches the session configuration from the loopback
 * cloud, then consults the adaptor registered as "<name>Sdk". The fixture's fakes append their
 * loads and questions to shared vectors, and the tests compare those vectors, the AppTrack error
 * log and the cloud's request count. The answer is handled through event-thread updates, so the
 * tests pump them with updateUntil before checking.
 */
#include "apptrack/AppTrack.h"

#include <gmock/gmock.h>

#include "AppTrackTestSupport.h"

namespace kcs::apptracktest {
namespace {

using host::vendor::AttributionClient;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* IGNORING = "Ignoring %s SDK as configured by session configuration";

// Substitutes the first "%s" of IGNORING, so "FakeOn" yields "Ignoring FakeOn SDK as configured by
// session configuration", the exact error text the gating test expects.
std::string ignoring(const std::string& name) {
    std::string text = IGNORING;
    return text.replace(text.find("%s"), 2, name);
}

TEST_F(AppTrackTest, AdjustLoadsAtOnceWithoutAskingTheConfiguration) {
    struct Case {
        bool debug;
        const char* environment;
        int logLevel;
    };
    // Each debug flag maps to its expected environment and log level: true gives "sandbox" with 1,
    // false gives "production" with 4.
    for (const Case& c : {Case{true, "sandbox", 1}, Case{false, "production", 4}}) {
        // Cleared per case so that calls holds only the launch made by this case's AppTrack.
        AttributionClient::resetForTesting();
        AppTrack track(m_session, {"Adjust", "", "app-token"}, c.debug);
        const auto calls = AttributionClient::callsForTesting();
        ASSERT_EQ(calls.size(), 1u) << c.debug;
        EXPECT_EQ(calls[0].kind, AttributionClient::Call::Kind::LAUNCH);
        EXPECT_EQ(calls[0].config->appToken(), "app-token");
        EXPECT_EQ(calls[0].config->environment(), c.environment);
        EXPECT_EQ(calls[0].config->logLevel(), c.logLevel);
    }
    EXPECT_TRUE(updateUntil([] { return true; }));
    // Neither case made a configuration request, so this path never waits for the cloud.
    EXPECT_EQ(configurationRequests(), 0u);
}

TEST_F(AppTrackTest, ParamsReachTheAdaptorInItsOwnOrder) {
    serveConfiguration("{}");
    // Params are given as name, publisher, key, while the adaptor's load receives key before
    // publisher; debug true appends " debug" to the record.
    AppTrack track(m_session, {"FakeOn", "publisher", "key"}, true);
    ASSERT_TRUE(updateUntil([] { return !fakeCalls().empty(); }));
    AppTrackSdk sdk;
    sdk.load("FakeOn", "key2", "publisher2", false);
    EXPECT_THAT(fakeCalls(), ElementsAre("FakeOn load key publisher debug", "FakeOn load key2 publisher2"));
}

TEST_F(AppTrackTest, TheConfigurationValueGatesEveryProviderButAdjust) {
    struct Case {
        const char* name;
        const char* value; // null: the key is absent
        bool loads;
        bool logs;
    };
    // The rows show the rule: "true" loads, "false" skips with the ignoring message, and any other
    // value or a missing key falls back to the adaptor's default. So FakeOn loads on "yes" but
    // FakeOff skips on "1". NoSuch has no adaptor, so "true" loads nothing yet logs nothing.
    const Case cases[] = {
        {"FakeOn", "false", false, true}, {"FakeOn", nullptr, true, false},  {"FakeOn", "", true, false},
        {"FakeOn", "yes", true, false},   {"FakeOn", "1", true, false},      {"FakeOn", "true", true, false},
        {"FakeOff", "true", true, false}, {"FakeOff", nullptr, false, true}, {"FakeOff", "1", false, true},
        {"FakeOff", "false", false, true}, {"NoSuch", "true", false, false}, {"NoSuch", nullptr, false, true},
        {"NoSuch", "false", false, true},
    };
    for (const Case& c : cases) {
        const std::string row = std::string(c.name) + "=" + (c.value ? c.value : "<absent>");
        fakeCalls().clear();
        fakeQuestions().clear();
        env.log().clear();
        // Builds {"<name>Enabled":"<value>"}, e.g. {"FakeOffEnabled":"1"}, or an empty object when
        // the key is to be absent.
        serveConfiguration(c.value ? std::string(R"({")") + c.name + R"(Enabled":")" + c.value + R"("})" : "{}");
        {
            // Leaving the block destroys subject; with no live AppTrack left, the next row fetches
            // again rather than reuse this row's configuration.
            AppTrack subject(m_session, {c.name, "p", "k"}, false);
            // The answer has run once it asked about the adaptor.
            ASSERT_TRUE(updateUntil([] { return !fakeQuestions().empty(); })) << row;
        }
        if (c.loads) {
            EXPECT_THAT(fakeCalls(), ElementsAre(std::string(c.name) + " load k p")) << row;
        } else {
            EXPECT_THAT(fakeCalls(), IsEmpty()) << row;
        }
        if (c.logs) {
            EXPECT_THAT(errors(), ElementsAre(ignoring(c.name))) << row;
        } else {
            EXPECT_THAT(errors(), IsEmpty()) << row;
        }
    }
}

TEST_F(AppTrackTest, AFailedFetchLogsOnceAndLoadsNothing) {
    failConfiguration();
    AppTrack track(m_session, {"FakeOn", "p", "k"}, false);
    ASSERT_TRUE(updateUntil([this] { return !errors().empty(); }));
    ASSERT_EQ(errors().size(), 1u);
    // Only the message's start and its trailing space are fixed; the text between them is not
    // checked.
    EXPECT_THAT(errors()[0], ::testing::StartsWith("Fetching configuration failed for FakeOn. Error Message: "));
    EXPECT_THAT(errors()[0], ::testing::EndsWith(" "));
    EXPECT_THAT(fakeCalls(), IsEmpty());
    // A single request: the failure is not retried while the test waits.
    EXPECT_EQ(configurationRequests(), 1u);
}

TEST_F(AppTrackTest, LiveAppTracksShareOneConfiguration) {
    serveConfiguration("{}");
    {
        AppTrack first(m_session, {"FakeOn", "p", "first"}, false);
        // The second AppTrack is made after the first has loaded, so it reuses the configuration
        // already held.
        ASSERT_TRUE(updateUntil([] { return fakeCalls().size() == 1; }));
        AppTrack second(m_session, {"FakeOn", "p", "second"}, false);
        ASSERT_TRUE(updateUntil([] { return fakeCalls().size() == 2; }));
        EXPECT_EQ(configurationRequests(), 1u);
    }
    // The last AppTrack took the configuration with it: the next one asks again.
    AppTrack third(m_session, {"FakeOn", "p", "third"}, false);
    ASSERT_TRUE(updateUntil([] { return fakeCalls().size() == 3; }));
    EXPECT_EQ(configurationRequests(), 2u);
}

TEST_F(AppTrackTest, AnAnswerAfterItsAppTrackIsGoneDoesNothing) {
    // The 200 ms delay keeps both answers pending until after gone is destroyed.
    serveConfiguration("{}", 200);
    auto gone = std::make_unique<AppTrack>(m_session, AppTrack::Params{"FakeOn", "p", "gone"}, false);
    AppTrack kept(m_session, {"FakeOn", "p", "kept"}, false);
    // Both AppTracks exist before any answer has come, and two requests reach the cloud.
    ASSERT_TRUE(m_cloud.waitForRequests(CONFIGURATION_PATH, 2));
    gone.reset();
    ASSERT_TRUE(updateUntil([] { return !fakeCalls().empty(); }));
    // Give the other answer time to arrive too, however the two were ordered.
    updateFor(std::chrono::milliseconds(300));
    // Only kept's load is recorded: the answer to gone's request, whenever it came, started
    // nothing.
    EXPECT_THAT(fakeCalls(), ElementsAre("FakeOn load kept p"));
}

TEST_F(AppTrackTest, NoAdaptorMeansNotEnabledAndTheNextCallLooksAgain) {
    AppTrackSdk sdk;
    // With no "LaterSdk" registered yet, the question returns false and the load below records
    // nothing.
    EXPECT_FALSE(sdk.isEnabledByDefault("Later"));
    sdk.load("Later", "k", "p", false);
    registerAppTrackSdkForTesting("LaterSdk", [] { return std::make_unique<FakeSdk>("Later", true); });
    // The lookup is repeated on each call rather than remembered, so the same AppTrackSdk finds an
    // adaptor registered after its first use.
    EXPECT_TRUE(sdk.isEnabledByDefault("Later"));
    sdk.load("Later", "k", "p", false);
    EXPECT_THAT(fakeCalls(), ElementsAre("Later load k p"));
}

} // namespace
} // namespace kcs::apptracktest
