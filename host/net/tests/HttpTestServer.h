#pragma once

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// An HTTP server on 127.0.0.1 with an ephemeral port, run on a thread of its own. Tests add their
// routes to `server()` and then call `start()`. Handlers that must hold an answer back wait on
// the gate (bounded), which the destructor opens. It records each request it receives.
class HttpTestServer {
public:
    struct Seen {
        std::string method;
        std::string path;
        httplib::Headers headers;
        std::string body;
    };

    // `https`: a TLS server with a freshly made self-signed certificate that no client trusts.
    explicit HttpTestServer(bool https = false) {
        // The server writes to clients that hang up (a refused certificate, a cancel): that must
        // fail the write, not end the test process.
        std::signal(SIGPIPE, SIG_IGN);
        if (https) {
            makeSelfSignedCertificate();
            m_server = std::make_unique<httplib::SSLServer>(m_certificate, m_key);
        } else {
            m_server = std::make_unique<httplib::Server>();
        }
        m_scheme = https ? "https" : "http";
        // Address reuse only (the library's default would also let a second server share a taken
        // port); the listening socket is kept for start() to widen its backlog.
        m_server->set_socket_options([this](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            m_listening = sock;
        });
        // One answer per connection unless a test keeps them: the server's workers wait out an
        // idle kept-alive connection before the server can stop.
        m_server->set_keep_alive_max_count(1);
        // Recorded before the handler runs, so a test that has its answer sees the request.
        m_server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            m_seen.push_back({request.method, request.path, request.headers, request.body});
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }

    ~HttpTestServer() {
        openGate();
        m_server->stop();
        if (m_thread.joinable()) m_thread.join();
        if (m_certificate) X509_free(m_certificate);
        if (m_key) EVP_PKEY_free(m_key);
    }

    httplib::Server& server() { return *m_server; }

    void start() {
        m_port = m_server->bind_to_any_port("127.0.0.1");
        // The library listens with a backlog of five: a burst of connections overflows it, and the
        // kernel drops what it cannot queue, so the clients resend only after growing pauses.
        if (m_port <= 0 || ::listen(m_listening, SOMAXCONN) != 0) {
            throw std::runtime_error("cannot bind a test server");
        }
        // The socket listens from here on: requests wait in its backlog until the thread accepts.
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // stop() only reaches a server that runs: wait (bounded) until it does.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    }

    int port() const { return m_port; }
    std::string url(const std::string& path) const {
        return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // Waits until the gate opens or `limit` passes; true when it opened.
    bool waitAtGate(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(m_mutex);
        return m_gateChanged.wait_for(lock, limit, [this] { return m_gateOpen; });
    }
    void openGate() {
        std::lock_guard lock(m_mutex);
        m_gateOpen = true;
        m_gateChanged.notify_all();
    }

    std::vector<Seen> seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    void makeSelfSignedCertificate() {
        m_key = EVP_RSA_gen(2048);
        m_certificate = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(m_certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(m_certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(m_certificate), 3600);
        X509_set_pubkey(m_certificate, m_key);
        X509_NAME* name = X509_get_subject_name(m_certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(m_certificate, name);
        X509_sign(m_certificate, m_key, EVP_sha256());
    }

    std::unique_ptr<httplib::Server> m_server;
    std::string m_scheme;
    socket_t m_listening = -1;
    X509* m_certificate = nullptr;
    EVP_PKEY* m_key = nullptr;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_gateChanged;
    bool m_gateOpen = false;      // guarded by m_mutex
    std::vector<Seen> m_seen;     // guarded by m_mutex
};

// A server for what the HTTP server above refuses to send or to show: it accepts one connection
// at a time on 127.0.0.1, keeps each request head as received and answers it with a fixed reply.
class RawHttpServer {
public:
    explicit RawHttpServer(std::string reply) : m_reply(std::move(reply)) {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_socket, 8) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen");
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawHttpServer() {
        ::shutdown(m_socket, SHUT_RDWR); // ends the accept
        m_thread.join();
        ::close(m_socket);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<std::string> heads() {
        std::lock_guard lock(m_mutex);
        return m_heads;
    }

private:
    void serve() {
        for (;;) {
            const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            timeval limit{5, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
                if (got <= 0) break;
                head.append(buffer, static_cast<size_t>(got));
            }
            {
                std::lock_guard lock(m_mutex);
                m_heads.push_back(head);
            }
            ::send(connection, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            // Read what follows the head (a body) until the client closes, so that closing here
            // does not reset the connection under the reply.
            ::shutdown(connection, SHUT_WR);
            while (::recv(connection, buffer, sizeof(buffer), 0) > 0) {
            }
            ::close(connection);
        }
    }

    std::string m_reply;
    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_heads; // guarded by m_mutex
};

} // namespace testsupport
