#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "host/base/ThreadAnnotations.h"
#include "host/net/UrlSession.h"

namespace host::net {

class UrlConnection;

// Hears of one connection's load, on the delegate thread, in order: a redirect hop for each
// redirect followed, the response, data pieces, then failure or finish. Nothing after `cancel`.
class UrlConnectionDelegate {
public:
    virtual ~UrlConnectionDelegate() = default;
    // Informational: the connection follows the redirect to `request` whatever this does.
    virtual void willSendRequest(UrlConnection&, const UrlRequest& /*request*/,
                                 const UrlResponse& /*redirectResponse*/) {}
    virtual void didReceiveResponse(UrlConnection&, const UrlResponse&) {}
    virtual void didReceiveData(UrlConnection&, const void* /*data*/, size_t /*size*/) {}
    virtual void didFailWithError(UrlConnection&, const UrlError&) {}
    virtual void connectionDidFinishLoading(UrlConnection&) {}
};

// One load that starts when made: offered to the registered URL protocols first (a protocol's
// own outgoing requests carry its tag so it declines them), else fetched with libcurl (http and
// https only, redirects included; TLS verified). The connection holds its delegate until the load
// has ended or was cancelled. Thread-safe.
class UrlConnection : public std::enable_shared_from_this<UrlConnection> {
public:
    static std::shared_ptr<UrlConnection> connectionWithRequest(const UrlRequest& request,
                                                                std::shared_ptr<UrlConnectionDelegate> delegate);
    ~UrlConnection();

    const UrlRequest& originalRequest() const { return m_request; }
    // Ends the load; the delegate hears nothing more. Any thread, also inside a delegate call.
    void cancel();
    // See DataTask::cacheStoragePolicy.
    std::optional<UrlCacheStoragePolicy> cacheStoragePolicy() const;

    struct Adapter;

private:
    UrlConnection(UrlRequest request, std::shared_ptr<UrlConnectionDelegate> delegate)
        : m_request(std::move(request)), m_delegate(std::move(delegate)) {}

    // The delegate while the load runs; null once it ended or was cancelled.
    std::shared_ptr<UrlConnectionDelegate> takeDelegate(bool ending);

    const UrlRequest m_request;
    mutable host::base::Mutex m_mutex;
    std::shared_ptr<UrlConnectionDelegate> m_delegate TESSEL_GUARDED_BY(m_mutex);
    std::shared_ptr<DataTask> m_task TESSEL_GUARDED_BY(m_mutex);
    std::optional<UrlCacheStoragePolicy> m_storagePolicy TESSEL_GUARDED_BY(m_mutex); // once the load ended
};

} // namespace host::net
