#include "host/base/Url.h"

#include <gtest/gtest.h>

namespace host::base {
namespace {

TEST(UrlTest, SplitsAbsoluteUrlsIntoTheirParts) {
    auto url = Url::parse("https://user@cloud.example.com:8443/a%20b/c?x=1&sourceAppUrlScheme=zz#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "cloud.example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a b/c");
    EXPECT_EQ(url->encodedPath(), "/a%20b/c");
    EXPECT_EQ(url->query(), "x=1&sourceAppUrlScheme=zz");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->absoluteString(),
              "https://user@cloud.example.com:8443/a%20b/c?x=1&sourceAppUrlScheme=zz#frag");
}

TEST(UrlTest, DeepLinkAndOtherShapes) {
    auto deepLink = Url::parse("tessel://channel/abc");
    ASSERT_TRUE(deepLink);
    EXPECT_EQ(deepLink->host(), "channel");
    EXPECT_EQ(deepLink->path(), "/abc");
    EXPECT_EQ(deepLink->query(), std::nullopt);

    auto noPath = Url::parse("tessel://video");
    ASSERT_TRUE(noPath);
    EXPECT_EQ(noPath->host(), "video");
    EXPECT_EQ(noPath->path(), "");

    auto mail = Url::parse("mailto:parents@example.com");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->scheme(), "mailto");
    EXPECT_EQ(mail->host(), std::nullopt);
    EXPECT_EQ(mail->path(), "parents@example.com");

    auto relative = Url::parse("images/logo.png?v=2");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->scheme(), std::nullopt);
    EXPECT_EQ(relative->path(), "images/logo.png");

    auto ipv6 = Url::parse("http://[::1]:80/");
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->host(), "::1");
    EXPECT_EQ(ipv6->port(), 80);
}

TEST(UrlTest, EmptyPartsStayApartFromAbsentOnes) {
    auto empty = Url::parse("http://x?#");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->host(), "x");
    EXPECT_EQ(empty->encodedPath(), "");
    EXPECT_EQ(empty->query(), "");
    EXPECT_EQ(empty->fragment(), "");
    auto copy = *empty; // parts are positions in the copied text
    EXPECT_EQ(copy.host(), "x");
    auto bare = Url::parse("x");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->host(), std::nullopt);
    EXPECT_EQ(bare->query(), std::nullopt);
    EXPECT_EQ(bare->path(), "x");
}

TEST(UrlTest, RejectsMalformedText) {
    for (const char* text : {"http://exa mple.com", "http://example.com/%4", "http://example.com/%zz",
                             "1http://x", "http://x:99999/", "http://x:8a/", "http://[::1/", "a:b/c:d?\"",
                             "http://x/é", "http://x/<tag>", "ht tp://x"}) {
        EXPECT_FALSE(Url::parse(text)) << text;
    }
    EXPECT_TRUE(Url::parse(""));
}

TEST(UrlTest, PercentEncodingKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(percentEncode("aZ09-._~ /?=&%\xC3\xA9"), "aZ09-._~%20%2F%3F%3D%26%25%C3%A9");
    EXPECT_EQ(percentDecode("a%20b%2f%C3%A9+"), "a b/\xC3\xA9+");
    EXPECT_EQ(percentDecode(percentEncode("any\x01text\xff")), "any\x01text\xff");
    for (const char* bad : {"%", "%4", "%G0", "ab%"}) EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
}

} // namespace
} // namespace host::base
