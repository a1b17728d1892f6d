/*
 * Tests KavelDeviceIdentity on its own against a loopback CloudServer. It checks the access form's
 * client signature against a libcrypto recomputation, the order of the form's fields, a login the
 * server accepts, and how failing statuses and a stalled server end a login. It also checks that a
 * burst of 401s costs a single new login, and runs parseAccessResponse over a table of reply
 * bodies read against a fixed wall clock. Each fixture owns its own server, started in SetUp and
 * stopped in TearDown.
 */
#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "cloud/CloudServer.h"
#include "core/AsyncServiceBase.h"
#include "core/Exception.h"
#include "core/ServiceRequest.h"
#include "core/Platform.h"
#include "host/base/Calendar.h"
#include "identity/KavelDeviceIdentity.h"
#include "testsupport/Fixture.h"

namespace kcs {
namespace {

constexpr const char* APP_ID = "Zibbstv";
constexpr const char* SECRET = "0123456789ABCDEF0123456789ABCDEF";

// Writes each byte as two uppercase hex digits, high half first; for example, a byte of 171
// becomes "AB".
std::string upperHex(const unsigned char* bytes, size_t size) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The client signature recomputed with libcrypto from the salt's hex digits.
std::string opensslSignature(const std::string& secret, const std::string& clientId, const std::string& saltHex) {
    // The key material is the secret's text followed by the salt's decoded bytes. Pairs are read
    // from the left, and an odd trailing digit is ignored.
    std::string material = secret;
    for (size_t i = 0; i + 1 < saltHex.size(); i += 2) {
        material += static_cast<char>(std::stoi(saltHex.substr(i, 2), nullptr, 16));
    }
    unsigned char key[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(material.data()), material.size(), key);
    // One SHA-1 pass above plus 31 here gives 32 passes, each hashing the previous 20-byte digest.
    for (int i = 1; i < 32; ++i) SHA1(key, sizeof key, key);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // HMAC-SHA1 of the client id, keyed with the final digest, gives 20 bytes and so 40 hex
    // digits.
    HMAC(EVP_sha1(), key, sizeof key, reinterpret_cast<const unsigned char*>(clientId.data()), clientId.size(), mac,
         &length);
    return upperHex(mac, length);
}

// Returns the first value stored under key. A missing key gives "<absent>", so it never matches a
// real or an empty value.
std::string valueOf(const ParameterList& pairs, const std::string& key) {
    for (const auto& [k, v] : pairs) {
        if (k == key) return v;
    }
    return "<absent>";
}

class KavelDeviceIdentityTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override { ASSERT_TRUE(m_cloud.start()); }
    void TearDown() override { m_cloud.stop(); }

    KavelDeviceIdentity makeIdentity(const std::string& secret = SECRET) {
        // The four trailing options are left empty. The test below shows which form fields this
        // leaves out.
        return KavelDeviceIdentity(m_cloud.baseUrl(), APP_ID, "1.2", secret, "", "", "", "");
    }

    cloud::CloudServer m_cloud;
};

TEST_F(KavelDeviceIdentityTest, SignatureMatchesLibcryptoAndChangesOnEveryCall) {
    auto identity = makeIdentity();
    const ParameterList first = identity.buildAccessParameters();
    const ParameterList second = identity.buildAccessParameters();
    for (const auto* pairs : {&first, &second}) {
        const std::string salt = valueOf(*pairs, "clientSalt");
        const std::string signature = valueOf(*pairs, "clientSignature");
        // A 40-digit salt is 20 bytes.
        EXPECT_EQ(salt.size(), 40u);
        EXPECT_EQ(salt.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(signature, opensslSignature(SECRET, APP_ID, salt));
    }
    // A new salt per call makes each call's signature differ as well.
    EXPECT_NE(valueOf(first, "clientSalt"), valueOf(second, "clientSalt"));
    EXPECT_NE(valueOf(first, "clientSignature"), valueOf(second, "clientSignature"));
    // The secret must only feed the signature and never appear as a value.
    for (const auto& [key, value] : first) EXPECT_EQ(value.find(SECRET), std::string::npos) << key;
}

TEST_F(KavelDeviceIdentityTest, FormWithEmptyOptionalsEndsWithChannelLocaleAndOffset) {
    auto identity = makeIdentity();
    const ParameterList pairs = identity.buildAccessParameters();
    std::vector<std::string> keys;
    for (const auto& pair : pairs) keys.push_back(pair.first);
    // With the optionals empty, neither "definition" nor "buildId" appears, and the form ends with
    // the channel, locale and offset.
    const std::vector<std::string> expected{"clientId", "clientSignature", "clientSalt", "clientVersion",
                                            "persistentGuid", "installationId", "deviceType", "os", "osVersion",
                                            "sdkVersion", "tesselVersion", "distributionChannel", "locale",
                                            "utcOffset"};
    EXPECT_EQ(keys, expected);
    // An empty channel argument yields "Apple", which matches session parameter 5.
    EXPECT_EQ(valueOf(pairs, "distributionChannel"), "Apple");
    EXPECT_EQ(valueOf(pairs, "locale"), core::getLanguage());
    EXPECT_EQ(valueOf(pairs, "sdkVersion"), "3040000");
    EXPECT_EQ(valueOf(pairs, "tesselVersion"), "67074");
    EXPECT_EQ(identity.getSessionParameters()[5], "Apple");

    KavelDeviceIdentity full(m_cloud.baseUrl(), APP_ID, "1.2", SECRET, "de_DE", "Shop", "hd", "b7");
    const ParameterList all = full.buildAccessParameters();
    // Given all options, "buildId" comes last.
    EXPECT_EQ(all.back(), (std::pair<std::string, std::string>{"buildId", "b7"}));
    EXPECT_EQ(valueOf(all, "definition"), "hd");
    EXPECT_EQ(valueOf(all, "locale"), "de_DE");
}

TEST_F(KavelDeviceIdentityTest, LoginIsAcceptedByTheServerAndStoresItsToken) {
    auto identity = makeIdentity();
    // Logs in on demand and returns the token from the first access request.
    const std::string token = identity.getValidAccessToken(false);
    EXPECT_EQ(token.rfind(cloud::CloudServer::TOKEN_MARKER, 0), 0u);
    EXPECT_EQ(identity.getSegments(), "1");
    const auto requests = m_cloud.requests("/identity/2.0/access");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].status, 200);
    // The access request itself goes out without an access token header.
    EXPECT_EQ(requests[0].header("X-Access-Token"), "");
    EXPECT_EQ(requests[0].body.find(SECRET), std::string::npos);
}

TEST_F(KavelDeviceIdentityTest, WrongSecretAndOtherStatusesFailWithTheStatusAsCode) {
    // The server refuses a signature made with another secret with 400.
    auto wrong = makeIdentity("not the secret");
    try {
        wrong.login();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Login level 1 failure: 400");
        EXPECT_EQ(e.getCode(), 400);
    }
    // Even a 2xx status other than 200 fails the login, with the status used as the exception
    // code.
    m_cloud.script("/identity/2.0/access", {cloud::ScriptedAnswer{201, {}, "{}"}});
    auto identity = makeIdentity();
    try {
        identity.login();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Login level 1 failure: 201");
        EXPECT_EQ(e.getCode(), 201);
    }
    EXPECT_FALSE(identity.hasAccessToken());
}

TEST_F(KavelDeviceIdentityTest, StalledServerEndsTheLoginAtItsTimeOut) {
    cloud::ScriptedAnswer slow{200, {}, "{}"};
    // The answer would arrive only after 5000 ms, well beyond the 200 ms login timeout set below.
    slow.delayMillis = 5000;
    m_cloud.script("/identity/2.0/access", {slow});
    auto identity = makeIdentity();
    identity.setLoginTimeoutMillisForTesting(200);
    EXPECT_THROW(identity.login(), Exception);
}

// A burst of 401s through the asynchronous client: the eight rejected requests wait at the server
// and are refused together; the identity logs in once and every request goes out again with the new
// token. Along the way, neither token nor the secret shows up anywhere but where it belongs.
TEST_F(KavelDeviceIdentityTest, EightRequestsRejectedTogetherCostOneLoginAndEightResends) {
    constexpr size_t REQUESTS = 8;
    const std::string accessPath = "/identity/2.0/access";
    const std::string configPath = "/configuration/1.0/sessions/my";
    auto identity = std::make_shared<KavelDeviceIdentity>(m_cloud.baseUrl(), APP_ID, "1.2", SECRET, "", "", "", "");
    const std::string first = identity->getValidAccessToken(false);
    // Kept so the scan below can check that this refresh token never went back to the server.
    const std::string refreshToken = identity->getStoredRefreshToken();
    m_cloud.expireAccessTokens();
    // Holding the configuration path makes all eight requests reach the server with the first
    // token before any is refused.
    m_cloud.hold(configPath);

    core::AsyncServiceBase service(false);
    std::vector<std::promise<int>> outcomes(REQUESTS);
    for (auto& outcome : outcomes) {
        service.httpGet(std::weak_ptr<IdentitySessionBase>(identity), ServiceRequest("configuration", "1.0", "sessions/my"),
                        [&outcome](net::HttpResponse response) { outcome.set_value(response.statusCode); },
                        [&outcome](const net::HttpError&& error) { outcome.set_value(-error.code); }, false);
    }
    ASSERT_TRUE(m_cloud.waitForRequests(configPath, REQUESTS));
    m_cloud.release(configPath);
    for (auto& outcome : outcomes) EXPECT_EQ(outcome.get_future().get(), 200);
    service.stopNetworkThread();

    const std::string second = identity->getStoredAccessToken();
    EXPECT_NE(second, first);
    // Two access logins: the first one and the single renewal.
    EXPECT_EQ(m_cloud.requests(accessPath).size(), 2u);
    const auto configuration = m_cloud.requests(configPath);
    ASSERT_EQ(configuration.size(), 2 * REQUESTS);
    for (size_t i = 0; i < configuration.size(); ++i) {
        // First attempts carry the expired token, and resends carry the new one.
        EXPECT_EQ(configuration[i].header("X-Access-Token"), i < REQUESTS ? first : second) << i;
    }
    for (const auto& request : m_cloud.requests()) {
        std::string everything = request.path + "?" + request.query + " " + request.body;
        for (const auto& [name, value] : request.headers) {
            if (name != "X-Access-Token") everything += " " + name + ": " + value;
        }
        EXPECT_EQ(everything.find(SECRET), std::string::npos) << request.path;
        EXPECT_EQ(everything.find("tcloud-at-"), std::string::npos) << request.path;
        // This includes the second access request, so the renewal must not have sent the refresh
        // token from the first login.
        EXPECT_EQ(everything.find(refreshToken), std::string::npos) << request.path;
    }
    for (const auto& line : env.log().lines()) {
        EXPECT_EQ(line.find("tcloud-"), std::string::npos) << line;
        EXPECT_EQ(line.find(SECRET), std::string::npos) << line;
    }
}

class AccessResponseTest : public testsupport::FrameworkTest {
protected:
    // The fixed clock makes every expiry exact. At this time, expiresIn 3600 gives an expiresAt of
    // 1,800,003,600.
    static constexpr int64_t NOW_SECONDS = 1'800'000'000;
    host::base::ManualWallClock m_wallClock{host::base::Date(NOW_SECONDS * 1000)};
};

TEST_F(AccessResponseTest, ReadsTheReplyTable) {
    struct Case {
        const char* body;
        int64_t expiresAt;
        const char* segments;
        const char* error; // null when it parses
    };
    // Reading the table: a lifetime of zero or less gives expiresAt 0, and a numeric segment is
    // ignored, leaving segments empty. An empty access or refresh token fails with the same
    // message, as does a body that is not JSON, lacks expiresIn, or has a non-string token.
    const Case cases[] = {
        {R"({"accessToken":"a","refreshToken":"r","expiresIn":0})", 0, "", nullptr},
        {R"({"accessToken":"a","refreshToken":"r","expiresIn":-5})", 0, "", nullptr},
        {R"({"accessToken":"a","refreshToken":"r","expiresIn":3600,"segment":"2, 3"})", NOW_SECONDS + 3600, "2, 3",
         nullptr},
        {R"({"accessToken":"a","refreshToken":"r","expiresIn":1,"segment":5})", NOW_SECONDS + 1, "", nullptr},
        // A lifetime no clock can add without overflowing is capped at about 31 years.
        {R"({"accessToken":"a","refreshToken":"r","expiresIn":9223372036854775807})", NOW_SECONDS + 1'000'000'000, "",
         nullptr},
        {R"({"accessToken":"a","refreshToken":"","expiresIn":10})", 0, "", "Server responded with empty access token"},
        {R"({"accessToken":"","refreshToken":"r","expiresIn":10})", 0, "", "Server responded with empty access token"},
        {R"({"accessToken":"a","refreshToken":"r"})", 0, "", "JSON parse error when parsing access response"},
        {R"({"accessToken":1,"refreshToken":"r","expiresIn":1})", 0, "", "JSON parse error when parsing access response"},
        {"not json", 0, "", "JSON parse error when parsing access response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            const IdentityToken token = parseAccessResponse(c.body);
            // A parse that succeeds where an error was expected stops the whole test here.
            ASSERT_EQ(c.error, nullptr);
            EXPECT_EQ(token.getAccessToken(), "a");
            EXPECT_EQ(token.getRefreshToken(), "r");
            EXPECT_EQ(token.getExpiresAt(), c.expiresAt);
            EXPECT_EQ(token.getSegments(), c.segments);
        } catch (const Exception& e) {
            // An exception where none was expected stops the whole test, and prints the thrown
            // message.
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

} // namespace
} // namespace kcs
