#pragma once

#include <httplib.h>

#include <cstddef>
#include <ctime>
#include <set>
#include <thread>

#include "host/base/ThreadAnnotations.h"

namespace cloud {

// The stand-in's HTTP server on 127.0.0.1. It listens with room for a burst of connections (a
// hundred transfers let go at once), each connection carries one request, and stopping closes
// every connection it holds at once, so no worker waits out a client that never sends its request.
// Routes and settings are the library's, set before runInBackground(); bind, run and stop on the
// owner's thread.
class LoopbackServer final : public httplib::Server {
public:
    // A connection's request, and each part of one that stalls, is waited for this long, counted
    // from the moment a worker takes the connection; an answer the client does not take, as long. A
    // client on a busy machine may send its request seconds after its connection opened, and a
    // connection closed before then gets no answer at all.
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
    // Stops listening, closes every connection (an answer being written is cut short) and joins
    // every thread. Does nothing more when called again.
    void stopRunning();

private:
    // The library's entry for each accepted connection, on a worker thread: waits for the request,
    // answers it and closes the connection, as the library does but for the waits. The library's
    // wait for a connection's request does not end when the server stops.
    bool process_and_close_socket(socket_t sock) override;
    // False when the server is stopping: the connection is closed unanswered.
    bool track(socket_t sock);
    void untrack(socket_t sock);

    std::thread m_listener;
    host::base::Mutex m_mutex;
    std::set<socket_t> m_connections TESSEL_GUARDED_BY(m_mutex);
    bool m_stopping TESSEL_GUARDED_BY(m_mutex) = false;
};

} // namespace cloud
