/*
 * Tests NetworkTime, which asks the session's app time service for a signed server time and checks
 * the signature. It then reports the time, or an error code and message, through callbacks that
 * arrive only when event updates run. getTime counts on from the accepted time by the uptime clock
 * and reads 0 until a nonzero time is accepted. The fixture runs a loopback CloudServer with a
 * fixed clock and an extra app signing with the vector's secret. It holds StandInSession's refresh
 * hook for its lifetime. Outcome writes each callback result as text into a Notes that any thread
 * may add to, and waitFor runs updates until enough results arrive.
 */
#include "core/NetworkTime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CloudSession.h"
#include "JobSync.h"
#include "StandInSession.h"
#include "cloud/CloudServer.h"
#include "core/detail/ServerTimeAnswer.h"
#include "lang/event/EventProcessor.h"
#include "testsupport/Fixture.h"
#include "util/JSON.h"

namespace kcs {
namespace {

using jobsync::Notes;
using standin::StandInSession;
using testcloud::updateUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The loopback cloud's published vector of the server-time signature.
constexpr const char* VECTOR_SECRET = "abcdefghijklmnopqrst";
// Only this time with this signature passes under the padded vector secret; the case with time
// 1500000001 fails.
constexpr uint64_t VECTOR_TIME = 1500000000;
constexpr const char* VECTOR_SIGNATURE = "2yoDVHuOxVvJ6pGPdN9EcFbgFs2srGM6BxXRrMiihyM";
constexpr const char* VECTOR_APP = "vectors";

// HMAC-SHA256 of `message` under `key` as Base64url without "=", written apart from the service.
std::string sign(const std::string& key, const std::string& message) {
    // EVP_MAX_MD_SIZE holds any digest; SHA-256 fills 32 bytes of it.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macSize = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &macSize);
    // The 32-byte MAC encodes to 44 Base64 characters, and EVP_EncodeBlock also writes a
    // terminating NUL, so 128 bytes is ample.
    unsigned char text[128];
    const int length = EVP_EncodeBlock(text, mac, static_cast<int>(macSize));
    std::string out(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

std::string padded(const std::string& secret) {
    // Pads to 32 characters, so it serves only secrets of at most 32 characters; the 20-character
    // vector secret gains 12 '='.
    return secret + std::string(32 - secret.size(), '=');
}

std::string body(const std::string& time, const std::string& signature) {
    return R"({"time":)" + time + R"(,"signature":")" + signature + R"("})";
}

// The default app plus an app signing with the vector's secret.
cloud::CloudData cloudData() {
    cloud::CloudData data = cloud::CloudData::defaults();
    cloud::App app;
    app.id = VECTOR_APP;
    app.secret = VECTOR_SECRET;
    data.apps.push_back(app);
    return data;
}

// What reached the callbacks: "time T" or "error CODE message".
struct Outcome {
    Notes notes;
    std::function<void(unsigned long long)> onTime() {
        return [this](unsigned long long time) { notes.add("time " + std::to_string(time)); };
    }
    std::function<void(int, const std::string&)> onError() {
        return [this](int code, const std::string& message) {
            notes.add("error " + std::to_string(code) + " " + message);
        };
    }
    std::vector<std::string> waitFor(size_t count) {
        // On timeout the expectation fails, and whatever arrived is returned, so the caller's
        // comparison shows what was missing.
        EXPECT_TRUE(updateUntil([&] { return notes.get().size() >= count; }));
        return notes.get();
    }
};

class NetworkTimeTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        // The server clock is in milliseconds: 1700000000123 is reported as time 1700000000.
        m_cloud.setClock([] { return int64_t{1700000000123}; });
        std::string error;
        ASSERT_TRUE(m_cloud.start(error)) << error;
        m_session = std::make_shared<StandInSession>(m_cloud.baseUrl(), VECTOR_APP, VECTOR_SECRET);
        m_session->setToken("scripted"); // enough for scripted answers; a test that needs more logs in
    }

    std::string path() const { return std::string("/session/1/apps/") + VECTOR_APP + "/time"; }
    void script(int status, const std::string& text, int times = 1) {
        cloud::ScriptedAnswer scripted;
        scripted.status = status;
        scripted.body = text;
        scripted.headers = {{"Content-Type", "application/json"}};
        scripted.times = times;
        m_cloud.script(path(), {scripted});
    }

    cloud::CloudServer m_cloud{cloudData()};
    // Kept as a member so the hook stays installed for the whole test.
    core::SessionRefreshHookHandle m_hook = StandInSession::installHook();
    std::shared_ptr<StandInSession> m_session;
};

TEST_F(NetworkTimeTest, TheStandInsOwnAnswerIsAccepted) {
    auto session = std::make_shared<StandInSession>(m_cloud.baseUrl(), standin::APP_ID, standin::APP_SECRET);
    ASSERT_TRUE(session->login());
    // The manual clock keeps the uptime clock still, so getTime reads exactly the accepted time.
    env.manualClock();
    NetworkTime time(session);
    Outcome outcome;
    time.sync(outcome.onTime(), outcome.onError());
    EXPECT_THAT(outcome.notes.get(), IsEmpty());
    EXPECT_THAT(outcome.waitFor(1), ElementsAre("time 1700000000"));
    EXPECT_EQ(time.getTime(), 1700000000u);
}

TEST_F(NetworkTimeTest, TheVectorIsAcceptedAndTimeRunsOnTheUptimeClock) {
    m_cloud.setClock([] { return int64_t{1500000000000}; });
    ASSERT_TRUE(m_session->login());
    host::base::ManualClock& clock = env.manualClock();
    NetworkTime time(m_session);
    // Before any sync is accepted, getTime reads 0.
    EXPECT_EQ(time.getTime(), 0u);
    Outcome outcome;
    time.sync(outcome.onTime(), outcome.onError());
    EXPECT_THAT(outcome.waitFor(1), ElementsAre("time 1500000000"));
    EXPECT_EQ(time.getTime(), 1500000000u);
    // 10500 ms adds 10 whole seconds; the half second is dropped, giving 1500000010.
    clock.advance(10500);
    EXPECT_EQ(time.getTime(), 1500000010u);
}

TEST_F(NetworkTimeTest, OnlyAnAnswerSignedWithThePaddedSecretForItsOwnTimeIsAccepted) {
    // The expected message comes from the parser's own exception, so the case follows whatever
    // text JSON::parse uses.
    const std::string notJson = [] {
        try {
            util::JSON::parse("not json");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    }();
    struct Case {
        int status;
        std::string body;
        std::string outcome;
    };
    // Status 500 with a valid body is still accepted, so the status is not checked. A fractional
    // 1500000000.9 is reported as 1500000000 and verified as that integer. A trailing '=', the
    // unpadded secret or another time gives error 400, and unreadable JSON gives error 500.
    const std::vector<Case> cases = {
        {200, body("1500000000", VECTOR_SIGNATURE), "time 1500000000"},
        {500, body("1500000000", VECTOR_SIGNATURE), "time 1500000000"},
        {200, body("1500000000.9", VECTOR_SIGNATURE), "time 1500000000"},
        {200, body("1500000000", std::string(VECTOR_SIGNATURE) + "="), "error 400 Signature didn't match"},
        {200, body("1500000000", sign(VECTOR_SECRET, "1500000000")), "error 400 Signature didn't match"},
        {200, body("1500000001", VECTOR_SIGNATURE), "error 400 Signature didn't match"},
        {200, "not json", "error 500 " + notJson},
        {200, R"({"time":1500000000})", R"(error 500 Key "signature" not found)"},
        {200, body(R"("1500000000")", VECTOR_SIGNATURE), "error 500 Expected type: Number, got: String"},
    };
    env.manualClock();
    for (const Case& c : cases) {
        script(c.status, c.body);
        NetworkTime time(m_session);
        Outcome outcome;
        time.sync(outcome.onTime(), outcome.onError());
        EXPECT_THAT(outcome.waitFor(1), ElementsAre(c.outcome)) << c.body;
        // rfind with position 0 tests whether the text starts with "time ".
        const bool accepted = c.outcome.rfind("time ", 0) == 0;
        // A rejected answer leaves getTime at 0.
        EXPECT_EQ(time.getTime(), accepted ? VECTOR_TIME : 0u) << c.body;
    }
}

TEST_F(NetworkTimeTest, AnAcceptedTimeOfZeroIsReportedButReadsAsNotSynchronised) {
    // A correctly signed time of 0 reaches the callback, but getTime keeps 0, the value that means
    // not synchronised.
    script(200, body("0", sign(padded(VECTOR_SECRET), "0")));
    NetworkTime time(m_session);
    Outcome outcome;
    time.sync(outcome.onTime(), outcome.onError());
    EXPECT_THAT(outcome.waitFor(1), ElementsAre("time 0"));
    EXPECT_EQ(time.getTime(), 0u);
}

TEST_F(NetworkTimeTest, FailuresToSendEndInErrorFiveHundred) {
    cloud::ScriptedAnswer dropped;
    // The scripted answer has drop set; the error code is fixed at 500, while only the start of
    // the message is checked.
    dropped.drop = true;
    m_cloud.script(path(), {dropped});
    {
        NetworkTime time(m_session);
        Outcome outcome;
        time.sync(outcome.onTime(), outcome.onError());
        const auto notes = outcome.waitFor(1);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].rfind("error 500 ", 0), 0u) << notes[0];
    }
    {
        // A null session fails with error 500 without any request being sent.
        NetworkTime time(nullptr);
        Outcome outcome;
        time.sync(outcome.onTime(), outcome.onError());
        time.sync({}, {}); // empty callbacks are skipped
        EXPECT_THAT(outcome.waitFor(1), ElementsAre("error 500 Session is no longer available"));
    }
    {
        // An empty token fails with error 500 before anything is sent.
        m_session->setToken("");
        NetworkTime time(m_session);
        Outcome outcome;
        time.sync(outcome.onTime(), outcome.onError());
        EXPECT_THAT(outcome.waitFor(1), ElementsAre("error 500 AsyncHttpClient: access token is empty"));
    }
}

TEST_F(NetworkTimeTest, ExpiredTokenIsRefreshedOnceAndTheRequestSentAgain) {
    ASSERT_TRUE(m_session->login());
    // The first request gets a 401. The hook logs in again, giving the second login after the
    // test's own, and the resend gets a 200.
    m_cloud.expireAccessTokens();
    NetworkTime time(m_session);
    Outcome outcome;
    time.sync(outcome.onTime(), outcome.onError());
    EXPECT_THAT(outcome.waitFor(1), ElementsAre("time 1700000000"));
    EXPECT_EQ(m_session->logins(), 2);
    const auto sent = m_cloud.requests(path());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].status, 401);
    EXPECT_EQ(sent[1].status, 200);
}

TEST_F(NetworkTimeTest, CallbacksOfADestroyedServiceAreDropped) {
    script(200, body("1500000000", VECTOR_SIGNATURE));
    Outcome outcome;
    {
        NetworkTime time(m_session);
        time.sync(outcome.onTime(), outcome.onError());
        // eventually runs no updates, so getTime changes before any callback is delivered; the
        // service is then destroyed with its callbacks still pending.
        ASSERT_TRUE(jobsync::eventually([&] { return time.getTime() != 0; }));
    }
    // Three updates after the destruction deliver nothing.
    for (int i = 0; i < 3; ++i) lang::event::EventProcessor::updateDefault(0.02f);
    EXPECT_THAT(outcome.notes.get(), IsEmpty());
}

TEST_F(NetworkTimeTest, AReaderOnAnotherThreadSeesOnlyWholeValues) {
    // With the uptime clock standing still, a whole value is exactly one of the accepted times.
    env.manualClock();
    // A second accepted time, far from VECTOR_TIME, so a value mixing parts of the two would be
    // neither.
    const uint64_t later = 4102444800;
    NetworkTime time(m_session);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const uint64_t seen = time.getTime();
            // Any value other than 0 and the two accepted times counts as torn.
            if (seen != 0 && seen != VECTOR_TIME && seen != later) ++torn;
            // Leaves the core to the threads that write, on a machine with few free ones.
            std::this_thread::yield();
        }
    });
    constexpr int ROUNDS = 40;
    Outcome outcome;
    // One answer at a time, each awaited: the bound is a safety net for one request, however busy
    // the machine.
    for (int round = 0; round < ROUNDS; ++round) {
        // Alternating the two times makes each accepted answer change the stored value.
        const bool even = round % 2 == 0;
        const std::string t = std::to_string(even ? later : VECTOR_TIME);
        // Each round scripts one answer signed with the padded secret for its own time.
        script(200, body(t, sign(padded(VECTOR_SECRET), t)));
        time.sync(outcome.onTime(), outcome.onError());
        // A round that times out ends the loop, because the later counts could no longer match.
        if (outcome.waitFor(round + 1).size() != static_cast<size_t>(round + 1)) break; // reported by waitFor
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(ServerTimeKeyTest, ShortSecretsArePaddedWithEqualsToThirtyTwo) {
    using core::detail::serverTimeKey;
    // The 20-character secret gains 12 '=', a 40-character secret stays as it is, and an empty one
    // becomes 32 '='.
    EXPECT_EQ(serverTimeKey(VECTOR_SECRET), std::string(VECTOR_SECRET) + "============");
    const std::string forty(40, 'k');
    EXPECT_EQ(serverTimeKey(forty), forty);
    EXPECT_EQ(serverTimeKey(""), std::string(32, '='));
    // Status 0 is the result for the vector answer checked under the padded key.
    EXPECT_EQ(core::detail::checkServerTimeAnswer(serverTimeKey(VECTOR_SECRET), body("1500000000", VECTOR_SIGNATURE))
                  .status,
              0);
}

} // namespace
} // namespace kcs
