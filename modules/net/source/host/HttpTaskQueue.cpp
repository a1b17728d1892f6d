/*
 * Runs asynchronous HTTP transfers on platform URL sessions and hands their results to one owner
 * thread. submit turns a request description into an HttpTaskImpl, picks or creates a session
 * keyed by the request's timeout, and lists the task. The sessions' HttpDelegate forwards each
 * response, data chunk and completion to the queue on the delegate thread; the queue fills the
 * task's response and finally pushes an Item onto the ring. run, on the owner thread, pops items
 * and calls the fail or complete callback under the task's mutex, or runs a posted job. AsyncQueue
 * owns one such queue and the thread that runs it for blocking requests, and calls every
 * registered waiter's abandon function when it stops.
 */
#include "net/HttpTaskQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>

#include "HttpTaskImpl.h"
#include "host/base/Shutdown.h"
#include "host/net/Cookies.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "net/HttpRequest.h"

namespace net {
namespace {

constexpr const char* TAG = "HttpTaskQueue";
// The blocking requests' thread, as process listings and the end of the process name it.
constexpr const char* ASYNC_QUEUE_THREAD_NAME = "AsyncHttpQueue";

// Shared by all queues; each submit takes the next value, starting at 1, without needing any queue
// lock.
std::atomic<uint64_t> s_nextSequence{1};

// Set only by the thread AsyncQueue starts, so isDeliveryThread is true there and false on every
// other thread.
thread_local bool t_onAsyncQueueThread = false;

int64_t millisBetween(const std::optional<int64_t>& startMicros, const std::optional<int64_t>& endMicros) {
    // A phase with either end unrecorded counts as 0 ms, which formatHttpMetrics then leaves out
    // of the line.
    if (!startMicros || !endMicros) return 0;
    // Integer division truncates: 1999 µs gives 1 ms.
    return (*endMicros - *startMicros) / 1000;
}

// One tab-separated line per cookie: a tab goes before each field after the first only when the
// line built so far is not empty.
std::string cookieLine(const host::net::Cookie& cookie) {
    std::string line;
    auto add = [&line](const std::string& field) {
        if (!line.empty()) line += '\t';
        line += field;
    };
    add(cookie.domain);
    add("TRUE");
    add(cookie.path);
    add(cookie.isSecure ? "TRUE" : "FALSE");
    // With no expiry date the field is empty but still separated by its tab; a date is printed
    // with no decimals.
    add(cookie.expiresDate ? lang::formatString("%.0f", static_cast<double>(*cookie.expiresDate)) : std::string());
    add(cookie.name);
    add(cookie.value);
    return line;
}

// A URL as it may appear in a log line: its query (which may carry a token) left out.
std::string withoutQuery(const std::string& url) {
    return url.substr(0, url.find_first_of("?#"));
}

void logHttpMetrics(const std::string& line) {
    LANG_LOG("HTTP METRICS", lang::log::INFO, "%s", line.c_str());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tasks

HttpTaskImpl::HttpTaskImpl(AsyncHttpRequest::Description& description)
    : request(std::move(description.request)),
      onProgress(std::move(description.onProgress)),
      onReceive(std::move(description.onReceive)),
      onComplete(std::move(description.onComplete)),
      onFail(std::move(description.onFail)) {}

void HttpTaskImpl::clearCallbacks() {
    host::base::MutexLock lock(mutex);
    onProgress = nullptr;
    onReceive = nullptr;
    onComplete = nullptr;
    onFail = nullptr;
}

void HttpTaskImpl::failWith(HttpError error) {
    // Only the first failure is kept; the cancel below makes the platform complete the task, and
    // onComplete prefers this stored failure over the platform's cancellation error.
    if (!failure) failure = std::move(error);
    dataTask->cancel();
}

std::string formatHttpMetrics(const host::net::TaskMetrics& metrics) {
    std::string url;
    std::string details;
    bool insecure = false;
    // Only the first transaction is described; with none, url and details stay empty and the
    // result is just " ".
    if (!metrics.transactionMetrics.empty()) {
        const auto& transaction = metrics.transactionMetrics.front();
        url = transaction.scheme + "://" + transaction.host + transaction.path;
        insecure = url.find("http:") != std::string::npos;
        const int64_t dns = millisBetween(transaction.domainLookupStartMicros, transaction.domainLookupEndMicros);
        const int64_t connecting = millisBetween(transaction.connectStartMicros, transaction.connectEndMicros);
        const int64_t sending = millisBetween(transaction.requestStartMicros, transaction.requestEndMicros);
        const int64_t waiting = millisBetween(transaction.requestEndMicros, transaction.responseStartMicros);
        const int64_t receiving = millisBetween(transaction.responseStartMicros, transaction.responseEndMicros);
        details.push_back('[');
        if (insecure) details += "unsecure, ";
        details += "total " + std::to_string(metrics.taskIntervalMicros / 1000) + " ms";
        auto part = [&details](const char* name, int64_t millis) {
            // Zero-length phases are skipped: total 120, waiting 80 and the rest 0 gives "[total
            // 120 ms, waiting 80 ms]".
            if (millis != 0) details += std::string(", ") + name + " " + std::to_string(millis) + " ms";
        };
        part("DNS", dns);
        part("connecting", connecting);
        // A reused connection has no connecting time, and says so in its place.
        if (transaction.isReusedConnection) details += ", connection reused";
        part("sending", sending);
        part("waiting", waiting);
        part("receiving", receiving);
        details.push_back(']');
    }
    return lang::formatString("%s%s %s", insecure ? "(!) " : "", url.c_str(), details.c_str());
}

// ---------------------------------------------------------------------------------------------
// The delegate

void HttpDelegate::detach() {
    host::base::MutexLock lock(m_mutex);
    m_queue = nullptr;
}

host::net::ResponseDisposition HttpDelegate::didReceiveResponse(host::net::UrlSession&, host::net::DataTask& dataTask,
                                                                 const host::net::UrlResponse& response) {
    host::base::MutexLock lock(m_mutex);
    // Once detached the queue may be gone, so the transfer is cancelled at once rather than read.
    if (!m_queue) return host::net::ResponseDisposition::CANCEL;
    auto task = m_queue->find(dataTask);
    // A task not in the queue's list is let through; its data and completion are then ignored by
    // the checks in the other calls.
    if (!task) return host::net::ResponseDisposition::ALLOW;
    try {
        m_queue->onResponse(*task, response);
    } catch (const std::exception& e) {
        LANG_LOG(TAG, lang::log::ERROR, "Response of %s failed: %s", withoutQuery(response.url).c_str(),
                 e.what());
        // A throwing response handler ends only this transfer, with code -1 and the exception's
        // text.
        task->failWith(HttpError(-1, e.what()));
    } catch (...) {
        LANG_LOG(TAG, lang::log::ERROR, "Response of %s failed with an unknown exception",
                 withoutQuery(response.url).c_str());
        task->failWith(HttpError(-1, "unknown exception"));
    }
    return host::net::ResponseDisposition::ALLOW;
}

void HttpDelegate::didReceiveData(host::net::UrlSession&, host::net::DataTask& dataTask, const void* data,
                                  size_t size) {
    host::base::MutexLock lock(m_mutex);
    if (!m_queue) return;
    auto task = m_queue->find(dataTask);
    if (!task) return;
    try {
        m_queue->onData(*task, data, size);
    } catch (const std::exception& e) {
        LANG_LOG(TAG, lang::log::ERROR, "Receiving data failed: %s", e.what());
        task->failWith(HttpError(-1, e.what()));
    } catch (...) {
        LANG_LOG(TAG, lang::log::ERROR, "Receiving data failed with an unknown exception");
        task->failWith(HttpError(-1, "unknown exception"));
    }
}

void HttpDelegate::didFinishCollectingMetrics(host::net::UrlSession&, host::net::DataTask&,
                                              const host::net::TaskMetrics& metrics) {
    // Takes no lock and does not look at the queue, so metrics are logged even after detach.
    logHttpMetrics(formatHttpMetrics(metrics));
}

void HttpDelegate::didCompleteWithError(host::net::UrlSession& session, host::net::DataTask& dataTask,
                                        const std::optional<host::net::UrlError>& error) {
    host::base::MutexLock lock(m_mutex);
    if (!m_queue) return;
    // Completion is forwarded under m_mutex, so detach cannot return while the item is being
    // pushed.
    m_queue->onComplete(session, dataTask, error);
}

void HttpDelegate::didBecomeInvalidWithError(host::net::UrlSession&, const std::optional<host::net::UrlError>& error) {
    if (error) {
        LANG_LOG(TAG, lang::log::ERROR, "NSURLSession closed with error: %s", error->localizedDescription.c_str());
    }
}

// ---------------------------------------------------------------------------------------------
// The queue

HttpTaskQueueImpl::HttpTaskQueueImpl() {
    host::net::startDelegateThread();
    // The observer captures this; the destructor resets listener first, so no notification reaches
    // a queue being destroyed.
    listener = host::base::NotificationCenter::defaultCenter().addObserver(
        host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION, nullptr,
        [this](const host::base::Notification&) { applicationWillResignActive(); });
}

HttpTaskQueueImpl::~HttpTaskQueueImpl() {
    listener.reset();
    // Sessions are moved out under mutex but detached outside it: a delegate call holds its own
    // mutex while taking this one in find, so detaching while holding this one could deadlock.
    std::map<double, Session> closing;
    {
        host::base::MutexLock lock(mutex);
        closing.swap(sessions);
        tasks.clear();
    }
    for (auto& [timeout, entry] : closing) {
        // Detach first so the cancellations that invalidateAndCancel triggers reach no queue.
        entry.delegate->detach();
        entry.session->invalidateAndCancel();
    }
}

HttpTaskHandle HttpTaskQueueImpl::submit(AsyncHttpRequest& request) {
    auto description = std::move(request.m_description);
    // A request already submitted or never described still yields a task, with an empty
    // description.
    if (!description) description = std::make_unique<AsyncHttpRequest::Description>();
    std::shared_ptr<HttpTaskImpl> task;
    {
        host::base::MutexLock descriptionLock(description->mutex);
        task = std::make_shared<HttpTaskImpl>(*description);
        // Cookies join the request's Cookie header in CookieNameLess order: an existing "a=1" and
        // cookie b=2 give "a=1; b=2".
        for (const auto& [name, value] : description->cookies) {
            const std::string pair = name + "=" + value;
            auto existing = task->request.valueForHTTPHeaderField("Cookie");
            task->request.setValue(existing ? *existing + "; " + pair : pair, "Cookie");
        }
    }
    const uint64_t sequence = s_nextSequence++;

    host::base::MutexLock lock(mutex);
    // One session per distinct timeout: requests with 2.5 s and 0 s get two sessions; 0 keeps the
    // configuration's default timeout.
    const double timeout = task->request.timeoutInterval();
    auto found = sessions.find(timeout);
    if (found == sessions.end()) {
        host::net::UrlSessionConfiguration configuration;
        if (timeout > 0) configuration.timeoutIntervalForRequest = timeout;
        Session entry;
        entry.delegate = std::make_shared<HttpDelegate>(this);
        entry.session = host::net::UrlSession::sessionWithConfiguration(configuration, entry.delegate);
        found = sessions.emplace(timeout, std::move(entry)).first;
    }
    auto& session = found->second.session;
    task->session = session.get();
    task->dataTask = session->dataTaskWithRequest(task->request);
    // Resumed while mutex is held, so a delegate call for this task blocks in find until the task
    // is listed below.
    task->dataTask->resume();
    // Counts running transfers per session, so applicationWillResignActive closes only idle
    // sessions.
    ++activeCounts[session.get()];
    tasks.push_back(task);
    return {task, sequence};
}

std::shared_ptr<HttpTaskImpl> HttpTaskQueueImpl::find(const host::net::DataTask& dataTask) {
    host::base::MutexLock lock(mutex);
    // A linear scan matching by the platform task's address.
    for (auto& task : tasks) {
        if (task->dataTask.get() == &dataTask) return task;
    }
    return nullptr;
}

void HttpTaskQueueImpl::onResponse(HttpTaskImpl& task, const host::net::UrlResponse& response) {
    task.response.statusCode = response.statusCode;
    task.response.url = response.url;
    std::vector<std::string> headerLines;
    std::optional<uint32_t> contentLength;
    for (const auto& [name, value] : response.allHeaderFields) {
        headerLines.push_back(lang::formatString("%s: %s", name.c_str(), value.c_str()));
        // A length that is not a plain decimal number counts as absent.
        if (name == "Content-Length") contentLength = parseContentLength(value);
    }
    task.response.headerLines = std::move(headerLines);
    std::vector<std::string> cookieLines;
    for (const auto& cookie : host::net::CookieStorage::sharedHTTPCookieStorage().cookiesForURL(response.url)) {
        cookieLines.push_back(cookieLine(cookie));
    }
    task.response.cookieLines = std::move(cookieLines);
    // An absent length gives a total of 0.
    task.progress.setTotal(contentLength.value_or(0));
    // The body grows once, to the announced size (within the cap), instead of doubling its way
    // there with a copy at each step.
    bool streamed;
    {
        host::base::MutexLock lock(task.mutex);
        // A body handed to a receive callback is never stored, so no buffer is reserved for it.
        streamed = static_cast<bool>(task.onReceive);
    }
    if (contentLength && !streamed) {
        // A 100 MB length reserves only the 64 MB cap; the data past it then fails the task in
        // onData.
        const size_t size = std::min<size_t>(*contentLength, HttpTaskImpl::MAX_BODY_BYTES);
        // Lengths under 64 KiB get a fresh buffer, as keepSpareBody never keeps smaller ones.
        if (size >= MIN_SPARE_BODY_BYTES) task.response.body = takeSpareBody(size);
        task.response.body.reserve(size);
    }
}

std::string HttpTaskQueueImpl::takeSpareBody(size_t size) {
    host::base::MutexLock lock(spareBodiesMutex);
    if (spareBodies.empty()) return {};
    // The smallest buffer that holds the body, else the largest (which then grows once).
    auto chosen = spareBodies.begin();
    for (auto it = spareBodies.begin(); it != spareBodies.end(); ++it) {
        const bool fits = it->capacity() >= size;
        const bool chosenFits = chosen->capacity() >= size;
        // With spares of 100 KiB, 300 KiB and 1 MiB, a 200 KiB body gets the 300 KiB one; a 2 MiB
        // body gets the 1 MiB one.
        if ((fits && (!chosenFits || it->capacity() < chosen->capacity())) ||
            (!fits && !chosenFits && it->capacity() > chosen->capacity())) {
            chosen = it;
        }
    }
    std::string body = std::move(*chosen);
    spareBodies.erase(chosen);
    // The capacity subtracted here is the one keepSpareBody added, keeping spareBodyBytes equal to
    // the sum over spareBodies.
    spareBodyBytes -= body.capacity();
    return body;
}

void HttpTaskQueueImpl::keepSpareBody(std::string body) {
    const size_t capacity = body.capacity();
    // The capacity is read before clear, which empties the string without releasing its buffer.
    if (capacity < MIN_SPARE_BODY_BYTES) return;
    body.clear();
    host::base::MutexLock lock(spareBodiesMutex);
    // Two 6 MiB buffers are kept (12 MiB); a third would make 18 MiB, over the 16 MiB total, and
    // is freed instead.
    if (spareBodies.size() >= MAX_SPARE_BODIES || spareBodyBytes + capacity > MAX_SPARE_BODY_BYTES) return;
    spareBodyBytes += capacity;
    spareBodies.push_back(std::move(body));
}

void HttpTaskQueueImpl::onData(HttpTaskImpl& task, const void* data, size_t size) {
    bool streamed = false;
    {
        host::base::MutexLock lock(task.mutex);
        if (task.onReceive) {
            // The receive callback runs under the task's mutex, the same lock clearCallbacks and
            // the delivery take.
            task.onReceive(data, size);
            streamed = true;
        }
    }
    if (!streamed) {
        // A chunk that would pass the cap fails the task before it is appended: body at 64 MiB
        // minus 10 plus a 20-byte chunk fails.
        if (task.response.body.size() + size > HttpTaskImpl::MAX_BODY_BYTES) {
            LANG_LOG(TAG, lang::log::ERROR, "Response of %s passed %zu bytes: cancelled",
                     withoutQuery(task.response.url).c_str(), HttpTaskImpl::MAX_BODY_BYTES);
            task.failWith(HttpError(-1, "response too large"));
            return;
        }
        task.response.body.append(static_cast<const char*>(data), size);
    }
    // Progress counts streamed bytes too; each chunk is narrowed to 32 bits.
    task.progress.add(static_cast<uint32_t>(size));
    bool keepGoing;
    {
        host::base::MutexLock lock(task.mutex);
        if (!task.onProgress) return;
        // A false return from the progress callback asks to stop the transfer.
        keepGoing = task.onProgress(task.progress);
    }
    if (!keepGoing) {
        // Called after the scope above has released task.mutex, since clearCallbacks takes it;
        // with callbacks cleared, the completion that the cancel brings reaches no callback.
        task.clearCallbacks();
        task.dataTask->cancel();
    }
}

void HttpTaskQueueImpl::onComplete(const host::net::UrlSession& session, const host::net::DataTask& dataTask,
                                   const std::optional<host::net::UrlError>& error) {
    std::shared_ptr<HttpTaskImpl> task;
    {
        host::base::MutexLock lock(mutex);
        auto count = activeCounts.find(&session);
        // The session's count drops even for a task no longer listed, and never below 0.
        if (count != activeCounts.end() && count->second > 0) --count->second;
        auto it = std::find_if(tasks.begin(), tasks.end(),
                               [&](const auto& candidate) { return candidate->dataTask.get() == &dataTask; });
        if (it == tasks.end()) return;
        task = std::move(*it);
        tasks.erase(it);
    }
    // After stop nothing is delivered; the task is dropped here with its callbacks.
    if (ring.isStopped()) return;
    std::optional<HttpError> failure;
    if (task->failure) {
        failure = std::move(task->failure);
    } else if (error) {
        failure = HttpError(error->code, error->localizedDescription);
    }
    Item item{std::move(task), std::move(failure), nullptr};
    push(item); // waits while the owner is RING_SLOTS transfers behind; false once stopped
}

bool HttpTaskQueueImpl::push(Item& item) {
    host::base::MutexLock lock(pushMutex);
    return ring.push(item);
}

void HttpTaskQueueImpl::run() {
    Item item;
    // Each item is handled on this thread alone, which is the ring's single consumer.
    while (ring.pop(item)) {
        if (item.job) {
            // A job that comes up after stop() is dropped, as its owner may be going.
            if (!ring.isStopped()) item.job();
        } else if (item.failure) {
            auto& task = *item.task;
            // Delivery holds the task's mutex, so a callback cannot run at the same time as the
            // receive or progress callbacks or clearCallbacks.
            host::base::MutexLock lock(task.mutex);
            if (task.onFail) task.onFail(std::move(*item.failure));
        } else {
            auto& task = *item.task;
            host::base::MutexLock lock(task.mutex);
            if (task.onComplete) task.onComplete(std::move(task.response));
            // What the callback left of the body is no one's now.
            keepSpareBody(std::move(task.response.body));
        }
        // Resetting drops the item's task reference before waiting for the next one.
        item = Item();
    }
}

void HttpTaskQueueImpl::applicationWillResignActive() {
    std::vector<std::shared_ptr<host::net::UrlSession>> closing;
    {
        host::base::MutexLock lock(mutex);
        for (auto it = sessions.begin(); it != sessions.end();) {
            auto count = activeCounts.find(it->second.session.get());
            // A session with no transfer running is closed; one still busy stays, as its transfers
            // would otherwise be cancelled.
            if (count == activeCounts.end() || count->second == 0) {
                closing.push_back(it->second.session);
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& session : closing) session->invalidateAndCancel();
    }
}

HttpTaskQueue::HttpTaskQueue() : m_impl(std::make_unique<HttpTaskQueueImpl>()) {}

HttpTaskQueue::~HttpTaskQueue() = default;

HttpTaskHandle HttpTaskQueue::submit(AsyncHttpRequest& request) {
    return m_impl->submit(request);
}

void HttpTaskQueue::post(std::function<void()> job) {
    HttpTaskQueueImpl::Item item{nullptr, std::nullopt, std::move(job)};
    // The push result is ignored: after stop the job is simply not run.
    m_impl->push(item);
}

void HttpTaskQueue::run() {
    m_impl->run();
}

void HttpTaskQueue::stop() {
    m_impl->ring.stop();
}

bool HttpTaskQueue::stoppedForTesting() const {
    return m_impl->ring.isStopped();
}

std::vector<std::pair<double, double>> HttpTaskQueue::sessionsForTesting() const {
    host::base::MutexLock lock(m_impl->mutex);
    std::vector<std::pair<double, double>> result;
    for (const auto& [timeout, entry] : m_impl->sessions) {
        // Pairs each session's key with the timeout its configuration ended up with, so tests can
        // see a key of 0 left at the default.
        result.emplace_back(timeout, entry.session->configuration().timeoutIntervalForRequest);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// The queue of blocking requests

AsyncQueue::AsyncQueue() : m_queue(std::make_unique<HttpTaskQueue>()) {
    // The thread captures the queue and signal by pointer, not this.
    HttpTaskQueue* queue = m_queue.get();
    lang::Signal* ended = &m_ended;
    host::base::MutexLock lock(m_joinMutex);
    m_thread = new lang::Thread(
        [queue, ended] {
            lang::Thread::setCurrentThreadName(ASYNC_QUEUE_THREAD_NAME);
            t_onAsyncQueueThread = true;
            queue->run();
            // Signalled after run returns, so join can wait for the thread with a timeout before
            // joining it.
            ended->set();
        },
        true);
}

AsyncQueue::~AsyncQueue() {
    // The ring is stopped so run returns; the queue is freed only after the thread is joined, as
    // run uses it until then.
    m_queue->stop();
    {
        host::base::MutexLock lock(m_joinMutex);
        m_thread->join();
        m_thread = nullptr;
    }
    m_queue.reset();
}

void AsyncQueue::stop() {
    std::map<uint64_t, std::function<void()>> abandoned;
    {
        host::base::MutexLock lock(m_waitersMutex);
        m_stopped = true;
        // Waiters are swapped out and m_stopped set under one lock, so none is added after this
        // and each is abandoned exactly once, outside the lock.
        abandoned.swap(m_waiters);
    }
    m_queue->stop();
    for (auto& [key, abandon] : abandoned) abandon();
}

bool AsyncQueue::join(unsigned waitMillis) {
    // Refuses on the delivery thread, which cannot join itself, and when the thread has not ended
    // within waitMillis.
    if (isDeliveryThread() || !m_ended.wait(waitMillis)) return false;
    host::base::MutexLock lock(m_joinMutex);
    m_thread->join();
    return true;
}

bool AsyncQueue::addWaiter(uint64_t& key, std::function<void()> abandon) {
    host::base::MutexLock lock(m_waitersMutex);
    // After stop no waiter is registered; the caller learns from false that it would never be
    // abandoned.
    if (m_stopped) return false;
    key = m_nextWaiter++;
    m_waiters.emplace(key, std::move(abandon));
    return true;
}

void AsyncQueue::removeWaiter(uint64_t key) {
    // Declared before the lock, so the removed function is destroyed after the lock is released.
    std::function<void()> removed;
    host::base::MutexLock lock(m_waitersMutex);
    auto found = m_waiters.find(key);
    if (found == m_waiters.end()) return;
    removed = std::move(found->second);
    m_waiters.erase(found);
}

bool AsyncQueue::isDeliveryThread() {
    return t_onAsyncQueueThread;
}

// Never destroyed: a thread still at a blocking request while the process exits must never meet it
// half destroyed.
AsyncQueue& sharedAsyncQueue() {
    static AsyncQueue* queue = [] {
        auto* made = new AsyncQueue;
        host::base::registerThreadOwner(
            {[made] { made->stop(); },
             [made](host::base::ShutdownClock::time_point deadline) -> std::vector<std::string> {
                 const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                     deadline - host::base::ShutdownClock::now());
                 // A deadline already passed gives a negative remainder, clamped to 0; the
                 // thread's name is reported when it has not ended in time.
                 if (made->join(static_cast<unsigned>(std::max<int64_t>(left.count(), 0)))) return {};
                 return {ASYNC_QUEUE_THREAD_NAME};
             }});
        return made;
    }();
    return *queue;
}

} // namespace net
