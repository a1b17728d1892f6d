#pragma once

#include <httplib.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "host/base/ThreadAnnotations.h"

namespace cloud {

// The stand-in's HTTP server on 127.0.0.1. It listens with room for a burst of connections (a
// hundred transfers let go at once), each connection carries one request, and stopping closes
// every connection it holds at once, so no worker waits out a client that never sends its request.
// The library parses requests and routes them; every call on a socket (the listening one and each
// connection, from its accept to its close) is this class's own, so their order is plain to see.
// No request body over MAX_BODY_BYTES reaches a handler, however it is sent. Routes and settings are
// the library's, set before runInBackground(); bind, run and stop on the owner's thread.
class LoopbackServer final : public httplib::Server {
public:
    // A connection's request, and each part of one that stalls, is waited for this long, counted
    // from the moment a worker takes the connection; an answer the client does not take, as long. A
    // client on a busy machine may send its request seconds after its connection opened, and a
    // connection closed before then gets no answer at all.
    static constexpr time_t WAIT_SECONDS = 5;
    // The largest request body, counted as a handler sees it: unchunked and inflated.
    static constexpr size_t MAX_BODY_BYTES = 16 * 1024 * 1024;

    using BodyHandler = std::function<void(const httplib::Request&, std::string body, httplib::Response&)>;
    // The route handler for a method with a body (POST, PUT, PATCH, DELETE): reads the body and
    // hands it to `handler`, unchunked and inflated. A body over MAX_BODY_BYTES, however it is sent
    // (announced, chunked, compressed), is answered 413 and never reaches `handler`, nor does one
    // that cannot be read (400, 415 for an unknown encoding). A form's parts are counted but not
    // kept: `handler` sees an empty body.
    static HandlerWithContentReader withBody(BodyHandler handler);

    // `workerThreads` connections are served at once; the others wait for a worker.
    explicit LoopbackServer(size_t workerThreads);
    // Stops the server.
    ~LoopbackServer() override;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Binds 127.0.0.1:`port` (0: a free port) and listens: connections wait in the backlog until
    // runInBackground(). The port bound, or -1 when the port cannot be bound or listened on, or
    // the server was bound before.
    int bindLoopback(int port);
    // Accepts connections on a thread of its own and serves them on the workers; false when the
    // server is not bound or runs already.
    bool runInBackground();
    // Stops accepting, closes every connection (an answer being written is cut short), joins every
    // thread, then closes the listening socket. Does nothing more when called again.
    void stopRunning();

private:
    // The listening thread: hands each accepted connection to a worker until the server stops.
    void acceptConnections(socket_t listening);
    // Each accepted connection, on a worker thread: waits for the request, has the library answer
    // it and closes the connection.
    void serveConnection(socket_t sock);
    // False when the server is stopping: the connection is closed unanswered.
    bool track(socket_t sock);
    void untrack(socket_t sock);
    bool isStopping();

    const size_t m_workerThreads;
    // Open from bindLoopback() until stopRunning() closes it, once the listening thread has ended.
    socket_t m_listening = INVALID_SOCKET;
    std::unique_ptr<httplib::ThreadPool> m_workers;
    std::thread m_listener;
    host::base::Mutex m_mutex;
    std::set<socket_t> m_connections TESSEL_GUARDED_BY(m_mutex);
    bool m_stopping TESSEL_GUARDED_BY(m_mutex) = false;
};

} // namespace cloud
