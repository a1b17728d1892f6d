#pragma once

#include <httplib.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/base/ThreadAnnotations.h"

namespace cloud {

// The stand-in's HTTP server on 127.0.0.1. It listens with room for a burst of connections (a
// hundred transfers let go at once), each connection carries one request, and stopping closes
// every connection it holds at once, so no worker waits out a client that never sends its request.
// The library parses requests and routes them; every call on a socket (the listening one and each
// connection, from its accept to its close) is this class's own, so their order is plain to see.
//
// What a request may cost is bounded. Its request line and headers are read within MAX_HEAD_BYTES,
// the rest within MAX_BODY_BYTES and BODY_FRAMING_BYTES; past that budget the server stops reading
// and closes the connection. A body is read only for a route that takes one: a request whose body
// no route would read is refused before any of it is read, with 501 for a method the server does
// not know (PRI), 405 (and "Allow") for a method that no route of its path takes, 404 for a path
// that no route matches, and 415 for a form (multipart/form-data), which no service takes. After
// every answer the server reads and drops what the client still sends, within the budget, until
// the client closes, so that a client still sending a body refused unread reads the answer rather
// than a reset.
// Routes are set before runInBackground(); bind, run and stop on the owner's thread.
class LoopbackServer final : public httplib::Server {
public:
    // A connection's request, and each part of one that stalls, is waited for this long, counted
    // from the moment a worker takes the connection; an answer the client does not take, as long. A
    // client on a busy machine may send its request seconds after its connection opened, and a
    // connection closed before then gets no answer at all.
    static constexpr time_t WAIT_SECONDS = 5;
    // The largest request line and headers together, the blank line that ends them included.
    static constexpr size_t MAX_HEAD_BYTES = 64 * 1024;
    // The largest request body, counted as a handler sees it: unchunked and inflated.
    static constexpr size_t MAX_BODY_BYTES = 16 * 1024 * 1024;
    // Raw bytes read after the head beyond MAX_BODY_BYTES: room for the chunked framing and for a
    // compressed body that came out larger than it went in.
    static constexpr size_t BODY_FRAMING_BYTES = 1024 * 1024;

    // The handler of a route that takes a body. It gets the body unchunked and, when its
    // Content-Encoding is gzip, deflate or br, inflated; a body in any other coding reaches it as
    // sent. A body over MAX_BODY_BYTES, however it is sent (announced, chunked, compressed), is
    // answered 413, and one that cannot be read 400 (500 when inflating cannot start): neither
    // reaches the handler.
    using BodyHandler = std::function<void(const httplib::Request&, std::string body, httplib::Response&)>;

    // `workerThreads` connections are served at once; the others wait for a worker.
    explicit LoopbackServer(size_t workerThreads);
    // Stops the server.
    ~LoopbackServer() override;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Routes the requests of `method` whose whole path matches the regular expression `pattern` to
    // `handler`: GET (which takes HEAD too) and OPTIONS, whose bodies are never read.
    void route(const std::string& method, const std::string& pattern, Handler handler);
    // Routes as above POST, PUT, PATCH and DELETE, whose bodies are read as BodyHandler says.
    void route(const std::string& method, const std::string& pattern, BodyHandler handler);

    // Binds 127.0.0.1:`port` (0: a free port) and listens: connections wait in the backlog until
    // runInBackground(). The port bound, or -1 when the port cannot be bound or listened on, or
    // the server was bound before.
    int bindLoopback(int port);
    // Accepts connections on a thread of its own and serves them on the workers; false when the
    // server is not bound, runs already or its thread cannot start.
    bool runInBackground();
    // Stops accepting, closes every connection (an answer being written is cut short), joins every
    // thread, then closes the listening socket. Does nothing more when called again.
    void stopRunning();

private:
    struct Route {
        std::string method;
        std::regex pattern;
    };

    // Fills in `response` and returns true for a request that is refused before its body is read:
    // one whose body no route would read, or a form.
    bool refusesBody(const httplib::Request& request, httplib::Response& response) const;
    // The listening thread: hands each accepted connection to a worker until the server stops.
    void acceptConnections(socket_t listening);
    // Each accepted connection, on a worker thread: waits for the request, has the library answer
    // it, drops what the client still sends until it closes, and closes the connection.
    void serveConnection(socket_t sock);
    // False when the server is stopping: the connection is closed unanswered.
    bool track(socket_t sock);
    void untrack(socket_t sock);
    bool isStopping();

    const size_t m_workerThreads;
    // Every route, in the order set; set before the threads start, read-only afterwards.
    std::vector<Route> m_routes;
    // Open from bindLoopback() until stopRunning() closes it, once the listening thread has ended.
    socket_t m_listening = INVALID_SOCKET;
    std::unique_ptr<httplib::ThreadPool> m_workers;
    std::thread m_listener;
    host::base::Mutex m_mutex;
    std::set<socket_t> m_connections TESSEL_GUARDED_BY(m_mutex);
    bool m_stopping TESSEL_GUARDED_BY(m_mutex) = false;
};

} // namespace cloud
