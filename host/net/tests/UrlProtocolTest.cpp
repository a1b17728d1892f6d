/*
 * Tests how registered protocol classes take over loads from the shared session and from
 * connections, and how the connection itself fetches, redirects, refuses and cancels. Each test
 * runs against a local cloud server scripted per path, whose recorded requests show whether a load
 * reached the network. Two protocol classes drive most tests: one answers from memory, the other
 * relays a tagged copy to the network. Requests carry properties, and protocols read them to avoid
 * taking their own relayed requests a second time. TearDown unregisters every class, so a class
 * registered in one test is never asked in the next.
 */
#include "host/net/UrlProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "HttpTestServer.h"
#include "cloud/CloudServer.h"
#include "host/net/UrlConnection.h"

namespace host::net {
namespace {

using namespace std::chrono_literals;

// Property key a protocol sets on the copy it sends on. Both test classes decline requests
// carrying it, so the copy goes to the network instead of coming back to them.
constexpr const char* TAG = "test.protocol.tag";

// Holds the three arguments of a shared-session completion handler.
struct Result {
    std::string data;
    std::optional<UrlResponse> response;
    std::optional<UrlError> error;
};

// Runs `request` on the shared session to its end.
Result fetchShared(const UrlRequest& request) {
    // The handler captures a shared pointer rather than the move-only promise itself, and sets the
    // value once when the task ends.
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    auto task = UrlSession::sharedSession()->dataTaskWithRequest(
        request, [promise](const std::string& data, const std::optional<UrlResponse>& response,
                           const std::optional<UrlError>& error) { promise->set_value({data, response, error}); });
    task->resume();
    // Flags the test after ten seconds without an answer.
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.get();
}

// Answers from memory: a 200 with `body` for every request it takes.
class MemoryProtocolClass : public UrlProtocolClass {
public:
    MemoryProtocolClass(std::string prefix, std::string body) : m_prefix(std::move(prefix)), m_body(std::move(body)) {}

    // rfind at position 0 is a starts-with test, so an empty prefix takes every URL (used by the
    // configuration test). Tagged requests are declined.
    bool canInitWithRequest(const UrlRequest& request) const override {
        return request.url().rfind(m_prefix, 0) == 0 && !UrlProtocol::propertyForKey(TAG, request);
    }
    std::shared_ptr<UrlProtocol> makeProtocol(const UrlRequest& request,
                                              std::shared_ptr<UrlProtocolClient> client) const override {
        // The counters are shared with the class object, so the test can read how often a load
        // started or stopped even though the loader owns each protocol instance.
        class Memory : public UrlProtocol {
        public:
            Memory(const UrlRequest& request, std::shared_ptr<UrlProtocolClient> client, std::string body,
                   std::shared_ptr<std::atomic<int>> starts, std::shared_ptr<std::atomic<int>> stops, bool answer)
                : UrlProtocol(request, std::move(client)), m_body(std::move(body)), m_starts(std::move(starts)),
                  m_stops(std::move(stops)), m_answer(answer) {}
            // Reports response, data and finish in that order, synchronously inside startLoading.
            // With `answer` false the load never ends, which leaves the test a running load to
            // cancel.
            void startLoading() override {
                ++*m_starts;
                if (!m_answer) return;
                UrlResponse response{200, request().url(), {{"Content-Type", "text/plain"}}};
                // The memory test checks that the connection reports this NOT_ALLOWED policy back.
                client()->didReceiveResponse(*this, response, UrlCacheStoragePolicy::NOT_ALLOWED);
                client()->didLoadData(*this, m_body.data(), m_body.size());
                client()->didFinishLoading(*this);
            }
            void stopLoading() override { ++*m_stops; }

        private:
            std::string m_body;
            std::shared_ptr<std::atomic<int>> m_starts;
            std::shared_ptr<std::atomic<int>> m_stops;
            bool m_answer;
        };
        return std::make_shared<Memory>(request, std::move(client), m_body, starts, stops, answer);
    }

    std::shared_ptr<std::atomic<int>> starts = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> stops = std::make_shared<std::atomic<int>>(0);
    // Set before registering, as the cancel test does, to make the class's loads stay silent.
    bool answer = true;

private:
    std::string m_prefix;
    std::string m_body;
};

// Passes each request it takes on as a tagged copy through a connection and relays the answer,
// as a caching protocol does on a miss.
class RelayProtocolClass : public UrlProtocolClass {
public:
    // Counts every time the class is asked, whatever the answer. Only untagged GETs are taken, and
    // an empty method counts as GET.
    bool canInitWithRequest(const UrlRequest& request) const override {
        ++asked;
        return !UrlProtocol::propertyForKey(TAG, request) && (request.httpMethod().empty() || request.httpMethod() == "GET");
    }
    std::shared_ptr<UrlProtocol> makeProtocol(const UrlRequest& request,
                                              std::shared_ptr<UrlProtocolClient> client) const override {
        class Relay : public UrlProtocol, public UrlConnectionDelegate, public std::enable_shared_from_this<Relay> {
        public:
            using UrlProtocol::UrlProtocol;
            void startLoading() override {
                // The copy keeps URL, cache policy, timeout and headers but drops method, body and
                // properties. So the tag is set after copying, and the tagged copy is declined
                // here and fetched from the network.
                UrlRequest outgoing = request().copyWithUrlPolicyTimeoutAndHeaders();
                UrlProtocol::setProperty(true, TAG, outgoing);
                // shared_from_this makes this protocol the connection's delegate. That needs the
                // Relay to be owned by a shared_ptr, which makeProtocol provides.
                m_connection = UrlConnection::connectionWithRequest(outgoing, shared_from_this());
            }
            // Cancels the inner connection only if startLoading has already made one.
            void stopLoading() override {
                if (m_connection) m_connection->cancel();
            }
            // Each connection callback is passed unchanged to the protocol client, so the caller
            // sees the network answer as the protocol's own.
            void didReceiveResponse(UrlConnection&, const UrlResponse& response) override {
                client()->didReceiveResponse(*this, response, UrlCacheStoragePolicy::NOT_ALLOWED);
            }
            void didReceiveData(UrlConnection&, const void* data, size_t size) override {
                client()->didLoadData(*this, data, size);
            }
            void didFailWithError(UrlConnection&, const UrlError& error) override {
                client()->didFailWithError(*this, error);
            }
            void connectionDidFinishLoading(UrlConnection&) override { client()->didFinishLoading(*this); }

        private:
            std::shared_ptr<UrlConnection> m_connection;
        };
        return std::make_shared<Relay>(request, std::move(client));
    }

    // Mutable because the const canInitWithRequest increments it. It is atomic so the test can
    // read it with load() and no lock.
    mutable std::atomic<int> asked{0};
};

// Every connection delegate call as a line.
class ConnectionRecorder : public UrlConnectionDelegate {
public:
    void willSendRequest(UrlConnection&, const UrlRequest& request, const UrlResponse& redirect) override {
        // A hop reads, for example, "redirect 302 <old url> -> <new url>".
        note("redirect " + std::to_string(redirect.statusCode) + " " + redirect.url + " -> " + request.url());
    }
    void didReceiveResponse(UrlConnection&, const UrlResponse& response) override {
        note("response " + std::to_string(response.statusCode) + " " + response.url);
    }
    void didReceiveData(UrlConnection&, const void* data, size_t size) override {
        std::lock_guard lock(m_mutex);
        body.append(static_cast<const char*>(data), size);
    }
    void didFailWithError(UrlConnection&, const UrlError& error) override {
        note("fail " + std::to_string(error.code), true);
    }
    void connectionDidFinishLoading(UrlConnection&) override { note("finish", true); }

    // Returns true when a failure or finish was noted within ten seconds, and false on timeout.
    bool waitForEnd() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return ended; });
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::string body;
    bool ended = false;

private:
    // The end flag only ever goes from false to true. Every note wakes the waiters so they recheck
    // it.
    void note(const std::string& line, bool end = false) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
        ended = ended || end;
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

class UrlProtocolTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_cloud.start()); }
    // Protocols are unregistered before the server stops.
    void TearDown() override {
        url_protocols::unregisterAllForTesting();
        m_cloud.stop();
    }
    std::string url(const std::string& path) const { return m_cloud.baseUrl() + path; }

    cloud::CloudServer m_cloud;
};

// A plain copy keeps properties, but the headers-only copy keeps URL, cache policy, timeout and
// headers and loses method (it becomes empty), body and properties. The final lines show a
// property can be removed again.
TEST_F(UrlProtocolTest, RequestPropertiesTravelWithTheRequestAndTheHeadersOnlyCopyDropsThem) {
    UrlRequest request("https://a.example/x");
    request.setHttpMethod("POST");
    request.setHttpBody("body");
    request.setTimeoutInterval(12);
    request.setCachePolicy(UrlRequestCachePolicy::RELOAD_IGNORING_LOCAL_CACHE_DATA);
    request.setValue("v", "X-Field");
    UrlProtocol::setProperty(true, TAG, request);

    const UrlRequest copied = request;
    ASSERT_NE(UrlProtocol::propertyForKey(TAG, copied), nullptr);
    // Properties are stored as std::any, so reading one back needs the stored type, here bool.
    EXPECT_TRUE(std::any_cast<bool>(*UrlProtocol::propertyForKey(TAG, copied)));

    const UrlRequest bare = request.copyWithUrlPolicyTimeoutAndHeaders();
    EXPECT_EQ(bare.url(), "https://a.example/x");
    EXPECT_EQ(bare.cachePolicy(), UrlRequestCachePolicy::RELOAD_IGNORING_LOCAL_CACHE_DATA);
    EXPECT_EQ(bare.timeoutInterval(), 12);
    EXPECT_EQ(bare.valueForHTTPHeaderField("X-Field"), "v");
    EXPECT_EQ(bare.httpMethod(), "");
    EXPECT_FALSE(bare.httpBody());
    EXPECT_EQ(UrlProtocol::propertyForKey(TAG, bare), nullptr);

    UrlProtocol::removePropertyForKey(TAG, request);
    EXPECT_EQ(UrlProtocol::propertyForKey(TAG, request), nullptr);
}

TEST_F(UrlProtocolTest, ARegisteredProtocolAnswersFromMemoryAndNothingReachesTheServer) {
    ASSERT_TRUE(url_protocols::registerClass(std::make_shared<MemoryProtocolClass>("https://", "secure memory")));
    ASSERT_TRUE(url_protocols::registerClass(std::make_shared<MemoryProtocolClass>(url("/"), "memory")));

    Result https = fetchShared(UrlRequest("https://127.0.0.1:" + std::to_string(m_cloud.port()) + "/page"));
    EXPECT_FALSE(https.error);
    EXPECT_EQ(https.data, "secure memory");
    ASSERT_TRUE(https.response);
    EXPECT_EQ(https.response->statusCode, 200);

    auto recorder = std::make_shared<ConnectionRecorder>();
    auto connection = UrlConnection::connectionWithRequest(UrlRequest(url("/page")), recorder);
    ASSERT_TRUE(recorder->waitForEnd());
    // A protocol answer reaches the connection delegate as a response and a finish, with no
    // redirect line.
    EXPECT_EQ(recorder->lines(), (std::vector<std::string>{"response 200 " + url("/page"), "finish"}));
    EXPECT_EQ(recorder->body, "memory");
    EXPECT_EQ(connection->cacheStoragePolicy(), UrlCacheStoragePolicy::NOT_ALLOWED);
    EXPECT_TRUE(m_cloud.requests().empty());
}

// Registration stacks, and the newest class is asked first. Registering the same class again
// returns false. Once both are unregistered, the request goes to the scripted server.
TEST_F(UrlProtocolTest, TheLastRegisteredProtocolIsAskedFirst) {
    auto first = std::make_shared<MemoryProtocolClass>(url("/"), "first");
    auto second = std::make_shared<MemoryProtocolClass>(url("/"), "second");
    ASSERT_TRUE(url_protocols::registerClass(first));
    ASSERT_TRUE(url_protocols::registerClass(second));
    EXPECT_FALSE(url_protocols::registerClass(second));
    EXPECT_EQ(fetchShared(UrlRequest(url("/x"))).data, "second");
    url_protocols::unregisterClass(second.get());
    EXPECT_EQ(fetchShared(UrlRequest(url("/x"))).data, "first");
    url_protocols::unregisterClass(first.get());
    // A scripted answer is a status, its headers and a body.
    m_cloud.script("/x", {{200, {{"Content-Type", "text/plain"}}, "network"}});
    EXPECT_EQ(fetchShared(UrlRequest(url("/x"))).data, "network");
}

// The relay is asked twice: it takes the original and declines the tagged copy. The server gets
// exactly one request for the path.
TEST_F(UrlProtocolTest, ATaggedRequestIsNotTakenAgain) {
    auto relay = std::make_shared<RelayProtocolClass>();
    ASSERT_TRUE(url_protocols::registerClass(relay));
    m_cloud.script("/relayed", {{200, {{"Content-Type", "text/plain"}}, "from the server"}});

    Result result = fetchShared(UrlRequest(url("/relayed")));
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.data, "from the server");
    EXPECT_EQ(relay->asked.load(), 2); // the request, then its tagged copy, which it declined
    EXPECT_EQ(m_cloud.requests("/relayed").size(), 1u);
}

// The silent protocol never answers. The test waits until its load has started, then cancels the
// task. The cancel must call stopLoading exactly once and complete the task with
// URL_ERROR_CANCELLED.
TEST_F(UrlProtocolTest, CancellingAProtocolLoadStopsItOnce) {
    auto silent = std::make_shared<MemoryProtocolClass>(url("/"), "");
    silent->answer = false;
    ASSERT_TRUE(url_protocols::registerClass(silent));
    auto promise = std::make_shared<std::promise<std::optional<UrlError>>>();
    auto task = UrlSession::sharedSession()->dataTaskWithRequest(
        UrlRequest(url("/never")),
        [promise](const std::string&, const std::optional<UrlResponse>&, const std::optional<UrlError>& error) {
            promise->set_value(error);
        });
    task->resume();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (silent->starts->load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(silent->starts->load(), 1);
    task->cancel();
    auto future = promise->get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    auto error = future.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, URL_ERROR_CANCELLED);
    EXPECT_EQ(silent->stops->load(), 1);
}

// The network redirect reaches willSendRequest with the 302 and the new request, then the final
// answer follows. A load no protocol answered reports no storage policy.
TEST_F(UrlProtocolTest, TheConnectionReportsEachRedirectHopThenTheFinalAnswer) {
    m_cloud.script("/old", {{302, {{"Location", url("/new")}}, ""}});
    m_cloud.script("/new", {{200, {{"Content-Type", "text/plain"}}, "final"}});
    auto recorder = std::make_shared<ConnectionRecorder>();
    auto connection = UrlConnection::connectionWithRequest(UrlRequest(url("/old")), recorder);
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->lines(), (std::vector<std::string>{"redirect 302 " + url("/old") + " -> " + url("/new"),
                                                           "response 200 " + url("/new"), "finish"}));
    EXPECT_EQ(recorder->body, "final");
    EXPECT_FALSE(connection->cacheStoragePolicy());
}

// A redirect to a file URL ends the load with a single failure, and neither a response nor body
// data is delivered.
TEST_F(UrlProtocolTest, ARedirectToAFileIsRefused) {
    m_cloud.script("/tofile", {{302, {{"Location", "file:///etc/passwd"}}, ""}});
    auto recorder = std::make_shared<ConnectionRecorder>();
    auto connection = UrlConnection::connectionWithRequest(UrlRequest(url("/tofile")), recorder);
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->lines(), std::vector<std::string>{"fail -1002"});
    EXPECT_TRUE(recorder->body.empty());
}

// Non-HTTP schemes fail as unsupported, and the self-signed TLS server fails certificate
// verification. The ftp attempt points at the cloud server's port, yet its request log stays
// empty.
TEST_F(UrlProtocolTest, TheConnectionFetchesOnlyHttpAndHttpsAndVerifiesTls) {
    testsupport::HttpTestServer tls(true);
    tls.server().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    tls.start();
    const std::pair<std::string, int32_t> cases[] = {
        {"ftp://127.0.0.1:" + std::to_string(m_cloud.port()) + "/", URL_ERROR_UNSUPPORTED_URL},
        {"file:///etc/passwd", URL_ERROR_UNSUPPORTED_URL},
        {tls.url("/"), URL_ERROR_SERVER_CERTIFICATE_UNTRUSTED},
    };
    for (const auto& [target, code] : cases) {
        auto recorder = std::make_shared<ConnectionRecorder>();
        auto connection = UrlConnection::connectionWithRequest(UrlRequest(target), recorder);
        ASSERT_TRUE(recorder->waitForEnd()) << target;
        EXPECT_EQ(recorder->lines(), std::vector<std::string>{"fail " + std::to_string(code)}) << target;
    }
    EXPECT_TRUE(m_cloud.requests().empty());
}

// The slow path's reply is held back, and the connection is cancelled at once. After the next
// connection finishes, the cancelled delegate must have heard nothing.
TEST_F(UrlProtocolTest, ACancelledConnectionHearsNothingMore) {
    m_cloud.script("/slow", {{200, {{"Content-Type", "text/plain"}}, "late", 2000}});
    m_cloud.script("/quick", {{200, {{"Content-Type", "text/plain"}}, "quick"}});
    auto cancelled = std::make_shared<ConnectionRecorder>();
    std::weak_ptr<ConnectionRecorder> weakDelegate = cancelled;
    auto slow = UrlConnection::connectionWithRequest(UrlRequest(url("/slow")), cancelled);
    slow->cancel();
    // The cancel reaches the delegate thread before the next connection starts there.
    auto next = std::make_shared<ConnectionRecorder>();
    auto quick = UrlConnection::connectionWithRequest(UrlRequest(url("/quick")), next);
    ASSERT_TRUE(next->waitForEnd());
    EXPECT_TRUE(cancelled->lines().empty());
    cancelled.reset();
    // `slow` is still alive here, so the expired weak pointer shows the cancelled connection holds
    // no strong reference to its delegate.
    EXPECT_TRUE(weakDelegate.expired()); // the connection let its delegate go
}

// The protocol takes any URL containing "/start" and answers with a redirect. The new request is
// offered to the protocols again, declined because it lacks "/start", and then fetched from the
// network. The second half shows a protocol's redirect to a file is refused like a network one.
TEST_F(UrlProtocolTest, AProtocolRedirectIsOfferedAgainAndThenFetched) {
    class Redirecting : public UrlProtocolClass {
    public:
        explicit Redirecting(std::string target) : m_target(std::move(target)) {}
        bool canInitWithRequest(const UrlRequest& request) const override {
            return request.url().find("/start") != std::string::npos;
        }
        std::shared_ptr<UrlProtocol> makeProtocol(const UrlRequest& request,
                                                  std::shared_ptr<UrlProtocolClient> client) const override {
            class Load : public UrlProtocol {
            public:
                Load(const UrlRequest& request, std::shared_ptr<UrlProtocolClient> client, std::string target)
                    : UrlProtocol(request, std::move(client)), m_target(std::move(target)) {}
                // This load only redirects and never reports a finish itself.
                void startLoading() override {
                    client()->wasRedirectedToRequest(*this, UrlRequest(m_target),
                                                     UrlResponse{302, request().url(), {{"Location", m_target}}});
                }
                void stopLoading() override {}

            private:
                std::string m_target;
            };
            return std::make_shared<Load>(request, std::move(client), m_target);
        }

    private:
        std::string m_target;
    };
    m_cloud.script("/end", {{200, {{"Content-Type", "text/plain"}}, "landed"}});
    ASSERT_TRUE(url_protocols::registerClass(std::make_shared<Redirecting>(url("/end"))));
    auto recorder = std::make_shared<ConnectionRecorder>();
    auto connection = UrlConnection::connectionWithRequest(UrlRequest(url("/start")), recorder);
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->lines(), (std::vector<std::string>{"redirect 302 " + url("/start") + " -> " + url("/end"),
                                                           "response 200 " + url("/end"), "finish"}));
    EXPECT_EQ(recorder->body, "landed");

    // A protocol cannot send the load to a file either.
    url_protocols::unregisterAllForTesting();
    ASSERT_TRUE(url_protocols::registerClass(std::make_shared<Redirecting>("file:///etc/passwd")));
    auto refused = std::make_shared<ConnectionRecorder>();
    auto second = UrlConnection::connectionWithRequest(UrlRequest(url("/start")), refused);
    ASSERT_TRUE(refused->waitForEnd());
    EXPECT_EQ(refused->lines(), std::vector<std::string>{"fail -1002"});
}

// A session made from a configuration goes straight to the network even with a class that takes
// every URL. The server sees one request, and the class's stop count stays zero.
TEST_F(UrlProtocolTest, ASessionMadeFromAConfigurationNeverConsultsTheProtocols) {
    auto everything = std::make_shared<MemoryProtocolClass>("", "memory");
    ASSERT_TRUE(url_protocols::registerClass(everything));
    m_cloud.script("/sdk", {{200, {{"Content-Type", "text/plain"}}, "from the cloud"}});

    class Collector : public UrlSessionDelegate {
    public:
        void didReceiveData(UrlSession&, DataTask&, const void* data, size_t size) override {
            body.append(static_cast<const char*>(data), size);
        }
        void didCompleteWithError(UrlSession&, DataTask&, const std::optional<UrlError>& error) override {
            done.set_value(error);
        }
        std::string body;
        std::promise<std::optional<UrlError>> done;
    };
    auto collector = std::make_shared<Collector>();
    // An empty configuration with a delegate: data and completion arrive through the delegate, not
    // through a handler.
    auto session = UrlSession::sessionWithConfiguration({}, collector);
    auto future = collector->done.get_future();
    session->dataTaskWithRequest(UrlRequest(url("/sdk")))->resume();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(future.get());
    EXPECT_EQ(collector->body, "from the cloud");
    EXPECT_EQ(m_cloud.requests("/sdk").size(), 1u);
    EXPECT_EQ(everything->stops->load(), 0);
    session->invalidateAndCancel();
}

// A session built with a delegate throws logic_error when given a completion handler, even a null
// one.
TEST_F(UrlProtocolTest, CompletionHandlersBelongToTheSharedSession) {
    auto session = UrlSession::sessionWithConfiguration({}, std::make_shared<UrlSessionDelegate>());
    EXPECT_THROW(session->dataTaskWithRequest(UrlRequest(url("/x")), nullptr), std::logic_error);
    session->invalidateAndCancel();
}

} // namespace
} // namespace host::net
