#include "LoopbackServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace cloud {
namespace {

constexpr const char* LOOPBACK = "127.0.0.1";
// runInBackground() and stopRunning() give the listening thread this long to come up.
constexpr auto LISTEN_START_TIMEOUT = std::chrono::seconds(10);

} // namespace

LoopbackServer::LoopbackServer(size_t workerThreads) {
    new_task_queue = [workerThreads] { return new httplib::ThreadPool(workerThreads); };
    set_keep_alive_max_count(1);
    set_keep_alive_timeout(WAIT_SECONDS);
    set_read_timeout(WAIT_SECONDS);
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

} // namespace cloud
