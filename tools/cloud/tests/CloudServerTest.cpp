#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CloudTestSupport.h"
#include "LoopbackServer.h"
#include "RequestLog.h"
#include "Scripts.h"

namespace cloud::test {
namespace {

using CloudServerTest = CloudTest;
using Clock = std::chrono::steady_clock;

ScriptedAnswer answer(int status, std::string body = "", HeaderList headers = {}) {
    ScriptedAnswer scripted;
    scripted.status = status;
    scripted.body = std::move(body);
    scripted.headers = std::move(headers);
    return scripted;
}

ScriptedAnswer used(ScriptedAnswer scripted, int times) {
    scripted.times = times;
    return scripted;
}

ScriptedAnswer delayed(ScriptedAnswer scripted, int64_t delayMillis) {
    scripted.delayMillis = delayMillis;
    return scripted;
}

ScriptedAnswer dropped(ScriptedAnswer scripted) {
    scripted.drop = true;
    return scripted;
}

// A new connection to the server on 127.0.0.1:`port`, its reads and writes failing after a generous
// bound; -1 when it cannot be opened. The caller closes it.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    const timeval bound{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `head` (which may carry a body sent at once) on a new connection to the server, `pause`
// after the connection opened, then `body` once the server has given leave to send it, and returns
// every byte the server wrote until it closed the connection. A missing answer fails after a
// generous bound.
std::string exchangeRaw(int port, const std::string& head, const std::string& body = "",
                        std::chrono::milliseconds pause = {}) {
    const int fd = connectTo(port);
    if (fd < 0) return {};
    std::string received;
    auto sendAll = [fd](const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    };
    auto receive = [fd, &received] {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) received.append(buffer, static_cast<size_t>(n));
        return n > 0;
    };
    std::this_thread::sleep_for(pause);
    if (sendAll(head)) {
        bool open = true;
        if (!body.empty()) {
            const std::string leave = "HTTP/1.1 100 Continue\r\n\r\n";
            while (open && received.size() < leave.size()) open = receive();
            if (open && received.compare(0, leave.size(), leave) == 0) open = sendAll(body);
        }
        while (open) open = receive();
    }
    ::close(fd);
    return received;
}

// The backlog of this process's socket listening on 127.0.0.1:`port`, as the kernel holds it (what
// `ss -ltn` shows as its Send-Q); 0 when there is no such socket.
uint32_t listeningBacklog(int port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        int listening = 0;
        socklen_t size = sizeof(listening);
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != port) {
            continue;
        }
        // A listening socket's TCP facts carry its backlog where a connection's carry its SACKs.
        tcp_info info{};
        socklen_t infoSize = sizeof(info);
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoSize) == 0) return info.tcpi_sacked;
    }
    return 0;
}

// The kernel's cap on any listening socket's backlog.
uint32_t systemMaxBacklog() {
    std::ifstream in("/proc/sys/net/core/somaxconn");
    uint32_t cap = SOMAXCONN;
    in >> cap;
    return cap;
}

int64_t millisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST_F(CloudServerTest, ListensOnLoopbackOnly) {
    EXPECT_GT(m_server->port(), 0);
    EXPECT_EQ(m_server->baseUrl(), "http://127.0.0.1:" + std::to_string(m_server->port()));
    CloudServer second;
    std::string error;
    EXPECT_FALSE(second.start(error, m_server->port())) << "the port is taken";
    EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(m_server->port()));
}

TEST_F(CloudServerTest, UnknownPathIs404AndWrongMethodIs405) {
    auto unknown = m_client->Get("/session/1/apps/app1/nothing");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_TRUE(json::parse(unknown->body)["error"].is_string());
    auto wrong = m_client->Get("/session/1/apps/app1/sessions");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 405);
    EXPECT_EQ(wrong->get_header_value("Allow"), "POST");
    EXPECT_EQ(m_client->Delete("/configuration/1.0/sessions/my")->status, 405);
}

TEST_F(CloudServerTest, ScriptsAnswerInOrderAndCountThenTheBuiltInAnswers) {
    const std::string path = "/configuration/1.0/sessions/my";
    m_server->script(path, {used(answer(503, "busy", {{"Retry-After", "1"}}), 2),
                            answer(200, R"({"config":{"k":"v"}})", {{"Content-Type", "application/json"}})});

    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) {
        auto result = m_client->Get(path);
        ASSERT_TRUE(result);
        statuses.push_back(result->status);
        if (i == 0) {
            EXPECT_EQ(result->body, "busy");
            EXPECT_EQ(result->get_header_value("Retry-After"), "1");
        }
        if (i == 2) {
            EXPECT_EQ(result->body, R"({"config":{"k":"v"}})");
            EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
        }
    }
    EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200}));
    EXPECT_EQ(m_client->Get(path)->status, 401) << "the script is spent: the built-in handler answers";

    // Any path, built-in or not; an answer used always never runs out.
    m_server->script("/media/a.png", {used(answer(200, "cached file", {{"Content-Type", "text/plain"}}),
                                           ScriptedAnswer::ALWAYS),
                                      answer(404)});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m_client->Get("/media/a.png")->body, "cached file");
    m_server->clearScripts();
    EXPECT_EQ(m_client->Get("/media/a.png")->status, 404);

    EXPECT_THROW(m_server->script(path, {used(answer(200), 0)}), std::invalid_argument);
}

TEST_F(CloudServerTest, ScriptedUnauthorisedOnceLetsTheNextLoginThrough) {
    const std::string path = "/session/1/apps/app1/sessions";
    m_server->script(path, {answer(401, R"({"error":"x"})", {{"Content-Type", "application/json"}})});
    int status = 0;
    login("install-1", nullptr, &status);
    EXPECT_EQ(status, 401);
    login("install-1", nullptr, &status);
    EXPECT_EQ(status, 200);
}

TEST_F(CloudServerTest, ADroppedAnswerFailsTheClient) {
    m_server->script("/configuration/1.0/sessions/my",
                     {dropped(answer(200, R"({"config":{}})", {{"Content-Type", "application/json"}})),
                      dropped(answer(200))});
    for (int i = 0; i < 2; ++i) {
        auto result = m_client->Get("/configuration/1.0/sessions/my");
        EXPECT_FALSE(result) << "got status " << (result ? result->status : 0);
    }
    EXPECT_EQ(m_client->Get("/configuration/1.0/sessions/my")->status, 401) << "the server still serves";
}

TEST_F(CloudServerTest, AHeldAnswerDoesNotHoldUpOthers) {
    m_server->script("/slow", {answer(200, "late")});
    m_server->hold("/slow");
    std::string slowBody; // read once the thread is joined
    std::atomic<bool> slowAnswered{false};
    std::thread slow([&] {
        httplib::Client client(m_server->baseUrl());
        auto result = client.Get("/slow");
        if (result) slowBody = result->body;
        slowAnswered = true;
    });
    ASSERT_TRUE(m_server->waitForRequests("/slow", 1, 5000));
    EXPECT_EQ(m_client->Get("/fast")->status, 404) << "answered while the slow one waits";
    EXPECT_FALSE(slowAnswered.load()) << "still held";
    m_server->release("/slow");
    slow.join();
    EXPECT_EQ(slowBody, "late");
}

TEST_F(CloudServerTest, StopCutsALongDelayShort) {
    m_server->script("/slow", {delayed(answer(200, "late"), 10000)});
    std::thread slow([&] {
        httplib::Client client(m_server->baseUrl());
        client.set_read_timeout(20, 0);
        client.Get("/slow");  // the answer or a closed connection; either way it ends
    });
    ASSERT_TRUE(m_server->waitForRequests("/slow", 1, 5000));
    const auto start = Clock::now();
    m_server->stop();
    EXPECT_LT(millisSince(start), 1000);
    slow.join();
    EXPECT_LT(millisSince(start), 2000);
}

TEST_F(CloudServerTest, StopClosesConnectionsStillWaitingForTheirRequestAtOnce) {
    // One connection has sent nothing yet, one stopped halfway through its request.
    std::vector<int> waiting;
    for (const std::string sent : {"", "GET /nothing HTTP/1.1\r\nHost: 12"}) {
        const int fd = connectTo(m_server->port());
        ASSERT_GE(fd, 0);
        waiting.push_back(fd);
        ASSERT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
    }
    // A connection opened after them is answered, so the server has taken them.
    EXPECT_THAT(exchangeRaw(m_server->port(), "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
                ::testing::StartsWith("HTTP/1.1 404 "));
    const auto start = Clock::now();
    m_server->stop();
    EXPECT_LT(millisSince(start), 1000) << "their requests are not waited for";
    for (const int fd : waiting) {
        char byte = 0;
        EXPECT_LE(::recv(fd, &byte, 1, 0), 0) << "closed without an answer";
        ::close(fd);
    }
    EXPECT_LT(millisSince(start), 1000);
}

TEST_F(CloudServerTest, BothOriginsListenWithRoomForABurstOfConnections) {
    // A client may let a hundred waiting transfers go at once, each on a connection of its own. The
    // kernel drops what the listener's queue cannot hold, and the clients resend only after growing
    // pauses (the HTTP library's own backlog is five).
    const uint32_t expected = std::min<uint32_t>(SOMAXCONN, systemMaxBacklog());
    EXPECT_EQ(listeningBacklog(m_server->port()), expected) << "the maker's origin";
    const std::string outside = m_server->outsideBaseUrl();
    const int outsidePort = std::stoi(outside.substr(outside.rfind(':') + 1));
    EXPECT_EQ(listeningBacklog(outsidePort), expected) << "the outside origin";
}

TEST_F(CloudServerTest, RecordsEveryRequest) {
    m_nowMillis = 1234;
    auto result = m_client->Post("/session/1/apps/app1/test_devices/AAAAAA/logs?a=1&b=%20",
                                 {{"X-Access-Token", "t"}, {"Kavel-Sgs", "1, 7"}}, "body bytes", "application/json");
    ASSERT_TRUE(result);
    m_client->Get("/other");

    ASSERT_TRUE(m_server->waitForRequests("/other", 1, 1000));
    EXPECT_EQ(m_server->requests().size(), 2u);
    const auto logs = m_server->requests(std::string("/session/1/apps/app1/test_devices/AAAAAA/logs"));
    ASSERT_EQ(logs.size(), 1u);
    const RecordedRequest& request = logs[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.query, "a=1&b=%20");
    EXPECT_EQ(request.body, "body bytes");
    EXPECT_EQ(request.status, 401);
    EXPECT_EQ(request.arrivalMillis, 1234);
    EXPECT_EQ(request.header("x-access-token"), "t");
    EXPECT_EQ(request.header("Kavel-Sgs"), "1, 7");
    EXPECT_EQ(request.header("Absent"), "");
    bool sawContentType = false;
    for (const auto& [name, value] : request.headers) {
        EXPECT_NE(name, "REMOTE_ADDR");
        sawContentType |= name == "Content-Type" && value == "application/json";
    }
    EXPECT_TRUE(sawContentType);

    EXPECT_FALSE(m_server->waitForRequests("/other", 2, 50)) << "bounded";
    m_server->clearRequests();
    EXPECT_TRUE(m_server->requests().empty());
}

TEST(RequestLogTest, KeepsTheLastTenThousand) {
    RequestLog log;
    for (int i = 0; i < 10005; ++i) {
        RecordedRequest request;
        request.path = "/x";
        request.query = std::to_string(i);
        log.answered(log.arrive(request), 200 + i % 2);
    }
    const auto kept = log.list(std::nullopt);
    ASSERT_EQ(kept.size(), RequestLog::MAX_KEPT);
    EXPECT_EQ(kept.front().query, "5");
    EXPECT_EQ(kept.front().status, 201);
    EXPECT_EQ(kept.back().query, "10004");
    EXPECT_EQ(kept.back().status, 200);
    EXPECT_TRUE(log.waitFor("/x", 10000, 0));
}

TEST(ScriptBookTest, DelaysAreCutToThirtySeconds) {
    ScriptBook book;
    book.add("/p", {delayed(answer(200), 60000), delayed(answer(200), -5)});
    EXPECT_EQ(book.take("/p")->delayMillis, ScriptBook::MAX_DELAY_MILLIS);
    EXPECT_EQ(book.take("/p")->delayMillis, 0);
    EXPECT_FALSE(book.take("/p"));
}

TEST_F(CloudServerTest, ABodyAnnouncedOverSixteenMebibytesIsRefusedBeforeItIsSent) {
    // The client announces the body and waits for leave to send it; the server answers on the header.
    const std::string answer = exchangeRaw(m_server->port(),
                                           "POST /session/1/apps/app1/sessions HTTP/1.1\r\n"
                                           "Host: 127.0.0.1\r\n"
                                           "Content-Type: application/json\r\n"
                                           "Content-Length: " + std::to_string(16 * 1024 * 1024 + 1) + "\r\n"
                                           "Expect: 100-continue\r\n\r\n");
    EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 413 ")) << "no leave to send the body";
    EXPECT_THAT(answer, ::testing::HasSubstr("Connection: close"));
    EXPECT_TRUE(m_server->requests().empty()) << "never reaches the services";

    const std::string fits = exchangeRaw(m_server->port(),
                                         "POST /session/1/apps/app1/sessions HTTP/1.1\r\n"
                                         "Host: 127.0.0.1\r\n"
                                         "Content-Type: application/json\r\n"
                                         "Content-Length: 2\r\n"
                                         "Expect: 100-continue\r\n\r\n",
                                         "{}");
    EXPECT_THAT(fits, ::testing::StartsWith("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 400 "));
}

TEST_F(CloudServerTest, AClientSlowToSendItsRequestIsStillAnswered) {
    // A loaded client's request may follow its connection by seconds; closing the connection
    // sooner would leave that client without any answer.
    const std::string answer = exchangeRaw(m_server->port(), "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "",
                                           std::chrono::milliseconds(2000));
    EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 404 "));
}

// `body` in chunks of at most a mebibyte, with the closing chunk.
std::string chunked(const std::string& body) {
    constexpr size_t CHUNK_BYTES = 1024 * 1024;
    std::string out;
    for (size_t at = 0; at < body.size(); at += CHUNK_BYTES) {
        const size_t size = std::min(CHUNK_BYTES, body.size() - at);
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", size);
        out += line;
        out.append(body, at, size);
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

TEST_F(CloudServerTest, ABodyOverSixteenMebibytesIsReadThenRefusedHoweverItIsSent) {
    // No leave asked for: the whole body follows the header at once, and the 413 comes after it. The
    // limit holds for the body as the services would see it: unchunked and inflated.
    constexpr size_t LIMIT = 16 * 1024 * 1024;
    const std::string head =
        "POST /session/1/apps/app1/sessions HTTP/1.1\r\n"
        "Host: 127.0.0.1\r\n"
        "Content-Type: application/json\r\n";
    auto sentWhole = [&head](size_t size) {
        return head + "Content-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'x');
    };
    auto sentChunked = [&head](size_t size) {
        return head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(std::string(size, 'x'));
    };
    auto sentCompressed = [&head](size_t size) {
        const std::string body = gzipped(std::string(size, 'x'));
        return head + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    auto sentCompressedInChunks = [&head](size_t size) {
        return head + "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
               chunked(gzipped(std::string(size, 'x')));
    };
    const struct {
        const char* how;
        std::function<std::string(size_t)> request;
    } cases[] = {
        {"whole", sentWhole},
        {"chunked", sentChunked},
        {"compressed", sentCompressed},
        {"compressed in chunks", sentCompressedInChunks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        m_server->clearRequests();
        const std::string answer = exchangeRaw(m_server->port(), c.request(LIMIT + 1));
        EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 413 "));
        EXPECT_THAT(answer, ::testing::HasSubstr("request body too large"));
        EXPECT_TRUE(m_server->requests().empty()) << "never reaches the services";
        // At the limit, the body reaches them whole.
        EXPECT_THAT(exchangeRaw(m_server->port(), c.request(LIMIT)), ::testing::StartsWith("HTTP/1.1 400 "));
        const auto seen = m_server->requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].bodySize, LIMIT);
        // The record keeps only the body's start.
        EXPECT_TRUE(seen[0].body == std::string(RecordedRequest::MAX_KEPT_BODY_BYTES, 'x'))
            << seen[0].body.size() << " bytes";
    }
}

// What a client that sends a request as long as the server takes it sees.
struct Streamed {
    std::string answer; // every byte the server wrote
    size_t sent = 0;    // bytes of the request that went out
    bool cut = false;   // the server closed the connection before the request was sent whole
};

// Sends `head`, then the pieces `next` makes until it makes an empty one or `most` bytes went out,
// on a new connection, while another thread reads the answer until the server closes the connection.
Streamed streamRequest(int port, const std::string& head, const std::function<std::string()>& next, size_t most) {
    Streamed out;
    const int fd = connectTo(port);
    if (fd < 0) return out;
    std::thread reader([fd, &out] {
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) out.answer.append(buffer, static_cast<size_t>(n));
    });
    for (std::string piece = head; !piece.empty() && !out.cut && out.sent < most; piece = next()) {
        for (size_t at = 0; at < piece.size();) {
            const ssize_t n = ::send(fd, piece.data() + at, piece.size() - at, MSG_NOSIGNAL);
            if (n <= 0) {
                out.cut = errno == EPIPE || errno == ECONNRESET;
                if (!out.cut) ADD_FAILURE() << "the server neither read nor closed the connection";
                break;
            }
            at += static_cast<size_t>(n);
            out.sent += static_cast<size_t>(n);
        }
    }
    if (!out.cut) ::shutdown(fd, SHUT_WR);
    reader.join();
    ::close(fd);
    return out;
}

// A body that never ends, in chunks of 64 KiB; `first` goes before it.
std::function<std::string()> endlessChunks(std::string first = "") {
    return [first = std::move(first)]() mutable {
        std::string piece = std::move(first) + "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
        first.clear();
        return piece;
    };
}

// Requests whose bodies no route reads are refused before any of their body is read, and no
// request is read past its budget (the head's, then the body's with its framing): the server
// closes the connection instead. None of them reaches the services.
TEST_F(CloudServerTest, RequestsAreRefusedUnreadOrCutOffAtTheirBudget) {
    const std::string outside = m_server->outsideBaseUrl();
    const int outsidePort = std::stoi(outside.substr(outside.rfind(':') + 1));
    const std::string route = "/session/1/apps/app1/sessions";
    // What the server may take of a request before it closes the connection, and what the sockets'
    // buffers hold on top.
    constexpr size_t BUDGET = LoopbackServer::MAX_HEAD_BYTES + LoopbackServer::MAX_BODY_BYTES +
                              LoopbackServer::BODY_FRAMING_BYTES;
    constexpr size_t BUFFERED = 32 * 1024 * 1024;
    const std::string compressed = gzipped(std::string(4 * 1024 * 1024, '\0'));
    auto once = [](std::string body) {
        return [body = std::move(body)]() mutable { return std::exchange(body, std::string()); };
    };
    const struct {
        const char* what;
        int port;
        std::string head;
        std::function<std::string()> body;
        const char* answer; // the start of the answer; null when the connection may just close
        bool cut = true;    // the server closes the connection before it has the request whole
    } cases[] = {
        {"a form, chunked", m_server->port(),
         "POST " + route + " HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n"
         "Content-Type: Multipart/Form-Data; boundary=b\r\n\r\n",
         endlessChunks("31\r\n--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n\r\n"),
         "HTTP/1.1 415 "},
        {"PUT to the outside origin, chunked", outsidePort,
         "PUT /files/x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", endlessChunks(),
         "HTTP/1.1 405 "},
        {"PUT to the outside origin, compressed", outsidePort,
         "PUT /files/x HTTP/1.1\r\nHost: h\r\nContent-Encoding: gzip\r\nContent-Length: " +
             std::to_string(compressed.size()) + "\r\n\r\n",
         once(compressed), "HTTP/1.1 405 ", false},
        {"PRI, chunked", m_server->port(), "PRI " + route + " HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n",
         endlessChunks(), "HTTP/1.1 501 "},
        {"a chunk-size line without its end", m_server->port(),
         "POST " + route + " HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n",
         [] { return std::string(0x10000, 'f'); }, nullptr},
        {"a body that never ends", m_server->port(),
         "POST " + route + " HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", endlessChunks(),
         nullptr},
        {"headers that never end", m_server->port(), "GET / HTTP/1.1\r\nHost: h\r\n",
         [] { return "X-Flood: " + std::string(1000, 'h') + "\r\n"; }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Streamed streamed = streamRequest(c.port, c.head, c.body, BUDGET + BUFFERED);
        EXPECT_EQ(streamed.cut, c.cut);
        if (c.answer) EXPECT_THAT(streamed.answer, ::testing::StartsWith(c.answer));
        if (c.answer && std::string(c.answer).find("405") != std::string::npos) {
            EXPECT_THAT(streamed.answer, ::testing::HasSubstr("Allow: GET, HEAD, POST\r\n"));
        }
    }
    EXPECT_THAT(m_server->requests(), ::testing::IsEmpty());
}

TEST_F(CloudServerTest, RequestLoggerGetsOneLineWithoutValues) {
    CloudServer server(testData());
    std::mutex mutex;
    std::vector<std::string> lines;
    server.setRequestLogger([&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    ASSERT_TRUE(server.start());
    httplib::Client client(server.baseUrl());
    client.Get("/configuration/1.0/sessions/my", {{"X-Access-Token", "tcloud-at-secretish"}});
    client.Get("/bad%0Apath");
    server.stop();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], ::testing::MatchesRegex("GET /configuration/1\\.0/sessions/my 401 [0-9]+ms"));
    EXPECT_THAT(lines[1], ::testing::MatchesRegex("GET /bad\\?path 404 [0-9]+ms"));
}

} // namespace
} // namespace cloud::test
