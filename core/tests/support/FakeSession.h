#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/IdentitySession.h"
#include "host/base/ThreadAnnotations.h"

namespace kcs::coretest {

// A signed-in session with a token the test sets and no sign-in of its own, enough for scripted
// answers of the loopback cloud. Its headers are "X-Access-Token: <token>" and, unless `segments`
// is none, "Kavel-Sgs: <segments>". No refresh hook knows this kind, so a 401 reaches the caller.
// Thread-safe; parameters are set before the session is used.
class FakeSession : public IdentitySessionBase {
public:
    explicit FakeSession(const std::string& baseUrl, std::string token = "scripted",
                         std::optional<std::string> segments = "1")
        : m_segments(std::move(segments)), m_token(std::move(token)) {
        m_parameters[IdentitySessionParameters::BASE_URL] = baseUrl;
    }

    std::vector<std::string> getAuthHeaders() override {
        std::vector<std::string> headers{"X-Access-Token: " + getAccessToken()};
        if (m_segments) headers.push_back("Kavel-Sgs: " + *m_segments);
        return headers;
    }
    std::string getAccessToken() override {
        host::base::MutexLock lock(m_mutex);
        return m_token;
    }
    const IdentitySessionParameters& getSessionParameters() override { return m_parameters; }

    void setToken(std::string token) {
        host::base::MutexLock lock(m_mutex);
        m_token = std::move(token);
    }
    // One of the session's parameters (IdentitySessionParameters::APPLICATION_ID, …).
    void setParameter(size_t index, std::string value) { m_parameters[index] = std::move(value); }

private:
    const std::optional<std::string> m_segments;
    IdentitySessionParameters m_parameters;
    host::base::Mutex m_mutex;
    std::string m_token TESSEL_GUARDED_BY(m_mutex);
};

} // namespace kcs::coretest
