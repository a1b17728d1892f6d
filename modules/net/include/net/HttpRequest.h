#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "lang/Exception.h"
#include "lang/Object.h"
#include "net/HttpResponse.h"

namespace net {

// A blocking request that produced no answer, or was refused.
class HttpRequestException : public lang::Exception {
public:
    using Exception::Exception;
};

// A blocking HTTP request: header fields, cookies, a time-out and two optional handlers, used for
// any number of calls. Each call runs its transfer on the process-wide AsyncQueue and waits for it;
// the transfer's inactivity time-out and its overall deadline bound the wait, and the end of the
// process (the queue stopped) ends it at once. A value on the caller's stack; one thread
// at a time. Never call it on the delegate thread or the "AsyncHttpQueue" thread.
class HttpRequest : public lang::Object {
public:
    // Called on the delegate thread after each piece of data as (total, received, 1.0, 1.0);
    // 0 cancels the call.
    using ProgressHandler = std::function<int(double total, double received, double, double)>;
    // Called on the delegate thread with each piece of data; returns the bytes it consumed, and
    // anything short of `size` cancels the call. While set, the answer's body stays empty.
    using ReceiveHandler = std::function<size_t(const void* data, size_t size)>;

    // Parses "Name: value"; the name is kept lower-cased, the value exactly as it follows the
    // colon (leading blank included); a later field of the same name replaces the earlier one.
    // Throws HttpRequestException "Malformed header {0}" for a line without ":".
    void addHeader(const std::string& line);
    // Milliseconds of silence a call waits through; 0 means the platform's 60 s.
    void setTimeout(int32_t milliseconds) { m_timeoutMillis = milliseconds; }
    void setOnProgress(ProgressHandler handler) { m_onProgress = std::move(handler); }
    void setOnReceive(ReceiveHandler handler) { m_onReceive = std::move(handler); }

    // Run one call and return the answer, whatever its status. Throw HttpRequestException
    // "HTTP request failed with code {0,d}: {1}" when the transfer produced no answer (code 0
    // "Request cancelled" when a handler stopped it), and when called on a thread the call
    // would wait for (the delegate thread or "AsyncHttpQueue"). Throw the future's broken-promise
    // std::future_error at once when the queue stops while the call waits, or has stopped before
    // it (the end of the process); the handlers are not called again once it has thrown.
    HttpResponse get(const std::string& url);
    HttpResponse head(const std::string& url);
    HttpResponse del(const std::string& url);
    HttpResponse post(const std::string& url, const std::string& body);
    HttpResponse put(const std::string& url, const std::string& body);

    // Lower-cased name to value.
    const std::map<std::string, std::string>& headers() const { return m_headers; }

private:
    HttpResponse execute(int32_t method, const std::string& url, const std::string* body);

    std::map<std::string, std::string> m_headers;
    std::map<std::string, std::string> m_cookies;
    int32_t m_timeoutMillis = 0;
    ProgressHandler m_onProgress;
    ReceiveHandler m_onReceive;
};

} // namespace net
