#pragma once

#include <cstdint>
#include <string>

#include "core/Request.h"

namespace kcs {

class IdentitySessionBase;

// One cloud call named by service, version and path, with a time-out and a template request that
// collects extra header lines and the body. A value; one thread at a time.
class ServiceRequest {
public:
    // Time-out not set (-1); the template's URL is "URL_NOT_SET".
    ServiceRequest(const std::string& service, const std::string& version, const std::string& path);
    virtual ~ServiceRequest() = default;
    ServiceRequest(const ServiceRequest&) = default;
    ServiceRequest& operator=(const ServiceRequest&) = default;

    // A copy of the template addressed to "<base>/<service>/<version>/<path>", the base URL being
    // the session's parameter [0]; nothing is trimmed or encoded. Carries this time-out when set.
    virtual Request createRequest(IdentitySessionBase& session) const;

    void addHeader(const std::string& line) { m_template.addHeader(line); }
    void setBody(const Body& body) { m_template.setBody(body); }
    // Milliseconds; -1 leaves the request's own (0, not set).
    void setTimeout(int32_t milliseconds) { m_timeoutMillis = milliseconds; }
    void setVersion(const std::string& version) { m_version = version; }

    const std::string& getService() const { return m_service; }
    const std::string& getVersion() const { return m_version; }
    const std::string& getPath() const { return m_path; }
    int32_t getTimeout() const { return m_timeoutMillis; }

private:
    std::string m_service;
    std::string m_version;
    std::string m_path;
    int32_t m_timeoutMillis = -1;
    Request m_template;
};

} // namespace kcs
