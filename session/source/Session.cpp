/*
 * Trades a refresh token for short-lived access tokens. refreshAccessToken queues each caller's
 * callbacks and starts at most one POST at a time. refresh builds the application-and-device
 * document, signs it and posts it on the session's own asynchronous service, and finishRefresh
 * stores the outcome and releases every queued caller. updateAccessToken turns this into a
 * blocking call bounded by the refresh time-out plus a margin, or, without a refresh token, reads
 * a reply from the provider. A process-wide hook routes HTTP 401 answers to refreshAfterRejection,
 * which renews only when the rejected token is still the stored one or has expired.
 */
#include "session/Session.h"

#include <algorithm>
#include <mutex>

#include "core/AsyncHttpClient.h"
#include "core/AsyncServiceBase.h"
#include "core/Request.h"
#include "core/ServerLogger.h"
#include "core/Sha256.h"
#include "core/Utils.h"
#include "core/Version.h"
#include "lang/Log.h"
#include "lang/Signal.h"
#include "lang/Time.h"
#include "pf/DeviceID.h"
#include "pf/DeviceInfo.h"
#include "util/BaseN.h"
#include "util/JSON.h"

namespace kcs {
namespace {

constexpr const char* TAG = "Session";
// The signing key is the secret padded to this many characters.
constexpr size_t SIGNING_KEY_CHARS = 32;

// Joins the major, minor and patch numbers with dots, e.g. 1, 2 and 3 give "1.2.3".
std::string sdkVersionText() {
    const auto& v = core::sdkVersion;
    return std::to_string(v.getMajor()) + "." + std::to_string(v.getMinor()) + "." + std::to_string(v.getPatch());
}

// Keeps any "=" padding; signSessionDocument strips it from the signature, while
// getEncodedSessionValue keeps it.
std::string base64Url(const std::string& bytes) {
    return util::BaseN<3, 4>::encode(bytes);
}

// Runs at every Session construction but registers the hook once, because a function-local static
// is initialised a single time, even when first calls are concurrent.
void installRefreshHook() {
    // Installed for the life of the process; the handle is never destroyed.
    static auto* handle = new core::SessionRefreshHookHandle(core::addSessionRefreshHook(
        [](IdentitySessionBase& base, const std::vector<std::string>& rejectedLines) {
            auto* session = dynamic_cast<Session*>(&base);
            // The hook sees every identity session; for one of another type it answers NOT_MY_KIND
            // and leaves it alone.
            if (session == nullptr) return core::SessionRefresh::NOT_MY_KIND;
            return session->refreshAfterRejection(rejectedLines);
        }));
    (void)handle;
}

} // namespace

// Takes the outputs only when both members exist with the right types, and leaves them untouched
// otherwise. A parse error is caught and turned into false, so neither a bad provider text nor a
// bad server body throws out of here.
bool SessionImpl::readTokenReply(const std::string& body, std::string& token, int64_t& lifetimeSeconds) {
    try {
        const util::JSON json = util::JSON::parse(body);
        const util::JSON* access = json.findMemberOfType("accessToken", util::JSON::Type::String);
        const util::JSON* lifetime = json.findMemberOfType("accessTokenExpiresIn", util::JSON::Type::Number);
        if (!access || !lifetime) return false;
        token = access->getString();
        lifetimeSeconds = lifetime->getNumber().integer;
        return true;
    } catch (const util::JSON::JSONException&) {
        return false;
    }
}

// Falls back to "OFF" when the body is not JSON, lacks the member or holds it as another type,
// e.g. a Number 3 gives "OFF".
std::string SessionImpl::deviceLogLevel(const std::string& body) {
    try {
        const util::JSON json = util::JSON::parse(body);
        if (const util::JSON* level = json.findMemberOfType("deviceLogLevel", util::JSON::Type::String)) {
            return level->getString();
        }
    } catch (const util::JSON::JSONException&) {
    }
    return "OFF";
}

bool AccessToken::isExpired() const {
    // Because the test is >=, an expiry equal to now already counts as expired; refreshAccessToken
    // relies on that to make the token read expired while a refresh runs.
    return lang::getUptimeMillis() >= expiresAtMillis;
}

// Groups everything a refresh mutates, so one mutex covers the token, the in-flight flag, the
// queued callbacks and the owner.
struct SessionImpl::State {
    std::mutex mutex;
    AccessToken token;                                                   // guarded by mutex
    // Set by the caller that starts a refresh and cleared in finishRefresh; while it is set, later
    // callers only queue.
    bool refreshing = false;                                             // guarded by mutex
    std::vector<std::pair<TokenCallback, FailureCallback>> waiters;      // guarded by mutex
    std::weak_ptr<Session> owner;                                        // guarded by mutex
    // Last: stopped and destroyed first, so no answer reaches the members above once they go.
    core::AsyncServiceBase service{false};
};

SessionImpl::SessionImpl(const IdentitySessionParameters& parameters, const std::string& refreshToken,
                         const std::string& sessionValue, Session::TokenReplyProvider provider)
    : m_parameters(parameters), m_refreshToken(refreshToken), m_sessionValue(sessionValue),
      m_provider(std::move(provider)), m_state(std::make_unique<State>()) {}

SessionImpl::~SessionImpl() = default;

std::string SessionImpl::signingKey(const std::string& clientSecret) {
    std::string key = clientSecret;
    // E.g. a 10-character secret gets 22 "=" appended to reach 32.
    if (key.size() < SIGNING_KEY_CHARS) key.append(SIGNING_KEY_CHARS - key.size(), '=');
    return key;
}

std::string SessionImpl::signSessionDocument(const std::string& clientSecret, const std::string& document) {
    // The MAC covers the Base64url text of the document, the same text that refresh sends as
    // "env", not the raw JSON.
    std::string signature = base64Url(hmacSha256(signingKey(clientSecret), base64Url(document)));
    while (!signature.empty() && signature.back() == '=') signature.pop_back();
    return signature;
}

// Reads device, installation and SDK details at each call, so each refresh describes the device as
// it is then.
std::string SessionImpl::buildSessionDocument(const IdentitySessionParameters& parameters) {
    const pf::DeviceInfo device;
    util::JSON app(util::JSON::Members{});
    app["appId"] = util::JSON(parameters[1]);
    app["version"] = util::JSON(parameters[2]);
    app["distributionChannel"] = util::JSON(parameters[5]);
    app["buildId"] = util::JSON(parameters[7]);
    app["plumeSdkVersion"] = util::JSON(sdkVersionText());
    app["definition"] = util::JSON(parameters[6]);
    app["installationId"] = util::JSON(pf::getInstallationId());
    util::JSON deviceJson(util::JSON::Members{});
    deviceJson["deviceType"] = util::JSON(device.getModel());
    deviceJson["os"] = util::JSON(device.getPlatform());
    deviceJson["osVersion"] = util::JSON(device.getOSVersion());
    deviceJson["id"] = util::JSON(core::getDeviceId());
    // Cast so the offset always goes in as a JSON Number.
    deviceJson["utcOffset"] = util::JSON(static_cast<int64_t>(core::getUtcOffset()));
    util::JSON document(util::JSON::Members{});
    document["app"] = std::move(app);
    document["device"] = std::move(deviceJson);
    return document.toString();
}

// Both 401 and 403 map to UNAUTHORIZED; any status not listed, e.g. 201 or 302, maps to OTHER.
Session::ErrorCode SessionImpl::errorCodeForStatus(int32_t status) {
    switch (status) {
    case 400:
        return Session::BAD_REQUEST;
    case 404:
        return Session::NOT_FOUND;
    case 410:
        return Session::GONE;
    case 401:
    case 403:
        return Session::UNAUTHORIZED;
    case -1:
        return Session::NO_STATUS;
    case 460:
        return Session::UPGRADE_REQUIRED;
    default:
        return Session::OTHER;
    }
}

void SessionImpl::refresh(const std::string& refreshToken, const IdentitySessionParameters& parameters,
                          ReplyCallback onSuccess, FailureCallback onFailure) {
    // Built once, so "env" and the signature cover exactly the same text.
    const std::string document = buildSessionDocument(parameters);
    util::JSON body(util::JSON::Members{});
    body["env"] = util::JSON(base64Url(document));
    body["signature"] = util::JSON(signSessionDocument(parameters[3], document));
    body["refreshToken"] = util::JSON(refreshToken);
    Request request(parameters[0] + "/session/1/apps/" + parameters[1] + "/sessions/refresh");
    request.setBody(JsonBody(body));
    // Read at each call, so a time-out set for testing applies to the next refresh.
    request.setTimeout(m_refreshTimeoutMillis.load());
    m_state->service.httpPost(
        request,
        [this, onSuccess, onFailure](net::HttpResponse response) {
            // Every answer sets the remote log level of this device; a gone session is skipped.
            if (std::shared_ptr<Session> owner = getOwner()) {
                // Set before the handover, so the Session destructor knows it has to clear itself
                // from the logger.
                m_loggerAttached = true;
                ServerLogger::getInstance().setSession(std::weak_ptr<IdentitySessionBase>(owner),
                                                       deviceLogLevel(response.body));
            }
            // Only exactly 200 counts as success; a 201 or 204 reaches onFailure as OTHER.
            if (response.statusCode == 200) {
                if (onSuccess) onSuccess(response.body);
            } else if (onFailure) {
                onFailure(errorCodeForStatus(response.statusCode));
            }
        },
        [onFailure](const net::HttpError&&) {
            // A transport error carries no status and maps to OTHER, not NO_STATUS.
            if (onFailure) onFailure(Session::OTHER);
        },
        false);
}

void SessionImpl::setAccessToken(const std::string& token, int64_t lifetimeSeconds) {
    std::lock_guard lock(m_state->mutex);
    m_state->token.token = token;
    // In 64 bits, and bounded, so no lifetime a server names can overflow the expiry.
    const int64_t seconds = std::clamp<int64_t>(lifetimeSeconds, 0, MAX_LIFETIME_SECONDS);
    // E.g. a lifetime of 3,000,000 s puts the expiry 3,000,000,000 ms past now; a negative
    // lifetime clamps to 0 and yields a token that is already expired.
    m_state->token.expiresAtMillis = lang::getUptimeMillis() + seconds * 1000;
}

void SessionImpl::setOwner(std::weak_ptr<Session> owner) {
    std::lock_guard lock(m_state->mutex);
    m_state->owner = std::move(owner);
}

void SessionImpl::adoptOwner(const std::weak_ptr<Session>& owner) {
    std::lock_guard lock(m_state->mutex);
    if (m_state->owner.expired()) m_state->owner = owner;
}

std::shared_ptr<Session> SessionImpl::getOwner() {
    std::lock_guard lock(m_state->mutex);
    return m_state->owner.lock();
}

AccessToken SessionImpl::getAccessToken() {
    std::lock_guard lock(m_state->mutex);
    return m_state->token;
}

// Swaps the waiters out and clears the flag under the lock, then runs the callbacks unlocked, so a
// callback can start a new refresh without deadlocking on the mutex. A caller arriving after the
// swap starts a fresh refresh rather than joining this finished one.
void SessionImpl::finishRefresh(bool ok, Session::ErrorCode code) {
    std::vector<std::pair<TokenCallback, FailureCallback>> waiters;
    AccessToken token;
    {
        std::lock_guard lock(m_state->mutex);
        if (!ok) m_state->token.expiresAtMillis = 0;
        token = m_state->token;
        waiters.swap(m_state->waiters);
        m_state->refreshing = false;
    }
    for (auto& [onToken, onFailure] : waiters) {
        // Every waiter gets the same record copied under the lock, even if another refresh changes
        // the stored token meanwhile.
        if (ok && onToken) onToken(token);
        if (!ok && onFailure) onFailure(code);
    }
}

// The callbacks are queued before the in-flight check, so the starter and every joiner are served
// by the same finishRefresh.
void SessionImpl::refreshAccessToken(TokenCallback onToken, FailureCallback onFailure) {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->waiters.emplace_back(std::move(onToken), std::move(onFailure));
        // A refresh is under way: its outcome serves this caller too.
        if (m_state->refreshing) return;
        m_state->refreshing = true;
        // Blanks the token and sets its expiry to now, so while the refresh runs the stored token
        // reads empty and expired.
        m_state->token = AccessToken{"", lang::getUptimeMillis()};
    }
    refresh(
        m_refreshToken, m_parameters,
        [this](const std::string& reply) {
            std::string token;
            int64_t lifetimeSeconds = 0;
            // A 200 without usable token members fails with OTHER.
            if (!readTokenReply(reply, token, lifetimeSeconds)) {
                finishRefresh(false, Session::OTHER);
                return;
            }
            setAccessToken(token, lifetimeSeconds);
            // The code is ignored when ok is true.
            finishRefresh(true, Session::OTHER);
        },
        [this](Session::ErrorCode code) { finishRefresh(false, code); });
}

void SessionImpl::updateAccessToken() {
    // Without a refresh token nothing is posted. A provider reply that parses sets the token;
    // otherwise the token is marked expired, and the INFO line is logged only when there is no
    // provider at all.
    if (m_refreshToken.empty()) {
        std::string token;
        int64_t lifetimeSeconds = 0;
        if (m_provider && readTokenReply(m_provider(), token, lifetimeSeconds)) {
            setAccessToken(token, lifetimeSeconds);
            return;
        }
        if (!m_provider) {
            LANG_LOG(TAG, lang::log::INFO, "updateAccessToken() error: %d (refreshToken is empty)",
                     static_cast<int>(Session::OTHER));
        }
        std::lock_guard lock(m_state->mutex);
        m_state->token.expiresAtMillis = 0;
        return;
    }
    // Shared with both callbacks, so an answer that arrives after the wait gave up still sets a
    // live object.
    auto done = std::make_shared<lang::Signal>();
    refreshAccessToken([done](const AccessToken&) { done->set(); },
                       [done](Session::ErrorCode) { done->set(); });
    // E.g. the default 30000 ms plus 5000 gives a wait of at most 35000 ms.
    const auto limit = static_cast<unsigned>(m_refreshTimeoutMillis.load() + UPDATE_WAIT_MARGIN_MILLIS);
    // After a time-out the token is marked expired, but the refresh stays flagged as in flight
    // until its own answer or error arrives, so later callers join it.
    if (!done->wait(limit)) {
        std::lock_guard lock(m_state->mutex);
        m_state->token.expiresAtMillis = 0;
    }
    LANG_LOG(TAG, lang::log::INFO, "updateAccessToken() synchronous finished");
}

Session::Session(const IdentitySessionParameters& parameters, const std::string& refreshToken,
                 const std::string& sessionValue, TokenReplyProvider provider)
    : m_impl(std::make_unique<SessionImpl>(parameters, refreshToken, sessionValue, std::move(provider))) {
    installRefreshHook();
}

Session::~Session() {
    if (m_impl->wasLoggerAttached()) ServerLogger::getInstance().clearSession(this);
}

SessionImpl& Session::getImpl() {
    // Each call offers this Session's weak share as owner; weak_from_this is empty when no
    // shared_ptr owns the Session.
    m_impl->adoptOwner(weak_from_this());
    return *m_impl;
}

std::vector<std::string> Session::getAuthHeaders() {
    return {"X-Access-Token: " + m_impl->getAccessToken().token, "Kavel-Sgs: "};
}

std::string Session::getAccessToken() {
    return m_impl->getAccessToken().token;
}

const IdentitySessionParameters& Session::getSessionParameters() {
    return m_impl->getParameters();
}

AccessToken Session::getAccessTokenRecord() {
    return m_impl->getAccessToken();
}

void Session::updateAccessToken() {
    getImpl().updateAccessToken();
}

std::string Session::getEncodedSessionValue() {
    return base64Url(m_impl->getSessionValue());
}

// Eight threads rejected with the same old token: the first finds that token current and starts a
// refresh, which blanks the stored token. The others then see it empty or expired and join that
// refresh, and later callers find the new token and resend at once.
core::SessionRefresh Session::refreshAfterRejection(const std::vector<std::string>& rejectedLines) {
    const AccessToken current = m_impl->getAccessToken();
    const std::string currentLine = "X-Access-Token: " + current.token;
    bool rejectedIsCurrent = false;
    for (const auto& line : rejectedLines) {
        // The last X-Access-Token line decides; a request without such a line leaves the flag
        // false.
        if (line.rfind("X-Access-Token: ", 0) == 0) rejectedIsCurrent = line == currentLine;
    }
    // Another caller already renewed the token this request carried: resend with the new one.
    if (!rejectedIsCurrent && !current.token.empty() && !current.isExpired()) return core::SessionRefresh::RESEND;
    getImpl().updateAccessToken();
    // RESEND only when the renewal left an unexpired token.
    return m_impl->getAccessToken().isExpired() ? core::SessionRefresh::DONT_RESEND : core::SessionRefresh::RESEND;
}

} // namespace kcs
