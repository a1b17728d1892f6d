/*
 * Implements the HttpFetch over one shared URL session. Each call makes a Transfer holding the
 * size limit, the caller's callback and the task, registers it with the delegate by task id, and
 * only then resumes the task, so the delegate can find it from the first callback. On the delegate
 * thread, the delegate records the status and appends body bytes until the limit would be passed,
 * at which point it cancels. On completion it removes the transfer and calls done once, with
 * either an error or the body.
 */
#include "UrlSessionFetch.h"

#include "host/base/ThreadAnnotations.h"
#include "host/net/UrlSession.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace host::media {
namespace {

using host::net::DataTask;
using host::net::ResponseDisposition;
using host::net::UrlError;
using host::net::UrlResponse;
using host::net::UrlSession;

// Per-request state shared by the fetch call and the delegate. A status of 0 means no response
// arrived.
struct Transfer {
    size_t maxBytes = 0;
    int32_t status = 0;
    bool tooLarge = false;
    std::string body;
    std::function<void(FetchResult)> done;
    std::shared_ptr<DataTask> task; // kept until it completes
};

// Keeps the transfers by task. Calls arrive on the delegate thread; tasks are added from any thread.
class FetchDelegate : public host::net::UrlSessionDelegate {
public:
    void add(uint64_t task, std::shared_ptr<Transfer> transfer) {
        host::base::MutexLock lock(m_mutex);
        m_transfers[task] = std::move(transfer);
    }

    ResponseDisposition didReceiveResponse(UrlSession&, DataTask& task, const UrlResponse& response) override {
        if (std::shared_ptr<Transfer> transfer = find(task)) transfer->status = response.statusCode;
        return ResponseDisposition::ALLOW;
    }

    void didReceiveData(UrlSession&, DataTask& task, const void* data, size_t size) override {
        std::shared_ptr<Transfer> transfer = find(task);
        // Data arriving after the limit was hit is dropped while the cancel takes effect.
        if (!transfer || transfer->tooLarge) return;
        // Comparing against the room left avoids overflowing body plus size. The body never passes
        // maxBytes, so the subtraction cannot wrap. For example, with maxBytes 10 and a body of 8,
        // a 3-byte chunk is over the limit.
        if (size > transfer->maxBytes - transfer->body.size()) {
            transfer->tooLarge = true;
            task.cancel();
            return;
        }
        transfer->body.append(static_cast<const char*>(data), size);
    }

    void didCompleteWithError(UrlSession&, DataTask& task, const std::optional<UrlError>& error) override {
        std::shared_ptr<Transfer> transfer;
        {
            // The transfer is taken out under the lock, so a second completion for the same task
            // finds nothing and done runs at most once.
            host::base::MutexLock lock(m_mutex);
            auto it = m_transfers.find(task.taskIdentifier());
            if (it == m_transfers.end()) return;
            transfer = std::move(it->second);
            m_transfers.erase(it);
        }
        FetchResult result;
        // The size check comes first, so a cancelled oversize transfer reports its size rather
        // than any error the task completed with.
        if (transfer->tooLarge) {
            result.error = {URL_ERROR_DOMAIN, ERROR_UNKNOWN,
                            "answer larger than " + std::to_string(transfer->maxBytes) + " bytes"};
        } else if (error) {
            result.error = {URL_ERROR_DOMAIN, error->code, error->localizedDescription};
        } else if (transfer->status < 200 || transfer->status > 299) {
            result.error = {URL_ERROR_DOMAIN, URL_ERROR_BAD_SERVER_RESPONSE,
                            "status " + std::to_string(transfer->status)};
        } else {
            result.ok = true;
            result.body = std::move(transfer->body);
        }
        // Called outside the lock, so done may start another fetch, whose add takes the same
        // mutex.
        transfer->done(std::move(result));
    }

private:
    std::shared_ptr<Transfer> find(DataTask& task) {
        host::base::MutexLock lock(m_mutex);
        auto it = m_transfers.find(task.taskIdentifier());
        return it == m_transfers.end() ? nullptr : it->second;
    }

    host::base::Mutex m_mutex;
    std::map<uint64_t, std::shared_ptr<Transfer>> m_transfers TESSEL_GUARDED_BY(m_mutex);
};

struct Shared {
    std::shared_ptr<FetchDelegate> delegate;
    std::shared_ptr<UrlSession> session;
};

// Made once and never destroyed, so fetches still answer while the process exits.
Shared& shared() {
    // The delegate thread is started before the session that calls onto it.
    static Shared* instance = [] {
        host::net::startDelegateThread();
        auto delegate = std::make_shared<FetchDelegate>();
        auto session = UrlSession::sessionWithConfiguration({}, delegate);
        return new Shared{delegate, session};
    }();
    return *instance;
}

} // namespace

HttpFetch urlSessionHttpFetch() {
    return [](const std::string& url, size_t maxBytes, int64_t timeoutMillis, std::function<void(FetchResult)> done) {
        Shared& s = shared();
        host::net::UrlRequest request(url);
        // Milliseconds become seconds, so 30000 becomes 30.0.
        request.setTimeoutInterval(static_cast<double>(timeoutMillis) / 1000.0);
        auto transfer = std::make_shared<Transfer>();
        transfer->maxBytes = maxBytes;
        transfer->done = std::move(done);
        std::shared_ptr<DataTask> task = s.session->dataTaskWithRequest(request);
        transfer->task = task;
        s.delegate->add(task->taskIdentifier(), transfer);
        task->resume();
    };
}

} // namespace host::media
