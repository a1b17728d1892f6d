/*
 * Builds the platform request held in Description. The constructor sets URL, method, cookie
 * handling and time-out; the setters add header fields, body, cookies and callbacks; submit hands
 * the object to the queue. Every setter and test accessor does nothing, or returns an empty value,
 * once m_description is null, as after a move.
 */
#include "net/AsyncHttpRequest.h"

#include <strings.h>

#include <algorithm>

#include "HttpTaskImpl.h"
#include "lang/Log.h"

namespace net {
namespace {

constexpr const char* TAG = "AsyncHttpRequest";

// Returns nullptr for an unknown code, so the constructor sets no method and the platform default
// applies.
const char* methodName(int32_t method) {
    switch (method) {
    case AsyncHttpRequest::METHOD_GET: return "GET";
    case AsyncHttpRequest::METHOD_HEAD: return "HEAD";
    case AsyncHttpRequest::METHOD_POST: return "POST";
    case AsyncHttpRequest::METHOD_PUT: return "PUT";
    case AsyncHttpRequest::METHOD_DELETE: return "DELETE";
    default: return nullptr;
    }
}

bool holdsLineBreakOrNul(const std::string& text) {
    // A three-byte view is needed because the literal, passed as a plain C string, would end at
    // its NUL, and NUL would go unsearched.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

// The name as it may appear in a log line: control bytes become "?".
std::string printable(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        // The cast makes bytes from 0x80 up compare as large values even where char is signed, so
        // they are kept.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return result;
}

} // namespace

bool CookieNameLess::operator()(const std::string& a, const std::string& b) const {
    // Compares case-insensitively over the shared length, then puts the shorter first: "ID" sorts
    // before "id2", and "SID" and "sid" are equal, which makes the cookie map hold one entry per
    // name in any case.
    const int order = strncasecmp(a.c_str(), b.c_str(), std::min(a.size(), b.size()));
    if (order != 0) return order < 0;
    return a.size() < b.size();
}

AsyncHttpRequest::AsyncHttpRequest(int32_t method, const std::string& url, int64_t timeoutMillis)
    : m_method(method), m_description(std::make_unique<Description>()) {
    m_description->request.setUrl(url);
    if (const char* name = methodName(method)) m_description->request.setHttpMethod(name);
    m_description->request.setHttpShouldHandleCookies(true);
    // Converts milliseconds to seconds: 1500 becomes 1.5, and 0 stays 0.
    m_description->request.setTimeoutInterval(static_cast<double>(timeoutMillis) * 0.001);
}

AsyncHttpRequest AsyncHttpRequest::get(const std::string& url, int64_t timeoutMillis) {
    return AsyncHttpRequest(METHOD_GET, url, timeoutMillis);
}
AsyncHttpRequest AsyncHttpRequest::head(const std::string& url, int64_t timeoutMillis) {
    return AsyncHttpRequest(METHOD_HEAD, url, timeoutMillis);
}
AsyncHttpRequest AsyncHttpRequest::post(const std::string& url, int64_t timeoutMillis) {
    return AsyncHttpRequest(METHOD_POST, url, timeoutMillis);
}
AsyncHttpRequest AsyncHttpRequest::put(const std::string& url, int64_t timeoutMillis) {
    return AsyncHttpRequest(METHOD_PUT, url, timeoutMillis);
}
AsyncHttpRequest AsyncHttpRequest::del(const std::string& url, int64_t timeoutMillis) {
    return AsyncHttpRequest(METHOD_DELETE, url, timeoutMillis);
}

AsyncHttpRequest::~AsyncHttpRequest() = default;
AsyncHttpRequest::AsyncHttpRequest(AsyncHttpRequest&&) noexcept = default;
AsyncHttpRequest& AsyncHttpRequest::operator=(AsyncHttpRequest&&) noexcept = default;

void AsyncHttpRequest::setHeader(const std::string& name, const std::string& value) {
    if (!m_description) return;
    // The same warning is logged when setValue returns false.
    if (holdsLineBreakOrNul(name) || holdsLineBreakOrNul(value) ||
        !m_description->request.setValue(value, name)) {
        LANG_LOG(TAG, lang::log::WARNING, "Header field '%s' dropped: it holds a line break or NUL",
                 printable(name).c_str());
    }
}

void AsyncHttpRequest::setHeader(const std::string& line) {
    // "Accept: x" gives name "Accept" and value " x", with the leading blank kept.
    if (const std::optional<HeaderField> field = splitHeaderLine(line)) {
        setHeader(field->name, field->value);
    } else {
        setHeader(line, line);
    }
}

void AsyncHttpRequest::setBody(const void* data, size_t size) {
    if (!m_description) return;
    auto& body = m_description->request.mutableHttpBody();
    // The body is created on the first call even for zero bytes, so an empty body differs from
    // none; the reservation fits only that first piece.
    if (!body) {
        body.emplace();
        body->reserve(size);
    }
    body->append(static_cast<const char*>(data), size);
}

void AsyncHttpRequest::setCookie(const std::string& name, const std::string& value) {
    if (!m_description) return;
    // Erase first, since emplace leaves an existing key alone; with the case-insensitive order
    // this also replaces "SID" by "sid" and keeps the new spelling.
    m_description->cookies.erase(name);
    m_description->cookies.emplace(name, value);
}

void AsyncHttpRequest::setOnProgress(ProgressCallback callback) {
    if (m_description) m_description->onProgress = std::move(callback);
}
void AsyncHttpRequest::setOnReceive(ReceiveCallback callback) {
    if (m_description) m_description->onReceive = std::move(callback);
}
void AsyncHttpRequest::setOnComplete(CompleteCallback callback) {
    if (m_description) m_description->onComplete = std::move(callback);
}
void AsyncHttpRequest::setOnFail(FailCallback callback) {
    if (m_description) m_description->onFail = std::move(callback);
}

HttpTaskHandle AsyncHttpRequest::submit(HttpTaskQueue& queue) {
    return queue.submit(*this);
}

std::string AsyncHttpRequest::httpMethodForTesting() const {
    return m_description ? m_description->request.httpMethod() : std::string();
}

double AsyncHttpRequest::timeoutIntervalForTesting() const {
    return m_description ? m_description->request.timeoutInterval() : 0;
}

std::optional<std::string> AsyncHttpRequest::headerFieldForTesting(const std::string& name) const {
    return m_description ? m_description->request.valueForHTTPHeaderField(name) : std::nullopt;
}

} // namespace net
