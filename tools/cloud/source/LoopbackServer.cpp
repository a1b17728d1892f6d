#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace cloud {
namespace {

constexpr const char* LOOPBACK = "127.0.0.1";
// runInBackground() and stopRunning() give the listening thread this long to come up.
constexpr auto LISTEN_START_TIMEOUT = std::chrono::seconds(10);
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

LoopbackServer::LoopbackServer(size_t workerThreads) {
    new_task_queue = [workerThreads] { return new httplib::ThreadPool(workerThreads); };
    // Address reuse only: the library's default would also let a second server share a taken port.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
}

LoopbackServer::~LoopbackServer() {
    stopRunning();
}

int LoopbackServer::bindLoopback(int port) {
    int bound = -1;
    if (port == 0) {
        bound = bind_to_any_port(LOOPBACK);
    } else if (port > 0 && bind_to_port(LOOPBACK, port)) {
        bound = port;
    }
    if (bound <= 0) return -1;
    // The library listens with a backlog of five. A burst of connections beyond what the listener
    // has taken overflows it, and the kernel drops their requests: the clients resend after growing
    // pauses, and most meet their own time-out first.
    if (::listen(svr_sock_, SOMAXCONN) != 0) {
        ::close(svr_sock_.exchange(INVALID_SOCKET));
        return -1;
    }
    return bound;
}

bool LoopbackServer::runInBackground() {
    m_listener = std::thread([this] { listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + LISTEN_START_TIMEOUT;
    while (!is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return is_running();
}

void LoopbackServer::stopRunning() {
    {
        host::base::MutexLock lock(m_mutex);
        m_stopping = true;
        // The workers waiting on these connections wake at once and close them.
        for (const socket_t sock : m_connections) ::shutdown(sock, SHUT_RDWR);
    }
    if (!m_listener.joinable()) {
        // Bound and never served: only the listening socket to close.
        const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
        if (listening != INVALID_SOCKET) ::close(listening);
        return;
    }
    // stop() reaches a server only once it listens: should it not have started yet, wait (bounded).
    const auto deadline = std::chrono::steady_clock::now() + LISTEN_START_TIMEOUT;
    while (!is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop();
    m_listener.join();
}

bool LoopbackServer::process_and_close_socket(socket_t sock) {
    bool answered = false;
    if (track(sock)) {
        ConnectionStream stream(sock);
        // One request per connection: no worker is held by an idle kept-alive connection.
        if (stream.is_readable()) {
            bool closed = false;
            answered = process_request(stream, /*close_connection=*/true, closed, nullptr);
        }
        untrack(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return answered;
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
