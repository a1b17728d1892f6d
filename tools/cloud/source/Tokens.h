#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "host/base/ThreadAnnotations.h"

namespace cloud {

// Who a token speaks for.
struct TokenGrant {
    enum class Kind { DEVICE, SESSION };  // a level-1 login's, or a session login's
    Kind kind = Kind::SESSION;
    std::string appId;
    std::string subject;  // the installation id of a device grant, the account id of a session grant
};

// The tokens issued here. Every token text starts with CloudServer::TOKEN_MARKER, followed by "at-"
// (access) or "rt-" (refresh) and 32 random hex digits. Thread-safe.
class TokenStore {
public:
    struct Issued {
        std::string accessToken;
        std::string refreshToken;
        int64_t expiresInSeconds = 0;
    };

    Issued issue(const TokenGrant& grant, int64_t lifetimeSeconds, int64_t nowMillis);

    enum class Check { LIVE, UNKNOWN, EXPIRED };
    // The grant of a live access token; `check` tells why there is none.
    std::optional<TokenGrant> checkAccess(const std::string& token, int64_t nowMillis, Check& check) const;

    // Uses up a live refresh token of `kind` issued for `appId` and returns its grant; a token of
    // another kind or app is neither accepted nor used up.
    std::optional<TokenGrant> redeemRefresh(const std::string& token, TokenGrant::Kind kind,
                                            const std::string& appId);

    // The grant of a live refresh token of `kind` issued for `appId`, left in use (a session's
    // refresh token serves every refresh).
    std::optional<TokenGrant> findRefresh(const std::string& token, TokenGrant::Kind kind,
                                          const std::string& appId) const;

    void expireAccessTokens();
    void revokeRefreshTokens();

private:
    struct AccessEntry {
        TokenGrant grant;
        int64_t expiresAtMillis = 0;
    };
    mutable host::base::Mutex m_mutex;
    std::map<std::string, AccessEntry> m_access TESSEL_GUARDED_BY(m_mutex);
    std::map<std::string, TokenGrant> m_refresh TESSEL_GUARDED_BY(m_mutex);
};

} // namespace cloud
