#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What every cloud call needs from the signed-in session, and the hook through which the session
// kinds of the identity layer answer an HTTP 401. The identity layer implements the session and
// installs its hook; this layer only calls them.
namespace kcs {

// Eight strings, each identity keeping its own copy: [0] the base URL of the cloud services (no
// trailing "/"), [1] the client id, which is also the application id, [2] the client version,
// [3] the client secret (a signing key, never sent, never logged), [4] the locale, [5] the
// distribution channel, [6] the definition, [7] the build id.
struct IdentitySessionParameters : std::array<std::string, 8> {
    static constexpr size_t BASE_URL = 0;
    static constexpr size_t APPLICATION_ID = 1;
    static constexpr size_t CLIENT_VERSION = 2;
    static constexpr size_t CLIENT_SECRET = 3;
    static constexpr size_t LOCALE = 4;
    static constexpr size_t DISTRIBUTION_CHANNEL = 5;
    static constexpr size_t DEFINITION = 6;
    static constexpr size_t BUILD_ID = 7;
};

// The abstract signed-in session. Shared through std::shared_ptr by the identity that creates it;
// services keep a share or a std::weak_ptr. Thread-safe: implementations guard their state with
// their own lock.
class IdentitySessionBase {
public:
    virtual ~IdentitySessionBase() = default;

    // The whole header lines ("Name: value") every authorised request carries, in order:
    // "X-Access-Token: " with the access token, then "Kavel-Sgs: " with the segments text.
    virtual std::vector<std::string> getAuthHeaders() = 0;
    // The account identifiers; empty unless a kind says otherwise. The core never calls them.
    virtual std::string getAccountId() { return ""; }
    virtual std::string getPublicAccountId() { return ""; }
    // The current access token, empty when there is none. A kind may log in first, blocking the
    // calling thread for its own request, and throw kcs::Exception when that fails.
    virtual std::string getAccessToken() = 0;
    // The session's parameters; the reference lives as long as the session.
    virtual const IdentitySessionParameters& getSessionParameters() = 0;
};

} // namespace kcs

namespace kcs::core {

// What a refresh hook makes of an HTTP 401 for a session.
enum class SessionRefresh {
    NOT_MY_KIND, // the hook does not know this session's kind: the next hook is asked
    RESEND,      // the session is ready again: the rejected request goes out once more
    DONT_RESEND, // the session cannot be refreshed: the 401 reaches the caller
};

// Answers an HTTP 401 for `session`, whose request went out with the header lines
// `rejectedLines` (as getAuthHeaders gave them then). A kind that logs in again does so only
// while its stored token is still the rejected one, else it just answers RESEND, so a burst of
// 401s costs one login. May block for its own login and throw kcs::Exception when that fails.
// Called on whatever thread met the 401 (a blocking caller or a service's delivery thread), with
// no lock of the clients held. A hook should reach its state through `session`: a call under way
// when the hook is removed may still finish afterwards.
using SessionRefreshHook =
    std::function<SessionRefresh(IdentitySessionBase& session, const std::vector<std::string>& rejectedLines)>;

// Keeps a hook installed while it lives. Movable.
class SessionRefreshHookHandle {
public:
    SessionRefreshHookHandle() = default;
    explicit SessionRefreshHookHandle(std::shared_ptr<const SessionRefreshHook> hook) : m_hook(std::move(hook)) {}
    SessionRefreshHookHandle(SessionRefreshHookHandle&& other) noexcept = default;
    SessionRefreshHookHandle& operator=(SessionRefreshHookHandle&& other) noexcept;
    SessionRefreshHookHandle(const SessionRefreshHookHandle&) = delete;
    SessionRefreshHookHandle& operator=(const SessionRefreshHookHandle&) = delete;
    // Removes the hook.
    ~SessionRefreshHookHandle();

    // Removes the hook now; later calls do nothing.
    void reset();

private:
    std::shared_ptr<const SessionRefreshHook> m_hook;
};

// Installs `hook` behind those already installed; hooks are asked in the order added. Any thread.
[[nodiscard]] SessionRefreshHookHandle addSessionRefreshHook(SessionRefreshHook hook);

// Answers an HTTP `status` for `session`: true when the rejected request is to be sent once
// more. False unless the status is 401 and `session` is set; false when no hook knows the kind,
// when the knowing hook says DONT_RESEND, and on a thread that is already inside a hook (a 401
// met during a refresh is not refreshed again). A hook's exception passes to the caller. Any
// thread; the clients call it holding none of their locks.
bool refreshSessionAfter(int status, IdentitySessionBase* session, const std::vector<std::string>& rejectedLines);

// The name of the session line that carries the access token (see getAuthHeaders).
inline constexpr const char* ACCESS_TOKEN_FIELD = "X-Access-Token";

// The access token that header lines such as a rejected request's carried: the value of the last
// line named ACCESS_TOKEN_FIELD (in any case), without the blanks after its colon. None when no
// line names it.
std::optional<std::string> accessTokenFromLines(const std::vector<std::string>& lines);

} // namespace kcs::core
