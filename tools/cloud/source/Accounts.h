#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/base/ThreadAnnotations.h"
#include "cloud/CloudData.h"

namespace cloud {

// The accounts and the installations bound to them. Thread-safe.
class Accounts {
public:
    explicit Accounts(std::vector<User> users);

    // The account bound to the installation; on first sight it is bound to the next account no
    // installation has yet, or to a new one when all are taken.
    User forInstallation(const std::string& appId, const std::string& installationId);
    std::optional<User> find(const std::string& accountId) const;
    // Replaces the account's profile text; false when there is no such account.
    bool setProfileJson(const std::string& accountId, const std::string& profileJson);

private:
    mutable host::base::Mutex m_mutex;
    std::vector<User> m_users TESSEL_GUARDED_BY(m_mutex);
    size_t m_nextUnbound TESSEL_GUARDED_BY(m_mutex) = 0;
    std::map<std::string, size_t> m_byInstallation TESSEL_GUARDED_BY(m_mutex); // app id "/" installation
};

} // namespace cloud
