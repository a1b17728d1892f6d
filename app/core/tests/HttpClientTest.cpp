#include "app/core/CHHttpRealClient.h"
#include "app/core/CHPlume.h"
#include "app/core/CHRequestQueryBuilder.h"

#include "core/IdentitySession.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// An identity whose token the test sets; "throw" makes the token read fail as a login would.
class TestIdentity : public kcs::IdentitySessionBase {
public:
    explicit TestIdentity(std::string baseUrl) { m_parameters[kcs::IdentitySessionParameters::BASE_URL] = baseUrl; }
    std::vector<std::string> getAuthHeaders() override { return {}; }
    std::string getAccessToken() override {
        std::lock_guard lock(m_mutex);
        if (m_token == "throw") throw std::runtime_error("login failed");
        return m_token;
    }
    const kcs::IdentitySessionParameters& getSessionParameters() override { return m_parameters; }
    void setToken(std::string token) {
        std::lock_guard lock(m_mutex);
        m_token = std::move(token);
    }

private:
    std::mutex m_mutex;
    std::string m_token = "tok-1";
    kcs::IdentitySessionParameters m_parameters;
};

// A loopback server recording what reaches it.
class Server {
public:
    struct Seen {
        std::string method, path, body;
        httplib::Headers headers;
    };
    Server() {
        std::signal(SIGPIPE, SIG_IGN);
        server.set_keep_alive_max_count(1);
    }
    void start() {
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
    }
    ~Server() {
        server.stop();
        if (thread.joinable()) thread.join();
    }
    // Handlers call this before answering, so a client that has its answer finds it here.
    void record(const httplib::Request& request) {
        std::lock_guard lock(mutex);
        seen.push_back(Seen{request.method, request.path, request.body, request.headers});
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::vector<Seen> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }

    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    std::vector<Seen> seen;
};

std::string headerValue(const httplib::Headers& headers, const std::string& name) {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return "<none>";
}

class HttpClientTest : public ::testing::Test {
protected:
    HttpClientTest() {
        // The facade posts the making of its ads wrapper when first used; that belongs to no test here.
        CHPlume::sharedInstance();
        host::base::MainRunLoop::shared().resetForTesting();
        host::device::resetProfileForTesting();
        answer = R"({"data":[{"id":"c1","title":null,"videos":[{"id":"v1","noAds":null,"x":[null,{"a":null}]}]}]})";
        server.server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            server.record(request);
            response.status = status;
            response.set_content(answer, contentType);
        });
        server.server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            server.record(request);
            response.status = 204;
        });
        server.start();
        identity = std::make_shared<TestIdentity>(server.base());
        CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(identity));
        client = std::make_shared<CHHttpRealClient>();
    }
    ~HttpClientTest() override {
        client.reset();
        CHPlume::sharedInstance().setPlumeIdentityWrapper(nullptr);
        host::base::MainRunLoop::shared().resetForTesting();
        host::device::resetProfileForTesting();
    }

    struct Outcome {
        bool done = false;
        bool succeeded = false;
        std::optional<util::JSON> value;
        std::optional<CHHttpError> error;
        bool onMain = true;
    };
    CHHttpClient::OptionalJSONBlock onSuccess(Outcome& outcome) {
        return [&outcome](const util::JSON* value) {
            outcome.done = outcome.succeeded = true;
            outcome.onMain = host::base::isMainThread();
            if (value) outcome.value = *value;
        };
    }
    CHHttpClient::FailureBlock onFailure(Outcome& outcome) {
        return [&outcome](const std::optional<CHHttpError>& error) {
            outcome.done = true;
            outcome.onMain = host::base::isMainThread();
            outcome.error = error;
        };
    }
    void wait(Outcome& outcome) {
        ASSERT_TRUE(host::base::MainRunLoop::shared().runUntil([&] { return outcome.done; }, 10000));
        EXPECT_TRUE(outcome.onMain);
    }
    Outcome channels() {
        Outcome outcome;
        client->retrieveChannelsWithSuccessHandler(onSuccess(outcome), onFailure(outcome));
        EXPECT_FALSE(outcome.done); // never inline
        wait(outcome);
        return outcome;
    }

    Server server;
    std::shared_ptr<TestIdentity> identity;
    std::shared_ptr<CHHttpRealClient> client;
    std::string answer;
    std::string contentType = "application/json";
    int status = 200;
};

TEST_F(HttpClientTest, TemplatesAreStoredExactly) {
    EXPECT_EQ(CHRequestQueryBuilder::channelsTemplate().size(), 1079u);
    EXPECT_EQ(CHRequestQueryBuilder::videoFieldsTemplate().size(), 393u);
    EXPECT_EQ(CHRequestQueryBuilder::recommendationsTemplate().size(), 88u);
}

TEST_F(HttpClientTest, SizeRowsFollowTheMainScreen) {
    struct Case {
        std::optional<host::device::Screen> screen;
        std::string backgrounds, thumbnails;
    };
    const Case cases[] = {
        {host::device::Screen{375, 667, 2.0f}, "750/1334", "423,705,1033"},
        {host::device::Screen{414, 736, 3.0f}, "2048/2732", "360,600,880"},
        {host::device::Screen{768, 1024, 1.0f}, "768/1024", "300,400,920"},
        {std::nullopt, "2048/2732", "360,600,880"},
    };
    for (const auto& c : cases) {
        host::device::setMainScreen(c.screen);
        const auto backgrounds = CHRequestQueryBuilder::backgroundSizesArray();
        EXPECT_EQ(backgrounds[0] + "/" + backgrounds[1], c.backgrounds);
        const auto banners = CHRequestQueryBuilder::bannerSizesArray();
        EXPECT_EQ(banners[0] + "/" + banners[1], c.backgrounds);
        const auto query = CHRequestQueryBuilder::buildGetAllChannelsRequest();
        EXPECT_NE(query.find("closest(width:[" + c.thumbnails + "])"), std::string::npos) << query;
        EXPECT_NE(query.find("closest(width:" + backgrounds[0] + "),         landscapeBackgrounds"), std::string::npos);
    }
}

TEST_F(HttpClientTest, WhereClauses) {
    const auto all = CHRequestQueryBuilder::buildGetAllChannelsRequest();
    EXPECT_TRUE(all.ends_with(" ).where({ \"videos\": { \"$empty\": false } })")) << all;
    EXPECT_TRUE(CHRequestQueryBuilder::buildGetIndividualChannelRequestWithChannelId("abc")
                    .ends_with(" ).where({ \"id\": \"abc\" })"));
    EXPECT_TRUE(CHRequestQueryBuilder::buildGetIndividualChannelRequestWithChannelId("a\"b\\c")
                    .ends_with(" ).where({ \"id\": \"a\\\"b\\\\c\" })"));
    const auto recommendations = CHRequestQueryBuilder::buildGetVideoRecomendationRequest();
    EXPECT_TRUE(recommendations.starts_with("$.fields(         id,     secondaryId,"));
    EXPECT_TRUE(recommendations.ends_with("events.fields(url,type)  ).where({ \"thumbnails\": { \"$empty\": false } }).first(4)"));
}

TEST_F(HttpClientTest, RecommendationUrls) {
    EXPECT_EQ(CHHttpRealClient::recommendedVideosFetchUrlForVideoId("abc"),
              server.base() + "/channel/2/apps/Zibbstv/zibbstv/recommendations/videos/abc/select");
    EXPECT_EQ(CHHttpRealClient::recommendedVideosFetchUrlForVideoId("a/b"),
              server.base() + "/channel/2/apps/Zibbstv/zibbstv/recommendations/videos/a/b/select");
    for (const char* bad : {"../x", "a/./b", "..", "a b", "a?b", "", "a%2F"}) {
        EXPECT_EQ(CHHttpRealClient::recommendedVideosFetchUrlForVideoId(bad), std::nullopt) << bad;
    }
}

TEST_F(HttpClientTest, ChannelsPostWithTokenAndStripNulls) {
    host::device::setMainScreen(host::device::Screen{375, 667, 2.0f});
    const auto outcome = channels();
    ASSERT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.value->toString(), R"({"data":[{"id":"c1","videos":[{"id":"v1","x":[null,{}]}]}]})");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/channel/2/apps/Zibbstv/zibbstv/channels/select");
    EXPECT_EQ(seen[0].body, CHRequestQueryBuilder::buildGetAllChannelsRequest());
    EXPECT_EQ(headerValue(seen[0].headers, "X-Access-Token"), "tok-1");
    EXPECT_EQ(headerValue(seen[0].headers, "Content-type"), "text/plain");
}

TEST_F(HttpClientTest, AnswerShapesAndTransferFailures) {
    struct Case {
        const char* name;
        int status;
        std::string contentType, body;
        bool expectError; // a failure with an error rather than none
    };
    const Case cases[] = {
        {"list answer", 200, "application/json", "[1,2]", false},
        {"html", 200, "text/html", "<html></html>", true},
        {"server error", 500, "application/json", "{}", true},
        {"broken json", 200, "text/json", "{", true},
    };
    for (const auto& c : cases) {
        status = c.status;
        contentType = c.contentType;
        answer = c.body;
        const auto outcome = channels();
        EXPECT_FALSE(outcome.succeeded) << c.name;
        EXPECT_EQ(outcome.error.has_value(), c.expectError) << c.name;
    }
}

TEST_F(HttpClientTest, OneChannelNeedsExactlyOneElement) {
    Outcome one;
    client->retrieveChannelWithChannelId("abc", onSuccess(one), onFailure(one));
    wait(one);
    ASSERT_TRUE(one.succeeded);
    EXPECT_EQ(one.value->find("id")->getString(), "c1");
    EXPECT_TRUE(server.requests().at(0).body.ends_with("\"id\": \"abc\" })"));

    answer = R"({"data":[{"id":"a"},{"id":"b"}]})";
    Outcome two;
    client->retrieveChannelWithChannelId("abc", onSuccess(two), onFailure(two));
    wait(two);
    EXPECT_FALSE(two.succeeded);
    EXPECT_FALSE(two.error);
}

TEST_F(HttpClientTest, RecommendationsGiveDataOrNone) {
    answer = R"({"other":1})";
    Outcome none;
    client->fetchRecommendedVideosForVideoWithId("v1", onSuccess(none), onFailure(none));
    wait(none);
    EXPECT_TRUE(none.succeeded);
    EXPECT_FALSE(none.value);

    Outcome refused;
    client->fetchRecommendedVideosForVideoWithId("../x", onSuccess(refused), onFailure(refused));
    wait(refused);
    EXPECT_FALSE(refused.succeeded);
    EXPECT_FALSE(refused.error);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, NoTokenSendsNothing) {
    for (const char* token : {"", "throw"}) {
        identity->setToken(token);
        const auto outcome = channels();
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_FALSE(outcome.error);
        client->sendAnalyticsEventWithUrl(server.base() + "/pixel/x");
    }
    host::base::MainRunLoop::shared().runFor(200);
    EXPECT_TRUE(server.requests().empty());

    CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(nullptr));
    const auto outcome = channels();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.error);
}

TEST_F(HttpClientTest, UnreachableServiceFailsWithTheTransferError) {
    // A port that was bound and let go: nothing listens there.
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    ::close(socketFd);
    identity = std::make_shared<TestIdentity>("http://127.0.0.1:" + std::to_string(port));
    CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(identity));
    const auto outcome = channels();
    EXPECT_FALSE(outcome.succeeded);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, "URLError");
}

TEST_F(HttpClientTest, PixelsCarryTheTokenOnlyToTheService) {
    Server other;
    other.server.Get(".*", [&other](const httplib::Request& request, httplib::Response& response) {
        other.record(request);
        response.status = 204;
    });
    other.start();
    client->sendAnalyticsEventWithUrl(server.base() + "/pixel/a?x=1");
    client->sendAnalyticsEventWithUrl(other.base() + "/pixel/b?y=2");
    client->sendAnalyticsEventWithUrl("ftp://127.0.0.1/pixel/c");
    client->sendAnalyticsEventWithUrl("not a url");
    ASSERT_TRUE(host::base::MainRunLoop::shared().runUntil(
        [&] { return server.requests().size() == 1 && other.requests().size() == 1; }, 10000));
    const auto own = server.requests()[0];
    EXPECT_EQ(own.method, "GET");
    EXPECT_EQ(own.path, "/pixel/a");
    EXPECT_EQ(headerValue(own.headers, "X-Access-Token"), "tok-1");
    EXPECT_EQ(headerValue(own.headers, "Content-type"), "<none>");
    EXPECT_EQ(headerValue(other.requests()[0].headers, "X-Access-Token"), "<none>");
}

} // namespace

namespace {

TEST_F(HttpClientTest, OversizedAnswerFails) {
    answer = "[" + std::string(CHHTTPRequestOperationManager::MAX_ANSWER_BYTES, ' ') + "]";
    const auto outcome = channels();
    EXPECT_FALSE(outcome.succeeded);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, CHHTTPRequestOperationManager::ERROR_TOO_LARGE);
}

} // namespace
