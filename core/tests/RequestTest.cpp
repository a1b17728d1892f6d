/*
 * Checks the request-building helpers: percent-encoding, query strings, the body kinds and the
 * header lines and content each supplies, Request's header set and copying, the URL a
 * ServiceRequest builds from a session's base, and parameter lists. Every case compares exact
 * strings, so header spelling such as "Content-type" against "Content-Type" is part of what is
 * checked.
 */
#include "core/Request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CloudSession.h"
#include "core/ServiceRequest.h"

namespace kcs {
namespace {

using ::testing::ElementsAre;

TEST(RequestTest, UrlEncodeKeepsOnlyTheUnreservedCharacters) {
    // Only A–Z, a–z, 0–9 and - _ . ~ pass through; every other byte, NUL and bytes above 0x7F
    // included, becomes % plus two uppercase hex digits, one escape per byte, so a two-byte UTF-8
    // character gives two escapes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {" ", "%20"},
        {"\n", "%0A"},
        {"-_.~", "-_.~"},
        {"AZaz09", "AZaz09"},
        {"+/=&", "%2B%2F%3D%26"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string("a\0b", 3), "a%00b"},
        {"\xFF", "%FF"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(core::urlEncode(input), expected) << input;
}

TEST(RequestTest, QueryParametersFoldIntoPairsJoinedByAmpersands) {
    struct Case {
        std::string query;
        std::pair<std::string, std::string> pair;
        std::string expected;
    };
    // Key and value are both encoded and joined by '='; '&' is added only when the query is
    // non-empty, so even "=" gets one, and an empty pair gives a bare "=".
    const std::vector<Case> cases = {
        {"", {"q", "a&b"}, "q=a%26b"},
        {"q=a%26b", {"n", "1"}, "q=a%26b&n=1"},
        {"", {"", ""}, "="},
        {"=", {"k", "v"}, "=&k=v"},
        {"", {"a b", "c=d"}, "a%20b=c%3Dd"},
    };
    for (const Case& c : cases) EXPECT_EQ(core::appendQueryParameter(c.query, c.pair), c.expected);
}

TEST(RequestTest, BodiesSupplyTheirHeaderLinesAndContent) {
    util::JSON json;
    json["b"] = util::JSON(1);
    json["a"] = util::JSON("x");
    JsonBody jsonBody(json);
    FormDataBody formBody(ParameterList{{"a", "x y"}, {"b", "1&2"}});
    ProtoBufBody protoBody(std::string("\x08\x96\x01\x00\xFF", 5));
    CompressGzip gzipBody(protoBody);

    struct Case {
        const Body* body;
        HeaderSet headers;
        std::string content;
    };
    // JSON keys print sorted, so "a" comes before "b" though inserted second; form values are
    // encoded; protobuf bytes pass unchanged; the gzip wrapper adds its Content-Encoding line to
    // the wrapped body's and reports the same content.
    const std::vector<Case> cases = {
        {&jsonBody, {"Content-type: application/json"}, R"({"a":"x","b":1})"},
        {&formBody, {"Content-type: application/x-www-form-urlencoded"}, "a=x%20y&b=1%262"},
        {&protoBody, {"Content-Type: application/protobuf"}, std::string("\x08\x96\x01\x00\xFF", 5)},
        {&gzipBody, {"Content-Encoding: gzip", "Content-Type: application/protobuf"},
         std::string("\x08\x96\x01\x00\xFF", 5)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.body->headers(), c.headers);
        EXPECT_EQ(c.body->content(), c.content);
    }
}

TEST(RequestTest, SecondBodyAddsItsLinesAndGoesBehindTheFirst) {
    util::JSON json;
    json["k"] = util::JSON("v");
    Request request("http://h/x");
    request.setBody(JsonBody(json));
    request.setBody(FormDataBody(ParameterList{{"a", "1"}}));
    // Both Content-type lines stay because they differ as strings, and the second body's content
    // is appended after the first's.
    EXPECT_THAT(request.getHeaders(), ElementsAre("Content-type: application/json",
                                                  "Content-type: application/x-www-form-urlencoded"));
    EXPECT_EQ(request.getBody(), R"({"k":"v"})"
                                 "a=1");
}

TEST(RequestTest, HeaderSetIsByteOrderedAndKeepsAnIdenticalLineOnce) {
    ProtoBufBody proto("p");
    Request request("http://h/x");
    request.addHeader("X-B: 1");
    request.addHeader("X-B: 1");
    request.addHeader("X-B: 2");
    request.setBody(CompressGzip(proto));
    // Ordered byte by byte, "Content-E" < "Content-T" < "X-B"; the repeated "X-B: 1" is kept once,
    // while "X-B: 2" differs and is kept.
    EXPECT_THAT(request.getHeaders(),
                ElementsAre("Content-Encoding: gzip", "Content-Type: application/protobuf", "X-B: 1", "X-B: 2"));
}

TEST(RequestTest, CopiesAreDeepAndSelfAssignmentChangesNothing) {
    Request original("http://h/a");
    original.addHeader("A: 1");
    original.setTimeout(5);
    Request copy(original);
    copy.addHeader("B: 2");
    copy.setUrl("http://h/b");
    EXPECT_THAT(original.getHeaders(), ElementsAre("A: 1"));
    EXPECT_EQ(original.getUrl(), "http://h/a");
    // Assigning from the original and then from an alias of the copy itself must leave the copy
    // equal to the original, timeout included.
    copy = original;
    Request& alias = copy;
    copy = alias;
    EXPECT_THAT(copy.getHeaders(), ElementsAre("A: 1"));
    EXPECT_EQ(copy.getTimeout(), 5);
}

TEST(RequestTest, ServiceRequestAddressesServiceVersionAndPathUnderTheSessionBase) {
    struct Case {
        std::string base;
        std::string service, version, path;
        std::string url;
    };
    // The URL is base, service, version and path joined by '/' with no clean-up: a base ending in
    // '/' gives "//", an empty path leaves a trailing '/', and the path is not encoded.
    const std::vector<Case> cases = {
        {"http://b", "configuration", "1.0", "sessions/my", "http://b/configuration/1.0/sessions/my"},
        {"http://b/", "session", "1", "apps/a/time", "http://b//session/1/apps/a/time"},
        {"http://b", "ads", "1.0", "", "http://b/ads/1.0/"},
        {"http://b", "s", "1", "a b?c", "http://b/s/1/a b?c"},
    };
    for (const Case& c : cases) {
        auto session = testcloud::FakeIdentity::make(c.base);
        ServiceRequest serviceRequest(c.service, c.version, c.path);
        Request request = serviceRequest.createRequest(*session);
        EXPECT_EQ(request.getUrl(), c.url); // no query pairs: no "?"
    }
}

TEST(RequestTest, ServiceRequestCopiesTheTemplateAndSetsItsTimeoutOnlyWhenSet) {
    auto session = testcloud::FakeIdentity::make("http://b");
    ServiceRequest serviceRequest("hoarder", "1", "events/apps/x");
    serviceRequest.addHeader("X-Extra: 1");
    serviceRequest.setBody(ProtoBufBody("bytes"));
    // A timeout never set and one set to 0 both leave the request at 0; only 15000 is copied, and
    // setVersion after construction changes the URL.
    EXPECT_EQ(serviceRequest.createRequest(*session).getTimeout(), 0);
    serviceRequest.setTimeout(0);
    EXPECT_EQ(serviceRequest.createRequest(*session).getTimeout(), 0);
    serviceRequest.setTimeout(15000);
    serviceRequest.setVersion("2");
    Request request = serviceRequest.createRequest(*session);
    EXPECT_EQ(request.getTimeout(), 15000);
    EXPECT_EQ(request.getUrl(), "http://b/hoarder/2/events/apps/x");
    EXPECT_EQ(request.getBody(), "bytes");
    EXPECT_THAT(request.getHeaders(), ElementsAre("Content-Type: application/protobuf", "X-Extra: 1"));
}

TEST(RequestTest, ParameterListsSetEveryPairOfAKeyOrAppend) {
    ParameterList list;
    addParameter(list, "k", "1");
    addParameter(list, "x", "2");
    addParameter(list, "k", "3");
    // Every pair with key k, at positions 0 and 2, takes the new value in place; y has no pair, so
    // it is appended.
    setParameter(list, "k", "new");
    setParameter(list, "y", "4");
    using Pair = std::pair<std::string, std::string>;
    EXPECT_THAT(list, ElementsAre(Pair("k", "new"), Pair("x", "2"), Pair("k", "new"), Pair("y", "4")));
}

TEST(RequestTest, ParametersToJsonLetsTheLastValueOfAKeyWin) {
    // An empty list gives JSON null, not an empty object; for the repeated b the later 3 wins, and
    // keys print sorted.
    EXPECT_EQ(core::parametersToJson({}).toString(false), "null");
    EXPECT_EQ(core::parametersToJson({{"b", "1"}, {"a", "2"}, {"b", "3"}}).toString(false), R"({"a":"2","b":"3"})");
}

} // namespace
} // namespace kcs
