#include "core/AsyncHttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CloudSession.h"
#include "JobSync.h"
#include "core/HookRegistry.h"
#include "core/AsyncServiceBase.h"
#include "lang/event/EventProcessor.h"
#include "testsupport/LogCapture.h"

namespace kcs::core {
namespace {

using jobsync::eventually;
using jobsync::Gate;
using testcloud::CloudClientTest;
using testcloud::FakeIdentity;
using testcloud::TestService;
using testcloud::updateUntil;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* PATH = "/test/1/items/my";
// A safety net only: the stand-in holds the requests, so nothing races this bound.
constexpr int64_t BURST_WAIT_LIMIT_MILLIS = 60000;

// What reached one request's callbacks, from whichever thread.
struct Outcome {
    // Guards every vector below, since callbacks may run on the delivery thread or the test
    // thread.
    std::mutex mutex;
    std::vector<int> statuses;    // guarded by mutex; one per answer
    std::vector<std::string> bodies;
    std::vector<net::HttpError> errors;
    std::vector<bool> errorsOnEventThread;
    // Captured when the Outcome is made, on the thread that also runs the updates.
    std::thread::id testThread = std::this_thread::get_id();

    ResponseCallback onResponse() {
        return [this](net::HttpResponse response) {
            std::lock_guard lock(mutex);
            statuses.push_back(response.statusCode);
            bodies.push_back(response.body);
        };
    }
    ErrorCallback onError() {
        return [this](const net::HttpError&& error) {
            std::lock_guard lock(mutex);
            errors.push_back(error);
            // True when the error came from an update on the test thread rather than from the
            // delivery thread.
            errorsOnEventThread.push_back(std::this_thread::get_id() == testThread);
        };
    }
    // Answers plus errors; settle waits on this.
    size_t count() {
        std::lock_guard lock(mutex);
        return statuses.size() + errors.size();
    }
    // A copy taken under the lock; bodies and errors are read directly only after settle.
    std::vector<int> takeStatuses() {
        std::lock_guard lock(mutex);
        return statuses;
    }
};

class AsyncHttpClientTest : public CloudClientTest {
protected:
    void TearDown() override {
        // Clears hooks registered under the null owner, then runs one update so nothing left
        // queued reaches the next test.
        removeHookOwner(nullptr);
        lang::event::EventProcessor::updateDefault(1.0f);
    }

    static ServiceRequest request(const std::string& path = "items/my") { return ServiceRequest("test", "1", path); }
    std::vector<std::string> tokensSent(const std::string& path = PATH) {
        std::vector<std::string> tokens;
        for (const auto& received : m_cloud.requests(path)) tokens.push_back(received.header("X-Access-Token"));
        return tokens;
    }
    // Waits until `outcome` holds `count` results, running updates meanwhile.
    static bool settle(Outcome& outcome, size_t count = 1) {
        // False when updateUntil's own bound passes first.
        return updateUntil([&] { return outcome.count() >= count; });
    }

    TestService m_service;
};

TEST_F(AsyncHttpClientTest, EveryAnswerOtherThanUnauthorizedReachesTheResponseCallbackOnce) {
    for (int status : {200, 404, 500}) {
        script(PATH, {answer(status, "body " + std::to_string(status))});
        Outcome outcome;
        m_service.httpGet(m_session, request(), outcome.onResponse(), outcome.onError(), false);
        ASSERT_TRUE(settle(outcome));
        EXPECT_THAT(outcome.takeStatuses(), ElementsAre(status));
        EXPECT_THAT(outcome.bodies, ElementsAre("body " + std::to_string(status)));
        EXPECT_THAT(outcome.errors, IsEmpty());
    }
    // No status outside 401 ever starts a login.
    EXPECT_EQ(m_session->logins(), 0);
}

TEST_F(AsyncHttpClientTest, PostCarriesTheBodyAndTheSessionLines) {
    script(PATH, {answer(200)});
    ServiceRequest post = request();
    post.setBody(FormDataBody(ParameterList{{"a", "x y"}}));
    Outcome outcome;
    m_service.httpPost(m_session, post, outcome.onResponse(), outcome.onError(), true);
    ASSERT_TRUE(settle(outcome));
    auto received = m_cloud.requests(PATH);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, "a=x%20y");
    EXPECT_EQ(received[0].header("X-Access-Token"), m_session->token());
    EXPECT_EQ(received[0].header("Kavel-Sgs"), "seg-a, seg-b");
}

TEST_F(AsyncHttpClientTest, GzippedProtobufBodyArrivesAsTheCallerCompressedIt) {
    const std::string payload(2000, 'e');
    // Room beyond compressBound for the gzip header and trailer.
    uLongf size = compressBound(payload.size()) + 32;
    std::string compressed(size, '\0');
    z_stream stream{};
    // Window bits 15 + 16 ask zlib for a gzip wrapper instead of a zlib one.
    ASSERT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
    stream.avail_in = static_cast<uInt>(payload.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(size);
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Trimmed to the bytes deflate actually wrote.
    compressed.resize(stream.total_out);
    deflateEnd(&stream);

    script(PATH, {answer(200)});
    ProtoBufBody proto(compressed);
    ServiceRequest post = request();
    post.setBody(CompressGzip(proto));
    Outcome outcome;
    m_service.httpPost(m_session, post, outcome.onResponse(), outcome.onError(), false);
    ASSERT_TRUE(settle(outcome));
    auto received = m_cloud.requests(PATH);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body, payload); // the stand-in inflates what arrives gzipped
    EXPECT_EQ(received[0].header("Content-Type"), "application/protobuf");
}

TEST_F(AsyncHttpClientTest, GoneSessionSendsNothingAndReportsErrorFiveHundredOnceAtTheNextUpdate) {
    std::weak_ptr<FakeIdentity> gone = m_session;
    // The session is gone before the call, so the weak pointer is already expired.
    m_session.reset();
    Outcome outcome;
    m_service.httpGet(gone, request(), outcome.onResponse(), outcome.onError(), false);
    // Nothing is reported inside httpGet itself.
    EXPECT_EQ(outcome.count(), 0u);
    lang::event::EventProcessor::updateDefault(0.0f);
    // A second update adds no second error.
    lang::event::EventProcessor::updateDefault(0.0f);
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0].code, 500);
    EXPECT_EQ(outcome.errors[0].message, "Session is no longer available");
    EXPECT_THAT(outcome.errorsOnEventThread, ElementsAre(true));
    EXPECT_THAT(m_cloud.requests(), IsEmpty());
}

TEST_F(AsyncHttpClientTest, EmptyTokenWarnsOnceAndReportsErrorFiveHundredAtTheNextUpdate) {
    m_session->setToken("");
    testsupport::LogCapture logs;
    Outcome outcome;
    m_service.httpGet(m_session, request(), outcome.onResponse(), outcome.onError(), false);
    ASSERT_TRUE(settle(outcome));
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0].code, 500);
    EXPECT_EQ(outcome.errors[0].message, "AsyncHttpClient: access token is empty");
    EXPECT_THAT(outcome.errorsOnEventThread, ElementsAre(true));
    EXPECT_THAT(logs.lines(),
                ElementsAre("WARNING AsyncHttpClient: Failed to send http request: access token is empty."));

    // Without an error callback nothing happens but the warning.
    m_service.httpPost(m_session, request(), outcome.onResponse(), nullptr, false);
    // The warning is polled for, since it may be logged after httpPost returns.
    ASSERT_TRUE(eventually([&] { return logs.lines().size() == 2; }));
    lang::event::EventProcessor::updateDefault(0.0f);
    // Still the single error from before.
    EXPECT_EQ(outcome.count(), 1u);
    EXPECT_THAT(m_cloud.requests(), IsEmpty());
}

TEST_F(AsyncHttpClientTest, ATokenThatNeedsALoginHoldsUpNeitherTheCallerNorAnotherService) {
    // ALWAYS answers 200 to every request at PATH.
    script(PATH, {answer(200, "", cloud::ScriptedAnswer::ALWAYS)});
    Gate tokenRead;
    auto blocked = FakeIdentity::make(m_cloud.baseUrl());
    // The gate holds this session's token reads until it is opened.
    blocked->holdTokenReads(&tokenRead);
    Outcome waiting;
    // Returns at once although the session's token read waits (as a login would).
    m_service.httpGet(blocked, request(), waiting.onResponse(), waiting.onError(), false);
    ASSERT_TRUE(eventually([&] { return blocked->tokenReads() == 1; }));
    EXPECT_EQ(waiting.count(), 0u);
    EXPECT_THAT(m_cloud.requests(PATH), IsEmpty());

    // Another service's request goes out and is answered meanwhile.
    TestService other;
    Outcome meanwhile;
    // Uses m_session, so only the blocked session's read is held.
    other.httpGet(m_session, request(), meanwhile.onResponse(), meanwhile.onError(), false);
    ASSERT_TRUE(settle(meanwhile));
    EXPECT_THAT(meanwhile.takeStatuses(), ElementsAre(200));
    EXPECT_EQ(waiting.count(), 0u);

    // The held request goes out, with its session's lines, once the token comes.
    tokenRead.open();
    ASSERT_TRUE(settle(waiting));
    EXPECT_THAT(waiting.takeStatuses(), ElementsAre(200));
    // The other service's request went out first, so its token comes before the held one's.
    EXPECT_THAT(tokensSent(), ElementsAre(m_session->token(), blocked->token()));
}

TEST_F(AsyncHttpClientTest, ALoginThatFailsOnTheDeliveryThreadReachesTheErrorCallbackAtAnUpdate) {
    struct ThrowingSession : FakeIdentity {
        using FakeIdentity::FakeIdentity;
        // Thrown with code 403, yet the caller gets code 500 with the exception's message.
        std::string getAccessToken() override { throw Exception("Login failed: scripted", 403); }
    };
    auto session = std::make_shared<ThrowingSession>(m_cloud.baseUrl());
    Outcome outcome;
    m_service.httpGet(session, request(), outcome.onResponse(), outcome.onError(), false);
    ASSERT_TRUE(settle(outcome));
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0].code, 500);
    EXPECT_EQ(outcome.errors[0].message, "Login failed: scripted");
    EXPECT_THAT(outcome.errorsOnEventThread, ElementsAre(true));
    EXPECT_THAT(m_cloud.requests(), IsEmpty());
}

TEST_F(AsyncHttpClientTest, UnauthorizedIsResentOnceWithTheNewTokenAndTheSecondAnswerDelivered) {
    testsupport::LogCapture logs;
    // The first attempt takes "first" and the resend takes "second"; the caller sees only the
    // second answer.
    script(PATH, {answer(401, "first"), answer(401, "second")});
    const std::string firstToken = m_session->token();
    Outcome outcome;
    m_service.httpGet(m_session, request(), outcome.onResponse(), outcome.onError(), false);
    ASSERT_TRUE(settle(outcome));
    EXPECT_THAT(outcome.takeStatuses(), ElementsAre(401));
    EXPECT_THAT(outcome.bodies, ElementsAre("second"));
    EXPECT_EQ(m_session->logins(), 1);
    EXPECT_THAT(tokensSent(), ElementsAre(firstToken, m_session->token()));
    for (const std::string& line : logs.lines()) EXPECT_THAT(line, Not(HasSubstr(testcloud::TOKEN_SENTINEL)));
}

TEST_F(AsyncHttpClientTest, SessionlessUnauthorizedPassesThrough) {
    script(PATH, {answer(401, "no session")});
    Outcome outcome;
    // A plain Request carries no session, so a 401 is delivered without a resend or a login.
    m_service.httpGet(Request(m_cloud.baseUrl() + PATH), outcome.onResponse(), outcome.onError(), false);
    ASSERT_TRUE(settle(outcome));
    EXPECT_THAT(outcome.takeStatuses(), ElementsAre(401));
    EXPECT_EQ(m_cloud.requests(PATH).size(), 1u);
    EXPECT_EQ(m_session->logins(), 0);
}

TEST_F(AsyncHttpClientTest, UnauthorizedThatCannotBeResentReachesTheCallerOnceAndTheThreadLivesOn) {
    struct Case {
        const char* name;
        void (*prepare)(FakeIdentity&);
        const char* logged; // an ERROR line expected, or null
    };
    // Refusing the refresh logs no ERROR line; a throwing login logs the one given.
    const std::vector<Case> cases = {
        {"the hook says don't", [](FakeIdentity& session) { session.refuseRefresh(); }, nullptr},
        {"the login throws", [](FakeIdentity& session) { session.failLogins(); },
         "ERROR AsyncHttpClient: Session refresh after HTTP 401 failed: Login failed: scripted"},
    };
    for (const Case& c : cases) {
        // A fresh session and a cleared request log for each case, with the script set again.
        auto session = FakeIdentity::make(m_cloud.baseUrl());
        c.prepare(*session);
        m_cloud.clearRequests();
        // The 200 is left for the next request, so it shows the thread still delivers and was not
        // used for a resend.
        script(PATH, {answer(401, "denied"), answer(200, "after")});
        testsupport::LogCapture logs;
        Outcome outcome;
        m_service.httpGet(session, request(), outcome.onResponse(), outcome.onError(), false);
        ASSERT_TRUE(settle(outcome)) << c.name;
        EXPECT_THAT(outcome.takeStatuses(), ElementsAre(401)) << c.name;
        // One request only: nothing was resent.
        EXPECT_EQ(m_cloud.requests(PATH).size(), 1u) << c.name;
        if (c.logged) {
            EXPECT_THAT(logs.lines(), Contains(c.logged));
        }

        // The delivery thread still delivers.
        Outcome next;
        m_service.httpGet(session, request(), next.onResponse(), next.onError(), false);
        ASSERT_TRUE(settle(next)) << c.name;
        EXPECT_THAT(next.takeStatuses(), ElementsAre(200)) << c.name;
    }
}

TEST_F(AsyncHttpClientTest, SessionGoneWhenTheUnauthorizedArrivesDeliversIt) {
    // The request waits at the stand-in; its 401 comes while the delivery thread is held in
    // another answer, and the session goes before the 401 is delivered.
    Gate held;
    // Keeps the first request's callback, and so the delivery thread, parked.
    Gate release;
    script("/test/1/first", {answer(200)});
    script(PATH, {answer(401, "late")});
    m_cloud.hold(PATH);
    Outcome outcome;
    m_service.httpGet(m_session, request(), outcome.onResponse(), outcome.onError(), false);
    ASSERT_TRUE(m_cloud.waitForRequests(PATH, 1));
    Outcome first;
    m_service.httpGet(
        m_session, request("first"),
        [&](net::HttpResponse) {
            held.open();
            // Blocks the delivery thread here until release opens.
            release.wait();
        },
        first.onError(), false);
    ASSERT_TRUE(held.wait());
    // The 401 now arrives while delivery is parked.
    m_cloud.release(PATH);
    ASSERT_TRUE(eventually([&] { return m_cloud.requests(PATH)[0].status == 401; }));
    std::weak_ptr<FakeIdentity> watch = m_session;
    m_session.reset();
    // Expired here means the client held no strong reference to the session.
    EXPECT_TRUE(watch.expired());
    release.open();
    ASSERT_TRUE(settle(outcome));
    EXPECT_THAT(outcome.takeStatuses(), ElementsAre(401));
    // Still one request: the 401 was delivered without a resend.
    EXPECT_EQ(m_cloud.requests(PATH).size(), 1u);
}

TEST_F(AsyncHttpClientTest, BurstOfUnauthorizedCostsOneLoginAndEveryCallerGetsOneAnswer) {
    struct Case {
        const char* name;
        int services;
        int perService;
    };
    for (const Case& c : {Case{"three on one service", 1, 3}, Case{"one on each of two services", 2, 1}}) {
        auto session = FakeIdentity::make(m_cloud.baseUrl());
        const std::string firstToken = session->token();
        // 3 for the first case and 2 for the second; each caller's first attempt takes one
        // scripted 401.
        const int total = c.services * c.perService;
        m_cloud.clearRequests();
        m_cloud.clearScripts();
        // After `total` 401s every request gets 200.
        script(PATH, {answer(401, "expired", total), answer(200, "ok", cloud::ScriptedAnswer::ALWAYS)});
        // The first attempts wait at the stand-in until all of them have arrived, and the login
        // until all of them have been answered, so no resend can take a first attempt's answer.
        m_cloud.hold(PATH);
        Gate login;
        session->holdLogins(&login);

        std::vector<std::unique_ptr<TestService>> services;
        for (int i = 0; i < c.services; ++i) services.push_back(std::make_unique<TestService>());
        std::vector<std::unique_ptr<Outcome>> outcomes;
        for (auto& service : services) {
            for (int i = 0; i < c.perService; ++i) {
                outcomes.push_back(std::make_unique<Outcome>());
                service->httpGet(session, request(), outcomes.back()->onResponse(), outcomes.back()->onError(),
                                 false);
            }
        }
        ASSERT_TRUE(m_cloud.waitForRequests(PATH, total, BURST_WAIT_LIMIT_MILLIS)) << c.name;
        m_cloud.release(PATH);
        ASSERT_TRUE(eventually([&] {
            const auto received = m_cloud.requests(PATH);
            // Every first attempt must have its 401 before the login is let through.
            return std::all_of(received.begin(), received.end(), [](const auto& r) { return r.status == 401; });
        })) << c.name;
        login.open();
        for (auto& outcome : outcomes) {
            ASSERT_TRUE(settle(*outcome)) << c.name;
            EXPECT_THAT(outcome->takeStatuses(), ElementsAre(200)) << c.name;
        }
        EXPECT_EQ(session->logins(), 1) << c.name;
        std::vector<std::string> tokens = tokensSent();
        // With total 3: six tokens, the first three old and the last three the one from the single
        // login.
        ASSERT_EQ(tokens.size(), static_cast<size_t>(2 * total)) << c.name;
        EXPECT_THAT(std::vector<std::string>(tokens.begin(), tokens.begin() + total), Each(firstToken));
        EXPECT_THAT(std::vector<std::string>(tokens.begin() + total, tokens.end()), Each(session->token()));
        // Stops each service's network thread before the services are destroyed at the end of the
        // case.
        for (auto& service : services) service->stopNetworkThread();
    }
}

TEST_F(AsyncHttpClientTest, TimeoutReachesTheTransferInMilliseconds) {
    script(PATH, {answer(200, "", cloud::ScriptedAnswer::ALWAYS)});
    Outcome unset;
    m_service.httpGet(m_session, request(), unset.onResponse(), unset.onError(), false);
    ServiceRequest timed = request();
    // Given in milliseconds; it shows as 15 in the session list.
    timed.setTimeout(15000);
    Outcome set;
    m_service.httpGet(m_session, timed, set.onResponse(), set.onError(), false);
    ASSERT_TRUE(settle(unset));
    ASSERT_TRUE(settle(set));
    // One session per time-out: 0 (the session's own 60 s) and 15 s.
    using Session = std::pair<double, double>;
    // The pairs are listed in this order: the unset request first, then the 15-second one.
    EXPECT_THAT(m_service.queueForTesting().sessionsForTesting(), ElementsAre(Session(0, 60), Session(15, 15)));
}

TEST_F(AsyncHttpClientTest, EmptySegmentsStillSendTheSegmentsField) {
    testcloud::RawCapture capture;
    auto session = FakeIdentity::make(capture.baseUrl());
    // An empty value must still produce the header line with nothing after the colon.
    session->setSegments("");
    Outcome outcome;
    m_service.httpGet(session, request(), outcome.onResponse(), outcome.onError(), false);
    ASSERT_TRUE(settle(outcome));
    // Read from the raw request head, where a missing header would show.
    EXPECT_THAT(capture.head(), HasSubstr("\r\nKavel-Sgs:\r\n"));
}

TEST_F(AsyncHttpClientTest, NoAnswerReachesAServiceAfterItsDestructorReturns) {
    cloud::ScriptedAnswer slow = answer(200);
    // The answer comes 300 ms later, after the service below has been destroyed.
    slow.delayMillis = 300;
    script(PATH, {slow});
    std::atomic<bool> answered{false};
    {
        TestService service;
        service.httpGet(m_session, request(), [&](net::HttpResponse) { answered = true; }, nullptr, false);
        ASSERT_TRUE(m_cloud.waitForRequests(PATH, 1));
    }
    ASSERT_TRUE(eventually([&] { return m_cloud.requests(PATH)[0].status == 200; }));
    std::this_thread::sleep_for(jobsync::NOT_YET);
    EXPECT_FALSE(answered);
}

TEST_F(AsyncHttpClientTest, ServiceDroppedInsideItsOwnAnswerCallbackNeitherHangsNorCrashes) {
    script(PATH, {answer(200)});
    Gate destroyed;
    auto service = std::make_shared<TestService>();
    service->noteDestructionIn(&destroyed);
    // After service.reset() below, holder is the only other strong reference.
    std::shared_ptr<TestService> holder = service;
    std::weak_ptr<TestService> watch = service;
    // The callback drops the last reference, so the service is destroyed inside its own callback.
    service->httpGet(m_session, request(), [&holder](net::HttpResponse) { holder.reset(); }, nullptr, false);
    service.reset();
    // Waits for the gate the service opens when it is destroyed.
    ASSERT_TRUE(destroyed.wait());
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace kcs::core
