#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/IdentitySession.h"

namespace kcs {

// An access token of a session and its expiry on the uptime clock. A value.
struct AccessToken {
    std::string token;
    int64_t expiresAtMillis = 0; // lang::getUptimeMillis() time; 0: expired

    // True once the uptime clock is at or past the expiry.
    bool isExpired() const;
};

class SessionImpl;

// A cloud session that exchanges a refresh token for short-lived access tokens at the session
// service, signing a description of the application and the device with the client secret.
// Thread-safe. Create it with std::make_shared: the 401 answer and the refresh reach it through
// its shares.
class Session : public IdentitySessionBase, public std::enable_shared_from_this<Session> {
public:
    // The code handed to failure callbacks.
    enum ErrorCode : int32_t {
        BAD_REQUEST = 0,       // HTTP 400
        NOT_FOUND = 1,         // HTTP 404
        GONE = 2,              // HTTP 410
        UNAUTHORIZED = 3,      // HTTP 401 or 403
        NO_STATUS = 4,         // status -1
        UPGRADE_REQUIRED = 6,  // HTTP 460
        OTHER = 7,             // any other status, a transport error, a bad reply, no refresh token
    };
    // A reply text carrying "accessToken" and "accessTokenExpiresIn", used without a refresh token.
    using TokenReplyProvider = std::function<std::string()>;

    // `parameters` as for an identity ([0] base URL, [1] application id, [2] version, [3] client
    // secret, [5] distribution channel, [6] definition, [7] build id); `sessionValue` is kept for
    // getEncodedSessionValue. The session owns its own asynchronous service. The first session made
    // installs the session's answer to an HTTP 401.
    Session(const IdentitySessionParameters& parameters, const std::string& refreshToken,
            const std::string& sessionValue, TokenReplyProvider provider = {});
    ~Session() override;

    // "X-Access-Token: " + the stored token, "Kavel-Sgs: " (a session has no segments); one read.
    std::vector<std::string> getAuthHeaders() override;
    // The stored token text, without any refresh.
    std::string getAccessToken() override;
    const IdentitySessionParameters& getSessionParameters() override;

    // A copy of the current token record.
    AccessToken getAccessTokenRecord();
    // Renews the access token and blocks until that succeeded or failed, at most a little longer
    // than the refresh's time-out. Never call it on the session's own delivery thread.
    void updateAccessToken();
    // The session value in Base64url with "=" padding.
    std::string getEncodedSessionValue();

    // Answers an HTTP 401 of a request that carried `rejectedLines`: renews only while the stored
    // token is the rejected one or expired; RESEND when a valid token is held afterwards.
    core::SessionRefresh refreshAfterRejection(const std::vector<std::string>& rejectedLines);

    // The work behind this session; made known to it as its owner, for the remote logger.
    SessionImpl& getImpl();

private:
    std::unique_ptr<SessionImpl> m_impl;
};

// The work behind a Session. Thread-safe.
class SessionImpl {
public:
    using TokenCallback = std::function<void(const AccessToken&)>;
    using FailureCallback = std::function<void(Session::ErrorCode)>;
    using ReplyCallback = std::function<void(const std::string&)>;

    // A refresh waits this long for its answer.
    static constexpr int32_t REFRESH_TIMEOUT_MILLIS = 30000;
    // Lifetimes are cut to this (about 31 years), so the expiry in milliseconds cannot overflow.
    static constexpr int64_t MAX_LIFETIME_SECONDS = 1'000'000'000;
    // updateAccessToken waits this much longer than the refresh's own time-out, at most.
    static constexpr int32_t UPDATE_WAIT_MARGIN_MILLIS = 5000;

    SessionImpl(const IdentitySessionParameters& parameters, const std::string& refreshToken,
                const std::string& sessionValue, Session::TokenReplyProvider provider);
    ~SessionImpl();

    // POSTs a refresh for `refreshToken`; one of the callbacks runs on the delivery thread.
    void refresh(const std::string& refreshToken, const IdentitySessionParameters& parameters,
                 ReplyCallback onSuccess, FailureCallback onFailure);
    // Starts a refresh, or joins the one in flight; the callbacks get its outcome.
    void refreshAccessToken(TokenCallback onToken, FailureCallback onFailure);
    void updateAccessToken();
    // The token with expiry now + `lifetimeSeconds` (0 to MAX_LIFETIME_SECONDS).
    void setAccessToken(const std::string& token, int64_t lifetimeSeconds);
    AccessToken getAccessToken();
    const IdentitySessionParameters& getParameters() const { return m_parameters; }
    const std::string& getSessionValue() const { return m_sessionValue; }

    // The compact session document.
    static std::string buildSessionDocument(const IdentitySessionParameters& parameters);
    // Base64url (no "=") of the HMAC-SHA256 of the document's Base64url text under signingKey(secret).
    static std::string signSessionDocument(const std::string& clientSecret, const std::string& document);
    // The secret right-padded with "=" to 32 characters; a longer one whole.
    static std::string signingKey(const std::string& clientSecret);
    static Session::ErrorCode errorCodeForStatus(int32_t status);
    // The String "accessToken" and Number "accessTokenExpiresIn" of a reply; false when it is not
    // JSON or lacks either.
    static bool readTokenReply(const std::string& body, std::string& token, int64_t& lifetimeSeconds);
    // The remote log level a refresh answer names: its String "deviceLogLevel", else "OFF".
    static std::string deviceLogLevel(const std::string& body);

    // The session handed to the remote logger with each refresh answer's log level. adoptOwner
    // sets it only while none is live, so the first share to ask keeps it.
    void setOwner(std::weak_ptr<Session> owner);
    void adoptOwner(const std::weak_ptr<Session>& owner);
    std::shared_ptr<Session> getOwner();
    // True once a refresh answer handed the owner to the remote logger.
    bool wasLoggerAttached() const { return m_loggerAttached.load(); }

    // Test control.
    void setRefreshTimeoutMillisForTesting(int32_t millis) { m_refreshTimeoutMillis = millis; }

private:
    struct State;
    // Ends the refresh in flight and hands its outcome to every caller that waited for it.
    void finishRefresh(bool ok, Session::ErrorCode code);

    const IdentitySessionParameters m_parameters;
    const std::string m_refreshToken;
    const std::string m_sessionValue;
    const Session::TokenReplyProvider m_provider;
    std::atomic<int32_t> m_refreshTimeoutMillis{REFRESH_TIMEOUT_MILLIS};
    std::atomic<bool> m_loggerAttached{false};
    // Last: destroyed first, and its service first within it, so no refresh answer reaches the
    // members above while they go.
    std::unique_ptr<State> m_state;
};

} // namespace kcs
