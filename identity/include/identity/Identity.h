#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Configuration.h"
#include "core/IdentitySession.h"
#include "core/ServiceImplBase.h"
#include "host/base/ThreadAnnotations.h"
#include "identity/IdentityLevel2.h"
#include "identity/KavelDeviceIdentity.h"
#include "lang/event/Event.h"

namespace kcs::identity {

// Raised on the event thread: after a session login was accepted and stored; when one was refused
// (its HTTP status; not for transport errors or an unreadable answer); at the end of a logout.
extern const lang::event::Event<void()> onLoginSucceeded;
extern const lang::event::Event<void(int)> onLoginFailed;
extern const lang::event::Event<void()> onLoggedOut;

// The application's account identity: logs in to the session service with the level-1 identity's
// signed device credentials and the refresh token kept in the registry, and takes the token
// record, the profile and the server configuration from the answer. Thread-safe: a login runs on
// the thread that asks for the token, holding the identity lock; the failure handler and the
// events run on the event thread. Lock order: the identity lock before the registry's and the
// configuration's.
class IdentityImpl : public IdentityLevel2, public ServiceImplBase, public std::enable_shared_from_this<IdentityImpl> {
public:
    using FailureHandler = std::function<void(int code, const std::string& message)>;
    using SocialLogout = std::function<void(int service)>;

    // The registry key of the refresh token.
    static constexpr const char* REFRESH_TOKEN_KEY = "KavelIdentityRefreshToken";
    // A refused login is not sent again sooner than this, so a service that keeps refusing sees a
    // handful of logins a minute whatever the callers do.
    static constexpr int64_t LOGIN_BACKOFF_FIRST_MILLIS = 5000;
    // The wait between refused logins doubles up to this.
    static constexpr int64_t LOGIN_BACKOFF_MAX_MILLIS = 60000;

    // Over `level1`; its configuration restores the stored values. Sends nothing.
    explicit IdentityImpl(const std::shared_ptr<KavelDeviceIdentity>& level1);
    // Withdraws from the remote logger first.
    ~IdentityImpl() override;

    const IdentitySessionParameters& getSessionParameters() override;
    // The session login: nothing when an access token is held; else posts the signed access
    // parameters with the stored refresh token (or null) and stores what a 200 brings. A stored
    // token refused with 401 is erased and the login tried once more without it; that token is
    // never sent again by this identity, even when the registry cannot save its erasure. After a
    // login refused with 401, the logins of the next LOGIN_BACKOFF_FIRST_MILLIS (doubling with
    // each further refusal, up to LOGIN_BACKOFF_MAX_MILLIS) send nothing and throw that refusal
    // again. Throws
    // kcs::Exception "Login failed: <body>" (code = status) for a refusal, "Login failed: Invalid
    // response string" for an unreadable 200, and the client's transport errors. After an accepted
    // login, with the identity lock released, a "device.logLevel" attaches the remote logger.
    void login() override;
    // Logs out of the social service the profile is linked to, then as the account identity, then
    // raises onLoggedOut. Sends nothing to the identity service.
    void logout() override;
    std::string getRefreshTokenKey() override { return REFRESH_TOKEN_KEY; }
    // Throws KavelLoginRequiredException.
    void automaticLogin() override;

    // Reports a login failure: the first one of this identity posts the handler, when set, to the
    // event thread; later ones are dropped. Any thread.
    void callOnFailure(int code, const std::string& message);
    void setFailureHandler(FailureHandler handler);

    // The server configuration of the last login; its session is the level-1 identity.
    Configuration& getConfiguration() { return *m_configuration; }

    // What an accepted session login brings: the token record, the profile and its compact text
    // (empty unless "profile" is an Object), and "config" (Null when absent).
    struct LoginReply {
        IdentityToken token;
        User profile;
        std::string profileText;
        util::JSON config;
    };
    // Reads a session login's 200 answer. Throws kcs::Exception "Login failed: Invalid response
    // string" for text that is not JSON or lacks "segments" or "userAuth" as they must be.
    static LoginReply parseLoginReply(const std::string& body);

    // Test control: what logout calls for the linked social service (1, 3 or 4).
    void setSocialLogoutForTesting(SocialLogout logout);

private:
    // The login under the identity lock; true when this call stored an accepted login.
    bool loginLocked() TESSEL_REQUIRES(identityLock());

    host::base::Mutex m_failureMutex;
    FailureHandler m_failureHandler TESSEL_GUARDED_BY(m_failureMutex);
    bool m_failureReported TESSEL_GUARDED_BY(m_failureMutex) = false;
    SocialLogout m_socialLogout TESSEL_GUARDED_BY(m_failureMutex);
    bool m_loginWithoutRefreshToken TESSEL_GUARDED_BY(identityLock()) = false;
    // The refresh token the service refused last: a stored copy of it counts as no token, since
    // the registry may have been unable to save its erasure.
    std::string m_refusedRefreshToken TESSEL_GUARDED_BY(identityLock());
    std::exception_ptr m_lastRefusal TESSEL_GUARDED_BY(identityLock()); // the 401 thrown last
    int64_t m_loginBackoffMillis TESSEL_GUARDED_BY(identityLock()) = 0; // 0 after an accepted login
    int64_t m_nextLoginAtMillis TESSEL_GUARDED_BY(identityLock()) = 0;  // uptime
    std::atomic<bool> m_loggerAttached{false};
    const std::unique_ptr<Configuration> m_configuration;
};

} // namespace kcs::identity

namespace kcs {

// The identity facade the application creates once and hands to every service. Its access token
// is the implementation's valid one, so asking for it logs in when the token is missing or within
// 600 s of expiry (on the asking thread) and throws kcs::Exception when that login fails.
// Thread-safe.
class Identity : public IdentitySessionBase {
public:
    class Impl;

    // From the eight parameters; an empty distribution channel becomes "Apple", an empty locale
    // the current language. Sends nothing.
    explicit Identity(const IdentitySessionParameters& parameters);
    // Releases the implementation, which is deleted once its running jobs have ended.
    ~Identity() override;
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;

    std::vector<std::string> getAuthHeaders() override;
    // The profile's ids; empty without a profile.
    std::string getAccountId() override;
    std::string getPublicAccountId() override;
    // getValidAccessToken(false) of the implementation. Throws kcs::Exception.
    std::string getAccessToken() override;
    const IdentitySessionParameters& getSessionParameters() override;

    // The implementation as an identity.
    virtual IdentityBase* getImpl();
    // The implementation itself, without virtual dispatch.
    const std::shared_ptr<identity::IdentityImpl>& getIdentityImpl() const { return m_impl; }

private:
    std::shared_ptr<identity::IdentityImpl> m_impl;
};

class Identity::Impl : public identity::IdentityImpl {
public:
    using identity::IdentityImpl::IdentityImpl;
};

} // namespace kcs
