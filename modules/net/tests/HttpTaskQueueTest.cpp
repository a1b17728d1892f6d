#include "net/HttpTaskQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "NetTestSupport.h"
#include "host/base/NotificationCenter.h"
#include "net/AsyncHttpRequest.h"
#include "testsupport/LogCapture.h"

namespace net {
namespace {

using namespace std::chrono_literals;

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool hasLineStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

TEST_F(HttpQueueTest, EveryStatusReachesCompleteOnTheOwnersThread) {
    for (int status : {200, 404, 500}) {
        m_server.server().Get("/s" + std::to_string(status), [status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content("page " + std::to_string(status), "text/plain");
        });
    }
    m_server.start();
    for (int status : {200, 404, 500}) {
        auto outcome = fetch(AsyncHttpRequest::get(m_server.url("/s" + std::to_string(status)), 0));
        ASSERT_TRUE(outcome->response) << status;
        EXPECT_EQ(outcome->response->statusCode, status);
        EXPECT_EQ(outcome->response->body, "page " + std::to_string(status));
        EXPECT_EQ(outcome->response->url, m_server.url("/s" + std::to_string(status)));
        EXPECT_TRUE(hasLine(outcome->response->headerLines, "Content-Type: text/plain"));
        EXPECT_EQ(outcome->thread, m_owner.get_id());
    }
}

TEST_F(HttpQueueTest, TransportFailuresReachFailWithTheirCodes) {
    m_server.server().Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
        m_server.waitAtGate();
        res.set_content("late", "text/plain");
    });
    m_server.start();
    auto timedOut = fetch(AsyncHttpRequest::get(m_server.url("/silent"), 300));
    ASSERT_TRUE(timedOut->error);
    EXPECT_EQ(timedOut->error->code, -1001);
    EXPECT_EQ(timedOut->error->message, "The request timed out.");
    EXPECT_EQ(timedOut->thread, m_owner.get_id());

    auto unsupported = fetch(AsyncHttpRequest::get("ftp://127.0.0.1:1/file", 0));
    ASSERT_TRUE(unsupported->error);
    EXPECT_EQ(unsupported->error->code, -1002);
}

TEST_F(HttpQueueTest, ProgressFalseClearsTheCallbacksAndCancels) {
    m_server.server().Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
            if (offset > 0) m_server.waitAtGate();
            sink.write("piece", 5);
            return true;
        });
    });
    m_server.server().Get("/after", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("after", "text/plain");
    });
    m_server.start();

    auto outcome = std::make_shared<Outcome>();
    auto request = AsyncHttpRequest::get(m_server.url("/trickle"), 0);
    outcome->attach(request);
    auto progressed = std::make_shared<Outcome>();
    request.setOnProgress([progressed](Progress progress) {
        std::lock_guard lock(progressed->mutex);
        progressed->lastProgress = progress;
        progressed->error = HttpError(0, "stopped");
        progressed->changed.notify_all();
        return false;
    });
    request.submit(*m_queue);
    ASSERT_TRUE(progressed->wait());
    EXPECT_EQ(progressed->lastProgress->received, 5u);

    // The cancelled transfer reaches nobody; the next one still arrives.
    auto after = fetch(AsyncHttpRequest::get(m_server.url("/after"), 0));
    ASSERT_TRUE(after->response);
    std::lock_guard lock(outcome->mutex);
    EXPECT_FALSE(outcome->response || outcome->error);
}

TEST_F(HttpQueueTest, AnUnusableContentLengthLeavesTheTotalAtTheReceivedCount) {
    m_server.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= 30) {
                sink.done();
            } else {
                sink.write("0123456789", 10);
            }
            return true;
        });
    });
    m_server.start();
    testsupport::RawHttpServer odd("HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\nConnection: close\r\n\r\nhello world!");

    for (const std::string& url : {m_server.url("/chunked"), odd.url("/odd")}) {
        auto outcome = std::make_shared<Outcome>();
        auto request = AsyncHttpRequest::get(url, 0);
        outcome->attach(request);
        request.setOnProgress([outcome](Progress progress) {
            std::lock_guard lock(outcome->mutex);
            outcome->lastProgress = progress;
            return true;
        });
        request.submit(*m_queue);
        ASSERT_TRUE(outcome->wait()) << url;
        ASSERT_TRUE(outcome->response) << url;
        ASSERT_TRUE(outcome->lastProgress) << url;
        EXPECT_EQ(outcome->lastProgress->total, outcome->lastProgress->received) << url;
        EXPECT_EQ(outcome->lastProgress->received, outcome->response->body.size()) << url;
    }
}

TEST_F(HttpQueueTest, AnswerBodiesKeptInMemoryStopAt64MiB) {
    // Owned by the handler: the server may still be sending from it after the test body ends.
    const auto block = std::make_shared<const std::string>(1 << 20, 'x');
    m_server.server().Get("/huge", [block](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size_t{65} << 20, "application/octet-stream",
                                 [block](size_t offset, size_t length, httplib::DataSink& sink) {
                                     (void)offset;
                                     sink.write(block->data(), std::min(length, block->size()));
                                     return true;
                                 });
    });
    m_server.start();
    testsupport::LogCapture log;
    auto outcome = fetch(AsyncHttpRequest::get(m_server.url("/huge"), 0));
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code, -1);
    EXPECT_EQ(outcome->error->message, "response too large");
    EXPECT_TRUE(hasLineStartingWith(log.lines(), "ERROR HttpTaskQueue: Response of " + m_server.url("/huge")));
}

TEST_F(HttpQueueTest, ABodyLeftToTheQueueCarriesNothingIntoTheNextAnswer) {
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"/a", std::string(300 << 10, 'a')}, {"/b", std::string(100 << 10, 'b')}, {"/c", std::string(500 << 10, 'c')}};
    for (const auto& [path, body] : answers) {
        // A copy: the server's threads may still run after the test's own strings are gone.
        m_server.server().Get(path, [text = body](const httplib::Request&, httplib::Response& res) {
            res.set_content(text, "application/octet-stream");
        });
    }
    m_server.start();
    for (const auto& [path, body] : answers) {
        // The callback only looks at the answer, so its body stays with the queue afterwards.
        auto seen = std::make_shared<Outcome>();
        auto request = AsyncHttpRequest::get(m_server.url(path), 0);
        request.setOnComplete([seen](HttpResponse&& answer) {
            std::lock_guard lock(seen->mutex);
            seen->response = HttpResponse();
            seen->response->body = answer.body;
            seen->changed.notify_all();
        });
        request.submit(*m_queue);
        ASSERT_TRUE(seen->wait()) << path;
        std::lock_guard lock(seen->mutex);
        EXPECT_TRUE(seen->response->body == body) << path << ": " << seen->response->body.size() << " bytes";
    }
}

TEST_F(HttpQueueTest, HeaderFieldsWithLineBreaksAreDroppedAndContentTypesCollapse) {
    testsupport::RawHttpServer raw("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    testsupport::LogCapture log;
    auto request = AsyncHttpRequest::post(raw.url("/p"), 0);
    request.setBody("{}");
    request.setHeader("Content-Type: application/json");
    request.setHeader("content-type", "application/x-www-form-urlencoded");
    request.setHeader("X-Token", "secret\r\nX-Injected: 1");
    request.setHeader("Kavel-Sgs", "");
    auto outcome = fetch(std::move(request));
    ASSERT_TRUE(outcome->response);

    auto heads = raw.heads();
    ASSERT_EQ(heads.size(), 1u);
    std::string head = heads[0];
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(head.find("application/json"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\ncontent-type: application/x-www-form-urlencoded\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nkavel-sgs:"), std::string::npos) << head;
    EXPECT_EQ(head.find("x-token"), std::string::npos) << head;
    EXPECT_EQ(head.find("x-injected"), std::string::npos) << head;
    EXPECT_TRUE(hasLine(log.lines(), "WARNING AsyncHttpRequest: Header field 'X-Token' dropped: it holds a line "
                                     "break or NUL"));
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(HttpQueueTest, ARedirectToAnotherPortArrivesWithoutTheRequestsOwnFields) {
    testsupport::HttpTestServer other;
    other.server().Get("/land", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("landed", "text/plain");
    });
    other.start();
    m_server.server().Get("/away", [landing = other.url("/land")](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(landing, 302);
    });
    m_server.start();
    auto request = AsyncHttpRequest::get(m_server.url("/away"), 0);
    request.setHeader("X-Access-Token: token");
    request.setCookie("sid", "1");
    auto outcome = fetch(std::move(request));
    ASSERT_TRUE(outcome->response);
    EXPECT_EQ(outcome->response->url, other.url("/land"));
    auto seen = other.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].headers.count("X-Access-Token"), 0u);
    EXPECT_EQ(seen[0].headers.count("Cookie"), 0u);
    auto first = m_server.seen();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].headers.find("X-Access-Token")->second, "token");
    EXPECT_EQ(first[0].headers.find("Cookie")->second, "sid=1");
}

TEST_F(HttpQueueTest, CookiesOfTheServerArriveAsCookieLines) {
    m_server.server().Get("/set", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "lasting=1; Max-Age=3600; Path=/");
        res.headers.emplace("Set-Cookie", "session=2; Path=/");
        res.set_content("ok", "text/plain");
    });
    m_server.start();
    auto outcome = fetch(AsyncHttpRequest::get(m_server.url("/set"), 0));
    ASSERT_TRUE(outcome->response);
    const auto& lines = outcome->response->cookieLines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(hasLine(lines, "127.0.0.1\tTRUE\t/\tFALSE\t\tsession\t2"));
    EXPECT_TRUE(hasLineStartingWith(lines, "127.0.0.1\tTRUE\t/\tFALSE\t1"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.size() > 10 && line.compare(line.size() - 10, 10, "\tlasting\t1") == 0;
    }));
}

TEST_F(HttpQueueTest, MetricsLineMarksPlainHttpLeavesOutTheQueryAndNotesReuse) {
    testsupport::HttpTestServer keepAlive;
    keepAlive.server().set_keep_alive_max_count(5);
    keepAlive.server().set_keep_alive_timeout(1);
    keepAlive.server().Get("/m", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("m", "text/plain");
    });
    keepAlive.start();
    testsupport::LogCapture log;
    fetch(AsyncHttpRequest::get(keepAlive.url("/m?token=abc"), 0));
    fetch(AsyncHttpRequest::get(keepAlive.url("/m"), 0));

    std::vector<std::string> metrics;
    for (const auto& line : log.lines()) {
        if (line.rfind("INFO HTTP METRICS: ", 0) == 0) metrics.push_back(line.substr(19));
    }
    ASSERT_EQ(metrics.size(), 2u);
    const std::string prefix = "(!) http://127.0.0.1:" + std::to_string(keepAlive.port()) + "/m [unsecure, total ";
    for (const auto& line : metrics) {
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        EXPECT_EQ(line.find("token"), std::string::npos) << line;
        EXPECT_EQ(line.back(), ']') << line;
    }
    EXPECT_EQ(metrics[0].find("connection reused"), std::string::npos) << metrics[0];
    EXPECT_NE(metrics[1].find(", connection reused"), std::string::npos) << metrics[1];
}

TEST_F(HttpQueueTest, OneSessionPerTimeoutAndZeroMeansTheDefault) {
    m_server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    m_server.start();
    for (int64_t timeout : {30000, 30000, 10000, 0}) fetch(AsyncHttpRequest::get(m_server.url("/ok"), timeout));
    const std::vector<std::pair<double, double>> expected = {{0, 60}, {10, 10}, {30, 30}};
    EXPECT_EQ(m_queue->sessionsForTesting(), expected);
}

TEST_F(HttpQueueTest, ResigningActiveClosesOnlyIdleSessions) {
    m_server.server().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
        m_server.waitAtGate();
        res.set_content("late", "text/plain");
    });
    m_server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    m_server.start();
    fetch(AsyncHttpRequest::get(m_server.url("/ok"), 10000));
    auto held = std::make_shared<Outcome>();
    auto request = AsyncHttpRequest::get(m_server.url("/held"), 30000);
    held->attach(request);
    request.submit(*m_queue);

    host::base::NotificationCenter::defaultCenter().post(host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION);
    EXPECT_EQ(m_queue->sessionsForTesting(), (std::vector<std::pair<double, double>>{{30, 30}}));

    auto again = fetch(AsyncHttpRequest::get(m_server.url("/ok"), 10000));
    ASSERT_TRUE(again->response);
    EXPECT_EQ(m_queue->sessionsForTesting(), (std::vector<std::pair<double, double>>{{10, 10}, {30, 30}}));

    m_server.openGate();
    ASSERT_TRUE(held->wait());
    EXPECT_TRUE(held->response);
}

} // namespace
} // namespace net
