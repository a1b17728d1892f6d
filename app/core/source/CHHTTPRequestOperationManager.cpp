/*
 * Runs HTTP requests on a URL session and reports each as a decoded JSON value or an error. Each
 * started task gets a Transfer record holding the caller's handlers, the response and the bytes
 * received so far. These records are keyed by task identifier in a mutex-guarded map, filled in by
 * the session delegate and removed on completion. Completion checks size, transport error, status
 * and content type in that order. It then decodes the body on a global queue and strips null
 * object members. Every outcome, success or failure, is delivered on the main thread.
 */
#include "app/core/CHHTTPRequestOperationManager.h"

#include "host/base/Dispatch.h"
#include "host/base/RunLoop.h"
#include "host/net/UrlSession.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace {

std::string lowered(std::string text) {
    // Converting to unsigned char before tolower avoids undefined behaviour for bytes above 0x7f.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool acceptableContentType(const host::net::UrlResponse& response) {
    for (const auto& [name, value] : response.allHeaderFields) {
        if (lowered(name) != "content-type") continue;
        // Parameters after ';' and trailing spaces or tabs are dropped before comparing, so
        // "Application/JSON; charset=utf-8" becomes "application/json".
        std::string type = lowered(value.substr(0, value.find(';')));
        while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
        return type == "application/json" || type == "text/json" || type == "text/javascript";
    }
    // Only the first Content-Type header found is judged, and a response with none is refused.
    return false;
}

CHHttpError ownError(int64_t code, std::string text) {
    return CHHttpError{CHHTTPRequestOperationManager::ERROR_DOMAIN, code, std::move(text)};
}

} // namespace

struct CHHTTPRequestOperationManager::Impl : host::net::UrlSessionDelegate {
    struct Transfer {
        Success success;
        Failure failure;
        std::string data;
        std::optional<host::net::UrlResponse> response;
        // Set once the body would exceed MAX_ANSWER_BYTES, so that completion reports
        // ERROR_TOO_LARGE.
        bool tooLarge = false;
    };

    std::mutex mutex;
    std::map<uint64_t, Transfer> transfers; // guarded by mutex
    std::shared_ptr<host::net::UrlSession> session;

    host::net::ResponseDisposition didReceiveResponse(host::net::UrlSession&, host::net::DataTask& task,
                                                      const host::net::UrlResponse& response) override {
        std::lock_guard lock(mutex);
        auto it = transfers.find(task.taskIdentifier());
        // Responses for tasks not in the map are ignored but still allowed.
        if (it != transfers.end()) it->second.response = response;
        return host::net::ResponseDisposition::ALLOW;
    }

    void didReceiveData(host::net::UrlSession&, host::net::DataTask& task, const void* data, size_t size) override {
        std::lock_guard lock(mutex);
        auto it = transfers.find(task.taskIdentifier());
        if (it == transfers.end()) return;
        Transfer& transfer = it->second;
        // The check runs before appending, so the stored body never exceeds MAX_ANSWER_BYTES. A
        // chunk that would take the total past the limit cancels the task, and the bytes already
        // held are never decoded.
        if (transfer.data.size() + size > MAX_ANSWER_BYTES) {
            transfer.tooLarge = true;
            task.cancel();
            return;
        }
        transfer.data.append(static_cast<const char*>(data), size);
    }

    void didCompleteWithError(host::net::UrlSession&, host::net::DataTask& task,
                              const std::optional<host::net::UrlError>& error) override {
        Transfer transfer;
        {
            std::lock_guard lock(mutex);
            auto it = transfers.find(task.taskIdentifier());
            if (it == transfers.end()) return;
            // The record is moved out and erased under the lock, so each task's handlers run at
            // most once even if completion is reported again.
            transfer = std::move(it->second);
            transfers.erase(it);
        }
        auto shared = std::make_shared<Transfer>(std::move(transfer));
        // Checked before the session error, so an oversized answer is reported as ERROR_TOO_LARGE
        // whatever error the cancellation brings.
        if (shared->tooLarge) {
            return fail(shared, ownError(ERROR_TOO_LARGE, "The answer is too large."));
        }
        if (error) return fail(shared, CHHttpError{"URLError", error->code, error->localizedDescription});
        // A missing response counts as status 0 and fails the range check, so the content-type
        // check below always has a response to read.
        const int32_t status = shared->response ? shared->response->statusCode : 0;
        if (status < 200 || status > 299) {
            return fail(shared, ownError(ERROR_BAD_STATUS, "Request failed: status " + std::to_string(status)));
        }
        if (!acceptableContentType(*shared->response)) {
            return fail(shared, ownError(ERROR_BAD_CONTENT, "Request failed: unacceptable content type"));
        }
        // Decoding a large answer is kept off both the delegate thread and the main thread.
        host::base::dispatchAsyncGlobal([shared] {
            // The decoded value is shared so the main-thread callback can hand success a reference
            // that outlives this block.
            auto decoded = std::make_shared<util::JSON>();
            try {
                *decoded = util::JSON::parse(shared->data);
            } catch (const util::JSON::JSONException&) {
                // A parse failure goes through fail, which also moves delivery to the main thread.
                return fail(shared, ownError(ERROR_BAD_CONTENT, "The answer is not valid JSON."));
            }
            // Null members are removed from objects at every depth before success sees the value.
            removeNullMembers(*decoded);
            host::base::dispatchAsyncMain([shared, decoded] {
                if (shared->success) shared->success(*decoded);
            });
        });
    }

    // The Transfer is shared so its handlers stay alive until the main-thread call runs.
    static void fail(const std::shared_ptr<Transfer>& transfer, CHHttpError error) {
        host::base::dispatchAsyncMain([transfer, error = std::move(error)] {
            if (transfer->failure) transfer->failure(error);
        });
    }
};

CHHTTPRequestOperationManager::CHHTTPRequestOperationManager() : m_impl(std::make_shared<Impl>()) {
    // m_impl is passed as the session's delegate, so task callbacks reach the transfers map.
    m_impl->session = host::net::UrlSession::sessionWithConfiguration(host::net::UrlSessionConfiguration{}, m_impl);
}

// Destruction invalidates the session and cancels its remaining tasks.
CHHTTPRequestOperationManager::~CHHTTPRequestOperationManager() { m_impl->session->invalidateAndCancel(); }

void CHHTTPRequestOperationManager::HTTPRequestOperationWithRequest(const CHHttpRequest& request, Success success,
                                                                    Failure failure) {
    host::net::UrlRequest urlRequest(request.url);
    urlRequest.setHttpMethod(request.method);
    for (const auto& [name, value] : request.headers) {
        // A header that setValue refuses fails the whole request on the main thread, and no task
        // is started.
        if (!urlRequest.setValue(value, name)) {
            Impl::fail(std::make_shared<Impl::Transfer>(Impl::Transfer{std::move(success), std::move(failure), {}, {}, false}),
                       ownError(ERROR_BAD_CONTENT, "Request refused: malformed header"));
            return;
        }
    }
    urlRequest.setHttpBody(request.body);
    urlRequest.setHttpShouldHandleCookies(false);
    // Cookies are not handled and local cache data is ignored, so every request is sent to the
    // server.
    urlRequest.setCachePolicy(host::net::UrlRequestCachePolicy::RELOAD_IGNORING_LOCAL_CACHE_DATA);
    auto task = m_impl->session->dataTaskWithRequest(urlRequest);
    {
        std::lock_guard lock(m_impl->mutex);
        // The record is stored before resume, so delegate callbacks for this task always find it.
        m_impl->transfers[task->taskIdentifier()] = Impl::Transfer{std::move(success), std::move(failure), {}, {}, false};
    }
    task->resume();
}

void CHHTTPRequestOperationManager::removeNullMembers(util::JSON& value) {
    // Uses an explicit stack rather than recursion, so nesting depth does not grow the call stack.
    // Pointers are taken only after the erase, so none points at a removed member.
    std::vector<util::JSON*> pending{&value};
    while (!pending.empty()) {
        util::JSON* current = pending.back();
        pending.pop_back();
        if (current->getType() == util::JSON::Type::Object) {
            auto& members = current->getMembers();
            // Nulls inside arrays are kept; for example, {"a":null,"b":[null]} becomes
            // {"b":[null]}.
            std::erase_if(members, [](const util::JSON::Member& m) { return m.second.getType() == util::JSON::Type::Null; });
            for (auto& member : members) pending.push_back(&member.second);
        } else if (current->getType() == util::JSON::Type::Array) {
            for (auto& element : current->getArray()) pending.push_back(&element);
        }
    }
}
