#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace cloud {
namespace {

void refuse(httplib::Response& response, int status, const char* message) {
    response.status = status;
    response.set_content(std::string(R"({"error":")") + message + "\"}", "application/json");
}

void refuseAsTooLarge(httplib::Response& response) {
    refuse(response, 413, "request body too large");
}

// The methods whose bodies the library reads: when no route of the method takes the request, it
// reads the body whole into the request before it answers.
bool libraryReadsBodyOf(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
}

// A form body, whose parts the library would parse (it takes any type that begins so).
bool isForm(const httplib::Request& request) {
    constexpr std::string_view FORM = "multipart/form-data";
    const std::string type = request.get_header_value("Content-Type");
    const size_t start = std::min(type.find_first_not_of(" \t"), type.size());
    if (type.size() - start < FORM.size()) return false;
    return std::equal(FORM.begin(), FORM.end(), type.begin() + static_cast<std::ptrdiff_t>(start),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// A body route's handler as the library takes it.
httplib::Server::HandlerWithContentReader readingBody(LoopbackServer::BodyHandler handler) {
    return [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response,
                                          const httplib::ContentReader& reader) {
        std::string body;
        size_t received = 0;
        // Past the limit the rest is read and dropped, within the connection's budget: the client,
        // still sending, gets the refusal instead of a reset connection.
        const bool read = reader([&](const char* data, size_t size) {
            received += size;
            if (received <= LoopbackServer::MAX_BODY_BYTES) body.append(data, size);
            return true;
        });
        // The library answers 413 for an announced length over the limit.
        if (received > LoopbackServer::MAX_BODY_BYTES || response.status == 413) {
            refuseAsTooLarge(response);
        } else if (!read) {
            // The library's status for a body it could not read (500 when inflating cannot start).
            if (response.status == -1) response.status = 400;
        } else {
            handler(request, std::move(body), response);
        }
    };
}

// True when the request's "Content-Length" announces a body over the limit.
bool announcesTooLargeBody(const httplib::Request& request) {
    if (!request.has_header("Content-Length")) return false;
    const std::string value = request.get_header_value("Content-Length");
    uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc::result_out_of_range) return true;
    return error == std::errc() && end == value.data() + value.size() &&
           length > LoopbackServer::MAX_BODY_BYTES;
}

// After a failed accept the listening thread tries again after this pause.
constexpr auto ACCEPT_RETRY_INTERVAL = std::chrono::milliseconds(10);
// Bytes taken from a connection at once: the library reads a request head a byte at a time, from them.
constexpr size_t READ_BUFFER_BYTES = 4096;

// One connection seen as the library's stream: each wait for the client is bounded by the waiting
// time, and a connection shut down by stopRunning() ends every wait at once. What it hands the
// library is counted against the request's budget, and a read past the budget fails.
class ConnectionStream final : public httplib::Stream {
public:
    explicit ConnectionStream(socket_t sock) : m_socket(sock) {}

    bool is_readable() const override { return waitFor(POLLIN); }
    bool is_writable() const override { return waitFor(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override {
        const size_t allowed = m_inHead ? LoopbackServer::MAX_HEAD_BYTES - m_headBytes
                                        : LoopbackServer::MAX_BODY_BYTES + LoopbackServer::BODY_FRAMING_BYTES -
                                              m_bodyBytes;
        if (allowed == 0) {
            m_spent = true;
            return -1;
        }
        const ssize_t taken = take(ptr, std::min(size, allowed));
        if (taken > 0) count(ptr, static_cast<size_t>(taken));
        return taken;
    }

    // Reads and drops what the client still sends, within the budget, until it closes the
    // connection or stalls.
    void dropRest() {
        char sink[READ_BUFFER_BYTES];
        while (read(sink, sizeof(sink)) > 0) {
        }
    }

    // True once a read went past the budget.
    bool isSpent() const { return m_spent; }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t sent = 0;
        do {
            sent = ::send(m_socket, ptr, size, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(::getsockname, ip, port);
    }
    socket_t socket() const override { return m_socket; }

private:
    ssize_t take(char* ptr, size_t size) {
        if (m_next == m_end) {
            if (!is_readable()) return -1;
            if (size >= sizeof(m_buffer)) return receive(ptr, size);
            const ssize_t received = receive(m_buffer, sizeof(m_buffer));
            if (received <= 0) return received;
            m_next = 0;
            m_end = static_cast<size_t>(received);
        }
        const size_t taken = std::min(size, m_end - m_next);
        std::memcpy(ptr, m_buffer + m_next, taken);
        m_next += taken;
        return static_cast<ssize_t>(taken);
    }

    // Counts the bytes handed to the library. The head ends with its first line that is "\r\n"
    // alone after the request line, as the library reads it (a byte at a time).
    void count(const char* data, size_t size) {
        size_t at = 0;
        for (; at < size && m_inHead; ++at) {
            const char c = data[at];
            ++m_headBytes;
            if (c == '\n') {
                m_inHead = !(m_lineBytes == 1 && m_previous == '\r' && m_pastRequestLine);
                m_pastRequestLine = true;
                m_lineBytes = 0;
            } else {
                ++m_lineBytes;
            }
            m_previous = c;
        }
        m_bodyBytes += size - at;
    }

    bool waitFor(short events) const {
        pollfd entry{m_socket, events, 0};
        int ready = 0;
        do {
            ready = ::poll(&entry, 1, static_cast<int>(LoopbackServer::WAIT_SECONDS * 1000));
        } while (ready < 0 && errno == EINTR);
        return ready > 0;
    }

    ssize_t receive(char* ptr, size_t size) {
        ssize_t received = 0;
        do {
            received = ::recv(m_socket, ptr, size, 0);
        } while (received < 0 && errno == EINTR);
        return received;
    }

    template <class Query>
    void address(Query query, std::string& ip, int& port) const {
        sockaddr_in name{};
        socklen_t length = sizeof(name);
        char text[INET_ADDRSTRLEN] = {};
        if (query(m_socket, reinterpret_cast<sockaddr*>(&name), &length) != 0 || name.sin_family != AF_INET ||
            ::inet_ntop(AF_INET, &name.sin_addr, text, sizeof(text)) == nullptr) {
            return;
        }
        ip = text;
        port = ntohs(name.sin_port);
    }

    socket_t m_socket;
    char m_buffer[READ_BUFFER_BYTES];
    size_t m_next = 0;
    size_t m_end = 0;
    bool m_inHead = true;
    size_t m_headBytes = 0;
    size_t m_bodyBytes = 0; // after the head
    bool m_pastRequestLine = false;
    size_t m_lineBytes = 0; // of the head's current line
    char m_previous = 0;
    bool m_spent = false;
};

} // namespace

LoopbackServer::LoopbackServer(size_t workerThreads) : m_workerThreads(workerThreads) {
    // An announced body over the limit is read and dropped before the 413, so that the answer is not
    // lost to a connection reset under the client's sending.
    set_payload_max_length(MAX_BODY_BYTES);
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        return refusesBody(request, response) ? HandlerResponse::Handled : HandlerResponse::Unhandled;
    });
    // A client that asks before sending its body is refused on its head alone, so it never sends
    // the body.
    set_expect_100_continue_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (refusesBody(request, response)) return response.status;
        if (!announcesTooLargeBody(request)) return 100;
        refuseAsTooLarge(response);
        return response.status;
    });
}

void LoopbackServer::route(const std::string& method, const std::string& pattern, Handler handler) {
    if (method == "GET") {
        Get(pattern, std::move(handler));
    } else if (method == "OPTIONS") {
        Options(pattern, std::move(handler));
    } else {
        throw std::invalid_argument("a route without a body is for GET or OPTIONS, not " + method);
    }
    m_routes.push_back(Route{method, std::regex(pattern)});
}

void LoopbackServer::route(const std::string& method, const std::string& pattern, BodyHandler handler) {
    HandlerWithContentReader reader = readingBody(std::move(handler));
    if (method == "POST") {
        Post(pattern, std::move(reader));
    } else if (method == "PUT") {
        Put(pattern, std::move(reader));
    } else if (method == "PATCH") {
        Patch(pattern, std::move(reader));
    } else if (method == "DELETE") {
        Delete(pattern, std::move(reader));
    } else {
        throw std::invalid_argument("a route with a body is for POST, PUT, PATCH or DELETE, not " + method);
    }
    m_routes.push_back(Route{method, std::regex(pattern)});
}

bool LoopbackServer::refusesBody(const httplib::Request& request, httplib::Response& response) const {
    if (!libraryReadsBodyOf(request.method)) return false;
    // The preface of HTTP/2, which the library lets through: a method the server does not know.
    if (request.method == "PRI") {
        refuse(response, 501, "method not implemented");
        return true;
    }
    std::set<std::string> allowed;
    bool routed = false;
    for (const Route& route : m_routes) {
        if (!std::regex_match(request.path, route.pattern)) continue;
        if (route.method == request.method) {
            routed = true;
            break;
        }
        allowed.insert(route.method);
        if (route.method == "GET") allowed.insert("HEAD");
    }
    if (!routed && allowed.empty()) {
        refuse(response, 404, "no such resource");
        return true;
    }
    if (!routed) {
        refuse(response, 405, "method not allowed");
        std::string allow;
        for (const std::string& method : allowed) allow += (allow.empty() ? "" : ", ") + method;
        response.set_header("Allow", allow);
        return true;
    }
    if (isForm(request)) {
        refuse(response, 415, "forms are not accepted");
        return true;
    }
    return false;
}

LoopbackServer::~LoopbackServer() {
    stopRunning();
}

int LoopbackServer::bindLoopback(int port) {
    if (port < 0 || port > 65535 || m_listening != INVALID_SOCKET) return -1;
    const socket_t sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock == INVALID_SOCKET) return -1;
    // Address reuse only: a port left in TIME_WAIT by a stopped server is bound again at once, but
    // no second server shares a taken port.
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof(address);
    // A backlog of SOMAXCONN: a burst of connections beyond what the listener has taken would
    // overflow a small one, and the kernel would drop their requests; the clients resend only after
    // growing pauses, and most meet their own time-out first.
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(sock, SOMAXCONN) != 0 ||
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(sock);
        return -1;
    }
    m_listening = sock;
    return ntohs(address.sin_port);
}

bool LoopbackServer::runInBackground() {
    if (m_listening == INVALID_SOCKET || m_workers || isStopping()) return false;
    m_workers = std::make_unique<httplib::ThreadPool>(m_workerThreads);
    try {
        m_listener = std::thread([this, listening = m_listening] { acceptConnections(listening); });
    } catch (const std::system_error&) {
        return false; // stopRunning() ends the workers
    }
    return true;
}

void LoopbackServer::stopRunning() {
    {
        host::base::MutexLock lock(m_mutex);
        if (m_stopping) return;
        m_stopping = true;
        // The workers waiting on these connections wake at once and close them.
        for (const socket_t sock : m_connections) ::shutdown(sock, SHUT_RDWR);
    }
    if (m_listener.joinable()) {
        // Ends the listening thread's accept; the socket stays open, so its number is not reused
        // while that thread may still use it.
        ::shutdown(m_listening, SHUT_RDWR);
        m_listener.join();
    }
    // Connections accepted meanwhile are closed unanswered. The workers run whenever they were
    // made, even when the listening thread could not start.
    if (m_workers) m_workers->shutdown();
    if (m_listening != INVALID_SOCKET) ::close(m_listening);
    m_listening = INVALID_SOCKET;
}

void LoopbackServer::acceptConnections(socket_t listening) {
    for (;;) {
        const socket_t sock = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (sock == INVALID_SOCKET) {
            if (isStopping()) return;
            // Out of descriptors or memory for now, a signal, a connection that failed before it
            // was taken (Linux passes on its network errors) or a fault of the socket itself:
            // connections wait in the backlog meanwhile, and no error makes the thread spin.
            std::this_thread::sleep_for(ACCEPT_RETRY_INTERVAL);
            continue;
        }
        // A stalled write ends after the waiting time, as a stalled read does.
        const timeval limit{WAIT_SECONDS, 0};
        ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        m_workers->enqueue([this, sock] { serveConnection(sock); });
    }
}

void LoopbackServer::serveConnection(socket_t sock) {
    if (track(sock)) {
        ConnectionStream stream(sock);
        // One request per connection: no worker is held by an idle kept-alive connection.
        if (stream.is_readable()) {
            bool closed = false;
            process_request(stream, /*close_connection=*/true, closed, nullptr);
            // The answer ends the connection: a client reads it, then closes. One still sending a
            // body that was refused unread is let finish within the budget, so that it reads the
            // answer rather than a reset; a request past its budget is cut off at once.
            if (!stream.isSpent()) {
                ::shutdown(sock, SHUT_WR);
                stream.dropRest();
            }
        }
        untrack(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

bool LoopbackServer::isStopping() {
    host::base::MutexLock lock(m_mutex);
    return m_stopping;
}

bool LoopbackServer::track(socket_t sock) {
    host::base::MutexLock lock(m_mutex);
    if (m_stopping) return false;
    m_connections.insert(sock);
    return true;
}

void LoopbackServer::untrack(socket_t sock) {
    host::base::MutexLock lock(m_mutex);
    m_connections.erase(sock);
}

} // namespace cloud
