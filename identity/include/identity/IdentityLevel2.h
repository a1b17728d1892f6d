#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Exception.h"
#include "core/IdentityToken.h"
#include "core/ServiceRequest.h"
#include "identity/IdentityBase.h"
#include "identity/KavelDeviceIdentity.h"
#include "identity/User.h"

namespace kcs {

// An account login needs the user: no usable refresh token is stored.
class KavelLoginRequiredException : public Exception {
public:
    using Exception::Exception;
};

// A call to the identity service "identity": version "3.0" for the paths "sfid/login",
// "guest/upgrade", "profile/own" and "refresh" (in any letter case), "2.0" for every other.
class IdentityRequest : public ServiceRequest {
public:
    explicit IdentityRequest(const std::string& path);

    static std::string versionForPath(const std::string& path);
};

// The account identity over a level-1 device identity: the user's profile with its registry copy,
// the exchange of a stored refresh token for new tokens, the profile download and update, and the
// avatar files. A kind supplies the refresh token's registry key and what happens when no
// automatic login is possible. Thread-safe: the token record and the profile are read and written
// under the identity lock; the blocking calls run on the calling thread.
class IdentityLevel2 : public IdentityBase {
public:
    // Every request of an account identity waits this long for its answer.
    static constexpr int32_t REQUEST_TIMEOUT_MILLIS = KavelDeviceIdentity::LOGIN_TIMEOUT_MILLIS;

    // Name "default"; the profile is the registry's copy when there is a readable one. A copy that
    // is not a JSON object is logged (WARNING, without its text), erased, and the profile starts
    // empty.
    explicit IdentityLevel2(std::shared_ptr<IdentityBase> level1);
    ~IdentityLevel2() override;

    // The profile's ids.
    std::string getAccountId() override;
    std::string getPublicAccountId() override;
    // The level-1 identity's parameters.
    const IdentitySessionParameters& getSessionParameters() override;

    // Takes the stored refresh token, makes sure the level-1 identity is signed in, exchanges the
    // token (refreshTokens), fetches the profile and stores the new record. A refresh refused with
    // 403 forgets the stored token; without a usable one, automaticLogin. Holds the identity lock.
    void login() override;
    // Clears the record and the level-1 identity's, empties the stored refresh token and the profile.
    void logout() override;
    // As the base; with `useLevel1Fallback`, a KavelLoginRequiredException gives the level-1
    // identity's valid access token instead.
    std::string getValidAccessToken(bool useLevel1Fallback) override;
    // Stores the record as the base does, then its refresh token under getRefreshTokenKey().
    void setToken(const IdentityToken& token) override;

    // A copy of the current profile.
    virtual User getUser();
    // Sends the profile's editable attributes ("model" form) and takes the answer as the profile,
    // then its avatars. The registry copy stays as it was. Throws kcs::Exception.
    virtual void updateProfile(const User& user);
    // fetchProfileWithToken with getValidAccessToken(false).
    virtual void fetchProfile();
    virtual void setName(const std::string& name);
    virtual std::string getName();
    virtual std::string getRefreshTokenKey() = 0;
    // The registry's profile text ("" when absent).
    virtual std::string getCachedProfile();
    // The level-1 identity when it is a kcs::IdentityLevel1, else null.
    virtual std::shared_ptr<IdentityLevel1> getLevel1Identity();
    // What to do when no stored refresh token is usable.
    virtual void automaticLogin() = 0;
    // GETs "profile/own" with only "X-Access-Token: " + `accessToken`; a 200 whose body is a JSON
    // object becomes the profile and its registry copy, then its avatars are fetched. Throws
    // kcs::Exception "Failed to fetch user profile" (code = status) or "JSON parse error when
    // parsing user profile", storing nothing.
    virtual void fetchProfileWithToken(const std::string& accessToken);
    // Makes each avatar of the profile a local file "avatarAssets/<name>" (reused when its stored
    // hash and size match) and records its path. The first failure ends the walk with
    // kcs::Exception: "Unable to load resource <url> : <body>" (code = status), "Incorrect
    // filesize", "Unable to save file to device"; a failed download leaves the previous file.
    virtual void fetchAvatarAssets();
    // An empty profile, also in the registry.
    virtual void clearProfile();
    // Exchanges `refreshToken` for a new record at "refresh", signed with the level-1 identity's
    // header lines. Stores nothing. Throws kcs::Exception (the answer's body and status for a
    // status outside 200 to 299).
    virtual IdentityToken refreshTokens(const std::string& refreshToken);

    // Test control: the time-out of every request.
    void setRequestTimeoutMillisForTesting(int32_t millis) { m_requestTimeoutMillis = millis; }

protected:
    // The level-1 identity as given.
    const std::shared_ptr<IdentityBase>& level1() const { return m_level1; }
    int32_t requestTimeoutMillis() const { return m_requestTimeoutMillis.load(); }
    // The registry key of the profile text.
    std::string profileKey();
    // Replaces the profile. Takes the identity lock.
    void setUser(const User& user);
    // Stores the record by the base's rule only, without writing the registry.
    void setTokenRecord(const IdentityToken& token) { IdentityBase::setToken(token); }

private:
    // Downloads one avatar to `relativePath`; returns when the file took its place.
    void downloadAvatar(const User::ImageAsset& asset, const std::string& relativePath);

    const std::shared_ptr<IdentityBase> m_level1;
    std::string m_name TESSEL_GUARDED_BY(identityLock()) = "default";
    User m_profile TESSEL_GUARDED_BY(identityLock());
    std::atomic<int32_t> m_requestTimeoutMillis{REQUEST_TIMEOUT_MILLIS};
};

} // namespace kcs
