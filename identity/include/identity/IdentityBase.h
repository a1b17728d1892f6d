#pragma once

#include <exception>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/IdentitySession.h"
#include "core/IdentityToken.h"
#include "host/base/ThreadAnnotations.h"

namespace kcs {

// The common base of every identity: owns the token record and the identity lock, builds the
// header lines and logs in again when the access token is missing or close to expiry. A kind
// supplies `login` and `getSessionParameters`. Thread-safe: every read and write of the record
// takes the identity lock (recursive), and a login holds it from start to end.
class IdentityBase : public IdentitySessionBase {
public:
    // Starts with an empty record. The first identity made installs the identity layer's answer
    // to an HTTP 401 (see refreshAfterRejection).
    IdentityBase();
    ~IdentityBase() override;
    IdentityBase(const IdentityBase&) = delete;
    IdentityBase& operator=(const IdentityBase&) = delete;

    // "X-Access-Token: " + getAccessToken(), then "Kavel-Sgs: " + getSegments(); both read under
    // one hold of the lock, so the two lines always come from one record.
    std::vector<std::string> getAuthHeaders() override;
    // Both empty here.
    std::string getAccountId() override;
    std::string getPublicAccountId() override;
    // The stored access token; never logs in.
    std::string getAccessToken() override;

    // Obtains a token record from the service and stores it with setToken. Throws kcs::Exception.
    // Implementations hold identityLock() for the whole login.
    virtual void login() = 0;
    // Clears the whole record.
    virtual void logout();
    virtual bool hasAccessToken();
    // The access token, logging in first when the record needs a refresh. Threads that waited
    // behind a login that failed get that login's exception; the next call tries again. The flag
    // is for kinds that fall back to another identity; it is ignored here.
    virtual std::string getValidAccessToken(bool useLevel1Fallback);
    // The refresh token, logging in first when the record needs a refresh (same rules).
    virtual std::string getRefreshToken();
    virtual std::string getSegments();
    virtual std::string getStoredAccessToken();
    virtual std::string getStoredRefreshToken();
    // Clears the access token only.
    virtual void invalidateAccessToken();
    // Stores `token`; when it carries no segments, the previous segments stay.
    virtual void setToken(const IdentityToken& token);
    // Clears the refresh token only.
    virtual void clearRefreshToken();

    // Answers an HTTP 401 of a request that carried `rejectedLines`: logs in again only while the
    // stored access token is still the rejected one (checked under the lock), else asks for a plain
    // resend. Throws the login's kcs::Exception. Any thread but one holding another identity's lock.
    core::SessionRefresh refreshAfterRejection(const std::vector<std::string>& rejectedLines);

protected:
    // The identity lock; a kind's login holds it for its whole request.
    host::base::RecursiveMutex& identityLock();

private:
    struct State;
    // True when the record needs a refresh; caller holds the lock.
    bool needsRefreshLocked() const;
    // Rethrows the exception of a login that ended, failed, after `attemptsSeen` logins had
    // ended. Caller holds the lock.
    void rethrowFailureEndedSince(uint64_t attemptsSeen);
    // Logs in and notes the outcome for the threads waiting behind this login: the count of
    // ended logins grows and the failure, if any, is kept and rethrown. Caller holds the lock.
    void loginAndNoteOutcome();
    // Logs in unless a login that ended after `attemptsSeen` already failed (its exception is
    // rethrown) or the record no longer needs it. Caller holds the lock.
    void loginIfStillNeeded(uint64_t attemptsSeen, bool clearAccessToken);

    std::unique_ptr<State> m_state;
};

} // namespace kcs
