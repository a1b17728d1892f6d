/*
 * Binds each app-and-installation pair to one account, all under one mutex. The first request of a
 * pair takes the next account no pair holds yet, in the order of the given users. A new account is
 * added only once every user is bound. Lookups and profile edits scan the list by account id and
 * return copies.
 */
#include "Accounts.h"

#include <algorithm>
#include <utility>

namespace cloud {

Accounts::Accounts(std::vector<User> users) : m_users(std::move(users)) {}

User Accounts::forInstallation(const std::string& appId, const std::string& installationId) {
    host::base::MutexLock lock(m_mutex);
    const std::string key = appId + "/" + installationId;
    auto it = m_byInstallation.find(key);
    if (it != m_byInstallation.end()) return m_users[it->second];
    if (m_nextUnbound == m_users.size()) {
        // A new account, numbered past any id the data already uses.
        size_t n = m_users.size() + 1;
        // Example: with "account-1" and "account-3" both bound, n starts at 3, which is taken, so
        // the new account is "account-4" with "public-4".
        while (std::any_of(m_users.begin(), m_users.end(), [id = "account-" + std::to_string(n)](const User& user) {
            return user.accountId == id;
        })) {
            ++n;
        }
        m_users.push_back(User{"account-" + std::to_string(n), "public-" + std::to_string(n), "{}"});
    }
    const size_t index = m_nextUnbound++;
    m_byInstallation.emplace(key, index);
    return m_users[index];
}

std::optional<User> Accounts::find(const std::string& accountId) const {
    host::base::MutexLock lock(m_mutex);
    for (const User& user : m_users) {
        if (user.accountId == accountId) return user;
    }
    return std::nullopt;
}

bool Accounts::setProfileJson(const std::string& accountId, const std::string& profileJson) {
    host::base::MutexLock lock(m_mutex);
    for (User& user : m_users) {
        if (user.accountId == accountId) {
            user.profileJson = profileJson;
            return true;
        }
    }
    return false;
}

} // namespace cloud
