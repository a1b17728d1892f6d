#pragma once

#include <cstdint>
#include <string>

#include "util/JSON.h"

namespace kcs {

// The tokens of a signed-in identity: the access token that requests carry, the refresh token
// that renews it, the session's segments ("3, 17") and the access token's expiry. A value; one
// thread at a time per object.
class IdentityToken {
public:
    // An access token is refreshed this long before it expires, so no request races the expiry.
    static constexpr int64_t REFRESH_MARGIN_SECONDS = 600;

    // Empty tokens and segments; expiry unknown.
    IdentityToken() = default;
    // `expiresAtSeconds`: seconds since 1970, 0 when unknown.
    IdentityToken(std::string accessToken, std::string refreshToken, int64_t expiresAtSeconds,
                  std::string segments);
    // No access token yet; expiry unknown.
    IdentityToken(std::string refreshToken, std::string segments);

    // Reads a token answer: "segments" (an Array of Numbers, each written as its integer in
    // decimal, joined by ", "), then "userAuth" with "accessToken", "refreshToken" (Strings) and
    // "expiresIn" (a Number of seconds from now, its low 32 bits taken as a signed count). Throws
    // util::JSON::KeyNotFound for a missing member and util::JSON::BadType for one of the wrong type;
    // nothing partial is returned. Now is host::base's wall clock.
    static IdentityToken fromJson(const util::JSON& json);

    // True when there is no access token, or when it expires within REFRESH_MARGIN_SECONDS of
    // now (the wall clock); a token whose expiry is unknown (0) never expires by time.
    bool needsRefresh() const;

    std::string getAccessToken() const { return m_accessToken; }
    std::string getRefreshToken() const { return m_refreshToken; }
    std::string getSegments() const { return m_segments; }
    int64_t getExpiresAt() const { return m_expiresAt; }

    void clearAccessToken() { m_accessToken.clear(); }
    void clearRefreshToken() { m_refreshToken.clear(); }
    void setSegments(const std::string& segments) { m_segments = segments; }
    // Empties both tokens and the segments; the expiry becomes unknown.
    void clear();

private:
    std::string m_accessToken;
    std::string m_refreshToken;
    std::string m_segments;
    int64_t m_expiresAt = 0; // seconds since 1970; 0 when unknown
};

} // namespace kcs
