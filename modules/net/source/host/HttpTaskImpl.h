#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/base/NotificationCenter.h"
#include "host/base/ThreadAnnotations.h"
#include "host/net/UrlSession.h"
#include "lang/SPSCQueue.h"
#include "net/AsyncHttpRequest.h"
#include "net/HttpResponse.h"

namespace net {

// Cookie names in order: compared case-insensitively over their common length, the shorter first
// when that part is equal.
struct CookieNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct AsyncHttpRequest::Description {
    host::net::UrlRequest request;
    std::map<std::string, std::string, CookieNameLess> cookies;
    host::base::Mutex mutex;
    ProgressCallback onProgress;
    ReceiveCallback onReceive;
    CompleteCallback onComplete;
    FailCallback onFail;
};

// One running transfer, shared by the queue's task list, the ring and the delivering thread.
class HttpTaskImpl {
public:
    // An answer body kept in memory stops growing here: the task fails rather than let a server
    // exhaust memory. A receive callback that streams the body elsewhere is not capped.
    static constexpr size_t MAX_BODY_BYTES = size_t{64} << 20;

    // Takes the description's request and callbacks; the caller holds the description's lock. The
    // task is not shared yet, so its own lock is not taken: taken here, under the caller's locks
    // (the HTTP client's), it would order them before the lock a delivered callback runs under.
    explicit HttpTaskImpl(AsyncHttpRequest::Description& description);

    host::net::UrlRequest request;
    std::shared_ptr<host::net::DataTask> dataTask;
    const host::net::UrlSession* session = nullptr;
    HttpResponse response; // filled on the delegate thread, read by the delivery after completion
    host::base::Mutex mutex; // held while a callback runs
    AsyncHttpRequest::ProgressCallback onProgress TESSEL_GUARDED_BY(mutex);
    AsyncHttpRequest::ReceiveCallback onReceive TESSEL_GUARDED_BY(mutex);
    AsyncHttpRequest::CompleteCallback onComplete TESSEL_GUARDED_BY(mutex);
    AsyncHttpRequest::FailCallback onFail TESSEL_GUARDED_BY(mutex);
    Progress progress;                             // delegate thread
    // Why this side ended the transfer; delivered in place of the platform's cancellation.
    std::optional<HttpError> failure; // delegate thread

    void clearCallbacks();
    // Ends the transfer with `error` reaching the fail callback. Delegate thread.
    void failWith(HttpError error);
};

class HttpDelegate;

// The state behind one HttpTaskQueue.
class HttpTaskQueueImpl {
public:
    // A finished transfer with its failure, if any; or a job posted to the owner's thread.
    struct Item {
        std::shared_ptr<HttpTaskImpl> task;
        std::optional<HttpError> failure;
        std::function<void()> job;
    };

    struct Session {
        std::shared_ptr<host::net::UrlSession> session;
        std::shared_ptr<HttpDelegate> delegate;
    };

    HttpTaskQueueImpl();
    ~HttpTaskQueueImpl();

    HttpTaskHandle submit(AsyncHttpRequest& request);
    void run();
    void applicationWillResignActive();

    // Delegate thread.
    std::shared_ptr<HttpTaskImpl> find(const host::net::DataTask& dataTask);
    void onResponse(HttpTaskImpl& task, const host::net::UrlResponse& response);
    void onData(HttpTaskImpl& task, const void* data, size_t size);
    void onComplete(const host::net::UrlSession& session, const host::net::DataTask& dataTask,
                    const std::optional<host::net::UrlError>& error);

    // Pushes `item`, one producer at a time (the delegate thread and the posting threads).
    bool push(Item& item);

    // Buffers of delivered bodies, kept for the next answers of known size: a large body then
    // lands in memory that is already the process's instead of fresh pages. Only buffers of at
    // least MIN_SPARE_BODY_BYTES, at most MAX_SPARE_BODIES of them and MAX_SPARE_BODY_BYTES in all.
    static constexpr size_t MIN_SPARE_BODY_BYTES = size_t{64} << 10;
    static constexpr size_t MAX_SPARE_BODIES = 4;
    static constexpr size_t MAX_SPARE_BODY_BYTES = size_t{16} << 20;
    // An empty buffer for a body of `size` bytes: a kept one when there is one. Delegate thread.
    std::string takeSpareBody(size_t size);
    // Keeps the buffer of a delivered body when there is room. Owner thread.
    void keepSpareBody(std::string body);

    lang::SPSCQueue<Item> ring{HttpTaskQueue::RING_SLOTS};
    host::base::Mutex pushMutex; // held for a whole push, so the ring sees one producer at a time
    mutable host::base::Mutex mutex;
    std::map<double, Session> sessions TESSEL_GUARDED_BY(mutex);
    std::map<const host::net::UrlSession*, unsigned> activeCounts TESSEL_GUARDED_BY(mutex);
    host::base::NotificationToken listener;
    std::vector<std::shared_ptr<HttpTaskImpl>> tasks TESSEL_GUARDED_BY(mutex);
    host::base::Mutex spareBodiesMutex;
    std::vector<std::string> spareBodies TESSEL_GUARDED_BY(spareBodiesMutex);
    size_t spareBodyBytes TESSEL_GUARDED_BY(spareBodiesMutex) = 0;
};

// The sessions' delegate: forwards to its queue while bound, holding its mutex for a whole call so
// that `detach` waits for a running call to end. Runs on the delegate thread.
class HttpDelegate : public host::net::UrlSessionDelegate {
public:
    explicit HttpDelegate(HttpTaskQueueImpl* queue) : m_queue(queue) {}
    void detach();

    host::net::ResponseDisposition didReceiveResponse(host::net::UrlSession& session, host::net::DataTask& task,
                                                      const host::net::UrlResponse& response) override;
    void didReceiveData(host::net::UrlSession& session, host::net::DataTask& task, const void* data,
                        size_t size) override;
    void didFinishCollectingMetrics(host::net::UrlSession& session, host::net::DataTask& task,
                                    const host::net::TaskMetrics& metrics) override;
    void didCompleteWithError(host::net::UrlSession& session, host::net::DataTask& task,
                              const std::optional<host::net::UrlError>& error) override;
    void didBecomeInvalidWithError(host::net::UrlSession& session,
                                   const std::optional<host::net::UrlError>& error) override;

private:
    host::base::Mutex m_mutex;
    HttpTaskQueueImpl* m_queue TESSEL_GUARDED_BY(m_mutex); // null once detached
};

// The metrics line of one finished transfer, as logged under "HTTP METRICS".
std::string formatHttpMetrics(const host::net::TaskMetrics& metrics);

} // namespace net
