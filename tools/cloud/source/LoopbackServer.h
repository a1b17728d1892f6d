#pragma once

#include <httplib.h>

#include <cstddef>
#include <ctime>
#include <thread>

namespace cloud {

// The stand-in's HTTP server on 127.0.0.1. It listens with room for a burst of connections (a
// hundred transfers let go at once), and each connection carries one request, so no worker is held
// by an idle kept-alive connection. Routes and settings are the library's, set before
// runInBackground(); bind, run and stop on the owner's thread.
class LoopbackServer final : public httplib::Server {
public:
    // A connection's request, and each part of one that stalls, is waited for this long, counted
    // from the moment a worker takes the connection. A client on a busy machine may send its request
    // seconds after its connection opened, and a connection closed before then gets no answer at all.
    static constexpr time_t WAIT_SECONDS = 5;

    // `workerThreads` connections are served at once; the others wait for a worker.
    explicit LoopbackServer(size_t workerThreads);
    // Stops the server.
    ~LoopbackServer() override;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Binds 127.0.0.1:`port` (0: a free port) and listens. The port bound, or -1 when the port
    // cannot be bound or listened on.
    int bindLoopback(int port);
    // Serves the bound port on a thread of its own; returns once it accepts connections, false when
    // it did not start (bounded).
    bool runInBackground();
    // Stops listening and joins every thread. Does nothing more when called again.
    void stopRunning();

private:
    std::thread m_listener;
};

} // namespace cloud
