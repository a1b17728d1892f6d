/*
 * Tests the form-encoded device access endpoint and the session configuration read with the tokens
 * it gives. Each case runs against the CloudTest fixture's server through m_client. Bodies are
 * built with accessParameters and formEncode, so one row can be edited, dropped or added at a
 * time. A valid form gives an expiry, segments and marker-prefixed tokens. Every badly signed,
 * misshapen or wrongly typed request must be answered 400.
 */
#include "CloudTestSupport.h"

namespace cloud::test {
namespace {

using IdentityServiceTest = CloudTest;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Posts the body unchanged, so callers can pass hand-edited encodings as well as formEncode
// output.
httplib::Result postForm(httplib::Client& client, const std::string& body) {
    return client.Post("/identity/2.0/access", body, "application/x-www-form-urlencoded");
}

TEST_F(IdentityServiceTest, SignedFormGivesDeviceTokensAndSegments) {
    auto result = postForm(*m_client, formEncode(accessParameters("app1", VECTOR_SECRET, "install 1/ü")));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    const json answer = json::parse(result->body);
    EXPECT_EQ(answer["expiresIn"], 3600);
    EXPECT_EQ(answer["segment"], "1, 7");
    // rfind with a start of 0 can only match at position 0, so comparing the result with 0 checks
    // that the token begins with the marker.
    EXPECT_EQ(answer["accessToken"].get<std::string>().rfind(CloudServer::TOKEN_MARKER, 0), 0u);
    EXPECT_EQ(answer["refreshToken"].get<std::string>().rfind(CloudServer::TOKEN_MARKER, 0), 0u);

    // The device's token opens the configuration, as the identity's own configuration uses it.
    auto config = m_client->Get("/configuration/1.0/sessions/my", tokenHeader(answer["accessToken"]));
    ASSERT_EQ(config->status, 200);

    // Rows 1 to 11 alone are enough, empty values included.
    Pairs required = accessParameters("app1", VECTOR_SECRET, "install-1");
    // Keeps only the first eleven rows. Index 6 may then be blank, unlike the installation at
    // index 5, which the refusal test requires to be non-empty.
    required.resize(11);
    required[6].second = "";
    EXPECT_EQ(postForm(*m_client, formEncode(required))->status, 200);
}

TEST_F(IdentityServiceTest, RefusesFormsThatAreBadlySignedOrShaped) {
    const Pairs good = accessParameters("app1", VECTOR_SECRET, "install-1");
    // Each case starts from a copy of the valid rows, so the single edit is the only reason it can
    // fail.
    auto edited = [&](const std::function<void(Pairs&)>& edit) {
        Pairs pairs = good;
        edit(pairs);
        return formEncode(pairs);
    };
    const struct {
        const char* name;
        std::string body;
        std::string contentType = "application/x-www-form-urlencoded";
    } cases[] = {
        {"wrong signature", edited([](Pairs& p) { p[1].second = std::string(40, 'B'); })},
        {"lower-case salt", edited([](Pairs& p) { p[2].second = "00112233445566778899aabbccddeeff00112233"; })},
        {"unknown client", edited([](Pairs& p) { p[0].second = "nobody"; })},
        {"rows out of order", edited([](Pairs& p) { std::swap(p[3], p[4]); })},
        {"missing row", edited([](Pairs& p) { p.erase(p.begin() + 10); })},
        {"repeated key", edited([](Pairs& p) { p.emplace_back("locale", "de"); })},
        {"unknown key", edited([](Pairs& p) { p.emplace_back("colour", "red"); })},
        {"empty installation", edited([](Pairs& p) { p[5].second = ""; })},
        {"broken escape", formEncode(good) + "%4", "application/x-www-form-urlencoded"},
        {"empty body", "", "application/x-www-form-urlencoded"},
        {"JSON content type", formEncode(good), "application/json"},
    };
    for (const auto& c : cases) {
        auto result = m_client->Post("/identity/2.0/access", c.body, c.contentType.c_str());
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, 400) << c.name << ": " << result->body;
    }
}

TEST_F(IdentityServiceTest, FormValuesArePercentDecodedBeforeTheyAreChecked) {
    // "+" is a blank, so a client id sent as "app+1" is "app 1", not this app.
    Pairs pairs = accessParameters("app1", VECTOR_SECRET, "install-1");
    std::string body = formEncode(pairs);
    // 13 and 19 are the lengths of the text being replaced, so each replace swaps exactly the
    // clientId pair. The percent-escaped spelling must be accepted once decoded.
    body.replace(body.find("clientId=app1"), 13, "clientId=%61%70%701");
    EXPECT_EQ(postForm(*m_client, body)->status, 200);
    body.replace(body.find("clientId=%61%70%701"), 19, "clientId=app+1");
    EXPECT_EQ(postForm(*m_client, body)->status, 400);
}

using ConfigurationServiceTest = CloudTest;

TEST_F(ConfigurationServiceTest, SessionConfigurationHoldsTheLoginsValues) {
    const json session = login("install-1");
    auto result = m_client->Get("/configuration/1.0/sessions/my", tokenHeader(session["userAuth"]["accessToken"]));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    // The configuration endpoint wraps the same object the login returned under "config".
    EXPECT_EQ(json::parse(result->body), json({{"config", session["config"]}}));
    EXPECT_EQ(session["config"]["ratio"], 2.75);
}

} // namespace
} // namespace cloud::test
