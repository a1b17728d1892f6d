#include "net/HttpRequest.h"

#include <atomic>
#include <future>
#include <memory>

#include "host/base/ThreadAnnotations.h"
#include "host/net/UrlSession.h"
#include "lang/String.h"
#include "net/AsyncHttpRequest.h"
#include "net/HttpTaskQueue.h"

namespace net {
namespace {

// The helper of one blocking call: it lives as long as the transfer's callbacks, each of which
// holds a strong reference, and sets its promise exactly once. Its receive and progress
// callbacks run on the delegate thread one after the other; complete and fail on "AsyncHttpQueue".
class HttpCompat : public std::enable_shared_from_this<HttpCompat> {
public:
    HttpCompat(HttpRequest::ProgressHandler onProgress, HttpRequest::ReceiveHandler onReceive)
        : m_onProgress(std::move(onProgress)), m_onReceive(std::move(onReceive)) {}

    std::future<HttpResult> future() { return m_promise.get_future(); }

    AsyncHttpRequest::CompleteCallback onComplete() {
        return [self = shared_from_this()](HttpResponse&& response) { self->setResult(std::move(response)); };
    }
    AsyncHttpRequest::FailCallback onFail() {
        return [self = shared_from_this()](HttpError&& error) { self->setResult(std::move(error)); };
    }
    AsyncHttpRequest::ReceiveCallback onReceive() {
        return [self = shared_from_this()](const void* data, unsigned long size) {
            host::base::MutexLock lock(self->m_handlerMutex);
            self->m_keepGoing = !self->m_abandoned && self->m_onReceive(data, size) == size;
        };
    }
    AsyncHttpRequest::ProgressCallback onProgress() {
        return [self = shared_from_this()](Progress progress) {
            {
                host::base::MutexLock lock(self->m_handlerMutex);
                if (self->m_abandoned) return false;
                if (self->m_keepGoing && self->m_onProgress) {
                    self->m_keepGoing = self->m_onProgress(progress.total, progress.received, 1.0, 1.0) != 0;
                }
            }
            return self->m_keepGoing || self->cancel();
        };
    }

    // The queue has stopped: the waiting caller ends at once with the future's broken-promise
    // error, after any handler call under way; the handlers, which may use the caller's stack, are
    // never called again. Any thread.
    void abandon() {
        {
            host::base::MutexLock lock(m_handlerMutex);
            m_abandoned = true;
        }
        if (m_resultSet.exchange(true)) return;
        m_promise.set_exception(std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
    }

private:
    void setResult(HttpResult result) {
        if (m_resultSet.exchange(true)) return;
        m_promise.set_value(std::move(result));
    }
    bool cancel() {
        setResult(HttpError(0, "Request cancelled"));
        return false;
    }

    std::promise<HttpResult> m_promise;
    std::atomic<bool> m_resultSet{false};
    bool m_keepGoing = true;          // delegate thread
    host::base::Mutex m_handlerMutex; // held while a handler runs
    bool m_abandoned TESSEL_GUARDED_BY(m_handlerMutex) = false;
    HttpRequest::ProgressHandler m_onProgress;
    HttpRequest::ReceiveHandler m_onReceive;
};

} // namespace

void HttpRequest::addHeader(const std::string& line) {
    std::optional<HeaderField> field = splitHeaderLine(line);
    if (!field) throw HttpRequestException(lang::Format("Malformed header {0}", line));
    m_headers[lang::toLower(field->name)] = std::move(field->value);
}

HttpResponse HttpRequest::get(const std::string& url) {
    return execute(AsyncHttpRequest::METHOD_GET, url, nullptr);
}
HttpResponse HttpRequest::head(const std::string& url) {
    return execute(AsyncHttpRequest::METHOD_HEAD, url, nullptr);
}
HttpResponse HttpRequest::del(const std::string& url) {
    return execute(AsyncHttpRequest::METHOD_DELETE, url, nullptr);
}
HttpResponse HttpRequest::post(const std::string& url, const std::string& body) {
    return execute(AsyncHttpRequest::METHOD_POST, url, &body);
}
HttpResponse HttpRequest::put(const std::string& url, const std::string& body) {
    return execute(AsyncHttpRequest::METHOD_PUT, url, &body);
}

HttpResponse HttpRequest::execute(int32_t method, const std::string& url, const std::string* body) {
    // Both threads deliver the answer this call would wait for.
    if (host::net::isDelegateThread() || AsyncQueue::isDeliveryThread()) {
        throw HttpRequestException(lang::Format("Blocking HTTP request to {0} on a thread that would have to answer it",
                                                url));
    }
    AsyncHttpRequest request(method, url, static_cast<int64_t>(m_timeoutMillis));
    if (body) request.setBody(*body);
    for (const auto& [name, value] : m_headers) request.setHeader(name, value);
    for (const auto& [name, value] : m_cookies) request.setCookie(name, value);

    auto compat = std::make_shared<HttpCompat>(m_onProgress, m_onReceive);
    request.setOnComplete(compat->onComplete());
    request.setOnFail(compat->onFail());
    if (m_onReceive) request.setOnReceive(compat->onReceive());
    if (m_onProgress || m_onReceive) request.setOnProgress(compat->onProgress());
    auto future = compat->future();
    AsyncQueue& queue = sharedAsyncQueue();
    uint64_t waiter = 0;
    if (!queue.addWaiter(waiter, [weak = std::weak_ptr<HttpCompat>(compat)] {
            if (auto live = weak.lock()) live->abandon();
        })) {
        throw std::future_error(std::future_errc::broken_promise); // the queue has stopped: nothing is sent
    }
    compat.reset();
    struct WaiterEntry {
        AsyncQueue& queue;
        uint64_t key;
        ~WaiterEntry() { queue.removeWaiter(key); }
    } entry{queue, waiter};

    request.submit(queue.queue());
    HttpResult result = future.get();
    if (auto* error = std::get_if<HttpError>(&result)) {
        throw HttpRequestException(
            lang::Format("HTTP request failed with code {0,d}: {1}", error->code, error->message));
    }
    return std::get<HttpResponse>(std::move(result));
}

} // namespace net
