/*
 * Drives UrlSession end to end against local test servers and checks what its delegate is told.
 * Recorder logs each delegate callback under a mutex and lets a test block until a number of
 * completions or the invalidation has arrived. The fixture wires one Recorder to one session and,
 * at teardown, calls invalidateAndCancel, waits for the invalid callback and then clears the
 * shared cookie storage. Tests register handlers before start(), run a request through run() and
 * inspect the recorded events, response, body, error and metrics, calling reset() between cases
 * that reuse the fixture. Redirect policy, time-outs, cancellation, header handling, cookies and
 * connection reuse are covered, along with direct checks of redirectIsRefused and resolveLocation.
 */
#include "host/net/UrlSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "HttpTestServer.h"
#include "Redirect.h"
#include "host/base/Bundle.h"
#include "host/net/Cookies.h"
#include "testsupport/TempDir.h"

namespace host::net {
namespace {

using namespace std::chrono_literals;

// Every delegate call in order, with what it carried.
class Recorder : public UrlSessionDelegate {
public:
    // Returns whatever disposition the test set, so a test can make the session stop right after
    // the response arrives.
    ResponseDisposition didReceiveResponse(UrlSession&, DataTask&, const UrlResponse& response) override {
        std::lock_guard lock(m_mutex);
        events.push_back("response");
        this->response = response;
        return disposition;
    }
    // The body may arrive in several pieces and each one is appended; with cancelInData set, the
    // task is cancelled from inside this callback.
    void didReceiveData(UrlSession&, DataTask& task, const void* data, size_t size) override {
        std::lock_guard lock(m_mutex);
        events.push_back("data");
        body.append(static_cast<const char*>(data), size);
        if (cancelInData) task.cancel();
    }
    void didFinishCollectingMetrics(UrlSession&, DataTask&, const TaskMetrics& metrics) override {
        std::lock_guard lock(m_mutex);
        events.push_back("metrics");
        this->metrics = metrics;
    }
    // Counts completions and wakes waitForCompletions; the error stays nullopt when the task
    // succeeded.
    void didCompleteWithError(UrlSession&, DataTask&, const std::optional<UrlError>& error) override {
        std::lock_guard lock(m_mutex);
        events.push_back("complete");
        this->error = error;
        ++completions;
        m_changed.notify_all();
    }
    // Logs 'invalid with error' or 'invalid' depending on whether an error came, and wakes
    // waitForInvalid.
    void didBecomeInvalidWithError(UrlSession&, const std::optional<UrlError>& error) override {
        std::lock_guard lock(m_mutex);
        events.push_back(error ? "invalid with error" : "invalid");
        invalid = true;
        m_changed.notify_all();
    }

    // Clears the per-case state so one fixture can run several requests; invalid is not cleared.
    void reset() {
        std::lock_guard lock(m_mutex);
        disposition = ResponseDisposition::ALLOW;
        cancelInData = false;
        events.clear();
        response.reset();
        body.clear();
        metrics = TaskMetrics();
        error.reset();
        completions = 0;
    }

    // Waits until at least count completions have arrived and returns false if the limit passes
    // first; callers wrap it in ASSERT_TRUE so a hang becomes a failure.
    bool waitForCompletions(int count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return completions >= count; });
    }
    bool waitForInvalid() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return invalid; });
    }
    // Events without the repeats of "data".
    std::vector<std::string> steps() {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> result;
        for (const auto& event : events) {
            // Collapses each run of equal consecutive events into one, e.g. response, data, data,
            // data, metrics becomes response, data, metrics; a repeat that is not adjacent stays.
            if (result.empty() || result.back() != event) result.push_back(event);
        }
        return result;
    }

    // Set by the callbacks under m_mutex; tests read them after a wait has returned.
    ResponseDisposition disposition = ResponseDisposition::ALLOW;
    bool cancelInData = false;
    std::vector<std::string> events;
    std::optional<UrlResponse> response;
    std::string body;
    TaskMetrics metrics;
    std::optional<UrlError> error;
    int completions = 0;
    bool invalid = false;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

class UrlSessionTest : public testing::Test {
protected:
    // Ends the session and waits for its invalid callback, then empties the shared cookie storage
    // so cookies from one test do not reach the next.
    ~UrlSessionTest() override {
        session->invalidateAndCancel();
        recorder->waitForInvalid();
        CookieStorage::sharedHTTPCookieStorage().deleteAllCookiesForTesting();
    }

    // Runs `request` to its end.
    void run(const UrlRequest& request) {
        // A task does nothing until resume. The wait is for at least one completion, so a recorder
        // reused without reset() would return at once.
        auto task = session->dataTaskWithRequest(request);
        task->resume();
        ASSERT_TRUE(recorder->waitForCompletions(1));
    }

    std::optional<std::string> responseField(const std::string& name) {
        // Names are compared exactly, case included; nullopt when no response arrived or the field
        // is absent.
        if (!recorder->response) return std::nullopt;
        for (const auto& [field, value] : recorder->response->allHeaderFields) {
            if (field == name) return value;
        }
        return std::nullopt;
    }

    // Declared first, so it is destroyed after recorder and session when the members are torn down
    // in reverse order.
    testsupport::HttpTestServer m_server;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    // Default configuration, with recorder as the delegate.
    std::shared_ptr<UrlSession> session = UrlSession::sessionWithConfiguration({}, recorder);
};

TEST_F(UrlSessionTest, EveryAnswerReportsResponseDataMetricsAndCompletionInOrder) {
    m_server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello", "text/plain");
    });
    m_server.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    m_server.start();

    struct Case {
        const char* method;
        const char* path;
        int status;
        std::vector<std::string> steps;
        std::string body;
    };
    // A 204 and a HEAD carry no body, so no data step is expected between response and metrics.
    const Case cases[] = {
        {"GET", "/ok", 200, {"response", "data", "metrics", "complete"}, "hello"},
        {"GET", "/empty", 204, {"response", "metrics", "complete"}, ""},
        {"HEAD", "/ok", 200, {"response", "metrics", "complete"}, ""},
    };
    for (const auto& c : cases) {
        recorder->reset();
        UrlRequest request(m_server.url(c.path));
        request.setHttpMethod(c.method);
        run(request);
        EXPECT_EQ(recorder->steps(), c.steps) << c.method << " " << c.path;
        EXPECT_EQ(recorder->error.has_value(), false);
        ASSERT_TRUE(recorder->response);
        EXPECT_EQ(recorder->response->statusCode, c.status);
        EXPECT_EQ(recorder->response->url, m_server.url(c.path));
        EXPECT_EQ(recorder->body, c.body);
    }
}

TEST_F(UrlSessionTest, RedirectReportsTheFinalUrlAndTheFinalHeaders) {
    m_server.server().Get("/start", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-First", "1");
        res.set_redirect(m_server.url("/final"), 302);
    });
    m_server.server().Get("/final", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Final", "yes");
        res.set_content("landed", "text/plain");
    });
    m_server.start();

    // Only the final hop is reported: its status, URL and headers. The 302's X-First and Location
    // fields are absent, and there is a single response event.
    run(UrlRequest(m_server.url("/start")));
    ASSERT_TRUE(recorder->response);
    EXPECT_EQ(recorder->response->statusCode, 200);
    EXPECT_EQ(recorder->response->url, m_server.url("/final"));
    EXPECT_EQ(responseField("X-Final"), "yes");
    EXPECT_EQ(responseField("X-First"), std::nullopt);
    EXPECT_EQ(responseField("Location"), std::nullopt);
    EXPECT_EQ(recorder->body, "landed");
    EXPECT_EQ(recorder->steps(), (std::vector<std::string>{"response", "data", "metrics", "complete"}));
}

TEST_F(UrlSessionTest, OnlyHttpAndHttpsAreFetchedRedirectsIncluded) {
    m_server.server().Get("/to-ftp", [this](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://127.0.0.1:" + std::to_string(m_server.port()) + "/file", 302);
    });
    m_server.start();

    // An ftp URL fails with UNSUPPORTED_URL before any connection is made, so the server sees
    // nothing.
    run(UrlRequest("ftp://127.0.0.1:" + std::to_string(m_server.port()) + "/file"));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, URL_ERROR_UNSUPPORTED_URL);
    EXPECT_EQ(recorder->error->localizedDescription, "unsupported URL");
    EXPECT_TRUE(m_server.seen().empty());

    recorder->reset();
    // The first hop is fetched, then the ftp Location is refused, giving metrics and complete but
    // no response event.
    run(UrlRequest(m_server.url("/to-ftp")));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, URL_ERROR_UNSUPPORTED_URL);
    EXPECT_EQ(m_server.seen().size(), 1u);
    EXPECT_EQ(recorder->steps(), (std::vector<std::string>{"metrics", "complete"}));
}

TEST_F(UrlSessionTest, KeptToTheLoopbackATaskToAnotherHostFailsUnlookedUp) {
    m_server.server().Get("/away", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://img.test/a.png", 302);
    });
    m_server.server().Get(
        "/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    m_server.start();
    // Restricts the session to loopback hosts for this test; switched off again at the end.
    setLoopbackOnlyForTesting(true);
    struct Case {
        std::string url;
        std::optional<int32_t> code;
        size_t served; // requests the server has seen after the case
    };
    const Case cases[] = {
        {"https://img.test/a.png", URL_ERROR_CANNOT_FIND_HOST, 0},
        {m_server.url("/away"), URL_ERROR_CANNOT_FIND_HOST, 1},
        {m_server.url("/ok"), std::nullopt, 2},
        {"http://localhost:" + std::to_string(m_server.port()) + "/ok", std::nullopt, 3},
    };
    for (const auto& c : cases) {
        recorder->reset();
        run(UrlRequest(c.url));
        EXPECT_EQ(recorder->error ? std::optional(recorder->error->code) : std::nullopt, c.code) << c.url;
        EXPECT_EQ(m_server.seen().size(), c.served) << c.url;
    }
    setLoopbackOnlyForTesting(false);
}

TEST_F(UrlSessionTest, TooManyRedirectsFail) {
    m_server.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/loop", 302);
    });
    m_server.start();
    run(UrlRequest(m_server.url("/loop")));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, URL_ERROR_HTTP_TOO_MANY_REDIRECTS);
    // /loop redirects to itself, so the server counts the first request plus every hop followed
    // before the session gives up: 17 in all.
    EXPECT_EQ(m_server.seen().size(), 17u);
}

TEST_F(UrlSessionTest, SilentServerTimesOutAfterTheInactivityTime) {
    m_server.server().Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
        // The handler blocks at the gate, so no byte reaches the client before the time-out.
        m_server.waitAtGate();
        res.set_content("late", "text/plain");
    });
    m_server.start();
    UrlRequest request(m_server.url("/silent"));
    // 0.3 s of inactivity; the elapsed time must be at least that and well under 5 s.
    request.setTimeoutInterval(0.3);
    const auto start = std::chrono::steady_clock::now();
    run(request);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, URL_ERROR_TIMED_OUT);
    EXPECT_EQ(recorder->error->localizedDescription, "The request timed out.");
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 5s);
}

TEST_F(UrlSessionTest, ASteadyTrickleEndsAtTheTransfersDeadline) {
    // A byte every 50 ms never lets the inactivity time-out pass; the peer goes on until the test ends.
    m_server.server().Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
            // Sends one byte, then waits 50 ms at the gate; the provider continues while the write
            // succeeds and waitAtGate returns false.
            return sink.write("t", 1) && !m_server.waitAtGate(50ms);
        });
    });
    m_server.start();
    UrlRequest request(m_server.url("/trickle"));
    request.setTimeoutInterval(0.5); // so the deadline is 2 s
    run(request);
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, URL_ERROR_TIMED_OUT);
    // Bytes did arrive, so the failure comes from the overall deadline after a data step, not from
    // silence.
    EXPECT_FALSE(recorder->body.empty());
    EXPECT_EQ(recorder->steps(), (std::vector<std::string>{"response", "data", "metrics", "complete"}));
}

TEST_F(UrlSessionTest, TransportFailuresHaveTheirOwnCodes) {
    int closedPort = 0;
    {
        testsupport::HttpTestServer gone;
        gone.start();
        closedPort = gone.port();
    }
    // Built with true; this case expects SERVER_CERTIFICATE_UNTRUSTED from the session.
    testsupport::HttpTestServer tls(true);
    tls.server().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    tls.start();
    m_server.server().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        // Announces 1000 bytes but writes only 7 before the provider returns false, so the client
        // sees the connection end mid-body.
        res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("partial", 7);
            return false; // the connection closes mid-body
        });
    });
    m_server.start();

    struct Case {
        std::string url;
        int32_t code;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", URL_ERROR_CANNOT_CONNECT_TO_HOST},
        {tls.url("/"), URL_ERROR_SERVER_CERTIFICATE_UNTRUSTED},
        {m_server.url("/cut"), URL_ERROR_NETWORK_CONNECTION_LOST},
    };
    for (const auto& c : cases) {
        recorder->reset();
        run(UrlRequest(c.url));
        ASSERT_TRUE(recorder->error) << c.url;
        EXPECT_EQ(recorder->error->code, c.code) << c.url;
        // Each description must match what makeUrlError gives for the same code.
        EXPECT_EQ(recorder->error->localizedDescription, makeUrlError(c.code).localizedDescription);
    }
}

TEST_F(UrlSessionTest, CancelEndsTheTaskWithCancelled) {
    m_server.server().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
        m_server.waitAtGate();
        res.set_content("late", "text/plain");
    });
    m_server.server().Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
            if (offset > 0) m_server.waitAtGate(); // the rest only once the test is over
            sink.write("piece", 5);
            return true;
        });
    });
    m_server.start();

    auto task = session->dataTaskWithRequest(UrlRequest(m_server.url("/held")));
    task->resume();
    // Cancelled right after resume while the server still holds its answer, so the completion
    // carries CANCELLED.
    task->cancel();
    ASSERT_TRUE(recorder->waitForCompletions(1));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, URL_ERROR_CANCELLED);
    EXPECT_EQ(recorder->error->localizedDescription, "cancelled");

    // Inside a delegate call: the transfer stops before the next piece arrives.
    recorder->reset();
    // The first didReceiveData cancels the task, so the body must be exactly one piece; the
    // handler holds back every later piece at the gate.
    recorder->cancelInData = true;
    run(UrlRequest(m_server.url("/trickle")));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, URL_ERROR_CANCELLED);
    EXPECT_EQ(recorder->body, "piece");
    EXPECT_EQ(recorder->steps(), (std::vector<std::string>{"response", "data", "metrics", "complete"}));
}

TEST_F(UrlSessionTest, CancelDispositionEndsTheTaskBeforeData) {
    m_server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello", "text/plain");
    });
    m_server.start();
    // With CANCEL returned from didReceiveResponse, the task ends with CANCELLED and no data step
    // appears.
    recorder->disposition = ResponseDisposition::CANCEL;
    run(UrlRequest(m_server.url("/ok")));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, URL_ERROR_CANCELLED);
    EXPECT_EQ(recorder->steps(), (std::vector<std::string>{"response", "metrics", "complete"}));
}

TEST_F(UrlSessionTest, InvalidateAndCancelEndsRunningTasksThenReportsInvalid) {
    m_server.server().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
        m_server.waitAtGate();
        res.set_content("late", "text/plain");
    });
    m_server.start();
    auto task = session->dataTaskWithRequest(UrlRequest(m_server.url("/held")));
    task->resume();
    // The running task is completed with CANCELLED first, then the session reports invalid without
    // an error, and afterwards delegate() returns nullptr.
    session->invalidateAndCancel();
    ASSERT_TRUE(recorder->waitForInvalid());
    EXPECT_EQ(recorder->steps(), (std::vector<std::string>{"metrics", "complete", "invalid"}));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, URL_ERROR_CANCELLED);
    EXPECT_EQ(session->delegate(), nullptr);
}

TEST_F(UrlSessionTest, GzipAnswersArriveDecoded) {
    // A long, highly repetitive body; the test expects a Content-Encoding of gzip and the decoded
    // body byte for byte.
    const std::string json = "{\"items\": [" + std::string(2000, ' ') + "1, 2, 3]}";
    m_server.server().Get("/json", [json](const httplib::Request&, httplib::Response& res) {
        res.set_content(json, "application/json");
    });
    m_server.start();
    UrlRequest request(m_server.url("/json"));
    request.setValue("gzip", "Accept-Encoding");
    run(request);
    EXPECT_EQ(responseField("Content-Encoding"), "gzip");
    EXPECT_EQ(recorder->body, json);
}

TEST_F(UrlSessionTest, HeaderFieldsReplaceAndEmptyValuesAreSent) {
    // Answers every connection with this fixed reply and keeps each request head it receives, so
    // the exact fields sent can be checked.
    testsupport::RawHttpServer raw("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    UrlRequest request(raw.url("/echo"));
    request.setHttpMethod("POST");
    request.setHttpBody("a=1");
    request.setValue("application/json", "Content-Type");
    // Setting a field whose name differs only in case replaces the earlier value instead of adding
    // a second line.
    request.setValue("application/x-www-form-urlencoded", "content-type");
    request.setValue("", "Kavel-Sgs");
    // A value or a name containing CR or LF is refused with false, and neither field is sent.
    EXPECT_FALSE(request.setValue("a\r\nX-Injected: 1", "X-Value"));
    EXPECT_FALSE(request.setValue("v", "X-Bad\nName"));
    run(request);

    auto heads = raw.heads();
    ASSERT_EQ(heads.size(), 1u);
    std::string head = heads[0];
    // Lowercased so the checks do not depend on how the session capitalizes field names.
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(head.find("content-type: application/json"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\ncontent-type: application/x-www-form-urlencoded\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nkavel-sgs:"), std::string::npos) << head;
    EXPECT_EQ(head.find("x-injected"), std::string::npos) << head;
    EXPECT_EQ(head.find("x-value"), std::string::npos) << head;
    // No Expect field may go out with the small POST body.
    EXPECT_EQ(head.find("expect:"), std::string::npos) << head;
}

TEST_F(UrlSessionTest, TheUserAgentNamesTheMainBundle) {
    testsupport::TempDir folder;
    // The temporary main bundle supplies a name and a version, which the User-Agent must carry as
    // name/version.
    folder.write("Info.json", R"({"CFBundleName": "Tessel", "CFBundleVersion": "7.1"})");
    auto previous = host::base::Bundle::mainBundle();
    host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(folder.path()));
    testsupport::RawHttpServer raw("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    run(UrlRequest(raw.url("/")));
    // Restores the previous main bundle for later tests.
    host::base::Bundle::setMainBundle(previous);
    auto heads = raw.heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_NE(heads[0].find("\r\nUser-Agent: Tessel/7.1\r\n"), std::string::npos) << heads[0];
}

TEST_F(UrlSessionTest, RedirectToAnotherOriginDropsTheRequestsOwnFields) {
    testsupport::HttpTestServer other;
    other.server().Get("/land", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    other.start();
    m_server.server().Get("/away", [landing = other.url("/land")](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(landing, 302);
    });
    m_server.server().Get("/near", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/here", 301);
    });
    m_server.server().Get("/here", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    m_server.start();

    // A field set on the request must not follow a 302 to a different origin.
    UrlRequest request(m_server.url("/away"));
    request.setValue("secret", "X-Access-Token");
    run(request);
    auto landed = other.seen();
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].headers.count("X-Access-Token"), 0u);

    // The same request, now redirected by a 301 within the same origin, keeps the field on the
    // second hop.
    recorder->reset();
    request.setUrl(m_server.url("/near"));
    run(request);
    auto seen = m_server.seen();
    ASSERT_EQ(seen.back().path, "/here");
    EXPECT_EQ(seen.back().headers.count("X-Access-Token"), 1u);
}

TEST_F(UrlSessionTest, PostTurnsIntoGetOnlyWhereRedirectsSaySo) {
    for (int status : {301, 302, 303, 307, 308}) {
        m_server.server().Post("/r" + std::to_string(status), [status](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/target", status);
        });
    }
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + " " + req.body, "text/plain");
    };
    m_server.server().Get("/target", echo);
    m_server.server().Post("/target", echo);
    m_server.start();
    // The echo answers with the method and body separated by a space: 301, 302 and 303 turn the
    // POST into a GET without a body, while 307 and 308 resend the POST and its body.
    const std::pair<int, std::string> cases[] = {
        {301, "GET "}, {302, "GET "}, {303, "GET "}, {307, "POST body"}, {308, "POST body"}};
    for (const auto& [status, expected] : cases) {
        recorder->reset();
        UrlRequest request(m_server.url("/r" + std::to_string(status)));
        request.setHttpMethod("POST");
        request.setHttpBody("body");
        run(request);
        EXPECT_EQ(recorder->body, expected) << status;
    }
}

TEST_F(UrlSessionTest, ABodyNeverFollowsARedirectToAnotherOrigin) {
    testsupport::HttpTestServer other;
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + " " + req.body, "text/plain");
    };
    other.server().Get("/land", echo);
    other.server().Post("/land", echo);
    other.server().Put("/land", echo);
    other.start();
    for (int status : {302, 307, 308}) {
        const std::string path = "/away" + std::to_string(status);
        // Each redirect answer also carries the body 'moved', which the delegate receives when the
        // hop is refused and the redirect itself is reported as final.
        auto away = [landing = other.url("/land"), status](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(landing, status);
            res.set_content("moved", "text/plain");
        };
        m_server.server().Post(path, away);
        m_server.server().Put(path, away);
    }
    m_server.start();

    struct Case {
        const char* method;
        int status;
        int answered;        // the final status the delegate sees
        std::string landed;  // what the other origin received; empty when nothing
    };
    const Case cases[] = {
        {"POST", 307, 307, ""},
        {"POST", 308, 308, ""},
        {"PUT", 307, 307, ""},
        {"PUT", 302, 302, ""},    // a PUT keeps its method and body on a 302
        {"POST", 302, 200, "GET "}, // a POST turns into a GET without its body
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status));
        recorder->reset();
        const size_t before = other.seen().size();
        UrlRequest request(m_server.url("/away" + std::to_string(c.status)));
        request.setHttpMethod(c.method);
        request.setHttpBody("refresh_token=secret");
        run(request);
        EXPECT_FALSE(recorder->error);
        ASSERT_TRUE(recorder->response);
        EXPECT_EQ(recorder->response->statusCode, c.answered);
        auto seen = other.seen();
        // A refused hop leaves the other origin untouched and reports the redirect response as the
        // final one.
        if (c.landed.empty()) {
            EXPECT_EQ(seen.size(), before);
            EXPECT_EQ(recorder->body, "moved");
            EXPECT_EQ(recorder->response->url, m_server.url("/away" + std::to_string(c.status)));
        } else {
            ASSERT_EQ(seen.size(), before + 1);
            EXPECT_EQ(seen.back().body, "");
            EXPECT_EQ(recorder->body, c.landed);
        }
        // Whatever was followed, no request the other origin received may contain the secret body.
        for (const auto& s : seen) EXPECT_EQ(s.body.find("secret"), std::string::npos);
    }
}

TEST(UrlSessionRedirectTest, HopsThatWouldLeakTheBodyOrLeaveHttpsAreRefused) {
    auto request = [](const char* url, const char* method, std::optional<std::string> body) {
        UrlRequest result(url);
        result.setHttpMethod(method);
        result.setHttpBody(std::move(body));
        return result;
    };
    struct Case {
        UrlRequest request;
        int status;
        const char* target;
        bool refused;
    };
    // Refused: https down to http, a body sent to another host or port, and a PUT with a body to
    // another host even on 301. Allowed: GET to another host, an upgrade to https, a same-origin
    // 307, a 303 (which drops the body) and an empty body. The ftp target is not refused here.
    const Case cases[] = {
        {request("https://a.test/x", "GET", std::nullopt), 302, "http://a.test/y", true},
        {request("https://a.test/x", "GET", std::nullopt), 301, "https://b.test/y", false},
        {request("http://a.test/x", "GET", std::nullopt), 302, "https://a.test/y", false},
        {request("https://a.test/x", "POST", "b=1"), 307, "https://a.test/y", false},
        {request("https://a.test/x", "POST", "b=1"), 307, "https://a.test:8443/y", true},
        {request("https://a.test/x", "POST", "b=1"), 308, "https://B.test/y", true},
        {request("https://a.test/x", "POST", "b=1"), 303, "https://b.test/y", false},
        {request("https://a.test/x", "POST", ""), 307, "https://b.test/y", false},
        {request("https://a.test/x", "PUT", "b=1"), 301, "https://b.test/y", true},
        {request("https://a.test/x", "GET", std::nullopt), 302, "ftp://a.test/y", false}, // refused elsewhere
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redirectIsRefused(c.request, c.status, c.target), c.refused)
            << c.request.httpMethod() << " " << c.request.url() << " " << c.status << " " << c.target;
    }
    // '../y' from /p/x climbs to the root and drops the query; '//b.test/z' keeps the scheme and
    // takes the new host.
    EXPECT_EQ(resolveLocation("https://a.test/p/x?q=1", "../y"), "https://a.test/y");
    EXPECT_EQ(resolveLocation("https://a.test/p/x", "//b.test/z"), "https://b.test/z");
}

TEST_F(UrlSessionTest, ServerCookiesAreStoredAndSentBack) {
    m_server.server().Get("/set", [](const httplib::Request&, httplib::Response& res) {
        // Two Set-Cookie fields, with emplace adding the second instead of replacing the first.
        // The one with Max-Age must get an expiry date; the other is a session cookie without one.
        res.set_header("Set-Cookie", "lasting=1; Max-Age=3600; Path=/");
        res.headers.emplace("Set-Cookie", "session=2; Path=/");
        res.set_content("ok", "text/plain");
    });
    m_server.server().Get("/show", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    m_server.start();
    run(UrlRequest(m_server.url("/set")));

    auto cookies = CookieStorage::sharedHTTPCookieStorage().cookiesForURL(m_server.url("/any"));
    ASSERT_EQ(cookies.size(), 2u);
    for (const auto& cookie : cookies) {
        EXPECT_EQ(cookie.domain, "127.0.0.1");
        EXPECT_EQ(cookie.path, "/");
        EXPECT_EQ(cookie.expiresDate.has_value(), cookie.name == "lasting") << cookie.name;
    }
    EXPECT_TRUE(CookieStorage::sharedHTTPCookieStorage().cookiesForURL("http://elsewhere.test/").empty());

    recorder->reset();
    run(UrlRequest(m_server.url("/show")));
    EXPECT_NE(recorder->body.find("lasting=1"), std::string::npos);
    EXPECT_NE(recorder->body.find("session=2"), std::string::npos);
}

TEST_F(UrlSessionTest, MetricsNoteAReusedConnection) {
    testsupport::HttpTestServer keepAlive;
    // Keeps a connection open for up to 5 requests and 1 s, so the second run can reuse the first
    // one's connection.
    keepAlive.server().set_keep_alive_max_count(5);
    keepAlive.server().set_keep_alive_timeout(1);
    keepAlive.server().Get("/m", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("m", "text/plain");
    });
    keepAlive.start();
    // The recorded path must leave out the query.
    run(UrlRequest(keepAlive.url("/m?secret=1")));
    ASSERT_EQ(recorder->metrics.transactionMetrics.size(), 1u);
    auto first = recorder->metrics.transactionMetrics[0];
    EXPECT_EQ(first.scheme, "http");
    EXPECT_EQ(first.host, "127.0.0.1:" + std::to_string(keepAlive.port()));
    EXPECT_EQ(first.path, "/m");
    EXPECT_FALSE(first.isReusedConnection);
    EXPECT_TRUE(first.connectEndMicros.has_value());

    recorder->reset();
    run(UrlRequest(keepAlive.url("/m")));
    auto second = recorder->metrics.transactionMetrics.at(0);
    EXPECT_TRUE(second.isReusedConnection);
    // A reused connection has no connect phase, so connectEndMicros is empty while
    // responseEndMicros is set.
    EXPECT_FALSE(second.connectEndMicros.has_value());
    EXPECT_TRUE(second.responseEndMicros.has_value());
}

} // namespace
} // namespace host::net
