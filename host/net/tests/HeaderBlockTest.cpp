/*
 * Tests the header-block parser, which turns raw response lines into a status code, a completeness
 * flag and canonically named fields, and the cookie-list helpers that parse one tab-separated
 * cookie line and decide whether a cookie applies to a URL. Most tests are tables of cases run in
 * a loop, each with its expected results.
 */
#include "host/net/HeaderBlock.h"

#include <gtest/gtest.h>

#include "host/net/Cookies.h"

namespace host::net {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Each case feeds its lines in order to a fresh block. Trailing CRLF is dropped. Names become
// canonical and repeats are joined with ", " at the first occurrence's place. Values lose
// surrounding blanks. An indented line continues the previous value after one space. A later
// status line clears the fields and the completeness. A status that is not three digits of at
// least 100 gives 0, yet fields are still kept.
TEST(HeaderBlockTest, ParsesStatusLinesFieldsAndRepeats) {
    // `complete` is true only when an empty line ends the head after its status line, as in the
    // first two cases.
    struct Case {
        std::vector<std::string> lines;
        int status;
        bool complete;
        Fields fields;
    };
    const Case cases[] = {
        {{"HTTP/1.1 200 OK\r\n", "content-length: 12\r\n", "\r\n"}, 200, true, {{"Content-Length", "12"}}},
        {{"HTTP/2 204\r\n", "\r\n"}, 204, true, {}},
        {{"HTTP/1.1 200 OK", "Set-Cookie: a=1", "SET-COOKIE: b=2", "x-A-b:  v  "},
         200,
         false,
         {{"Set-Cookie", "a=1, b=2"}, {"X-A-B", "v"}}},
        // A new status line (an interim answer before the real one) starts over.
        {{"HTTP/1.1 100 Continue", "X-Old: 1", "", "HTTP/1.1 404 Not Found", "X-New: 2"}, 404, false, {{"X-New", "2"}}},
        {{"HTTP/1.1 20x Odd", "Folded: one", "  two", "no colon", ": empty name"}, 0, false, {{"Folded", "one two"}}},
        {{"HTTP/1.1 2000 Long"}, 0, false, {}},
        {{"HTTP/1.1 050 Low"}, 0, false, {}},
        {{"HTTP/1.1"}, 0, false, {}},
        {{"Empty:"}, 0, false, {{"Empty", ""}}},
    };
    for (const auto& c : cases) {
        HeaderBlock block;
        for (const auto& line : c.lines) block.addLine(line);
        // Each message names the failing case by its first line.
        EXPECT_EQ(block.statusCode(), c.status) << c.lines.front();
        EXPECT_EQ(block.isComplete(), c.complete) << c.lines.front();
        EXPECT_EQ(block.fields(), c.fields) << c.lines.front();
    }
}

// Lookup ignores the case of the name, and an absent field gives nullopt rather than an empty
// string. canonicalName capitalises each dash-separated word and lowers the rest:
// "www-AUTHENTICATE" becomes "Www-Authenticate".
TEST(HeaderBlockTest, FindsFieldsWhateverTheirCase) {
    HeaderBlock block;
    block.addLine("HTTP/1.1 302 Found");
    block.addLine("location: /next");
    EXPECT_EQ(block.field("LOCATION"), "/next");
    EXPECT_EQ(block.field("Content-Length"), std::nullopt);
    EXPECT_EQ(HeaderBlock::canonicalName("www-AUTHENTICATE"), "Www-Authenticate");
}

// A line has exactly seven tab-separated fields: domain, subdomain flag, path, secure flag, expiry
// seconds, name and value. A "#HttpOnly_" prefix is stripped and sets isHttpOnly, while any other
// '#' line is a comment and is rejected.
TEST(CookieListTest, ParsesTheEngineLines) {
    auto cookie = parseCookieListLine("#HttpOnly_.example.com\tTRUE\t/a\tTRUE\t1700000000\tsid\tv=1");
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->domain, ".example.com");
    EXPECT_TRUE(cookie->includesSubdomains);
    EXPECT_EQ(cookie->path, "/a");
    EXPECT_TRUE(cookie->isSecure);
    EXPECT_EQ(cookie->expiresDate, 1700000000);
    EXPECT_TRUE(cookie->isHttpOnly);
    EXPECT_EQ(cookie->name, "sid");
    EXPECT_EQ(cookie->value, "v=1");

    // Expiry 0 marks a session cookie (no expiresDate). An empty value is accepted as long as its
    // tab is present.
    auto session = parseCookieListLine("127.0.0.1\tFALSE\t/\tFALSE\t0\tb\t");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->expiresDate, std::nullopt);
    EXPECT_EQ(session->value, "");

    // Rejected in turn: empty line, comment, six fields, a flag other than TRUE/FALSE, non-numeric
    // expiry, negative expiry, eight fields, and an empty domain.
    for (const char* bad : {"", "# comment", "a\tTRUE\t/\tFALSE\t0\tname", "a\tYES\t/\tFALSE\t0\tn\tv",
                            "a\tTRUE\t/\tFALSE\t12x\tn\tv", "a\tTRUE\t/\tFALSE\t-1\tn\tv",
                            "a\tTRUE\t/\tFALSE\t0\tn\tv\textra", "\tTRUE\t/\tFALSE\t0\tn\tv"}) {
        EXPECT_FALSE(parseCookieListLine(bad)) << bad;
    }
}

// One cookie for ".example.com" and "/app" is checked at time 100. Host matching ignores case and
// needs a label boundary, so "badexample.com" fails. The path must match whole segments, so
// "/apple" fails. A secure cookie needs https, and an expiry of 99 is already past while 101 is
// not.
TEST(CookieListTest, MatchesDomainPathSecureFlagAndExpiry) {
    Cookie cookie;
    cookie.domain = ".example.com";
    cookie.includesSubdomains = true;
    cookie.path = "/app";
    struct Case {
        const char* scheme;
        const char* host;
        const char* path;
        bool secure;
        std::optional<int64_t> expires;
        bool matches;
    };
    const Case cases[] = {
        {"http", "example.com", "/app", false, std::nullopt, true},
        {"http", "www.EXAMPLE.com", "/app/x", false, std::nullopt, true},
        {"http", "badexample.com", "/app", false, std::nullopt, false},
        {"http", "example.com", "/apple", false, std::nullopt, false},
        {"http", "example.com", "/", false, std::nullopt, false},
        {"http", "example.com", "/app", true, std::nullopt, false},
        {"https", "example.com", "/app", true, std::nullopt, true},
        {"http", "example.com", "/app", false, 99, false},
        {"http", "example.com", "/app", false, 101, true},
    };
    for (const auto& c : cases) {
        cookie.isSecure = c.secure;
        cookie.expiresDate = c.expires;
        EXPECT_EQ(cookieMatches(cookie, c.scheme, c.host, c.path, 100), c.matches)
            << c.scheme << "://" << c.host << c.path;
    }
    // Without includesSubdomains only the exact host matches, and an empty request path still
    // matches the cookie path "/".
    Cookie hostOnly;
    hostOnly.domain = "example.com";
    // GCC 12 at -O3 takes this assignment of a short literal for an overlapping copy (-Wrestrict), a
    // known false positive of that compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    hostOnly.path = "/";
#pragma GCC diagnostic pop
    EXPECT_TRUE(cookieMatches(hostOnly, "http", "example.com", "", 0));
    EXPECT_FALSE(cookieMatches(hostOnly, "http", "www.example.com", "/", 0));
}

} // namespace
} // namespace host::net
