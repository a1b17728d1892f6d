/*
 * Exercises Identity end to end against the loopback cloud server that CloudIdentityTest starts.
 * Each test builds identities with makeIdentity, scripts, holds or expires the server's answers,
 * and calls getAccessToken, logout or the asynchronous client. It then checks three things: the
 * requests the server recorded, the values left in the registry, and what the login events and
 * failure handler reported. Events arrive only when update() runs the event thread, so every event
 * check comes after an update() call. The fixture's listeners and the failure handler write into
 * m_reports, which some tests reset between cases.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IdentityTestSupport.h"
#include "core/AsyncServiceBase.h"
#include "core/Exception.h"
#include "core/ServiceRequest.h"
#include "identity/Identity.h"
#include "util/JSON.h"

namespace kcs {
namespace {

using namespace kcs::testing;

// Builds a scripted server answer with the given status and body and a JSON content type, so the
// identity reads the body as a JSON reply.
cloud::ScriptedAnswer answer(int status, const std::string& body) {
    return cloud::ScriptedAnswer{status, {{"Content-Type", "application/json"}}, body};
}

// What the identity events and the failure handler reported.
struct Reports {
    // Counts the onLoginSucceeded events raised.
    int succeeded = 0;
    // Status codes carried by onLoginFailed events, in the order they were raised.
    std::vector<int> failed;
    int loggedOut = 0;
    // Each (code, message) pair passed to the identity's failure handler, in call order.
    std::vector<std::pair<int, std::string>> failures;
};

class IdentityTest : public CloudIdentityTest {
protected:
    // The three listeners stay registered for the whole test through the links kept in m_links,
    // and they write only into m_reports.
    void SetUp() override {
        CloudIdentityTest::SetUp();
        auto& processor = lang::event::EventProcessor::getDefault();
        m_links.push_back(processor.doListen(identity::onLoginSucceeded, [this] { ++m_reports.succeeded; }, true, nullptr));
        m_links.push_back(
            processor.doListen(identity::onLoginFailed, [this](int status) { m_reports.failed.push_back(status); }, true,
                               nullptr));
        m_links.push_back(processor.doListen(identity::onLoggedOut, [this] { ++m_reports.loggedOut; }, true, nullptr));
    }

    // An empty baseUrl means the fixture's own server; IdentityLoggerTest passes the URL of a
    // server it starts itself. The four session slots are filled by position, and each identity
    // gets a failure handler that appends to m_reports.failures.
    std::shared_ptr<Identity> makeIdentity(const std::string& baseUrl = "") {
        IdentitySessionParameters parameters;
        parameters[0] = baseUrl.empty() ? m_cloud.baseUrl() : baseUrl;
        parameters[1] = APP_ID;
        parameters[2] = "1.2";
        parameters[3] = SECRET;
        auto made = std::make_shared<Identity>(parameters);
        made->getIdentityImpl()->setFailureHandler(
            [this](int code, const std::string& message) { m_reports.failures.emplace_back(code, message); });
        return made;
    }

    // The "refresh"."token" member each session login sent: the token text, or "null".
    std::vector<std::string> sentRefreshTokens() {
        std::vector<std::string> tokens;
        for (const auto& request : m_cloud.requests(SESSION_LOGIN_PATH)) {
            // Every recorded login body must be JSON with a "refresh" object holding a "token"
            // member, or at() fails the test.
            const util::JSON body = util::JSON::parse(request.body);
            const util::JSON& token = body.at("refresh").at("token");
            // A JSON null becomes the text "null", so a tokenless login can be told apart from one
            // that sent a token.
            tokens.push_back(token.getType() == util::JSON::Type::Null ? "null" : token.getString());
        }
        return tokens;
    }

    // The exception text and code of `call`, or "none".
    static std::string failureOf(const std::function<void()>& call) {
        // Only kcs Exception is caught, so any other exception escapes and fails the test. The
        // result reads as "<what> (<code>)", for example "Login failed: {...} (401)".
        try {
            call();
        } catch (const Exception& e) {
            return std::string(e.what()) + " (" + std::to_string(e.getCode()) + ")";
        }
        return "none";
    }

    Reports m_reports;
    std::vector<lang::Ptr<lang::event::Link>> m_links;
};

TEST_F(IdentityTest, FirstLaunchStoresTokenProfileAndConfigAndTheNextLaunchKeepsTheAccount) {
    auto first = makeIdentity();
    // Construction alone must not log in; the first getAccessToken call does.
    EXPECT_TRUE(m_cloud.requests().empty()); // construction sends nothing
    const std::string token = first->getAccessToken();
    // rfind with position 0 only matches at the start, so this checks that the token begins with
    // the server's marker.
    EXPECT_EQ(token.rfind(cloud::CloudServer::TOKEN_MARKER, 0), 0u);
    // A first launch has no stored refresh token, so the single login sends null.
    EXPECT_EQ(sentRefreshTokens(), std::vector<std::string>{"null"});
    EXPECT_EQ(first->getAccountId(), "account-1");
    EXPECT_EQ(first->getPublicAccountId(), "public-1");
    EXPECT_EQ(first->getAuthHeaders(), (std::vector<std::string>{"X-Access-Token: " + token, "Kavel-Sgs: 1"}));
    EXPECT_EQ(first->getSessionParameters()[5], "Apple");
    // The refresh token the login returned must be both saved in the registry and held by the
    // implementation.
    const std::string stored = core::getCloudValue("KavelIdentityRefreshToken");
    EXPECT_EQ(stored, first->getIdentityImpl()->getStoredRefreshToken());
    EXPECT_FALSE(stored.empty());
    const util::JSON profile = util::JSON::parse(core::getCloudValue("CloudUserProfile_default"));
    EXPECT_EQ(profile.at("accountId").getString(), "account-1");
    EXPECT_EQ(m_reports.succeeded, 0); // raised on the event thread, at the next update
    update();
    EXPECT_EQ(m_reports.succeeded, 1);
    // A second call within the token's lifetime must return the same token without another login.
    EXPECT_EQ(first->getAccessToken(), token); // a fresh token is not renewed
    first.reset();

    auto next = makeIdentity();
    // The account id is known before any request, read from the profile the first identity saved.
    EXPECT_EQ(next->getAccountId(), "account-1"); // the stored profile
    next->getAccessToken();
    // The second launch logs in with the refresh token the first one stored.
    EXPECT_EQ(sentRefreshTokens(), (std::vector<std::string>{"null", stored}));
    EXPECT_EQ(next->getAccountId(), "account-1");
    // The login replaces the stored refresh token with a newly issued one.
    EXPECT_NE(core::getCloudValue("KavelIdentityRefreshToken"), stored);
}

TEST_F(IdentityTest, ARejectedStoredTokenIsErasedAndTheLoginRetriedOnceWithoutIt) {
    // The server does not know this token, so the first login is refused.
    core::setCloudValue("KavelIdentityRefreshToken", "tcloud-rt-unknown");
    auto identity = makeIdentity();
    EXPECT_FALSE(identity->getAccessToken().empty());
    // Two logins are expected: the stored token is rejected, then one retry is sent without it and
    // succeeds.
    EXPECT_EQ(sentRefreshTokens(), (std::vector<std::string>{"tcloud-rt-unknown", "null"}));
    EXPECT_NE(core::getCloudValue("KavelIdentityRefreshToken"), "tcloud-rt-unknown");
    update();
    EXPECT_EQ(m_reports.succeeded, 1);
    // A refusal that the tokenless retry overcomes raises no onLoginFailed.
    EXPECT_TRUE(m_reports.failed.empty());

    // On a first launch a 401 is final.
    core::setCloudValue("KavelIdentityRefreshToken", "");
    m_cloud.clearRequests();
    // With no stored token, there is nothing to drop and retry without, so the single 401 ends the
    // login.
    m_cloud.script(SESSION_LOGIN_PATH, {answer(401, R"({"error":"no"})")});
    auto fresh = makeIdentity();
    EXPECT_EQ(failureOf([&] { fresh->getAccessToken(); }), R"(Login failed: {"error":"no"} (401))");
    EXPECT_EQ(m_cloud.requests(SESSION_LOGIN_PATH).size(), 1u);
    update();
    EXPECT_EQ(m_reports.failed, std::vector<int>{401});
}

TEST_F(IdentityTest, ARefusedTokenThatTheRegistryCannotEraseIsNotSentAgainAndLoginsBackOff) {
    // The manual clock lets the test step through the login back-off without waiting in real time.
    host::base::ManualClock& clock = env.manualClock();
    // A token the service would take, refused for now; the registry cannot save from here on.
    const std::string refused = m_cloud.issueSessionRefreshToken(APP_ID, "account-1");
    core::setCloudValue("KavelIdentityRefreshToken", refused);
    const std::filesystem::path lock = io::AppDataFileSystem::abspath("tessel.registry.lock");
    // Any leftover lock is removed first, because create_directory returns false when the
    // directory already exists.
    std::filesystem::remove(lock);
    ASSERT_TRUE(std::filesystem::create_directory(lock));
    cloud::ScriptedAnswer refusal = answer(401, R"({"error":"refused"})");
    // One scripted refusal is made to answer every login the minute can send.
    refusal.times = 100;
    m_cloud.script(SESSION_LOGIN_PATH, {refusal});
    auto identity = makeIdentity();

    // A minute of callers asking for the token every second.
    int refusals = 0;
    // Sixty calls one second apart. Calls that fall inside a back-off wait send nothing, yet they
    // still throw the last refusal, which is why all 60 count.
    for (int second = 0; second < 60; ++second) {
        if (failureOf([&] { identity->getAccessToken(); }) == R"(Login failed: {"error":"refused"} (401))") ++refusals;
        clock.advance(1000);
    }
    EXPECT_EQ(refusals, 60);
    // The lock directory stops the registry from saving, so the erased token is still stored. The
    // identity must still not send that token again.
    EXPECT_EQ(core::getCloudValue("KavelIdentityRefreshToken"), refused); // the erasure was not saved
    // The first login, then one tokenless login 5, 15 and 35 s later.
    EXPECT_EQ(sentRefreshTokens(), (std::vector<std::string>{refused, "null", "null", "null", "null"}));

    // Once the service accepts again, the login ends with a new account.
    m_cloud.clearScripts();
    // Stepping past the longest back-off makes the next call log in at once.
    clock.advance(kcs::identity::IdentityImpl::LOGIN_BACKOFF_MAX_MILLIS);
    EXPECT_FALSE(identity->getAccessToken().empty());
    // Even after the wait, the refused token is not sent again.
    EXPECT_EQ(sentRefreshTokens().back(), "null");
}

TEST_F(IdentityTest, RefusalsReachTheFailureHandlerOnceAndRaiseTheFailedEvent) {
    struct Case {
        int status;
        std::vector<std::pair<int, std::string>> failures;
    };
    // Expected handler reports per status: 403, 412 and 400 map to codes 2, 3 and 4, with 400
    // reporting a fixed message instead of the body. A 500 reaches only the onLoginFailed event.
    const Case cases[] = {
        {403, {{2, R"({"e":403})"}}},
        {412, {{3, R"({"e":412})"}}},
        {400, {{4, "Client credentials are not valid"}}},
        {500, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Reports are reset so each case checks only its own events.
        m_reports = Reports();
        const std::string body = R"({"e":)" + std::to_string(c.status) + "}";
        m_cloud.script(SESSION_LOGIN_PATH, {answer(c.status, body)});
        auto identity = makeIdentity();
        EXPECT_EQ(failureOf([&] { identity->getAccessToken(); }),
                  "Login failed: " + body + " (" + std::to_string(c.status) + ")");
        update();
        EXPECT_EQ(m_reports.failures, c.failures);
        EXPECT_EQ(m_reports.failed, std::vector<int>{c.status});
    }

    // Only the first refusal of an identity is reported.
    m_reports = Reports();
    // The two answers are used in order: the first call gets 403 and the second gets 400.
    m_cloud.script(SESSION_LOGIN_PATH, {answer(403, "first"), answer(400, "second")});
    auto identity = makeIdentity();
    EXPECT_THROW(identity->getAccessToken(), Exception);
    EXPECT_THROW(identity->getAccessToken(), Exception);
    update();
    EXPECT_EQ(m_reports.failures, (std::vector<std::pair<int, std::string>>{{2, "first"}}));
    // Each refusal still raises onLoginFailed; only the handler report is limited to the first.
    EXPECT_EQ(m_reports.failed, (std::vector<int>{403, 400}));
}

TEST_F(IdentityTest, UnreadableAnswersFailWithoutAnEventAndAMissingProfileIsEmpty) {
    const std::string userAuth = R"("userAuth":{"accessToken":"tcloud-at-x","refreshToken":"tcloud-rt-x","expiresIn":3600})";
    // Bodies that parse or half-parse as JSON but lack a needed part. The last one has both tokens
    // but no expiresIn.
    const std::string bodies[] = {
        "not json",
        "{" + userAuth + "}",                                              // no "segments"
        R"({"segments":[1]})",                                             // no "userAuth"
        R"({"segments":[1],"userAuth":{"accessToken":"a","refreshToken":"r"}})",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        m_cloud.script(SESSION_LOGIN_PATH, {answer(200, body)});
        auto identity = makeIdentity();
        // Each unreadable body fails with code -1 and leaves no access token behind.
        EXPECT_EQ(failureOf([&] { identity->getAccessToken(); }), "Login failed: Invalid response string (-1)");
        EXPECT_FALSE(identity->getIdentityImpl()->hasAccessToken());
    }
    update();
    EXPECT_EQ(m_reports.succeeded, 0);
    EXPECT_TRUE(m_reports.failed.empty());
    EXPECT_TRUE(m_reports.failures.empty());

    // A complete reply with no profile on the server: the login succeeds, and the account id stays
    // empty.
    m_cloud.script(SESSION_LOGIN_PATH, {answer(200, R"({"segments":[1],)" + userAuth + "}")});
    auto identity = makeIdentity();
    EXPECT_EQ(identity->getAccessToken(), "tcloud-at-x");
    EXPECT_EQ(identity->getAccountId(), "");
    EXPECT_EQ(core::getCloudValue("KavelIdentityRefreshToken"), "tcloud-rt-x");
}

TEST_F(IdentityTest, TransportFailureAndASilentServerFailWithoutAnEvent) {
    cloud::ScriptedAnswer dropped = answer(200, "{}");
    // The server drops the connection instead of answering, so the transport error surfaces as the
    // exception message.
    dropped.drop = true;
    m_cloud.script(SESSION_LOGIN_PATH, {dropped});
    auto identity = makeIdentity();
    EXPECT_EQ(failureOf([&] { identity->getAccessToken(); }).rfind("HTTP Exception: ", 0), 0u);

    // The held login gets no answer, so it can only end when the shortened 300 ms request timeout
    // expires.
    m_cloud.hold(SESSION_LOGIN_PATH);
    identity->getIdentityImpl()->setRequestTimeoutMillisForTesting(300);
    EXPECT_THROW(identity->getAccessToken(), Exception);
    // The held request is released before update(), so the server no longer keeps it waiting.
    m_cloud.release(SESSION_LOGIN_PATH);
    update();
    // Neither transport failure nor timeout raises a login event.
    EXPECT_TRUE(m_reports.failed.empty());
    EXPECT_EQ(m_reports.succeeded, 0);
}

TEST_F(IdentityTest, LogoutLeavesTheLinkedSocialServiceAndForgetsTheAccount) {
    // The profile's external network is what makes logout call the social logout. The test expects
    // service 3 for this provider.
    ASSERT_TRUE(m_cloud.setUserProfile(
        "account-1", R"({"externalNetworks":[{"provider":"gamecenter","id":"G:1"}],"personal":{"nickName":"n"}})"));
    auto identity = makeIdentity();
    std::vector<std::string> order;
    identity->getIdentityImpl()->setSocialLogoutForTesting(
        [&](int service) { order.push_back("social " + std::to_string(service)); });
    // This listener is added after the fixture's, so the order vector shows whether the social
    // logout ran before the onLoggedOut event.
    m_links.push_back(lang::event::EventProcessor::getDefault().doListen(
        identity::onLoggedOut, [&] { order.push_back("logged out"); }, true, nullptr));
    identity->getAccessToken();
    identity->getIdentityImpl()->logout();
    update();
    EXPECT_EQ(order, (std::vector<std::string>{"social 3", "logged out"}));
    // Logout clears both the stored refresh token and the saved profile.
    EXPECT_EQ(core::getCloudValue("KavelIdentityRefreshToken"), "");
    EXPECT_EQ(core::getCloudValue("CloudUserProfile_default"), "");
    EXPECT_EQ(identity->getAccountId(), "");
    // With the profile emptied on the server, the second logout below finds no external network.
    ASSERT_TRUE(m_cloud.setUserProfile("account-1", "{}"));
    identity->getAccessToken();
    // After logout the next login sends no refresh token, just as on a first launch.
    EXPECT_EQ(sentRefreshTokens(), (std::vector<std::string>{"null", "null"}));

    // A profile without an external network logs out of nothing.
    order.clear();
    identity->getIdentityImpl()->logout();
    update();
    EXPECT_EQ(order, std::vector<std::string>{"logged out"});
}

TEST_F(IdentityTest, EightThreadsAtFirstLaunchShareOneLogin) {
    constexpr int THREADS = 8;
    auto identity = makeIdentity();
    // Holding the login keeps it open while all eight threads ask for the token.
    m_cloud.hold(SESSION_LOGIN_PATH);
    std::vector<std::future<std::string>> tokens;
    for (int i = 0; i < THREADS; ++i) {
        tokens.push_back(std::async(std::launch::async, [&] { return identity->getAccessToken(); }));
    }
    // Waits until the one login has reached the server, then releases it.
    ASSERT_TRUE(m_cloud.waitForRequests(SESSION_LOGIN_PATH, 1));
    m_cloud.release(SESSION_LOGIN_PATH);
    std::vector<std::string> results;
    for (auto& token : tokens) results.push_back(token.get());
    EXPECT_EQ(m_cloud.requests(SESSION_LOGIN_PATH).size(), 1u);
    // Every thread must get the token from that single login.
    for (const auto& result : results) EXPECT_EQ(result, results.front());
}

TEST_F(IdentityTest, EightRequestsWithARevokedTokenCostOneLoginAndAllSucceed) {
    constexpr size_t REQUESTS = 8;
    auto identity = makeIdentity();
    const std::string first = identity->getAccessToken();
    // The server now rejects the first access token.
    m_cloud.expireAccessTokens();
    // All eight configuration requests are held, so every one of them is sent with the old token
    // before any 401 comes back.
    m_cloud.hold(CONFIG_PATH);
    core::AsyncServiceBase service(false);
    // Each promise receives the HTTP status on success, or the negated error code on failure, so
    // any failure shows up as a value other than 200.
    std::vector<std::promise<int>> outcomes(REQUESTS);
    for (auto& outcome : outcomes) {
        service.httpGet(std::weak_ptr<IdentitySessionBase>(identity), ServiceRequest("configuration", "1.0", "sessions/my"),
                        [&outcome](net::HttpResponse response) { outcome.set_value(response.statusCode); },
                        [&outcome](const net::HttpError&& error) { outcome.set_value(-error.code); }, false);
    }
    ASSERT_TRUE(m_cloud.waitForRequests(CONFIG_PATH, REQUESTS));
    m_cloud.release(CONFIG_PATH);
    for (auto& outcome : outcomes) EXPECT_EQ(outcome.get_future().get(), 200);
    service.stopNetworkThread();
    // Two logins in all: the first launch and exactly one renewal for the eight 401s.
    EXPECT_EQ(m_cloud.requests(SESSION_LOGIN_PATH).size(), 2u);
    const std::string second = identity->getIdentityImpl()->getStoredAccessToken();
    EXPECT_NE(second, first);
    const auto configuration = m_cloud.requests(CONFIG_PATH);
    ASSERT_EQ(configuration.size(), 2 * REQUESTS);
    // Indices 0 to 7 are the first attempts; 8 to 15 are the resends, and each must carry the
    // renewed token.
    for (size_t i = REQUESTS; i < configuration.size(); ++i) EXPECT_EQ(configuration[i].header("X-Access-Token"), second);
}

TEST_F(IdentityTest, ADamagedStoredProfileIsDroppedAndTheIdentityStillMade) {
    const std::string good = R"({"accountId":"a-1","publicAccountId":"p-1"})";
    std::string flipped = good;
    flipped[0] = '[';
    // Four damaged profiles: the first half of the good text, the good text with its opening brace
    // replaced by a bracket, a JSON array, and a bare JSON string.
    const std::string damaged[] = {good.substr(0, good.size() / 2), flipped, R"(["a-1"])", "\"text\""};
    for (const auto& text : damaged) {
        SCOPED_TRACE(text);
        // The log is cleared so the warning count below belongs to this case only.
        env.log().clear();
        core::setCloudValue("CloudUserProfile_default", text);
        std::shared_ptr<Identity> identity;
        ASSERT_NO_THROW(identity = makeIdentity());
        EXPECT_EQ(identity->getAccountId(), "");
        // A damaged profile is erased from the registry, not kept for the next launch.
        EXPECT_EQ(core::getCloudValue("CloudUserProfile_default"), "");
        const auto warnings = env.log().messages(lang::log::WARNING, "");
        ASSERT_EQ(warnings.size(), 1u);
        // The single warning must not quote the damaged text.
        EXPECT_EQ(warnings[0].find(text), std::string::npos);
    }
    core::setCloudValue("CloudUserProfile_default", good);
    // The same key holding valid JSON still loads, showing the erasure above came from the damage.
    EXPECT_EQ(makeIdentity()->getAccountId(), "a-1");
}

class IdentityLoggerTest : public IdentityTest {
protected:
    // Server data whose app configuration carries the given log level. The empty level is how a
    // test leaves the logger off.
    static cloud::CloudData withLogLevel(const std::string& level) {
        cloud::CloudData data = cloud::CloudData::defaults();
        data.apps[0].config["device.logLevel"] = level;
        return data;
    }
};

TEST_F(IdentityLoggerTest, ALogLevelInTheConfigurationAttachesTheRemoteLogger) {
    // Each case runs its own server and resets the logger to OFF first, so the previous case's
    // session cannot carry over.
    for (const std::string level : {"INFO", ""}) {
        SCOPED_TRACE(level);
        ServerLogger::getInstance().setSession({}, "OFF");
        cloud::CloudServer cloud(withLogLevel(level));
        ASSERT_TRUE(cloud.start());
        auto identity = makeIdentity(cloud.baseUrl());
        identity->getAccessToken();
        EXPECT_EQ(ServerLogger::getInstance().hasSessionForTesting(), !level.empty());
        // The test expects INFO to set logger level 3, and no level to leave it at 0.
        EXPECT_EQ(ServerLogger::getInstance().getLevelForTesting(), level.empty() ? 0 : 3);
        EXPECT_EQ(identity->getIdentityImpl()->getConfiguration().get("device.logLevel"), level);
        identity.reset();
        // Destroying the identity detaches the logger's session.
        EXPECT_FALSE(ServerLogger::getInstance().hasSessionForTesting());
    }
}

// A sentinel refresh token through a login, a 401 and a logout, the remote logger at DEBUG: while
// signed in, only the (encrypted) registry keeps it, and no log line, upload, other file or request
// but the session login holds any refresh token.
TEST_F(IdentityLoggerTest, TheRefreshTokenStaysInTheRegistryAndTheLoginRequests) {
    cloud::CloudServer cloud(withLogLevel("DEBUG"));
    ASSERT_TRUE(cloud.start());
    const std::string sentinel = cloud.issueSessionRefreshToken(APP_ID, "account-1");
    core::setCloudValue("KavelIdentityRefreshToken", sentinel);
    auto identity = makeIdentity(cloud.baseUrl());
    const std::string first = identity->getAccessToken();
    // The test expects DEBUG to set logger level 4.
    ASSERT_EQ(ServerLogger::getInstance().getLevelForTesting(), 4);
    const std::string issued = identity->getIdentityImpl()->getStoredRefreshToken();
    EXPECT_EQ(core::getCloudValue("KavelIdentityRefreshToken"), issued);

    cloud.expireAccessTokens();
    // The expired token makes refreshSessionAfter renew the session for a 401, which changes the
    // stored access token.
    EXPECT_TRUE(core::refreshSessionAfter(401, identity.get(), identity->getAuthHeaders()));
    EXPECT_NE(identity->getIdentityImpl()->getStoredAccessToken(), first);
    LANG_LOG("Test", lang::log::DEBUG, "a record for the remote log");
    // The forced flush, followed by waiting for the logs upload, makes sure the remote log was
    // sent before the requests are scanned.
    ServerLogger::getInstance().flush(false);
    const std::string logsPath =
        std::string("/session/1/apps/") + APP_ID + "/test_devices/" + core::getDeviceTag() + "/logs";
    ASSERT_TRUE(cloud.waitForRequests(logsPath, 1));

    // While signed in, no file under the data root shows a refresh token in the clear.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(env.dataRoot())) {
        // Every regular file is read as raw bytes and searched for the refresh-token prefix.
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("tcloud-rt-"), std::string::npos) << entry.path();
    }
    identity->getIdentityImpl()->logout();
    EXPECT_EQ(core::getCloudValue("KavelIdentityRefreshToken"), "");

    for (const auto& request : cloud.requests()) {
        // The X-Access-Token header is left out, because it is the one place an access token may
        // appear.
        const std::string text = everything(request, "X-Access-Token");
        EXPECT_EQ(text.find(SECRET), std::string::npos) << request.path;
        EXPECT_EQ(text.find("tcloud-at-"), std::string::npos) << request.path;
        // Only the session login may carry a refresh token.
        if (request.path != SESSION_LOGIN_PATH) {
            EXPECT_EQ(text.find("tcloud-rt-"), std::string::npos) << request.path;
        }
    }
    for (const auto& line : env.log().lines()) {
        EXPECT_EQ(line.find("tcloud-"), std::string::npos) << line;
        EXPECT_EQ(line.find(SECRET), std::string::npos) << line;
    }
}

} // namespace
} // namespace kcs
