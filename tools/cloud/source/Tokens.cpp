/*
 * Keeps access and refresh tokens in two maps under one mutex, each token mapped to its grant.
 * issue records an access token with an absolute expiry in milliseconds and a refresh token with
 * no expiry. checkAccess classifies an access token as live, expired or unknown. redeemRefresh
 * removes a matching refresh token, while findRefresh leaves it in place.
 */
#include "Tokens.h"

#include "Signatures.h"
#include "cloud/CloudServer.h"

namespace cloud {
namespace {

// Random bytes in each token, as hex.
constexpr size_t TOKEN_RANDOM_BYTES = 16;
// Past this many access tokens, the expired ones are forgotten when the next one is issued, so a long
// run's table stays small; the tokens still known answer "expired" rather than "unknown".
constexpr size_t ACCESS_TOKENS_BEFORE_PRUNING = 100000;

std::string newToken(const char* kind) {
    return std::string(CloudServer::TOKEN_MARKER) + kind + randomHex(TOKEN_RANDOM_BYTES);
}

} // namespace

TokenStore::Issued TokenStore::issue(const TokenGrant& grant, int64_t lifetimeSeconds, int64_t nowMillis) {
    // Both texts are made before the lock is taken, so generating random bytes never holds up
    // other callers.
    Issued issued{newToken("at-"), newToken("rt-"), lifetimeSeconds};
    host::base::MutexLock lock(m_mutex);
    if (m_access.size() >= ACCESS_TOKENS_BEFORE_PRUNING) {
        // Pruning happens only past the threshold and erases only entries already expired at
        // `nowMillis`; refresh tokens are never pruned.
        std::erase_if(m_access, [&](const auto& entry) { return entry.second.expiresAtMillis <= nowMillis; });
    }
    // Expiry is absolute: issued at 5000 ms with a 60-second lifetime, the token expires at 65000.
    m_access[issued.accessToken] = AccessEntry{grant, nowMillis + lifetimeSeconds * 1000};
    m_refresh[issued.refreshToken] = grant;
    return issued;
}

std::optional<TokenGrant> TokenStore::checkAccess(const std::string& token, int64_t nowMillis,
                                                  Check& check) const {
    host::base::MutexLock lock(m_mutex);
    auto it = m_access.find(token);
    if (it == m_access.end()) {
        check = Check::UNKNOWN;
        return std::nullopt;
    }
    // A token counts as expired from the exact expiry instant on, the same boundary the pruning
    // uses.
    if (nowMillis >= it->second.expiresAtMillis) {
        check = Check::EXPIRED;
        return std::nullopt;
    }
    check = Check::LIVE;
    return it->second.grant;
}

std::optional<TokenGrant> TokenStore::redeemRefresh(const std::string& token, TokenGrant::Kind kind,
                                                    const std::string& appId) {
    host::base::MutexLock lock(m_mutex);
    auto it = m_refresh.find(token);
    if (it == m_refresh.end() || it->second.kind != kind || it->second.appId != appId) return std::nullopt;
    TokenGrant grant = it->second;
    m_refresh.erase(it);
    return grant;
}

std::optional<TokenGrant> TokenStore::findRefresh(const std::string& token, TokenGrant::Kind kind,
                                                  const std::string& appId) const {
    host::base::MutexLock lock(m_mutex);
    auto it = m_refresh.find(token);
    if (it == m_refresh.end() || it->second.kind != kind || it->second.appId != appId) return std::nullopt;
    return it->second;
}

void TokenStore::expireAccessTokens() {
    host::base::MutexLock lock(m_mutex);
    // INT64_MIN is below any time, so every token now checks as EXPIRED and a later prune may drop
    // it.
    for (auto& [token, entry] : m_access) entry.expiresAtMillis = INT64_MIN;
}

void TokenStore::revokeRefreshTokens() {
    host::base::MutexLock lock(m_mutex);
    m_refresh.clear();
}

} // namespace cloud
