/*
 * Exercises the real HTTP client and its query builder against a local CloudServer loaded with the
 * catalogue under tools/cloud. The fixture starts the server, issues a session token for an
 * account, installs an identity holding that token into the shared facade, and only then makes the
 * client. Each request helper passes success and failure blocks that fill an Outcome, runs the
 * main run loop until one of them has run, and checks it ran on the main thread. The server
 * records every request it receives and can be scripted with the next answers for a path, which is
 * how tests inspect what was sent and force unusual answers.
 */
#include "app/core/CHHttpRealClient.h"
#include "app/core/CHPlume.h"
#include "app/core/CHRequestQueryBuilder.h"

#include "cloud/CloudServer.h"
#include "FakeSession.h"
#include "core/IdentitySession.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "testsupport/Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {

// Both the all-channels query and the single-channel query are posted to this path, so one test
// sees two records here.
constexpr const char* CHANNELS_PATH = "/channel/2/apps/Zibbstv/zibbstv/channels/select";

// An identity whose token the test sets; "throw" makes the token read fail as a login would.
class TestIdentity : public kcs::coretest::FakeSession {
public:
    // The base URL given here is where the client sends its requests, which the
    // unreachable-service test relies on by passing a closed server's address.
    TestIdentity(const std::string& baseUrl, std::string token) : FakeSession(baseUrl, std::move(token)) {}
    // No extra headers, so the header sets the tests expect hold only the token besides the
    // transport's own fields.
    std::vector<std::string> getAuthHeaders() override { return {}; }
    std::string getAccessToken() override {
        std::string token = FakeSession::getAccessToken();
        if (token == "throw") throw std::runtime_error("login failed");
        return token;
    }
};

// Builds a scripted answer whose Content-Type defaults to JSON; the html and broken-json rows pass
// another type.
cloud::ScriptedAnswer answer(int status, std::string body, std::string contentType = "application/json") {
    cloud::ScriptedAnswer scripted;
    scripted.status = status;
    scripted.body = std::move(body);
    scripted.headers = {{"Content-Type", std::move(contentType)}};
    return scripted;
}

// The names of a request's header fields, lower case.
std::set<std::string> headerNames(const cloud::RecordedRequest& request) {
    std::set<std::string> names;
    // The pair is taken by value because the name is lowered in place.
    for (auto [name, value] : request.headers) {
        // The unsigned char parameter keeps std::tolower defined for bytes above 127.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        names.insert(name);
    }
    return names;
}

// The client against the cloud stand-in, serving the catalogue with a live token of the app.
class HttpClientTest : public ::testing::Test {
protected:
    HttpClientTest() {
        // The facade posts the making of its ads wrapper when first used; that belongs to no test here.
        CHPlume::sharedInstance();
        // The reset follows the first use of the facade, so whatever that use posted to the main
        // run loop is gone before any test runs.
        host::base::MainRunLoop::shared().resetForTesting();
        host::device::resetProfileForTesting();
        std::string error;
        // A failed catalogue load skips the start; either error text is thrown out of the
        // constructor so the test fails with it.
        if (!server.loadCatalogue(testsupport::buildPath("tools/cloud/catalogue"), error) || !server.start(error)) {
            throw std::runtime_error(error);
        }
        token = server.issueSessionAccessToken("Zibbstv", "account-1");
        useIdentity(server.baseUrl());
        client = std::make_shared<CHHttpRealClient>();
    }
    // Tears down in reverse order of set-up: client, identity wrapper, run loop, device profile,
    // then the server.
    ~HttpClientTest() override {
        client.reset();
        CHPlume::sharedInstance().setPlumeIdentityWrapper(nullptr);
        host::base::MainRunLoop::shared().resetForTesting();
        host::device::resetProfileForTesting();
        server.stop();
    }

    // Installs a new identity with the fixture's token; tests call it again to point the client at
    // another address.
    void useIdentity(const std::string& baseUrl) {
        identity = std::make_shared<TestIdentity>(baseUrl, token);
        CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(identity));
    }

    // Filled by the blocks below; done is what wait polls, and a failure whose error stays empty
    // is a refusal made without any transfer error.
    struct Outcome {
        bool done = false;
        bool succeeded = false;
        std::optional<util::JSON> value;
        std::optional<CHHttpError> error;
        bool onMain = true;
    };
    // The value pointer may be null, in which case the outcome succeeds with no value, as a
    // recommendations answer without data does.
    CHHttpClient::OptionalJSONBlock onSuccess(Outcome& outcome) {
        return [&outcome](const util::JSON* value) {
            outcome.done = outcome.succeeded = true;
            outcome.onMain = host::base::isMainThread();
            if (value) outcome.value = *value;
        };
    }
    // The error is copied as given, so a failure reported without one leaves error empty.
    CHHttpClient::FailureBlock onFailure(Outcome& outcome) {
        return [&outcome](const std::optional<CHHttpError>& error) {
            outcome.done = true;
            outcome.onMain = host::base::isMainThread();
            outcome.error = error;
        };
    }
    // ASSERT inside a helper only returns from the helper, so the calling test goes on and its
    // later checks on the outcome fail too.
    void wait(Outcome& outcome) {
        // A safety net only: a large answer on a loaded machine may take a while.
        ASSERT_TRUE(host::base::MainRunLoop::shared().runUntil([&] { return outcome.done; }, 60000));
        EXPECT_TRUE(outcome.onMain);
    }
    Outcome channels() {
        Outcome outcome;
        client->retrieveChannelsWithSuccessHandler(onSuccess(outcome), onFailure(outcome));
        // The blocks must not run during the call itself: only the run loop in wait may deliver
        // them.
        EXPECT_FALSE(outcome.done); // never inline
        wait(outcome);
        return outcome;
    }
    Outcome channel(const std::string& id) {
        Outcome outcome;
        client->retrieveChannelWithChannelId(id, onSuccess(outcome), onFailure(outcome));
        wait(outcome);
        return outcome;
    }
    Outcome recommendations(const std::string& id) {
        Outcome outcome;
        client->fetchRecommendedVideosForVideoWithId(id, onSuccess(outcome), onFailure(outcome));
        wait(outcome);
        return outcome;
    }

    // The member `key` of each element of the list `list`.
    static std::vector<std::string> members(const util::JSON& list, const char* key) {
        std::vector<std::string> out;
        // Each element must have the member, since find's result is used unchecked.
        for (const auto& item : list.getArray()) out.push_back(item.find(key)->getString());
        return out;
    }
    // Throws with the id when no element has it, failing the test at the lookup.
    static const util::JSON& byId(const util::JSON& list, const std::string& id) {
        for (const auto& item : list.getArray()) {
            if (item.find("id")->getString() == id) return item;
        }
        throw std::runtime_error("no " + id);
    }

    cloud::CloudServer server;
    std::string token;
    std::shared_ptr<TestIdentity> identity;
    std::shared_ptr<CHHttpRealClient> client;
};

TEST_F(HttpClientTest, TemplatesAreStoredExactly) {
    // The lengths pin each stored query template; any change to its text, whitespace included,
    // changes them.
    EXPECT_EQ(CHRequestQueryBuilder::channelsTemplate().size(), 1079u);
    EXPECT_EQ(CHRequestQueryBuilder::videoFieldsTemplate().size(), 393u);
    EXPECT_EQ(CHRequestQueryBuilder::recommendationsTemplate().size(), 88u);
}

TEST_F(HttpClientTest, SizeRowsPickTheServicesClosestImages) {
    struct Case {
        std::optional<host::device::Screen> screen;
        std::string backgrounds, thumbnails;
        std::vector<std::string> thumbnailFiles; // of the catalogue's first meadow video
        std::string portraitBackground;
    };
    // Each row is a screen in points with its scale; the row without a main screen expects the
    // same sizes as the three-times row.
    const Case cases[] = {
        {host::device::Screen{375, 667, 2.0f}, "750/1334", "423,705,1033", {"440", "600", "1033"}, "640"},
        {host::device::Screen{414, 736, 3.0f}, "2048/2732", "360,600,880", {"300", "600", "880"}, "1536"},
        {host::device::Screen{768, 1024, 1.0f}, "768/1024", "300,400,920", {"300", "440", "880"}, "640"},
        {std::nullopt, "2048/2732", "360,600,880", {"300", "600", "880"}, "1536"},
    };
    for (const auto& c : cases) {
        host::device::setMainScreen(c.screen);
        const auto backgrounds = CHRequestQueryBuilder::backgroundSizesArray();
        EXPECT_EQ(backgrounds[0] + "/" + backgrounds[1], c.backgrounds);
        const auto banners = CHRequestQueryBuilder::bannerSizesArray();
        // Banners use the same size pair as backgrounds.
        EXPECT_EQ(banners[0] + "/" + banners[1], c.backgrounds);
        const auto query = CHRequestQueryBuilder::buildGetAllChannelsRequest();
        // Thumbnail widths are asked for as one closest() list.
        EXPECT_NE(query.find("closest(width:[" + c.thumbnails + "])"), std::string::npos) << query;
        // The first background width is asked for just before the landscape backgrounds field; the
        // spacing is part of the template text.
        EXPECT_NE(query.find("closest(width:" + backgrounds[0] + "),         landscapeBackgrounds"),
                  std::string::npos);

        // The stand-in takes the query for this row and answers with the images closest to it.
        const auto outcome = channels();
        ASSERT_TRUE(outcome.succeeded) << c.backgrounds;
        const auto& meadow = byId(*outcome.value->find("data"), "ch-meadow");
        const auto& video = byId(*meadow.find("videos"), "v-meadow-1");
        std::vector<std::string> files;
        for (const auto& url : members(*video.find("thumbnails"), "url")) {
            // Keeps the text between the URL's last dash and last dot, so a name ending in
            // -440.png gives 440.
            files.push_back(url.substr(url.rfind('-') + 1, url.rfind('.') - url.rfind('-') - 1));
        }
        EXPECT_EQ(files, c.thumbnailFiles) << c.backgrounds;
        EXPECT_EQ(
            members(*meadow.find("theme")->find("backgrounds"), "url"),
            std::vector<std::string>{server.baseUrl() + "/static/channels/ch-meadow/background-portrait-" +
                                     c.portraitBackground + ".png"});
    }
}

TEST_F(HttpClientTest, WhereClauses) {
    const auto all = CHRequestQueryBuilder::buildGetAllChannelsRequest();
    // The all-channels query keeps only channels that have videos.
    EXPECT_TRUE(all.ends_with(" ).where({ \"videos\": { \"$empty\": false } })")) << all;
    EXPECT_TRUE(CHRequestQueryBuilder::buildGetIndividualChannelRequestWithChannelId("abc").ends_with(
        " ).where({ \"id\": \"abc\" })"));
    // A quote or backslash in the id is escaped with a backslash, so a"b\c is written as a\"b\\c
    // inside the where clause.
    EXPECT_TRUE(CHRequestQueryBuilder::buildGetIndividualChannelRequestWithChannelId("a\"b\\c").ends_with(
        " ).where({ \"id\": \"a\\\"b\\\\c\" })"));
    const auto recommendations = CHRequestQueryBuilder::buildGetVideoRecomendationRequest();
    // Recommendations ask only for videos with thumbnails, and at most four of them.
    EXPECT_TRUE(recommendations.starts_with("$.fields(         id,     secondaryId,"));
    EXPECT_TRUE(recommendations.ends_with(
        "events.fields(url,type)  ).where({ \"thumbnails\": { \"$empty\": false } }).first(4)"));
}

TEST_F(HttpClientTest, RecommendationUrls) {
    EXPECT_EQ(CHHttpRealClient::recommendedVideosFetchUrlForVideoId("abc"),
              server.baseUrl() + "/channel/2/apps/Zibbstv/zibbstv/recommendations/videos/abc/select");
    // The id goes into the path as it is, so a slash adds a path segment.
    EXPECT_EQ(CHHttpRealClient::recommendedVideosFetchUrlForVideoId("a/b"),
              server.baseUrl() + "/channel/2/apps/Zibbstv/zibbstv/recommendations/videos/a/b/select");
    // Rejected ids: dot segments, a space, a question mark, the empty id and a percent sign each
    // give no URL.
    for (const char* bad : {"../x", "a/./b", "..", "a b", "a?b", "", "a%2F"}) {
        EXPECT_EQ(CHHttpRealClient::recommendedVideosFetchUrlForVideoId(bad), std::nullopt) << bad;
    }
}

TEST_F(HttpClientTest, ChannelsArePostedWithTheTokenAndArriveWithoutNulls) {
    host::device::setMainScreen(host::device::Screen{375, 667, 2.0f});
    const auto outcome = channels();
    ASSERT_TRUE(outcome.succeeded);
    // Only requests to this path are returned.
    const auto seen = server.requests(CHANNELS_PATH);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, 200);
    EXPECT_EQ(seen[0].method, "POST");
    // The body is the query text itself, sent as text/plain.
    EXPECT_EQ(seen[0].body, CHRequestQueryBuilder::buildGetAllChannelsRequest());
    EXPECT_EQ(seen[0].header("X-Access-Token"), token);
    EXPECT_EQ(seen[0].header("Content-type"), "text/plain");
    // An exact set: any header the client adds beyond these fails the test.
    EXPECT_EQ(headerNames(seen[0]), (std::set<std::string>{"accept", "accept-encoding", "content-length",
                                                           "content-type", "host", "x-access-token"}));
    // The catalogue's nulls (a theme colour, a video's description) are gone.
    const auto& data = *outcome.value->find("data");
    const auto& meadow = byId(data, "ch-meadow");
    EXPECT_EQ(meadow.find("theme")->find("navigationBarColor"), nullptr);
    EXPECT_NE(meadow.find("theme")->find("strokeColor"), nullptr);
    EXPECT_EQ(byId(*meadow.find("videos"), "v-meadow-3").find("description"), nullptr);

    // Nulls go at every depth; list elements stay.
    server.script(
        CHANNELS_PATH,
        {answer(
            200,
            R"({"data":[{"id":"c1","title":null,"videos":[{"id":"v1","noAds":null,"x":[null,{"a":null,"b":[{"c":null}]}]}]}]})")});
    const auto scripted = channels();
    ASSERT_TRUE(scripted.succeeded);
    // Null members go from objects at any depth, leaving an empty object where all members were
    // null, but a null element of a list stays: [null,{"a":null,...}] becomes [null,{"b":[{}]}].
    EXPECT_EQ(scripted.value->toString(),
              R"({"data":[{"id":"c1","videos":[{"id":"v1","x":[null,{"b":[{}]}]}]}]})");
}

TEST_F(HttpClientTest, AnswerShapesAndTransferFailures) {
    struct Case {
        const char* name;
        cloud::ScriptedAnswer answer;
        bool expectError; // a failure with an error rather than none
    };
    cloud::ScriptedAnswer dropped = answer(200, R"({"data":[]})");
    dropped.drop = true;
    // A top-level list is valid JSON but not the expected object, and fails without an error;
    // every other row fails with one.
    const Case cases[] = {
        {"list answer", answer(200, "[1,2]"), false},
        {"html", answer(200, "<html></html>", "text/html"), true},
        {"server error", answer(500, "{}"), true},
        {"broken json", answer(200, "{", "text/json"), true},
        {"dropped connection", dropped, true},
    };
    for (const auto& c : cases) {
        // Each row scripts exactly one answer for the one request channels() makes.
        server.script(CHANNELS_PATH, {c.answer});
        const auto outcome = channels();
        EXPECT_FALSE(outcome.succeeded) << c.name;
        EXPECT_EQ(outcome.error.has_value(), c.expectError) << c.name;
    }
}

TEST_F(HttpClientTest, OneChannelNeedsExactlyOneElement) {
    const auto rocket = channel("ch-rocket");
    ASSERT_TRUE(rocket.succeeded);
    EXPECT_EQ(rocket.value->find("id")->getString(), "ch-rocket");

    // The stand-in knows no "abc": its answer holds no channel.
    const auto abc = channel("abc");
    // No matching channel is a failure without an error, although the server answered 200.
    EXPECT_FALSE(abc.succeeded);
    EXPECT_FALSE(abc.error);
    const auto seen = server.requests(CHANNELS_PATH);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].status, 200);
    EXPECT_EQ(seen[1].body, CHRequestQueryBuilder::buildGetIndividualChannelRequestWithChannelId("abc"));
    EXPECT_TRUE(seen[1].body.ends_with(" ).where({ \"id\": \"abc\" })"));

    // Two elements are refused the same way: exactly one is needed.
    server.script(CHANNELS_PATH, {answer(200, R"({"data":[{"id":"a"},{"id":"b"}]})")});
    const auto two = channel("ch-rocket");
    EXPECT_FALSE(two.succeeded);
    EXPECT_FALSE(two.error);
}

TEST_F(HttpClientTest, RecommendationsGiveDataOrNone) {
    const auto meadow = recommendations("v-meadow-5");
    ASSERT_TRUE(meadow.succeeded);
    // The ids arrive in the order the server sent them.
    EXPECT_EQ(members(*meadow.value, "id"),
              (std::vector<std::string>{"v-meadow-6", "v-meadow-1", "v-meadow-2", "v-meadow-3"}));

    // Unknown ids succeed with an empty list; "a/b" is sent with its slash as a path segment.
    for (const std::string id : {"abc", "a/b"}) {
        const auto unknown = recommendations(id);
        ASSERT_TRUE(unknown.succeeded) << id;
        EXPECT_TRUE(unknown.value->getArray().empty()) << id;
        const std::string path = "/channel/2/apps/Zibbstv/zibbstv/recommendations/videos/" + id + "/select";
        const auto seen = server.requests(path);
        ASSERT_EQ(seen.size(), 1u) << id;
        EXPECT_EQ(seen[0].status, 200);
        EXPECT_EQ(seen[0].body, CHRequestQueryBuilder::buildGetVideoRecomendationRequest());
    }

    server.script("/channel/2/apps/Zibbstv/zibbstv/recommendations/videos/v1/select",
                  {answer(200, R"({"other":1})")});
    const auto none = recommendations("v1");
    EXPECT_TRUE(none.succeeded);
    // An answer without data succeeds with no value at all, which is why onSuccess leaves the
    // optional empty on a null pointer.
    EXPECT_FALSE(none.value);

    // Forgets earlier requests so the check below sees only what the refused id sent.
    server.clearRequests();
    // "../x" gets no URL, so the call fails without an error before anything is sent.
    const auto refused = recommendations("../x");
    EXPECT_FALSE(refused.succeeded);
    EXPECT_FALSE(refused.error);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, NoTokenSendsNothing) {
    // An empty token and a token read that throws both count as no token: the request fails
    // without an error and the pixel is not sent.
    for (const char* noToken : {"", "throw"}) {
        identity->setToken(noToken);
        const auto outcome = channels();
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_FALSE(outcome.error);
        client->sendAnalyticsEventWithUrl(server.baseUrl() + "/pixel/x");
    }
    // Gives any pixel send time to arrive before checking that none did.
    host::base::MainRunLoop::shared().runFor(200);
    EXPECT_TRUE(server.requests().empty());

    // A wrapper with no identity at all is refused the same way.
    CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(nullptr));
    const auto outcome = channels();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.error);
}

TEST_F(HttpClientTest, UnreachableServiceFailsWithTheTransferError) {
    // Starting and then stopping a server gives an address where it no longer listens.
    cloud::CloudServer closed;
    ASSERT_TRUE(closed.start());
    const std::string closedUrl = closed.baseUrl();
    closed.stop();
    useIdentity(closedUrl);
    const auto outcome = channels();
    EXPECT_FALSE(outcome.succeeded);
    ASSERT_TRUE(outcome.error);
    // The transfer failure reaches the failure block with the domain URLError.
    EXPECT_EQ(outcome.error->domain, "URLError");
}

TEST_F(HttpClientTest, PixelsCarryTheTokenOnlyToTheService) {
    cloud::CloudServer other;
    ASSERT_TRUE(other.start());
    client->sendAnalyticsEventWithUrl(server.baseUrl() + "/pixel/video/v-meadow-1?event=start");
    client->sendAnalyticsEventWithUrl(other.baseUrl() + "/pixel/b?y=2");
    // Neither the ftp link nor the text that is no URL reaches any server, as the total below
    // checks.
    client->sendAnalyticsEventWithUrl("ftp://127.0.0.1/pixel/c");
    client->sendAnalyticsEventWithUrl("not a url");
    // Waits until both pixels are recorded with a non-zero status before reading the records.
    ASSERT_TRUE(host::base::MainRunLoop::shared().runUntil(
        [&] {
            const auto own = server.requests("/pixel/video/v-meadow-1");
            const auto foreign = other.requests("/pixel/b");
            return own.size() == 1 && own[0].status != 0 && foreign.size() == 1 && foreign[0].status != 0;
        },
        10000));
    const auto own = server.requests("/pixel/video/v-meadow-1")[0];
    EXPECT_EQ(own.method, "GET");
    EXPECT_EQ(own.query, "event=start");
    EXPECT_EQ(own.status, 204);
    // The token goes only to the service's own address; the other server's request below carries
    // no token header.
    EXPECT_EQ(own.header("X-Access-Token"), token);
    EXPECT_EQ(headerNames(own),
              (std::set<std::string>{"accept", "accept-encoding", "host", "x-access-token"}));
    const auto foreign = other.requests("/pixel/b")[0];
    EXPECT_EQ(foreign.query, "y=2");
    EXPECT_EQ(headerNames(foreign), (std::set<std::string>{"accept", "accept-encoding", "host"}));
    // Two requests in all: the ftp and non-URL sends never arrived.
    EXPECT_EQ(server.requests().size() + other.requests().size(), 2u);
    other.stop();
}

TEST_F(HttpClientTest, OversizedAnswerFails) {
    // An answer of MAX_ANSWER_BYTES spaces between two brackets is two bytes over that size and
    // fails with ERROR_TOO_LARGE rather than being parsed.
    server.script(
        CHANNELS_PATH,
        {answer(200, "[" + std::string(CHHTTPRequestOperationManager::MAX_ANSWER_BYTES, ' ') + "]")});
    const auto outcome = channels();
    EXPECT_FALSE(outcome.succeeded);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, CHHTTPRequestOperationManager::ERROR_TOO_LARGE);
}

} // namespace
