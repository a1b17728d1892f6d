/*
 * Tests the JSON session login, refresh-token rotation, the token-guarded time, configuration and
 * log endpoints, and log storage. Requests go through the CloudTest fixture's helpers (postJson,
 * login, accessToken, tokenHeader). The server's clock follows the fixture's m_nowMillis, so tests
 * can move time forward and watch tokens expire. Malformed input gets 400, missing, unknown,
 * expired or foreign tokens get 401, and unknown apps get 404. revokeRefreshTokens,
 * expireAccessTokens and logUploads let tests change and read the server's state directly.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "CloudTestSupport.h"

namespace cloud::test {
namespace {

using SessionServiceTest = CloudTest;

TEST_F(SessionServiceTest, LoginSignedAsInTheVectorGivesTokensProfileAndConfig) {
    // Checking the signing helper against the known vector first means a later failure points at
    // the server, not at the helper.
    ASSERT_EQ(signClient(VECTOR_SECRET, VECTOR_CLIENT_ID, VECTOR_SALT), VECTOR_SIGNATURE);
    const auto access = accessParameters("app1", VECTOR_SECRET, "install-1");
    // Index 1 of the access rows holds the client signature.
    ASSERT_EQ(access[1].second, VECTOR_SIGNATURE);

    // The second argument of loginBody fills the refresh token; null asks for a plain login.
    auto result = postJson("/session/1/apps/app1/sessions", loginBody(access, nullptr));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    const json answer = json::parse(result->body);
    EXPECT_EQ(answer["segments"], json::array({1, 7}));
    const json& auth = answer["userAuth"];
    EXPECT_EQ(auth["expiresIn"], 3600);
    for (const char* key : {"accessToken", "refreshToken"}) {
        ASSERT_TRUE(auth[key].is_string()) << key;
        EXPECT_EQ(auth[key].get<std::string>().rfind(CloudServer::TOKEN_MARKER, 0), 0u) << key;
    }
    // Both tokens carry the same prefix but must differ.
    EXPECT_NE(auth["accessToken"], auth["refreshToken"]);
    EXPECT_EQ(answer["profile"], json({{"accountId", "account-1"}, {"publicAccountId", "public-1"}}));
    EXPECT_EQ(answer["config"], json({{"count", 12}, {"flag", true}, {"name", "x"}, {"ratio", 2.75}}));
}

TEST_F(SessionServiceTest, ConfigIsPresentWhenTheAppHasNone) {
    auto access = accessParameters("Zibbstv", "0123456789ABCDEF0123456789ABCDEF", "install-1");
    auto result = postJson("/session/1/apps/Zibbstv/sessions", loginBody(access, nullptr));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    // An app without config still gets "config", as an empty object rather than null or a missing
    // member.
    EXPECT_EQ(json::parse(result->body)["config"], json::object());
}

TEST_F(SessionServiceTest, RefusesLoginsThatAreBadlySignedOrShaped) {
    const auto good = accessParameters("app1", VECTOR_SECRET, "install-1");
    // with and without copy the valid body and change one access member, so each case fails for a
    // single reason.
    auto with = [&](const std::string& key, const json& value) {
        json body = loginBody(good, nullptr);
        body["access"][key] = value;
        return body;
    };
    auto without = [&](const std::string& key) {
        json body = loginBody(good, nullptr);
        body["access"].erase(key);
        return body;
    };
    // An all-lower-case copy of the right signature is refused, so the signature comparison is
    // case-sensitive.
    std::string lower = VECTOR_SIGNATURE;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    json noRefresh = loginBody(good, nullptr);
    noRefresh.erase("refresh");
    // Puts a number where the refresh token string goes.
    json numericToken = loginBody(good, 5);

    const struct {
        const char* name;
        std::string body;
        std::string contentType;
    } cases[] = {
        {"wrong signature", with("clientSignature", std::string(40, 'A')).dump(), "application/json"},
        {"lower-case signature", with("clientSignature", lower).dump(), "application/json"},
        {"signed with another secret",
         loginBody(accessParameters("app1", "another secret", "install-1"), nullptr).dump(), "application/json"},
        {"short salt", with("clientSalt", "00112233").dump(), "application/json"},
        {"client id of another app", with("clientId", "Zibbstv").dump(), "application/json"},
        {"missing os", without("os").dump(), "application/json"},
        {"number as parameter", with("osVersion", 12).dump(), "application/json"},
        {"unknown parameter", with("colour", "red").dump(), "application/json"},
        {"empty installation", with("installationId", "").dump(), "application/json"},
        {"no refresh object", noRefresh.dump(), "application/json"},
        {"numeric refresh token", numericToken.dump(), "application/json"},
        {"not JSON", "{\"access\":", "application/json"},
        {"form content type", loginBody(good, nullptr).dump(), "application/x-www-form-urlencoded"},
    };
    for (const auto& c : cases) {
        auto result = m_client->Post("/session/1/apps/app1/sessions", c.body, c.contentType.c_str());
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, 400) << c.name << ": " << result->body;
        // Every 400 still carries a JSON body with a string "error".
        EXPECT_TRUE(json::parse(result->body)["error"].is_string()) << c.name;
    }
}

TEST_F(SessionServiceTest, UnknownAppIs404) {
    auto result = postJson("/session/1/apps/nobody/sessions",
                           loginBody(accessParameters("nobody", VECTOR_SECRET, "install-1"), nullptr));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
}

TEST_F(SessionServiceTest, TheSameInstallationGetsTheSameAccount) {
    // Accounts are numbered in the order installations first sign in. install-1 gets account-1
    // both times and install-2 gets account-2, yet each login issues a new access token.
    const json first = login("install-1");
    const json again = login("install-1");
    const json other = login("install-2");
    ASSERT_FALSE(first.is_null());
    EXPECT_EQ(first["profile"]["accountId"], "account-1");
    EXPECT_EQ(again["profile"]["accountId"], "account-1");
    EXPECT_EQ(other["profile"]["accountId"], "account-2");
    EXPECT_NE(first["userAuth"]["accessToken"], again["userAuth"]["accessToken"]);
}

TEST_F(SessionServiceTest, RefreshTokensSignInTheirAccountOnceAndRotate) {
    login("install-1");
    const json second = login("install-2");
    // Signing in as install-1 with install-2's refresh token yields account-2: the token, not the
    // installation, picks the account.
    const json refreshed = login("install-1", second["userAuth"]["refreshToken"]);
    ASSERT_FALSE(refreshed.is_null());
    EXPECT_EQ(refreshed["profile"]["accountId"], "account-2");
    EXPECT_NE(refreshed["userAuth"]["refreshToken"], second["userAuth"]["refreshToken"]);

    int status = 0;
    // The replaced refresh token is refused once its successor has been issued.
    login("install-1", second["userAuth"]["refreshToken"], &status);
    EXPECT_EQ(status, 401) << "a rotated refresh token is used up";
    // A token of the right shape that was never issued is refused as well.
    login("install-1", "tcloud-rt-0000", &status);
    EXPECT_EQ(status, 401) << "unknown";
    login("install-1", "", &status);
    EXPECT_EQ(status, 401) << "empty";

    // Revokes every outstanding refresh token, including the one just rotated in.
    m_server->revokeRefreshTokens();
    login("install-1", refreshed["userAuth"]["refreshToken"], &status);
    EXPECT_EQ(status, 401) << "revoked";
    EXPECT_FALSE(login("install-1").is_null()) << "the client's retry without a token still signs in";
}

TEST_F(SessionServiceTest, RefreshTokenOfAnotherAppOrOfADeviceLoginIsRefused) {
    auto zibbs = postJson("/session/1/apps/Zibbstv/sessions",
                          loginBody(accessParameters("Zibbstv", "0123456789ABCDEF0123456789ABCDEF", "i"), nullptr));
    ASSERT_EQ(zibbs->status, 200);
    auto device = m_client->Post("/identity/2.0/access", formEncode(accessParameters("app1", VECTOR_SECRET, "i")),
                                 "application/x-www-form-urlencoded");
    ASSERT_EQ(device->status, 200);
    // A refresh token from the Zibbstv session login and one from the identity form login are both
    // refused by app1's session login.
    for (const std::string& token : {json::parse(zibbs->body)["userAuth"]["refreshToken"].get<std::string>(),
                                    json::parse(device->body)["refreshToken"].get<std::string>()}) {
        int status = 0;
        login("install-1", token, &status);
        EXPECT_EQ(status, 401);
    }
}

// The three authorised endpoints of the session and configuration services.
struct AuthorisedCall {
    const char* name;
    // Sends one request with the given headers, so each endpoint can be tried with good and bad
    // tokens.
    std::function<httplib::Result(httplib::Client&, const httplib::Headers&)> send;
};

std::vector<AuthorisedCall> authorisedCalls() {
    const std::string upload = R"({"logs":[{"level":"ERROR","message":"m","tag":"t","time":1}]})";
    return {
        {"time", [](httplib::Client& c, const httplib::Headers& h) { return c.Get("/session/1/apps/app1/time", h); }},
        {"configuration",
         [](httplib::Client& c, const httplib::Headers& h) { return c.Get("/configuration/1.0/sessions/my", h); }},
        {"logs",
         [upload](httplib::Client& c, const httplib::Headers& h) {
             // The six-character tag mixes cases, "-" and "_". The malformed-upload test shows a
             // dot or a length of five is refused.
             return c.Post("/session/1/apps/app1/test_devices/AbC-_9/logs", h, upload, "application/json");
         }},
    };
}

TEST_F(SessionServiceTest, AuthorisedEndpointsRefuseMissingUnknownAndExpiredTokens) {
    const std::string token = accessToken();
    for (const auto& call : authorisedCalls()) {
        // The header name is lower case and the token is padded with blanks on both sides.
        auto live = call.send(*m_client, {{"x-access-token", "  " + token + " "}});
        ASSERT_TRUE(live);
        EXPECT_LT(live->status, 300) << call.name << ": a live token, header name in any case, value trimmed";
        // Tries no header, an empty token and a token that was never issued.
        for (const auto& headers : {httplib::Headers{}, tokenHeader(""), tokenHeader("tcloud-at-unknown")}) {
            auto refused = call.send(*m_client, headers);
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->status, 401) << call.name;
            EXPECT_TRUE(json::parse(refused->body)["error"].is_string()) << call.name;
        }
    }

    // A token lives 3600 s. At 3 599 999 ms after issue it still works, and at exactly 3 600 000
    // ms it is refused, so the end of its life is exclusive.
    m_nowMillis += 3600 * 1000 - 1;
    for (const auto& call : authorisedCalls()) EXPECT_LT(call.send(*m_client, tokenHeader(token))->status, 300);
    m_nowMillis += 1;
    for (const auto& call : authorisedCalls()) {
        EXPECT_EQ(call.send(*m_client, tokenHeader(token))->status, 401) << call.name << " after its lifetime";
    }

    const std::string fresh = accessToken();
    // Ends every access token issued so far; the token fetched afterwards is unaffected.
    m_server->expireAccessTokens();
    for (const auto& call : authorisedCalls()) {
        EXPECT_EQ(call.send(*m_client, tokenHeader(fresh))->status, 401) << call.name << " after expireAccessTokens";
    }
    EXPECT_FALSE(accessToken().empty()) << "tokens issued afterwards live";
}

TEST_F(SessionServiceTest, ServerTimeIsSignedWithThePaddedSecret) {
    CloudData data = testData();
    // Adds an app using the time-vector secret and restarts the fixture's server with it.
    data.apps.push_back(App{"timeapp", VECTOR_TIME_SECRET, {}, {}, 3600});
    startServer(data);
    // The extra 999 ms must not change the answer, so the signed time is whole seconds.
    m_nowMillis = VECTOR_TIME * 1000 + 999;
    auto device = m_client->Post("/identity/2.0/access",
                                 formEncode(accessParameters("timeapp", VECTOR_TIME_SECRET, "install-1")),
                                 "application/x-www-form-urlencoded");
    ASSERT_EQ(device->status, 200) << device->body;
    const std::string token = json::parse(device->body)["accessToken"];

    auto result = m_client->Get("/session/1/apps/timeapp/time", tokenHeader(token));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    EXPECT_EQ(json::parse(result->body), json({{"time", VECTOR_TIME}, {"signature", VECTOR_TIME_SIGNATURE}}));

    // A secret of 32 characters or more is the key unchanged.
    m_nowMillis = 1234567000;
    // 1234567000 ms is 1234567 s, the value signed below.
    const json answer = json::parse(m_client->Get("/session/1/apps/app1/time", tokenHeader(accessToken()))->body);
    EXPECT_EQ(answer["time"], 1234567);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Recomputes the signature as HMAC-SHA256, keyed with the first 32 bytes of the secret, over
    // the decimal seconds "1234567" (7 bytes).
    HMAC(EVP_sha256(), VECTOR_SECRET, 32, reinterpret_cast<const unsigned char*>("1234567"), 7, mac, &size);
    std::string expected(64, '\0');
    // The 32-byte MAC base64-encodes to 44 characters, the last one "=" padding. 64 bytes also
    // leaves room for the terminating NUL that EVP_EncodeBlock writes.
    expected.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()), mac, static_cast<int>(size)));
    // Turns standard base64 into the URL-safe alphabet; the next line strips the padding, leaving
    // 43 characters.
    for (char& c : expected) c = c == '+' ? '-' : c == '/' ? '_' : c;
    expected.erase(expected.find_last_not_of('=') + 1);
    EXPECT_EQ(answer["signature"], expected);
}

TEST_F(SessionServiceTest, TimeAndLogsTakeOnlyTheirOwnAppsTokens) {
    auto zibbs = postJson("/session/1/apps/Zibbstv/sessions",
                          loginBody(accessParameters("Zibbstv", "0123456789ABCDEF0123456789ABCDEF", "i"), nullptr));
    const std::string otherToken = json::parse(zibbs->body)["userAuth"]["accessToken"];
    for (const auto& call : authorisedCalls()) {
        // The configuration path names no app, so only time and logs are checked against the other
        // app's token.
        if (std::string(call.name) == "configuration") continue;
        EXPECT_EQ(call.send(*m_client, tokenHeader(otherToken))->status, 401) << call.name;
    }
    // A valid app1 token on an unknown app's time path gives 404 rather than 401.
    EXPECT_EQ(m_client->Get("/session/1/apps/nobody/time", tokenHeader(accessToken()))->status, 404);
}

TEST_F(SessionServiceTest, LogUploadsAreKeptPerTag) {
    const std::string token = accessToken();
    const std::string path = "/session/1/apps/app1/test_devices/AbC-_9/logs";
    const json first = {{"logs",
                         {{{"level", "ERROR"}, {"message", "one"}, {"tag", "Net"}, {"time", 1700000000123}},
                          {{"level", "OFF"}, {"message", "two"}, {"tag", ""}, {"time", 5}}}}};
    const json second = {{"logs", {{{"level", "DEBUG"}, {"message", "three"}, {"tag", "T"}, {"time", 6}}}}};
    auto result = postJson(path, first, tokenHeader(token));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 204);
    EXPECT_TRUE(result->body.empty());
    EXPECT_EQ(postJson(path, second, tokenHeader(token))->status, 204);

    // logUploads returns one tag's uploads in arrival order, each holding the list of its records.
    const auto uploads = m_server->logUploads("AbC-_9");
    ASSERT_EQ(uploads.size(), 2u);
    ASSERT_EQ(uploads[0].size(), 2u);
    EXPECT_EQ(uploads[0][0].level, "ERROR");
    EXPECT_EQ(uploads[0][0].message, "one");
    EXPECT_EQ(uploads[0][0].tag, "Net");
    // The 13-digit millisecond time is kept as an exact integer.
    EXPECT_EQ(uploads[0][0].time, 1700000000123);
    EXPECT_EQ(uploads[0][1].level, "OFF");
    EXPECT_EQ(uploads[1][0].message, "three");
    // A tag that was never uploaded to gives an empty list.
    EXPECT_TRUE(m_server->logUploads("zzzzzz").empty());
}

TEST_F(SessionServiceTest, MalformedLogUploadsAre400) {
    const std::string token = accessToken();
    const json record = {{"level", "INFO"}, {"message", "m"}, {"tag", "t"}, {"time", 1}};
    auto changed = [&](const std::string& key, const json& value) {
        json r = record;
        // A discarded value marks the key for removal rather than replacement.
        if (value.is_discarded()) {
            r.erase(key);
        } else {
            r[key] = value;
        }
        // The changed record becomes the only entry of the "logs" array.
        return json{{"logs", {r}}}.dump();
    };
    const json gone(json::value_t::discarded);
    // In the "unknown level" case the lower-case "info" is refused, so level names are matched
    // case-sensitively.
    const struct {
        const char* name;
        std::string tag;
        std::string body;
    } cases[] = {
        {"tag of five", "AbCde", json{{"logs", {record}}}.dump()},
        {"tag with a dot", "AbC.e9", json{{"logs", {record}}}.dump()},
        {"not JSON", "AAAAAA", "{\"logs\":["},
        {"no logs", "AAAAAA", json{{"records", {record}}}.dump()},
        {"extra member", "AAAAAA", json{{"logs", {record}}, {"more", 1}}.dump()},
        {"empty logs", "AAAAAA", json{{"logs", json::array()}}.dump()},
        {"logs not an array", "AAAAAA", json{{"logs", record}}.dump()},
        {"unknown level", "AAAAAA", changed("level", "info")},
        {"missing message", "AAAAAA", changed("message", gone)},
        {"numeric tag", "AAAAAA", changed("tag", 3)},
        {"fractional time", "AAAAAA", changed("time", 1.5)},
        {"string time", "AAAAAA", changed("time", "1")},
        {"extra record member", "AAAAAA", changed("file", "x")},
    };
    for (const auto& c : cases) {
        auto result = m_client->Post(("/session/1/apps/app1/test_devices/" + c.tag + "/logs").c_str(),
                                     tokenHeader(token), c.body, "application/json");
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, 400) << c.name << ": " << result->body;
        // Nothing may be stored for the tag when the body is refused, even for the well-formed tag
        // AAAAAA.
        EXPECT_TRUE(m_server->logUploads(c.tag).empty()) << c.name;
    }
}

} // namespace
} // namespace cloud::test
