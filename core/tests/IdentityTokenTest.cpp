/*
 * Tests IdentityToken and accessTokenFromLines. fromJson reads the segments array and the userAuth
 * object, which holds accessToken, refreshToken and expiresIn. It writes the segments as
 * comma-separated integers and turns expiresIn into an absolute expiry in seconds on the wall
 * clock. The tests also cover the JSON errors a bad answer raises, the refresh window before
 * expiry, the constructors and clearing. The fixture's ManualWallClock fixes now at NOW_SECONDS
 * plus 999 ms for every test unless one sets it anew.
 */
#include "core/IdentityToken.h"

#include <gtest/gtest.h>

#include "core/IdentitySession.h"
#include "host/base/Calendar.h"
#include "testsupport/LogCapture.h"

namespace kcs {
namespace {

using util::JSON;

// 2026-01-15 12:00:00 UTC.
constexpr int64_t NOW_SECONDS = 1768478400;

class IdentityTokenTest : public testing::Test {
protected:
    // Errors can come from JSON::parse itself or from fromJson reading the parsed value.
    static IdentityToken parse(const std::string& json) { return IdentityToken::fromJson(JSON::parse(json)); }
    // Builds a token answer with the given segments literal and lifetime; the two tokens are
    // always "access" and "refresh".
    static std::string answer(const std::string& segments, int64_t expiresIn) {
        return R"({"segments":)" + segments + R"(,"userAuth":{"accessToken":"access","refreshToken":"refresh","expiresIn":)" +
               std::to_string(expiresIn) + "}}";
    }

    // The extra 999 ms shows that the milliseconds are dropped, not rounded: the clock reads
    // NOW_SECONDS*1000+999, so the expiry is NOW_SECONDS+3600.
    host::base::ManualWallClock m_wallClock{host::base::Date(NOW_SECONDS * 1000 + 999)};
};

TEST_F(IdentityTokenTest, ATokenAnswerGivesEveryField) {
    const IdentityToken token = parse(answer("[3, 17]", 3600));
    EXPECT_EQ(token.getAccessToken(), "access");
    EXPECT_EQ(token.getRefreshToken(), "refresh");
    EXPECT_EQ(token.getSegments(), "3, 17");
    EXPECT_EQ(token.getExpiresAt(), NOW_SECONDS + 3600);
}

TEST_F(IdentityTokenTest, SegmentsAreWrittenAsIntegers) {
    const struct {
        const char* json;
        const char* text;
    } cases[] = {{"[]", ""}, {"[1, 2]", "1, 2"}, {"[2.7]", "2"}, {"[-3, 0]", "-3, 0"}, {"[9007199254740993]", "9007199254740993"}};
    for (const auto& c : cases) EXPECT_EQ(parse(answer(c.json, 1)).getSegments(), c.text) << c.json;
}

TEST_F(IdentityTokenTest, TheExpiryIsKeptInSixtyFourBits) {
    // 2040-01-01 00:00:00 UTC, past the 32-bit end of time.
    m_wallClock.set(host::base::Date(int64_t{2208988800} * 1000));
    const IdentityToken token = parse(answer("[]", 3600));
    EXPECT_EQ(token.getExpiresAt(), int64_t{2208988800} + 3600);
    // 3600 seconds remain, more than the 600-second window, so no refresh is needed.
    EXPECT_FALSE(token.needsRefresh());
    // The lifetime keeps its low 32 bits: 2^32 + 5 seconds are 5.
    EXPECT_EQ(parse(answer("[]", (int64_t{1} << 32) + 5)).getExpiresAt(), int64_t{2208988800} + 5);
}

TEST_F(IdentityTokenTest, AMissingOrMistypedMemberThrowsAndNothingIsReturned) {
    const struct {
        const char* json;
        bool keyNotFound; // else BadType
        const char* message;
    } cases[] = {
        {R"({"userAuth":{}})", true, "Key \"segments\" not found"},
        {R"({"segments":{},"userAuth":{}})", false, "Expected type: Array, got: Object"},
        {R"({"segments":[1,"2"]})", false, "Expected type: Number, got: String"},
        {R"({"segments":[]})", true, "Key \"userAuth\" not found"},
        {R"({"segments":[],"userAuth":[]})", false, "Expected type: Object, got: Array"},
        {R"({"segments":[],"userAuth":{"refreshToken":"r","expiresIn":1}})", true, "Key \"accessToken\" not found"},
        {R"({"segments":[],"userAuth":{"accessToken":1,"refreshToken":"r","expiresIn":1}})", false,
         "Expected type: String, got: Number"},
        {R"({"segments":[],"userAuth":{"accessToken":"a","expiresIn":1}})", true, "Key \"refreshToken\" not found"},
        {R"({"segments":[],"userAuth":{"accessToken":"a","refreshToken":null,"expiresIn":1}})", false,
         "Expected type: String, got: Null"},
        {R"({"segments":[],"userAuth":{"accessToken":"a","refreshToken":"r"}})", true, "Key \"expiresIn\" not found"},
        {R"({"segments":[],"userAuth":{"accessToken":"a","refreshToken":"r","expiresIn":"1"}})", false,
         "Expected type: Number, got: String"},
        {"[]", false, "Expected type: Object, got: Array"},
    };
    // Together, the cases show the order of checks: the segments and their elements first, then
    // userAuth, then accessToken, refreshToken and expiresIn.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.keyNotFound) {
            EXPECT_EQ(THROWN_MESSAGE(JSON::KeyNotFound, parse(c.json)), c.message);
        } else {
            EXPECT_EQ(THROWN_MESSAGE(JSON::BadType, parse(c.json)), c.message);
        }
    }
}

TEST_F(IdentityTokenTest, ATokenNeedsRefreshWithin600SecondsOfItsExpiry) {
    const struct {
        const char* accessToken;
        int64_t expiresAt;
        bool needsRefresh;
    } cases[] = {
        {"a", NOW_SECONDS + 600, true},   {"a", NOW_SECONDS + 601, false}, {"a", NOW_SECONDS - 10, true},
        {"a", 0, false},                  {"", 0, true},                   {"", NOW_SECONDS + 100000, true},
        {"a", int64_t{1} << 40, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IdentityToken(c.accessToken, "r", c.expiresAt, "").needsRefresh(), c.needsRefresh)
            << '"' << c.accessToken << "\" expiring at " << c.expiresAt;
    }
    // A default token has an empty access token, so it needs a refresh.
    EXPECT_TRUE(IdentityToken().needsRefresh());
}

TEST_F(IdentityTokenTest, ConstructorsAndClearing) {
    // The two-argument constructor takes the refresh token and the segments, leaving the access
    // token empty and the expiry 0.
    const IdentityToken refreshOnly("refresh", "1, 2");
    EXPECT_EQ(refreshOnly.getAccessToken(), "");
    EXPECT_EQ(refreshOnly.getRefreshToken(), "refresh");
    EXPECT_EQ(refreshOnly.getSegments(), "1, 2");
    EXPECT_EQ(refreshOnly.getExpiresAt(), 0);

    IdentityToken token("access", "refresh", NOW_SECONDS + 3600, "5");
    token.clearAccessToken();
    EXPECT_EQ(token.getAccessToken(), "");
    EXPECT_EQ(token.getRefreshToken(), "refresh");
    token.clearRefreshToken();
    EXPECT_EQ(token.getRefreshToken(), "");
    token.setSegments("7");
    EXPECT_EQ(token.getSegments(), "7");
    token = IdentityToken("access", "refresh", NOW_SECONDS, "5");
    // clear empties all three strings and sets the expiry back to 0.
    token.clear();
    EXPECT_EQ(token.getAccessToken() + token.getRefreshToken() + token.getSegments(), "");
    EXPECT_EQ(token.getExpiresAt(), 0);
}

TEST(AccessTokenLinesTest, TheLastTokenLineGivesTheTokenWhateverItsCase) {
    using Lines = std::vector<std::string>;
    // The header name matches in any case, the space after the colon is optional, and the last
    // match wins. An empty value gives "" and not nullopt. A longer name such as X-Access-Tokens,
    // or a line without a colon, gives no match.
    const std::pair<Lines, std::optional<std::string>> cases[] = {
        {{"X-Access-Token: abc", "Kavel-Sgs: 1"}, "abc"},
        {{"x-access-token:abc"}, "abc"},
        {{"X-Access-Token: old", "X-Access-Token: new"}, "new"},
        {{"X-Access-Token: "}, ""},
        {{"X-Access-Tokens: abc", "Kavel-Sgs: 1", "no colon"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [lines, expected] : cases)
        EXPECT_EQ(core::accessTokenFromLines(lines), expected) << (lines.empty() ? "" : lines[0]);
}

} // namespace
} // namespace kcs
