#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "core/IdentityToken.h"
#include "core/Request.h"
#include "identity/IdentityBase.h"

namespace kcs {

// An identity that holds its own session parameters; the base of the level-1 identities.
// Thread-safe.
class IdentityLevel1 : public IdentityBase {
public:
    // Stores the five strings at [0], [1], [2], [3] and [5]; an empty distribution channel becomes
    // "Apple". [4], [6] and [7] start empty.
    IdentityLevel1(const std::string& baseUrl, const std::string& clientId, const std::string& clientVersion,
                   const std::string& clientSecret, const std::string& distributionChannel);

    const IdentitySessionParameters& getSessionParameters() override { return m_parameters; }

protected:
    IdentitySessionParameters m_parameters; // written only by constructors
};

// The level-1 identity of this installation: signs the client id with the client secret and a
// fresh salt and posts that, with a description of the device, to the identity service's access
// endpoint. Thread-safe; a login blocks the calling thread for its request, holding the lock.
class KavelDeviceIdentity : public IdentityLevel1 {
public:
    // A login waits this long for its answer, so a stalled server cannot hold the identity lock
    // and every thread waiting behind it for ever.
    static constexpr int32_t LOGIN_TIMEOUT_MILLIS = 30000;

    // The eight parameters in their order; an empty locale becomes kcs::core::getLanguage().
    KavelDeviceIdentity(const std::string& baseUrl, const std::string& clientId, const std::string& clientVersion,
                        const std::string& clientSecret, const std::string& locale,
                        const std::string& distributionChannel, const std::string& definition,
                        const std::string& buildId);

    // Posts the signed access parameters to "<base URL>/identity/2.0/access" and stores the token
    // answered. Throws kcs::Exception: "Login level 1 failure: <status>" (code = status) for any
    // status but 200, the reply's errors (parseAccessResponse) and the client's transport errors;
    // the record then stays as it was.
    void login() override;

    // The access parameters in their order, with a new salt and signature on every call.
    ParameterList buildAccessParameters();

    // Test control: the login's time-out in milliseconds.
    void setLoginTimeoutMillisForTesting(int32_t millis) { m_loginTimeoutMillis = millis; }

private:
    std::atomic<int32_t> m_loginTimeoutMillis{LOGIN_TIMEOUT_MILLIS};
};

// The token of an access reply {"accessToken", "refreshToken", "expiresIn", optional "segment"}:
// an "expiresIn" below 1 gives no expiry, else now (the wall clock) + expiresIn; "segment" only
// when a String. Throws kcs::Exception "JSON parse error when parsing access response" for text
// that is not JSON or lacks a member, and "Server responded with empty access token" when either
// token is empty.
IdentityToken parseAccessResponse(const std::string& body);

} // namespace kcs

namespace kcs::core {

// The client signature of a login: (signature, salt), both 40 upper-case hex digits. The salt is
// the SHA-1 of a new UUID; the signing key is SHA-1 applied 32 times to the secret's bytes
// followed by the salt's 20 bytes; the signature is the HMAC-SHA1 of `clientId` under that key.
// Any thread.
std::pair<std::string, std::string> createClientSignature(const std::string& clientSecret,
                                                          const std::string& clientId);

} // namespace kcs::core
