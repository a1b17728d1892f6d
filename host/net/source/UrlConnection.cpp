/*
 * Offers a connection-style API on top of one shared session. connectionWithRequest lazily creates
 * a session whose only delegate is an Adapter. It starts a data task and files the connection
 * under the task's identifier, so the adapter can route each session callback to that connection's
 * delegate. The adapter's map keeps each connection alive until its task completes. At completion,
 * takeDelegate(true) drops the task and delegate and keeps the last cache storage policy.
 */
#include "host/net/UrlConnection.h"

#include <map>

namespace host::net {

// Turns the session's calls about each connection's task into the connection delegate's calls.
// The connection is held here from its start until its task has completed.
struct UrlConnection::Adapter : UrlSessionDelegate {
    host::base::Mutex mutex;
    std::map<uint64_t, std::shared_ptr<UrlConnection>> connections TESSEL_GUARDED_BY(mutex);

    std::shared_ptr<UrlConnection> find(const DataTask& task) {
        host::base::MutexLock lock(mutex);
        auto it = connections.find(task.taskIdentifier());
        return it == connections.end() ? nullptr : it->second;
    }

    void willPerformHTTPRedirection(UrlSession&, DataTask& task, const UrlResponse& response,
                                    const UrlRequest& newRequest) override {
        if (auto c = find(task)) {
            // takeDelegate(false) leaves the delegate in place; it is null after cancel, so a
            // cancelled connection hears nothing more.
            if (auto d = c->takeDelegate(false)) d->willSendRequest(*c, newRequest, response);
        }
    }
    ResponseDisposition didReceiveResponse(UrlSession&, DataTask& task, const UrlResponse& response) override {
        if (auto c = find(task)) {
            if (auto d = c->takeDelegate(false)) d->didReceiveResponse(*c, response);
        }
        // Always ALLOW, whatever the connection delegate does with the response.
        return ResponseDisposition::ALLOW;
    }
    void didReceiveData(UrlSession&, DataTask& task, const void* data, size_t size) override {
        if (auto c = find(task)) {
            if (auto d = c->takeDelegate(false)) d->didReceiveData(*c, data, size);
        }
    }
    // The entry is removed under the lock and the delegate is called after the lock is released,
    // so a delegate that starts another connection can take the mutex again.
    void didCompleteWithError(UrlSession&, DataTask& task, const std::optional<UrlError>& error) override {
        std::shared_ptr<UrlConnection> c;
        {
            host::base::MutexLock lock(mutex);
            auto it = connections.find(task.taskIdentifier());
            if (it == connections.end()) return;
            c = std::move(it->second);
            connections.erase(it);
        }
        auto d = c->takeDelegate(true);
        if (!d) return;
        if (error) d->didFailWithError(*c, *error);
        else d->connectionDidFinishLoading(*c);
    }
};

namespace {

struct Shared {
    std::shared_ptr<UrlConnection::Adapter> adapter = std::make_shared<UrlConnection::Adapter>();
    std::shared_ptr<UrlSession> session;
};

} // namespace

std::shared_ptr<UrlConnection> UrlConnection::connectionWithRequest(const UrlRequest& request,
                                                                    std::shared_ptr<UrlConnectionDelegate> delegate) {
    // Built once and never freed; the session is created with the adapter as its delegate.
    static auto* shared = [] {
        auto* s = new Shared;
        s->session = UrlSession::sessionConsultingProtocols(s->adapter);
        return s;
    }();
    std::shared_ptr<UrlConnection> connection(new UrlConnection(request, std::move(delegate)));
    auto task = shared->session->dataTaskWithRequest(request);
    {
        host::base::MutexLock lock(shared->adapter->mutex);
        // Filed before resume, so the task's first callback can find its connection.
        shared->adapter->connections[task->taskIdentifier()] = connection;
    }
    {
        host::base::MutexLock lock(connection->m_mutex);
        // Set under m_mutex because cancel, takeDelegate and cacheStoragePolicy read it under the
        // same mutex.
        connection->m_task = task;
    }
    task->resume();
    return connection;
}

UrlConnection::~UrlConnection() = default;

// With ending false, this returns a copy and keeps the delegate. With ending true, it records the
// task's policy, drops the task and moves the delegate out, so a later call gets null.
std::shared_ptr<UrlConnectionDelegate> UrlConnection::takeDelegate(bool ending) {
    host::base::MutexLock lock(m_mutex);
    if (!ending) return m_delegate;
    if (m_task) m_storagePolicy = m_task->cacheStoragePolicy();
    m_task.reset();
    return std::move(m_delegate);
}

// This does not remove the adapter's entry; that goes when the task completes, and by then no
// delegate is left to call. The delegate and task are released after the lock.
void UrlConnection::cancel() {
    std::shared_ptr<DataTask> task;
    std::shared_ptr<UrlConnectionDelegate> delegate; // let go outside the lock
    {
        host::base::MutexLock lock(m_mutex);
        delegate = std::move(m_delegate);
        m_delegate = nullptr;
        task = std::move(m_task);
        m_task = nullptr;
    }
    if (task) task->cancel();
}

std::optional<UrlCacheStoragePolicy> UrlConnection::cacheStoragePolicy() const {
    host::base::MutexLock lock(m_mutex);
    // While the task is held, its policy is read live; after completion, the value saved by
    // takeDelegate(true) is returned.
    return m_task ? m_task->cacheStoragePolicy() : m_storagePolicy;
}

} // namespace host::net
