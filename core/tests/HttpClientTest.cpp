/*
 * Tests HttpClient and HttpCloudClient against the loopback cloud from CloudClientTest, which
 * supplies m_cloud, m_session, script and answer. The shared HttpClient returns any status
 * unchanged, maps each method code to its HTTP method, and throws Exception on transport failures
 * and on malformed header lines. HttpCloudClient throws every status outside 200..299 as an
 * Exception whose code is the status and whose message is the body. It also sends the session
 * token and the form body, retries once after a 401 when a refresh hook agrees, and rejects an
 * empty token before building anything. The fixture helpers post one fixed form to
 * test/1/items/my, turn a thrown Exception into a code and message pair, and read the
 * X-Access-Token header of each recorded request.
 */
#include "core/HttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CloudSession.h"
#include "core/Exception.h"
#include "core/IdentitySession.h"
#include "testsupport/LogCapture.h"

namespace kcs {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testcloud::CloudClientTest;
using testcloud::FakeIdentity;

// The cloud records the requests built from ServiceRequest("test", "1", "items/my") under this
// path.
constexpr const char* PATH = "/test/1/items/my";

class HttpClientTest : public CloudClientTest {
protected:
    net::HttpResponse postForSession(IdentitySessionBase& session) {
        HttpCloudClient client(core::sharedHttpClient());
        ServiceRequest request("test", "1", "items/my");
        request.setBody(FormDataBody(ParameterList{{"k", "v"}}));
        return client.post(session, request, false);
    }
    // The code and message of the kcs::Exception that posting throws.
    std::pair<int32_t, std::string> postFailure(IdentitySessionBase& session) {
        try {
            postForSession(session);
        } catch (const Exception& e) {
            return {e.getCode(), e.what()};
        }
        // No test expects code 0 with this message, so a missing throw fails the comparisons; the
        // 2xx cases use it to mean success.
        return {0, "<nothing thrown>"};
    }
    std::vector<std::string> tokensSent() {
        std::vector<std::string> tokens;
        for (const auto& request : m_cloud.requests(PATH)) tokens.push_back(request.header("X-Access-Token"));
        return tokens;
    }
};

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
    // Binding to port 0, which the value-initialised address holds, lets the kernel pick a free
    // port on the loopback address.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    // getsockname reads back the port the kernel chose.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    // The socket is closed without ever listening, so connecting to that port is refused.
    close(fd);
    return ntohs(address.sin_port);
}

TEST_F(HttpClientTest, HttpClientReturnsEveryAnswerUnchangedWithTheRequestsLines) {
    // The raw client treats a 404 as an ordinary answer: no exception, with the status and body
    // unchanged.
    script(PATH, {answer(404, "missing")});
    Request request(m_cloud.baseUrl() + PATH);
    request.addHeader("X-One: 1");
    net::HttpResponse response = core::sharedHttpClient().get(request, true);
    EXPECT_EQ(response.statusCode, 404);
    EXPECT_EQ(response.body, "missing");
    ASSERT_EQ(m_cloud.requests(PATH).size(), 1u);
    EXPECT_EQ(m_cloud.requests(PATH)[0].method, "GET");
    EXPECT_EQ(m_cloud.requests(PATH)[0].header("X-One"), "1");
}

TEST_F(HttpClientTest, EachMethodCodeSendsItsMethodAndHeadCarriesItsLines) {
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {HttpClient::METHOD_GET, "GET"},       {HttpClient::METHOD_GET_QUIET, "GET"},
        {HttpClient::METHOD_POST, "POST"},     {HttpClient::METHOD_POST_QUIET, "POST"},
        {HttpClient::METHOD_PUT, "PUT"},       {HttpClient::METHOD_DELETE, "DELETE"},
        {HttpClient::METHOD_HEAD, "HEAD"},
    };
    // ALWAYS lets one scripted answer serve all seven requests; clearing the record before each
    // case keeps each count at one.
    script(PATH, {answer(200, "", cloud::ScriptedAnswer::ALWAYS)});
    Request request(m_cloud.baseUrl() + PATH);
    request.addHeader("X-Line: yes");
    for (const auto& [method, name] : cases) {
        m_cloud.clearRequests();
        EXPECT_EQ(core::sharedHttpClient().execute(method, request, {}, {}).statusCode, 200);
        auto received = m_cloud.requests(PATH);
        ASSERT_EQ(received.size(), 1u) << name;
        EXPECT_EQ(received[0].method, name);
        EXPECT_EQ(received[0].header("X-Line"), "yes") << name;
    }
}

TEST_F(HttpClientTest, MethodCodeSevenSendsNothingAndReturnsStatusZero) {
    Request request(m_cloud.baseUrl() + PATH);
    // 7 matches none of the method codes above: nothing is sent and the status is 0.
    EXPECT_EQ(core::sharedHttpClient().execute(7, request, {}, {}).statusCode, 0);
    EXPECT_THAT(m_cloud.requests(), IsEmpty());
}

TEST_F(HttpClientTest, TransportFailuresAndMalformedLinesThrowHttpExceptions) {
    Request closed("http://127.0.0.1:" + std::to_string(closedPort()) + "/x");
    try {
        core::sharedHttpClient().get(closed, false);
        FAIL() << "nothing thrown";
    } catch (const Exception& e) {
        // The Exception code is -1, while the transport's own failure code appears only inside the
        // message.
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_THAT(e.what(), ::testing::StartsWith("HTTP Exception: HTTP request failed with code -1004: "));
    }
    Request malformed(m_cloud.baseUrl() + PATH);
    // A header line without a colon is rejected before any connection, so the cloud records no
    // request.
    malformed.addHeader("no colon");
    EXPECT_EQ(THROWN_MESSAGE(Exception, core::sharedHttpClient().get(malformed, false)),
              "HTTP Exception: Malformed header no colon");
    EXPECT_THAT(m_cloud.requests(), IsEmpty());
}

// (A final status below 200 cannot cross real HTTP: clients take 1xx for interim answers.)
TEST_F(HttpClientTest, CloudClientThrowsEveryStatusOutsideTwoHundredsWithBodyAndCode) {
    // 200 and 299 are the edges that pass, and 300 is the first status that throws.
    const std::vector<std::pair<int, bool>> cases = {{200, false}, {299, false},
                                                     {300, true}, {404, true},  {500, true}};
    for (const auto& [status, throws] : cases) {
        script(PATH, {answer(status, "body " + std::to_string(status))});
        auto [code, message] = postFailure(*m_session);
        if (throws) {
            EXPECT_EQ(code, status);
            EXPECT_EQ(message, "body " + std::to_string(status));
        } else {
            EXPECT_EQ(message, "<nothing thrown>") << status;
        }
    }
}

TEST_F(HttpClientTest, CloudClientSendsTheSessionLinesToTheServiceAddress) {
    script(PATH, {answer(200, "ok")});
    EXPECT_EQ(postForSession(*m_session).body, "ok");
    auto received = m_cloud.requests(PATH);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, "k=v");
    // The session's current token goes in X-Access-Token, and the form body is sent URL-encoded
    // with its content type.
    EXPECT_EQ(received[0].header("X-Access-Token"), m_session->token());
    EXPECT_EQ(received[0].header("Content-type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpClientTest, EmptySegmentsStillSendTheSegmentsField) {
    testcloud::RawCapture capture;
    auto session = FakeIdentity::make(capture.baseUrl());
    // With empty segments the header must still appear, so it is checked in the raw request head.
    session->setSegments("");
    HttpCloudClient client(core::sharedHttpClient());
    EXPECT_EQ(client.post(*session, ServiceRequest("test", "1", "x"), false).statusCode, 200);
    // The CRLF on both sides means the line holds the name, a colon and nothing else.
    EXPECT_THAT(capture.head(), HasSubstr("\r\nkavel-sgs:\r\n"));
}

TEST_F(HttpClientTest, UnauthorizedThenOkReturnsTheOkWithTheRefreshedLines) {
    // A 401 followed by a 200: the refresh logs in once, and the retry carries the new token.
    script(PATH, {answer(401, "expired"), answer(200, "fresh")});
    const std::string firstToken = m_session->token();
    testsupport::LogCapture logs;
    EXPECT_EQ(postForSession(*m_session).body, "fresh");
    // Every log line written while posting is checked, so the token must never appear in the logs.
    for (const std::string& line : logs.lines()) EXPECT_THAT(line, Not(HasSubstr(testcloud::TOKEN_SENTINEL)));
    EXPECT_EQ(m_session->logins(), 1);
    EXPECT_THAT(tokensSent(), ElementsAre(firstToken, m_session->token()));
    EXPECT_NE(firstToken, m_session->token());
}

TEST_F(HttpClientTest, UnauthorizedIsRetriedOnceAndOtherwiseThrownWithItsBody) {
    struct Case {
        const char* name;
        std::shared_ptr<IdentitySessionBase> session;
        size_t requests;
    };
    auto refusing = FakeIdentity::make(m_cloud.baseUrl());
    refusing->refuseRefresh();
    // A refreshable session gets a second 401 after its single retry, so 2 requests. The refusing
    // session and the session no hook knows send only one. Each case ends with 401 and the body.
    const std::vector<Case> cases = {
        {"a second 401", m_session, 2},
        {"a hook that says don't", refusing, 1},
        {"a kind no hook knows", std::make_shared<testcloud::ForeignSession>(m_cloud.baseUrl()), 1},
    };
    for (const Case& c : cases) {
        m_cloud.clearRequests();
        // Clearing scripts keeps the ALWAYS answer of the previous case from sitting ahead of this
        // one.
        m_cloud.clearScripts();
        script(PATH, {answer(401, "denied", cloud::ScriptedAnswer::ALWAYS)});
        auto [code, message] = postFailure(*c.session);
        EXPECT_EQ(code, 401) << c.name;
        EXPECT_EQ(message, "denied") << c.name;
        EXPECT_EQ(m_cloud.requests(PATH).size(), c.requests) << c.name;
    }
}

TEST_F(HttpClientTest, FailedLoginDuringTheRefreshReachesTheCaller) {
    script(PATH, {answer(401, "expired")});
    // The login that the refresh triggers fails, and that failure reaches the caller as code 403
    // in place of the 401.
    m_session->failLogins();
    auto [code, message] = postFailure(*m_session);
    EXPECT_EQ(code, 403);
    EXPECT_EQ(message, "Login failed: scripted");
}

TEST_F(HttpClientTest, EmptyAccessTokenThrowsBeforeAnythingIsBuiltOrSent) {
    // A session whose parameters would fail the test if they were read.
    class EmptySession : public FakeIdentity {
    public:
        using FakeIdentity::FakeIdentity;
        // Any read of the parameters fails the test, which shows the empty token is caught before
        // the request is built.
        const IdentitySessionParameters& getSessionParameters() override {
            ADD_FAILURE() << "the request was built";
            return FakeIdentity::getSessionParameters();
        }
    } session(m_cloud.baseUrl());
    session.setToken("");
    testsupport::LogCapture logs;
    auto [code, message] = postFailure(session);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(message, "HttpCloudClient: access token is empty");
    // Exactly one warning is logged, and it does not repeat the class name prefix of the exception
    // message.
    EXPECT_THAT(logs.lines(),
                ElementsAre("WARNING HttpCloudClient: Failed to send http request: access token is empty."));
    EXPECT_THAT(m_cloud.requests(), IsEmpty());
}

} // namespace
} // namespace kcs
