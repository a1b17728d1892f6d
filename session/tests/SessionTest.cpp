/*
 * Tests the session against a local scripted cloud server. Each test starts the server, scripts
 * answers for the refresh path, and inspects the requests it recorded and the process log.
 * Signatures are checked against libcrypto's HMAC, and the session document is decoded back with
 * libcrypto's Base64. Further tests cover the blocking update and its time-out, the provider path,
 * a burst of concurrent 401 rejections, the remote logger's level and attachment, and that no
 * token or secret shows up where it must not.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cloud/CloudServer.h"
#include "core/AsyncServiceBase.h"
#include "core/ServerLogger.h"
#include "core/ServiceRequest.h"
#include "lang/Log.h"
#include "lang/Time.h"
#include "session/Session.h"
#include "testsupport/Fixture.h"
#include "util/BaseN.h"
#include "util/JSON.h"

namespace kcs {
namespace {

constexpr const char* APP_ID = "Zibbstv";
constexpr const char* SECRET = "0123456789ABCDEF0123456789ABCDEF";
const std::string REFRESH_PATH = std::string("/session/1/apps/") + APP_ID + "/sessions/refresh";

// Builds a scripted answer with a JSON Content-Type header and the given status and body; times is
// copied into the answer.
cloud::ScriptedAnswer jsonAnswer(int status, const std::string& body, int times = 1) {
    cloud::ScriptedAnswer answer{status, {{"Content-Type", "application/json"}}, body};
    answer.times = times;
    return answer;
}

// Base64url without "=" of libcrypto's HMAC-SHA256.
std::string opensslSignature(const std::string& key, const std::string& message) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), mac, &length);
    std::string text = util::BaseN<3, 4>::encode(mac, length);
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

// Base64url with "=" padding back to bytes, by libcrypto.
std::string decodeBase64Url(std::string text) {
    // Maps the URL-safe alphabet back to standard Base64 for EVP_DecodeBlock.
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    std::string bytes(text.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // A negative length means the input was invalid; it yields an empty result.
    bytes.resize(length < 0 ? 0 : static_cast<size_t>(length));
    // EVP_DecodeBlock counts each "=" as a zero byte in its output, so one byte is dropped per
    // trailing "=".
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) bytes.pop_back();
    return bytes;
}

class SessionTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override { ASSERT_TRUE(m_cloud.start()); }
    void TearDown() override {
        m_cloud.stop();
        // The process's remote logger outlives the test: leave it detached and silent.
        ServerLogger::getInstance().setSession({}, "OFF");
    }

    // The default refresh token is a distinct text that tests look for in request bodies;
    // parameters 6 and 7 keep their defaults.
    std::shared_ptr<Session> makeSession(const std::string& refreshToken = "tcloud-rt-sentinel",
                                         Session::TokenReplyProvider provider = {}) {
        IdentitySessionParameters parameters;
        parameters[0] = m_cloud.baseUrl();
        parameters[1] = APP_ID;
        parameters[2] = "1.2";
        parameters[3] = SECRET;
        parameters[5] = "Shop";
        // make_shared is needed so that getImpl's weak_from_this finds an owner.
        return std::make_shared<Session>(parameters, refreshToken, "value", std::move(provider));
    }

    cloud::CloudServer m_cloud;
};

// Covers a short secret that is padded, one of exactly 32 characters and a longer one left whole,
// then the signature of a tiny document.
TEST_F(SessionTest, SigningKeyPadsShortSecretsAndSignatureMatchesLibcrypto) {
    EXPECT_EQ(SessionImpl::signingKey("0123456789"), "0123456789" + std::string(22, '='));
    EXPECT_EQ(SessionImpl::signingKey(SECRET), SECRET);
    const std::string longer(40, 'k');
    EXPECT_EQ(SessionImpl::signingKey(longer), longer);
    const std::string document = R"({"app":{}})";
    EXPECT_EQ(SessionImpl::signSessionDocument("0123456789", document),
              opensslSignature("0123456789" + std::string(22, '='), util::BaseN<3, 4>::encode(document)));
}

TEST_F(SessionTest, StatusesMapToErrorCodes) {
    const std::pair<int, Session::ErrorCode> cases[] = {
        {400, Session::BAD_REQUEST}, {404, Session::NOT_FOUND}, {410, Session::GONE},
        {401, Session::UNAUTHORIZED}, {403, Session::UNAUTHORIZED}, {-1, Session::NO_STATUS},
        {460, Session::UPGRADE_REQUIRED}, {302, Session::OTHER}, {500, Session::OTHER}, {201, Session::OTHER},
    };
    for (const auto& [status, code] : cases) EXPECT_EQ(SessionImpl::errorCodeForStatus(status), code) << status;
}

// Two scripted refusals, 460 then 302, must give UPGRADE_REQUIRED then OTHER, each leaving the
// token expired; the first recorded request then shows the signed body.
TEST_F(SessionTest, RefreshSendsASignedDocumentAndReportsRefusals) {
    m_cloud.script(REFRESH_PATH, {jsonAnswer(460, "{}"), jsonAnswer(302, "{}")});
    auto session = makeSession();
    for (Session::ErrorCode expected : {Session::UPGRADE_REQUIRED, Session::OTHER}) {
        std::promise<Session::ErrorCode> failure;
        session->getImpl().refreshAccessToken([](const AccessToken&) { ADD_FAILURE() << "no token expected"; },
                                              [&](Session::ErrorCode code) { failure.set_value(code); });
        EXPECT_EQ(failure.get_future().get(), expected);
        EXPECT_TRUE(session->getAccessTokenRecord().isExpired());
    }
    const auto requests = m_cloud.requests(REFRESH_PATH);
    ASSERT_EQ(requests.size(), 2u);
    const util::JSON body = util::JSON::parse(requests[0].body);
    EXPECT_EQ(body.at("refreshToken").getString(), "tcloud-rt-sentinel");
    const std::string env = body.at("env").getString();
    // SECRET is already 32 characters, so it serves unpadded as the key over the env text.
    EXPECT_EQ(body.at("signature").getString(), opensslSignature(SECRET, env));
    const util::JSON document = util::JSON::parse(decodeBase64Url(env));
    EXPECT_EQ(document.at("app").at("plumeSdkVersion").getString(), "3.4.0");
    EXPECT_EQ(document.at("app").at("appId").getString(), APP_ID);
    EXPECT_EQ(document.at("app").at("distributionChannel").getString(), "Shop");
    EXPECT_EQ(document.at("device").at("utcOffset").getType(), util::JSON::Type::Number);
    // Re-serialising the parsed document must give back exactly the decoded bytes.
    EXPECT_EQ(document.toString(), decodeBase64Url(env)); // compact, keys sorted
    // A refresh request carries an empty access-token header.
    EXPECT_EQ(requests[0].header("X-Access-Token"), "");
}

TEST_F(SessionTest, UpdateStoresTheTokenAndALongLifetimeStaysInTheFuture) {
    m_cloud.script(REFRESH_PATH, {jsonAnswer(200, R"({"accessToken":"tcloud-at-1","accessTokenExpiresIn":3000000})")});
    auto session = makeSession();
    session->updateAccessToken();
    const AccessToken token = session->getAccessTokenRecord();
    EXPECT_EQ(token.token, "tcloud-at-1");
    EXPECT_FALSE(token.isExpired());
    // 3,000,000 s is 3,000,000,000 ms, more than a 32-bit int holds, so this checks that the
    // expiry is computed in 64 bits.
    EXPECT_GT(token.expiresAtMillis, lang::getUptimeMillis() + 2'999'000'000LL);
    const std::vector<std::string> expected{"X-Access-Token: tcloud-at-1", "Kavel-Sgs: "};
    EXPECT_EQ(session->getAuthHeaders(), expected);
}

// A 200 lacking the lifetime and a non-JSON 200 must each end the update with the token expired.
TEST_F(SessionTest, TokenlessReplyAndSilentServerBothReleaseTheUpdate) {
    m_cloud.script(REFRESH_PATH, {jsonAnswer(200, R"({"accessToken":"x"})"), jsonAnswer(200, "not json")});
    auto session = makeSession();
    session->updateAccessToken();
    EXPECT_TRUE(session->getAccessTokenRecord().isExpired());
    session->updateAccessToken();
    EXPECT_TRUE(session->getAccessTokenRecord().isExpired());

    // An answer delayed 20 s against a 300 ms time-out must release the update within 300 ms plus
    // the margin.
    cloud::ScriptedAnswer silent = jsonAnswer(200, R"({"accessToken":"late","accessTokenExpiresIn":60})");
    silent.delayMillis = 20000;
    m_cloud.script(REFRESH_PATH, {silent});
    session->getImpl().setRefreshTimeoutMillisForTesting(300);
    const auto start = std::chrono::steady_clock::now();
    session->updateAccessToken();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::milliseconds(300 + SessionImpl::UPDATE_WAIT_MARGIN_MILLIS));
    EXPECT_TRUE(session->getAccessTokenRecord().isExpired());
}

// Code 7 is OTHER; without a refresh token no request may reach the refresh path.
TEST_F(SessionTest, WithoutRefreshTokenLogsCodeSevenOrUsesTheProvider) {
    auto session = makeSession("");
    session->updateAccessToken();
    EXPECT_TRUE(session->getAccessTokenRecord().isExpired());
    const std::vector<std::string> expected{"updateAccessToken() error: 7 (refreshToken is empty)"};
    EXPECT_EQ(env.log().messages(lang::log::INFO, "Session"), expected);
    EXPECT_TRUE(m_cloud.requests(REFRESH_PATH).empty());

    auto provided = makeSession("", [] { return std::string(R"({"accessToken":"p","accessTokenExpiresIn":60})"); });
    provided->updateAccessToken();
    EXPECT_EQ(provided->getAccessToken(), "p");
    // An unparsable provider text must not throw, and it leaves the token expired.
    auto badProvider = makeSession("", [] { return std::string("{"); });
    EXPECT_NO_THROW(badProvider->updateAccessToken());
    EXPECT_TRUE(badProvider->getAccessTokenRecord().isExpired());
}

// Eight threads report the same 401 while a 300 ms refresh is under way, so they must share one
// request and all resend with the new token.
TEST_F(SessionTest, ABurstOfRejectionsSendsOneRefresh) {
    cloud::ScriptedAnswer slow = jsonAnswer(200, R"({"accessToken":"tcloud-at-new","accessTokenExpiresIn":600})");
    slow.delayMillis = 300;
    m_cloud.script(REFRESH_PATH, {slow});
    auto session = makeSession();
    session->getImpl().setAccessToken("tcloud-at-old", 600);
    const std::vector<std::string> rejected = session->getAuthHeaders();
    std::vector<std::thread> threads;
    std::atomic<int> resends{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (core::refreshSessionAfter(401, session.get(), rejected)) ++resends;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(resends.load(), 8);
    EXPECT_EQ(m_cloud.requests(REFRESH_PATH).size(), 1u);
    EXPECT_EQ(session->getAccessToken(), "tcloud-at-new");
    // No log line may show token text or the secret.
    for (const auto& line : env.log().lines()) {
        EXPECT_EQ(line.find("tcloud-"), std::string::npos) << line;
        EXPECT_EQ(line.find(SECRET), std::string::npos) << line;
    }
}

// Uses the cloud's own refresh check. After the tokens are expired, a GET with the first token is
// rejected, the hook renews, and the resend with the second token succeeds.
TEST_F(SessionTest, CloudAcceptsTheSignedRefreshAndA401IsAnsweredWithoutLeakingSecrets) {
    const std::string refreshToken = m_cloud.issueSessionRefreshToken(APP_ID, "account-1");
    auto session = makeSession(refreshToken);
    session->updateAccessToken();
    const std::string first = session->getAccessToken();
    ASSERT_EQ(first.rfind(cloud::CloudServer::TOKEN_MARKER, 0), 0u);

    m_cloud.expireAccessTokens();
    core::AsyncServiceBase service(false);
    std::promise<int> status;
    service.httpGet(std::weak_ptr<IdentitySessionBase>(session), ServiceRequest("configuration", "1.0", "sessions/my"),
                    [&](net::HttpResponse response) { status.set_value(response.statusCode); },
                    [&](const net::HttpError&& error) { status.set_value(-error.code); }, false);
    EXPECT_EQ(status.get_future().get(), 200);
    service.stopNetworkThread();
    const std::string second = session->getAccessToken();
    EXPECT_NE(second, first);

    const auto configuration = m_cloud.requests("/configuration/1.0/sessions/my");
    ASSERT_EQ(configuration.size(), 2u);
    EXPECT_EQ(configuration[0].header("X-Access-Token"), first);
    EXPECT_EQ(configuration[1].header("X-Access-Token"), second);
    for (const auto& request : m_cloud.requests()) {
        std::string everything = request.path + "?" + request.query + " " + request.body;
        for (const auto& [name, value] : request.headers) {
            everything += " " + name + ": " + value;
            // The access token may appear only in its own header.
            if (name != "X-Access-Token") {
                EXPECT_EQ(value.find("tcloud-at-"), std::string::npos) << name;
            }
        }
        EXPECT_EQ(everything.find(SECRET), std::string::npos) << request.path;
        // The refresh token may appear only in refresh requests.
        if (request.path != REFRESH_PATH) {
            EXPECT_EQ(everything.find(refreshToken), std::string::npos) << request.path;
        }
    }
    for (const auto& line : env.log().lines()) {
        EXPECT_EQ(line.find("tcloud-"), std::string::npos) << line;
        EXPECT_EQ(line.find(SECRET), std::string::npos) << line;
    }
}

// A secret padded from 10 characters signs with a different key from the one the cloud expects, so
// the refresh is refused as UNAUTHORIZED.
TEST_F(SessionTest, CloudRefusesARefreshSignedWithAnotherSecret) {
    IdentitySessionParameters parameters;
    parameters[0] = m_cloud.baseUrl();
    parameters[1] = APP_ID;
    parameters[3] = "0123456789";
    SessionImpl impl(parameters, m_cloud.issueSessionRefreshToken(APP_ID, "account-1"), "", {});
    std::promise<Session::ErrorCode> failure;
    impl.refreshAccessToken({}, [&](Session::ErrorCode code) { failure.set_value(code); });
    EXPECT_EQ(failure.get_future().get(), Session::UNAUTHORIZED);
}

TEST_F(SessionTest, EveryRefreshAnswerSetsTheRemoteLogLevelOrOff) {
    struct Case {
        int status;
        std::string body;
        int32_t level;
    };
    const Case cases[] = {
        {200, R"({"accessToken":"a","accessTokenExpiresIn":60,"deviceLogLevel":"DEBUG"})", 4},
        {200, R"({"accessToken":"a","accessTokenExpiresIn":60})", 0},
        {403, R"({"deviceLogLevel":"WARN"})", 2},
        {200, R"({"accessToken":"a","accessTokenExpiresIn":60,"deviceLogLevel":3})", 0},
        {500, "not json", 0},
    };
    // The logger takes no records meanwhile: at DEBUG it would upload them, and the stand-in's
    // refusal of an upload under this test's made-up token detaches the session at a moment that
    // depends on the machine's load.
    struct Detached {
        Detached() { lang::log::removeListener(&ServerLogger::getInstance()); }
        ~Detached() { lang::log::addListener(&ServerLogger::getInstance()); }
    } detached;
    auto session = makeSession();
    // Each case resets the logger to "INFO" with no session; a single update must then attach the
    // session and set the expected level, whatever the status or body.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        ServerLogger::getInstance().setSession({}, "INFO");
        m_cloud.script(REFRESH_PATH, {jsonAnswer(c.status, c.body)});
        session->updateAccessToken();
        EXPECT_EQ(ServerLogger::getInstance().getLevelForTesting(), c.level);
        EXPECT_TRUE(ServerLogger::getInstance().hasSessionForTesting());
    }
    // Dropping the last share runs the destructor, which clears the session the refresh answers
    // attached.
    session.reset();
    EXPECT_FALSE(ServerLogger::getInstance().hasSessionForTesting());
}

// With the cloud naming DEBUG, a record logged after a 401 renewal must reach the logs path under
// a current token, and no upload body may carry the refresh token, the secret or access-token
// text.
TEST_F(SessionTest, RemoteLogRecordsAtDebugCarryNoTokenOrSecret) {
    const std::string refreshToken = m_cloud.issueSessionRefreshToken(APP_ID, "account-1");
    m_cloud.setDeviceLogLevel("DEBUG");
    auto session = makeSession(refreshToken);
    session->updateAccessToken();
    ASSERT_EQ(ServerLogger::getInstance().getLevelForTesting(), 4);
    m_cloud.expireAccessTokens();
    // The old headers after the expiry make the hook renew and report a resend.
    EXPECT_TRUE(core::refreshSessionAfter(401, session.get(), session->getAuthHeaders()));
    LANG_LOG("Test", lang::log::DEBUG, "a record for the remote log");
    ServerLogger::getInstance().flush(false);
    const std::string logsPath = std::string("/session/1/apps/") + APP_ID + "/test_devices/" + core::getDeviceTag() + "/logs";
    // Records logged earlier may go out first, in uploads of their own.
    bool sawRecord = false;
    // Waits for one more upload each round until one holds the record or the wait fails.
    for (size_t n = 1; !sawRecord && m_cloud.waitForRequests(logsPath, n); ++n) {
        sawRecord = m_cloud.requests(logsPath)[n - 1].body.find("a record for the remote log") != std::string::npos;
    }
    for (const auto& upload : m_cloud.requests(logsPath)) {
        EXPECT_EQ(upload.header("X-Access-Token").rfind(cloud::CloudServer::TOKEN_MARKER, 0), 0u);
        for (const std::string& secret : {refreshToken, std::string(SECRET), std::string("tcloud-at-")}) {
            EXPECT_EQ(upload.body.find(secret), std::string::npos);
        }
    }
    EXPECT_TRUE(sawRecord);
    for (const auto& line : env.log().lines()) {
        EXPECT_EQ(line.find("tcloud-"), std::string::npos) << line;
        EXPECT_EQ(line.find(SECRET), std::string::npos) << line;
    }
}

// The session value keeps its "=" padding, unlike the signature.
TEST_F(SessionTest, EncodedSessionValueIsBase64UrlWithPadding) {
    const std::string encoded = util::BaseN<3, 4>::encode(std::string("value"));
    EXPECT_EQ(makeSession()->getEncodedSessionValue(), encoded);
}

} // namespace
} // namespace kcs
