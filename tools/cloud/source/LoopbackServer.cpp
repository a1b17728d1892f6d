#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace cloud {
namespace {

constexpr const char* TOO_LARGE_TYPE = "application/json";
constexpr const char* TOO_LARGE_BODY = R"({"error":"request body too large"})";

void refuseAsTooLarge(httplib::Response& response) {
    response.status = 413;
    response.set_content(TOO_LARGE_BODY, TOO_LARGE_TYPE);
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

// Out of descriptors, the listening thread tries again after this pause.
constexpr auto ACCEPT_RETRY_INTERVAL = std::chrono::milliseconds(10);
// Bytes taken from a connection at once: the library reads a request head a byte at a time, from them.
constexpr size_t READ_BUFFER_BYTES = 4096;

// One connection seen as the library's stream: each wait for the client is bounded by the waiting
// time, and a connection shut down by stopRunning() ends every wait at once.
class ConnectionStream final : public httplib::Stream {
public:
    explicit ConnectionStream(socket_t sock) : m_socket(sock) {}

    bool is_readable() const override { return waitFor(POLLIN); }
    bool is_writable() const override { return waitFor(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override {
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
};

} // namespace

LoopbackServer::LoopbackServer(size_t workerThreads) : m_workerThreads(workerThreads) {
    // An announced body over the limit is read and dropped before the 413, so that the answer is not
    // lost to a connection reset under the client's sending.
    set_payload_max_length(MAX_BODY_BYTES);
    // A client that asks before sending its body is refused on the announced length alone, so it
    // never sends the body.
    set_expect_100_continue_handler([](const httplib::Request& request, httplib::Response& response) {
        if (!announcesTooLargeBody(request)) return 100;
        refuseAsTooLarge(response);
        return response.status;
    });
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
    if (m_listening == INVALID_SOCKET || m_listener.joinable() || isStopping()) return false;
    m_workers = std::make_unique<httplib::ThreadPool>(m_workerThreads);
    m_listener = std::thread([this, listening = m_listening] { acceptConnections(listening); });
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
        // Connections accepted meanwhile are closed unanswered.
        m_workers->shutdown();
    }
    if (m_listening != INVALID_SOCKET) ::close(m_listening);
    m_listening = INVALID_SOCKET;
}

void LoopbackServer::acceptConnections(socket_t listening) {
    for (;;) {
        const socket_t sock = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (sock == INVALID_SOCKET) {
            const int error = errno;
            if (isStopping()) return;
            // Out of descriptors or memory for now: connections wait in the backlog meanwhile. Any
            // other error is a signal's or that of one connection that failed before it was taken
            // (Linux passes on its network errors): the next is taken as usual.
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                std::this_thread::sleep_for(ACCEPT_RETRY_INTERVAL);
            }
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
        }
        untrack(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

httplib::Server::HandlerWithContentReader LoopbackServer::withBody(BodyHandler handler) {
    return [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response,
                                          const httplib::ContentReader& reader) {
        std::string body;
        size_t received = 0;
        bool read = false;
        // Past the limit the rest is read and dropped: the client, still sending, gets the refusal
        // instead of a reset connection.
        if (request.is_multipart_form_data()) {
            read = reader([](const httplib::MultipartFormData&) { return true; },
                          [&received](const char*, size_t size) {
                              received += size;
                              return true;
                          });
        } else {
            read = reader([&](const char* data, size_t size) {
                received += size;
                if (received <= MAX_BODY_BYTES) body.append(data, size);
                return true;
            });
        }
        // The library answers 413 for an announced length over the limit.
        if (received > MAX_BODY_BYTES || response.status == 413) {
            refuseAsTooLarge(response);
        } else if (!read) {
            // The library's status for a body it could not read: 400, 415 for an unknown encoding.
            if (response.status == -1) response.status = 400;
        } else {
            handler(request, std::move(body), response);
        }
    };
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
