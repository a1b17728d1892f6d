#include "core/IdentityToken.h"

#include <utility>

#include "lang/Time.h"

namespace kcs {

using util::JSON;

IdentityToken::IdentityToken(std::string accessToken, std::string refreshToken, int64_t expiresAtSeconds,
                             std::string segments)
    : m_accessToken(std::move(accessToken)),
      m_refreshToken(std::move(refreshToken)),
      m_segments(std::move(segments)),
      m_expiresAt(expiresAtSeconds) {}

IdentityToken::IdentityToken(std::string refreshToken, std::string segments)
    : m_refreshToken(std::move(refreshToken)), m_segments(std::move(segments)) {}

IdentityToken IdentityToken::fromJson(const JSON& json) {
    const JSON& segmentArray = json.at("segments");
    segmentArray.checkType(JSON::Type::Array);
    std::string segments;
    for (const JSON& segment : segmentArray.getArray()) {
        segment.checkType(JSON::Type::Number);
        if (!segments.empty()) segments += ", ";
        segments += std::to_string(segment.getNumber().integer);
    }

    const JSON& userAuth = json.at("userAuth");
    const JSON& accessToken = userAuth.at("accessToken");
    accessToken.checkType(JSON::Type::String);
    const JSON& refreshToken = userAuth.at("refreshToken");
    refreshToken.checkType(JSON::Type::String);
    const JSON& expiresIn = userAuth.at("expiresIn");
    expiresIn.checkType(JSON::Type::Number);
    // The service's lifetime is a 32-bit count; the expiry itself is kept in 64 bits.
    const auto expiresInSeconds = static_cast<int32_t>(static_cast<uint32_t>(expiresIn.getNumber().integer));

    return IdentityToken(accessToken.getString(), refreshToken.getString(),
                         lang::getWallClockSeconds() + expiresInSeconds, std::move(segments));
}

bool IdentityToken::needsRefresh() const {
    if (m_accessToken.empty()) return true;
    if (m_expiresAt == 0) return false;
    return lang::getWallClockSeconds() >= m_expiresAt - REFRESH_MARGIN_SECONDS;
}

void IdentityToken::clear() {
    m_accessToken.clear();
    m_refreshToken.clear();
    m_segments.clear();
    m_expiresAt = 0;
}

} // namespace kcs
