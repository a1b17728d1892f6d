#pragma once

#include "app/core/CHHttpClient.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One request as the app builds it.
struct CHHttpRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
};

// Runs the app's content requests over a session of its own. An answer counts when its status is
// 2xx, its content type is "application/json", "text/json" or "text/javascript", it is at most
// MAX_ANSWER_BYTES long and it decodes as JSON; JSON null members are dropped at every depth before
// the success block sees it. Every request bypasses local caches. Blocks run on the main thread.
// Headers are never logged. Start and destroy on the main thread.
class CHHTTPRequestOperationManager {
public:
    static constexpr size_t MAX_ANSWER_BYTES = size_t{16} << 20;
    static constexpr const char* ERROR_DOMAIN = "CHHTTPRequestOperationManager";
    // Codes of the manager's own errors; transfer errors keep the host's codes under "URLError".
    static constexpr int64_t ERROR_BAD_STATUS = -1011;
    static constexpr int64_t ERROR_BAD_CONTENT = -1016;
    static constexpr int64_t ERROR_TOO_LARGE = -1103;

    using Success = std::function<void(const util::JSON& answer)>;
    using Failure = std::function<void(const CHHttpError& error)>;

    CHHTTPRequestOperationManager();
    ~CHHTTPRequestOperationManager();
    CHHTTPRequestOperationManager(const CHHTTPRequestOperationManager&) = delete;
    CHHTTPRequestOperationManager& operator=(const CHHTTPRequestOperationManager&) = delete;

    // Starts `request`; one of the blocks (either may be null) runs later on the main thread.
    void HTTPRequestOperationWithRequest(const CHHttpRequest& request, Success success, Failure failure);

    // Drops every JSON null member of `value`, at any depth, without recursion.
    static void removeNullMembers(util::JSON& value);

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};
