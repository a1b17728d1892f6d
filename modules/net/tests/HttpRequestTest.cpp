/*
 * Tests request-side parsing and naming helpers directly, then drives blocking HttpRequest calls
 * and queued AsyncHttpRequests against a local test server.
 */
#include "net/HttpRequest.h"

#include <gtest/gtest.h>

#include <future>

#include "NetTestSupport.h"
#include "net/AsyncHttpRequest.h"
#include "net/HttpStatusCode.h"
#include "testsupport/LogCapture.h"

namespace net {
namespace {

// Header names are lowered and values kept as written after the colon, leading space included; a
// name added again replaces its value.
TEST(HttpRequestHeaderTest, AddHeaderKeepsTheValueAndLowersTheName) {
    HttpRequest request;
    request.addHeader("Content-type: application/json");
    request.addHeader("X-Empty:");
    request.addHeader("X-Colons: a:b ");
    EXPECT_EQ(request.headers(), (std::map<std::string, std::string>{
                                     {"content-type", " application/json"}, {"x-colons", " a:b "}, {"x-empty", ""}}));
    request.addHeader("CONTENT-TYPE:text/plain");
    EXPECT_EQ(request.headers().at("content-type"), "text/plain");
    EXPECT_EQ(THROWN_MESSAGE(HttpRequestException, request.addHeader("no colon here")),
              "Malformed header no colon here");
}

// Of the codes 0 to 999 exactly 40 have names; 306 and 418 are among the unnamed.
TEST(HttpStatusCodeTest, KnowsTheFortyCodesOnly) {
    const std::pair<int, const char*> cases[] = {
        {100, "100 Continue"},        {200, "200 OK"},
        {204, "204 No Content"},      {203, "203 Non-Authoritative Information"},
        {307, "307 Temporary Redirect"}, {413, "413 Request Entity Too Large"},
        {416, "416 Requested Range Not Satisfiable"}, {505, "505 HTTP Version Not Supported"},
        {306, "Unidentified HttpStatusCode"}, {418, "Unidentified HttpStatusCode"},
        {600, "Unidentified HttpStatusCode"}, {0, "Unidentified HttpStatusCode"},
    };
    for (const auto& [code, text] : cases) EXPECT_STREQ(toString(static_cast<HttpStatusCode>(code)), text) << code;
    int known = 0;
    for (int code = 0; code < 1000; ++code) {
        if (std::string(toString(static_cast<HttpStatusCode>(code))) != "Unidentified HttpStatusCode") ++known;
    }
    EXPECT_EQ(known, 40);
}

TEST(ContentLengthTest, OnlyPlainDecimalNumbersInRangeCount) {
    // Only plain digits within 32 bits count: 4294967295 parses, 4294967296, a sign, a leading
    // space or trailing letters do not.
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"0", 0u}, {"12", 12u}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
        {"12abc", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt}, {" 12", std::nullopt},
        {"+5", std::nullopt}, {"99999999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseContentLength(text), expected) << text;
}

TEST(HeaderLineTest, SplitsAtTheFirstColonAndKeepsTheValueAsWritten) {
    const std::pair<const char*, std::optional<std::pair<std::string, std::string>>> cases[] = {
        {"X-Access-Token: abc", std::pair{"X-Access-Token", " abc"}},
        {"X-Colons: a:b ", std::pair{"X-Colons", " a:b "}},
        {"X-Empty:", std::pair{"X-Empty", ""}},
        {":value", std::pair{"", "value"}},
        {"no colon here", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        const std::optional<HeaderField> field = splitHeaderLine(line);
        ASSERT_EQ(field.has_value(), expected.has_value()) << line;
        if (field) {
            EXPECT_EQ(std::pair(field->name, field->value), *expected) << line;
        }
    }
}

TEST(AsyncHttpRequestTest, BuildsThePlatformRequest) {
    // Method code 7 sets no method at all, and a timeout given in milliseconds becomes seconds:
    // 2500 gives 2.5.
    EXPECT_EQ(AsyncHttpRequest(7, "http://127.0.0.1/", 0).httpMethodForTesting(), "");
    EXPECT_EQ(AsyncHttpRequest::del("http://127.0.0.1/", 0).httpMethodForTesting(), "DELETE");
    EXPECT_EQ(AsyncHttpRequest::head("http://127.0.0.1/", 0).httpMethodForTesting(), "HEAD");
    EXPECT_DOUBLE_EQ(AsyncHttpRequest::get("http://127.0.0.1/", 2500).timeoutIntervalForTesting(), 2.5);
    EXPECT_DOUBLE_EQ(AsyncHttpRequest::get("http://127.0.0.1/", 0).timeoutIntervalForTesting(), 0);

    auto request = AsyncHttpRequest::get("http://127.0.0.1/", 0);
    request.setHeader("NoColonHere");
    // A header line without a colon reads back under its own text.
    EXPECT_EQ(request.headerFieldForTesting("NoColonHere"), "NoColonHere");
    request.setHeader("X-A: one");
    request.setHeader("x-a", "two");
    // The later setHeader replaces the earlier one, as "x-a" and "X-A" name the same field.
    EXPECT_EQ(request.headerFieldForTesting("X-A"), "two");
}

class HttpRequestTest : public HttpQueueTest {};

TEST_F(HttpRequestTest, ABlockingCallReturnsEveryStatus) {
    m_server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such page", "text/plain");
    });
    m_server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + " " + req.body + " " + req.get_header_value("X-Tag"), "text/plain");
    });
    m_server.server().Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + " " + req.body, "text/plain");
    });
    m_server.server().Get("/method", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method, "text/plain");
    });
    m_server.start();

    HttpRequest request;
    // A 404 answer comes back as a response, not an exception.
    HttpResponse missing = request.get(m_server.url("/missing"));
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_EQ(missing.body, "no such page");

    request.addHeader("X-Tag: tagged");
    EXPECT_EQ(request.post(m_server.url("/echo"), "body").body, "POST body tagged");
    EXPECT_EQ(request.put(m_server.url("/echo"), "").body, "PUT ");

    // A method code outside the table goes out as the platform's default, GET.
    auto outcome = fetch(AsyncHttpRequest(7, m_server.url("/method"), 0));
    ASSERT_TRUE(outcome->response);
    EXPECT_EQ(outcome->response->body, "GET");
}

TEST_F(HttpRequestTest, HandlersThatStopEndTheCallAsCancelled) {
    m_server.server().Get("/data", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1000, 'd'), "application/octet-stream");
    });
    m_server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("fine", "text/plain");
    });
    m_server.start();

    HttpRequest shortReceive;
    // Accepting one byte fewer than offered stops the transfer, as does a progress handler
    // returning 0; both surface as code 0, "Request cancelled".
    shortReceive.setOnReceive([](const void*, size_t size) { return size - 1; });
    EXPECT_EQ(THROWN_MESSAGE(HttpRequestException, shortReceive.get(m_server.url("/data"))),
              "HTTP request failed with code 0: Request cancelled");

    HttpRequest stopped;
    stopped.setOnProgress([](double, double, double, double) { return 0; });
    EXPECT_EQ(THROWN_MESSAGE(HttpRequestException, stopped.get(m_server.url("/data"))),
              "HTTP request failed with code 0: Request cancelled");

    // A receive handler takes the body; progress reports what arrived.
    HttpRequest streaming;
    std::string received;
    double lastTotal = 0;
    streaming.setOnReceive([&received](const void* data, size_t size) {
        received.append(static_cast<const char*>(data), size);
        return size;
    });
    streaming.setOnProgress([&lastTotal](double total, double, double, double) {
        lastTotal = total;
        return 1;
    });
    HttpResponse response = streaming.get(m_server.url("/data"));
    // With a receive handler the body is not stored, and the progress total of 1000 comes from the
    // announced length.
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(received, std::string(1000, 'd'));
    EXPECT_EQ(lastTotal, 1000);

    // The queue goes on serving.
    EXPECT_EQ(HttpRequest().get(m_server.url("/ok")).body, "fine");
}

TEST_F(HttpRequestTest, AThrowingReceiveHandlerFailsTheCallAndNothingElse) {
    m_server.server().Get("/data", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("payload", "application/octet-stream");
    });
    m_server.start();
    testsupport::LogCapture log;
    HttpRequest request;
    // A throwing handler fails only its own call with code -1 and the exception's text, logged
    // under the queue's tag; the next call on the same server succeeds.
    request.setOnReceive([](const void*, size_t) -> size_t { throw std::runtime_error("disk full"); });
    EXPECT_EQ(THROWN_MESSAGE(HttpRequestException, request.get(m_server.url("/data"))),
              "HTTP request failed with code -1: disk full");
    auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR HttpTaskQueue: Receiving data failed: disk full"),
              lines.end());
    EXPECT_EQ(HttpRequest().get(m_server.url("/data")).body, "payload");
}

TEST_F(HttpRequestTest, TransportFailuresThrowWithTheirCode) {
    int closedPort = 0;
    {
        testsupport::HttpTestServer gone;
        gone.start();
        // The server is destroyed at the end of the block, so its port is closed when the request
        // is made.
        closedPort = gone.port();
    }
    HttpRequest request;
    EXPECT_EQ(THROWN_MESSAGE(HttpRequestException, request.get("http://127.0.0.1:" + std::to_string(closedPort) + "/")),
              "HTTP request failed with code -1004: Could not connect to the server.");
}

TEST_F(HttpRequestTest, ABlockingCallOnTheThreadsThatAnswerItIsRefused) {
    m_server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("fine", "text/plain");
    });
    m_server.start();
    auto refusal = std::make_shared<std::promise<std::string>>();
    auto request = AsyncHttpRequest::get(m_server.url("/ok"), 0);
    // The blocking call is made from inside a receive callback; the promise carries back the
    // refusal's message.
    request.setOnReceive([refusal, url = m_server.url("/ok")](const void*, unsigned long) {
        refusal->set_value(THROWN_MESSAGE(HttpRequestException, HttpRequest().get(url)));
    });
    request.submit(*m_queue);
    auto answer = refusal->get_future();
    // The 20-second bound keeps a hang from blocking the whole test run.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // rfind from position 0 returns 0 only when the message starts with the prefix.
    EXPECT_EQ(answer.get().rfind("Blocking HTTP request to ", 0), 0u);
}

} // namespace
} // namespace net
