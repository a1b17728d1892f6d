#pragma once

#include "core/IdentitySession.h"

#include <string>
#include <vector>

namespace apptest {

// A signed-in session of the loopback cloud with a fixed token: enough for scripted answers and
// for pixels to go out.
class LoopbackSession : public kcs::IdentitySessionBase {
public:
    explicit LoopbackSession(const std::string& baseUrl) {
        m_parameters[kcs::IdentitySessionParameters::BASE_URL] = baseUrl;
    }
    std::vector<std::string> getAuthHeaders() override { return {"X-Access-Token: scripted"}; }
    std::string getAccessToken() override { return "scripted"; }
    const kcs::IdentitySessionParameters& getSessionParameters() override { return m_parameters; }

private:
    kcs::IdentitySessionParameters m_parameters;
};

} // namespace apptest
