/*
 * Checks the ad-link readers readSdkName, readTrackingLinks and urlScheme, reading errors and
 * warnings from the log under the "Ads/Manager" tag. Each table case clears the log first, so the
 * counts belong to that case alone.
 */
#include "ads/detail/AdLinks.h"

#include <gtest/gtest.h>

#include "testsupport/Fixture.h"

namespace kcs::ads {
namespace {

using Strings = std::vector<std::string>;

class AdLinksTest : public testsupport::FrameworkTest {
protected:
    Strings errors() { return env.log().messages(lang::log::ERROR, "Ads/Manager"); }
    Strings warnings() { return env.log().messages(lang::log::WARNING, "Ads/Manager"); }
};

TEST_F(AdLinksTest, NetworkNames) {
    // Expected: the first entry's "sdk" string; a missing key gives "" silently; a wrong type, a
    // non-object entry, a non-array or broken text gives "" and one error.
    const struct {
        const char* text;
        const char* name;
        bool logged;
    } cases[] = {
        {R"([{"sdk":"Net","config":{}},{"sdk":"Other"}])", "Net", false},
        {"[]", "", false},
        {R"([{"config":{}}])", "", false},
        {R"([{"sdk":7}])", "", true},
        {R"([7])", "", true},
        {R"({"sdk":"Net"})", "", true},
        {"[", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        env.log().clear();
        EXPECT_EQ(readSdkName(c.text), c.name);
        const Strings logged = errors();
        ASSERT_EQ(logged.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            // rfind with position 0 checks that the message starts with the prefix.
            EXPECT_EQ(logged[0].rfind("Error parsing sdkConfig: ", 0), 0u);
        }
    }
}

TEST_F(AdLinksTest, TrackingLinksKeepWhatCameBeforeAnError) {
    Strings impression;
    Strings click;
    // The 7 stops reading clicks: "c" stays, "d" is never read, and the impressions were already
    // complete.
    readTrackingLinks(R"({"impression":["a","b"],"click":["c",7,"d"]})", impression, click);
    EXPECT_EQ(impression, (Strings{"a", "b"}));
    EXPECT_EQ(click, Strings{"c"});
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].rfind("Error parsing tracking links: ", 0), 0u);

    for (const char* bad : {"[]", "\"x\"", "{", R"({"impression":"a"})"}) {
        SCOPED_TRACE(bad);
        env.log().clear();
        Strings none;
        // The same vector receives both kinds, so an empty vector shows that nothing was read at
        // all.
        readTrackingLinks(bad, none, none);
        EXPECT_TRUE(none.empty());
        EXPECT_EQ(errors().size(), 1u);
    }
}

TEST_F(AdLinksTest, AtMostTwentyLinksOfEachKind) {
    std::string list;
    // Builds "u0" to "u24", 25 links, five over the limit for each kind.
    for (int i = 0; i < 25; ++i) list += std::string(i ? "," : "") + "\"u" + std::to_string(i) + "\"";
    Strings impression;
    Strings click;
    readTrackingLinks(R"({"impression":[)" + list + R"(],"click":[)" + list + "]}", impression, click);
    EXPECT_EQ(impression.size(), MAX_TRACKING_LINKS);
    EXPECT_EQ(click.size(), MAX_TRACKING_LINKS);
    EXPECT_EQ(impression.back(), "u19");
    // Cutting both lists yields a single warning, not one per kind.
    EXPECT_EQ(warnings().size(), 1u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(AdLinksTest, Schemes) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://a", "https"}, {"HTTP://a", "http"},      {"itms-apps://a", "itms-apps"}, {"file:///x", "file"},
        {"javascript:alert(1)", "javascript"},  {"a+b.c-d:x", "a+b.c-d"}, {"1http://a", ""},
        {"://a", ""},           {"no scheme", ""},     {"ht tp://a", ""},   {"h\xc3\xa9:x", ""},
    };
    // A scheme must begin with a letter, and a space or a byte outside the accepted set gives an
    // empty result; an accepted scheme comes back lower-cased.
    for (const auto& [url, scheme] : cases) EXPECT_EQ(urlScheme(url), scheme) << url;
}

} // namespace
} // namespace kcs::ads
