#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/HttpResponse.h"
#include "net/HttpTaskQueue.h"

namespace net {

// The description of one asynchronous transfer: method, URL, header fields, body, cookies and
// time-out, with the four callbacks that report on it. Configured on one thread, submitted once
// (after which it is an empty shell), destroyed by its creator. Movable, not copyable.
class AsyncHttpRequest {
public:
    // Method codes.
    enum Method : int32_t { METHOD_GET = 0, METHOD_HEAD = 1, METHOD_POST = 2, METHOD_PUT = 3, METHOD_DELETE = 4 };

    // Called on the delegate thread after each piece of data; false cancels the transfer, whose
    // callbacks are then cleared so nothing more reaches them.
    using ProgressCallback = std::function<bool(Progress)>;
    // Called on the delegate thread with each piece of data; the answer's body then stays empty.
    using ReceiveCallback = std::function<void(const void* data, unsigned long size)>;
    // Called on the queue owner's thread with the answer, whatever its status.
    using CompleteCallback = std::function<void(HttpResponse&&)>;
    // Called on the queue owner's thread when the transfer produced no answer.
    using FailCallback = std::function<void(HttpError&&)>;

    // Any other method code sends the platform's default method (GET). A time-out of 0 leaves it
    // to the session (60 s); otherwise it is the longest silence the transfer waits through.
    AsyncHttpRequest(int32_t method, const std::string& url, int64_t timeoutMillis);
    static AsyncHttpRequest get(const std::string& url, int64_t timeoutMillis);
    static AsyncHttpRequest head(const std::string& url, int64_t timeoutMillis);
    static AsyncHttpRequest post(const std::string& url, int64_t timeoutMillis);
    static AsyncHttpRequest put(const std::string& url, int64_t timeoutMillis);
    static AsyncHttpRequest del(const std::string& url, int64_t timeoutMillis);
    ~AsyncHttpRequest();
    AsyncHttpRequest(AsyncHttpRequest&&) noexcept;
    AsyncHttpRequest& operator=(AsyncHttpRequest&&) noexcept;

    // Sets a header field; a second value for the same name (any case) replaces the first. A
    // name or value holding CR, LF or NUL would inject lines into the request: the field is
    // dropped and a WARNING names it.
    void setHeader(const std::string& name, const std::string& value);
    // "Name: value" split at the first ":" (the value keeps its leading blank); a line without
    // ":" is both name and value.
    void setHeader(const std::string& line);
    // Appends to the body (a first call with no bytes still gives the request an empty body).
    void setBody(const void* data, size_t size);
    void setBody(const std::string& bytes) { setBody(bytes.data(), bytes.size()); }
    // Replaces a cookie of that name (any case); sent in the "Cookie" field.
    void setCookie(const std::string& name, const std::string& value);

    void setOnProgress(ProgressCallback callback);
    void setOnReceive(ReceiveCallback callback);
    void setOnComplete(CompleteCallback callback);
    void setOnFail(FailCallback callback);

    // Starts the transfer on `queue`, which takes over the description and the callbacks.
    HttpTaskHandle submit(HttpTaskQueue& queue);

    // What the platform request holds, for tests: the method ("" for the default), the time-out
    // in seconds, a header field's value.
    std::string httpMethodForTesting() const;
    double timeoutIntervalForTesting() const;
    std::optional<std::string> headerFieldForTesting(const std::string& name) const;

    struct Description;

private:
    friend class HttpTaskQueueImpl;

    int32_t m_method;
    std::unique_ptr<Description> m_description;
};

} // namespace net
