/*
 * Signs the device in to the cloud session service and keeps the result. IdentityImpl posts the
 * device's access parameters and any stored refresh token to the sessions endpoint, then stores
 * the returned token, configuration and profile, and announces the outcome through three
 * process-wide events. Login runs under the identity's recursive lock, and repeated 401 refusals
 * are answered from a doubling back-off without asking the service again. Failures reported by
 * code go to a failure handler at most once per instance, posted to the dispatcher. Identity is
 * the public facade: it builds the device-level identity from the session parameters and forwards
 * queries to the implementation.
 */
#include "identity/Identity.h"

#include <algorithm>

#include "core/Core.h"
#include "core/HttpClient.h"
#include "core/Platform.h"
#include "core/Registry.h"
#include "core/Request.h"
#include "core/ServerLogger.h"
#include "lang/Exception.h"
#include "lang/Time.h"
#include "lang/event/EventProcessor.h"
#include "social/Social.h"
#include "util/JSON.h"

namespace kcs::identity {

// Raised after a login that stored a token; the next two follow a refused login, carrying its HTTP
// status, and a logout.
const lang::event::Event<void()> onLoginSucceeded;
const lang::event::Event<void(int)> onLoginFailed;
const lang::event::Event<void()> onLoggedOut;

namespace {

// Thrown when a login answer does not parse or its configuration cannot be stored.
const char* const INVALID_RESPONSE = "Login failed: Invalid response string";

// The identity's dispatcher: joined on destruction, pending jobs dropped, 3 workers, 1 idle.
constexpr bool JOIN_ON_DESTROY = true;
constexpr bool DROP_PENDING_ON_DESTROY = true;
constexpr unsigned MAX_THREADS = 3;
constexpr unsigned MAX_IDLE_THREADS = 1;

// The social service of a profile's external network: facebook 1, gamecenter 3, digits 4, else 0.
int socialServiceFor(User::SocialNetwork network) {
    switch (network) {
    case User::SOCIAL_NETWORK_FACEBOOK:
        return Social::FACEBOOK;
    case User::SOCIAL_NETWORK_GAMECENTER:
        return Social::PLATFORM;
    case User::SOCIAL_NETWORK_DIGITS:
        return Social::DIGITS;
    default:
        return 0;
    }
}

// Hands `event` and its forwarded arguments to the default event processor's enqueue rather than
// calling listeners directly.
template <class... A, class... Args>
void raise(const lang::event::Event<void(A...)>& event, Args&&... args) {
    lang::event::EventProcessor::getDefault().enqueue(0, 0.0f, event, std::forward<Args>(args)...);
}

} // namespace

// The device-level identity is both level 1 and the configuration's source. The social logout hook
// captures the Social singleton here, so later logouts call that instance unless
// setSocialLogoutForTesting replaces it. Stored configuration is loaded after core::initialize.
IdentityImpl::IdentityImpl(const std::shared_ptr<KavelDeviceIdentity>& level1)
    : IdentityLevel2(level1), ServiceImplBase(JOIN_ON_DESTROY, DROP_PENDING_ON_DESTROY, MAX_THREADS, MAX_IDLE_THREADS),
      m_configuration(std::make_unique<Configuration>(level1)) {
    Social* social = Social::getInstance();
    m_socialLogout = [social](int service) { social->logout(static_cast<Social::Service>(service)); };
    core::initialize("", "");
    m_configuration->loadStored();
}

// The session is cleared only if login attached it, which happens only when device.logLevel was
// non-empty.
IdentityImpl::~IdentityImpl() {
    if (m_loggerAttached.load()) ServerLogger::getInstance().clearSession(this);
}

const IdentitySessionParameters& IdentityImpl::getSessionParameters() {
    return level1()->getSessionParameters();
}

// Always throws KavelLoginRequiredException; this identity offers no automatic login.
void IdentityImpl::automaticLogin() {
    throw KavelLoginRequiredException("Missing or invalid refresh token, automatic login not available");
}

// m_failureMutex guards the handler, the social logout hook and the reported flag, so these
// setters may run alongside callOnFailure and logout.
void IdentityImpl::setFailureHandler(FailureHandler handler) {
    host::base::MutexLock lock(m_failureMutex);
    m_failureHandler = std::move(handler);
}

void IdentityImpl::setSocialLogoutForTesting(SocialLogout logout) {
    host::base::MutexLock lock(m_failureMutex);
    m_socialLogout = std::move(logout);
}

// Reports at most one failure per instance: the first call sets m_failureReported and every later
// call returns early, whatever its code. The handler is copied under the lock and posted to the
// dispatcher, so it runs without m_failureMutex held.
void IdentityImpl::callOnFailure(int code, const std::string& message) {
    FailureHandler handler;
    {
        host::base::MutexLock lock(m_failureMutex);
        if (m_failureReported) return;
        m_failureReported = true;
        handler = m_failureHandler;
    }
    if (handler) postEvent([handler, code, message] { handler(code, message); });
}

// accepted is true only after a request that succeeded; a call skipped because an access token
// already exists returns false and leaves the logger untouched. Exceptions from loginLocked pass
// through with the lock released.
void IdentityImpl::login() {
    bool accepted = false;
    {
        host::base::RecursiveMutexLock lock(identityLock());
        accepted = loginLocked();
    }
    if (!accepted) return;
    // Attached outside the identity lock: the logger reads the header lines on its own threads.
    const std::string level = m_configuration->get("device.logLevel");
    if (level.empty()) return;
    // Set before setSession so the destructor knows to clear the session.
    m_loggerAttached = true;
    ServerLogger::getInstance().setSession(std::weak_ptr<IdentitySessionBase>(weak_from_this()), level);
}

// Must be called with the identity lock held. Loops only to retry once after a 401 that refused a
// stored refresh token; every other path returns true, returns false or throws.
bool IdentityImpl::loginLocked() {
    while (true) {
        if (hasAccessToken()) return false;
        // Refused lately: the service is not asked again before the back-off has passed.
        if (m_lastRefusal && lang::getUptimeMillis() < m_nextLoginAtMillis) std::rethrow_exception(m_lastRefusal);
        std::string stored = core::getCloudValue(REFRESH_TOKEN_KEY);
        // A refresh token the service already refused is not sent again; the request then carries
        // none.
        if (!stored.empty() && stored == m_refusedRefreshToken) stored.clear();
        // The record starts from the stored refresh token with no access token before the request
        // goes out.
        setTokenRecord(IdentityToken(stored, ""));
        auto device = std::static_pointer_cast<KavelDeviceIdentity>(level1());
        const IdentitySessionParameters& parameters = device->getSessionParameters();
        util::JSON refresh(util::JSON::Members{});
        // An empty token is sent as JSON null, not as an empty string.
        refresh["token"] = stored.empty() ? util::JSON() : util::JSON(stored);
        util::JSON body(util::JSON::Members{});
        body["access"] = core::parametersToJson(device->buildAccessParameters());
        body["refresh"] = std::move(refresh);
        // Remembered so that a 401 on a request that already carried no refresh token is not
        // retried, which bounds the loop at two requests.
        m_loginWithoutRefreshToken = stored.empty();
        Request request(parameters[IdentitySessionParameters::BASE_URL] + "/session/1/apps/" +
                        parameters[IdentitySessionParameters::APPLICATION_ID] + "/sessions");
        request.setBody(JsonBody(body));
        request.setTimeout(requestTimeoutMillis());
        const net::HttpResponse response = core::sharedHttpClient().post(request, false);

        if (response.statusCode == 200) {
            LoginReply reply = parseLoginReply(response.body);
            // A reply without a config member leaves the stored configuration unchanged.
            if (reply.config.getType() != util::JSON::Type::Null) {
                try {
                    m_configuration->update(reply.config);
                } catch (const lang::Exception&) {
                    throw Exception(INVALID_RESPONSE);
                } catch (const Exception&) {
                    throw Exception(INVALID_RESPONSE); // a configuration value of a kind it cannot keep
                }
            }
            setToken(reply.token);
            // When the reply's profile is missing or not an object, profileText is empty and the
            // cached profile is blanked.
            core::setCloudValue(profileKey(), reply.profileText);
            setUser(reply.profile);
            // Success clears the refusal and the back-off, so the next 401 starts again from
            // LOGIN_BACKOFF_FIRST_MILLIS.
            m_lastRefusal = nullptr;
            m_loginBackoffMillis = 0;
            raise(onLoginSucceeded);
            return true;
        }

        // Statuses 400, 403 and 412 go to the failure handler; since callOnFailure reports once
        // per instance, only the first of them ever reaches it.
        switch (response.statusCode) {
        case 400:
            callOnFailure(4, "Client credentials are not valid");
            break;
        case 401:
            // The refused token is remembered and wiped from cloud storage and from the record, so
            // the retry and later logins send no refresh token.
            if (!stored.empty()) m_refusedRefreshToken = stored;
            core::setCloudValue(REFRESH_TOKEN_KEY, "");
            clearRefreshToken();
            if (!m_loginWithoutRefreshToken) continue; // once more, without the refused token
            break;
        case 403:
            callOnFailure(2, response.body);
            break;
        case 412:
            callOnFailure(3, response.body);
            break;
        default:
            break;
        }
        raise(onLoginFailed, response.statusCode);
        Exception refusal("Login failed: " + response.body, response.statusCode);
        // Only 401 starts a back-off. Successive refusals wait LOGIN_BACKOFF_FIRST_MILLIS, then
        // twice that, then four times, capped at LOGIN_BACKOFF_MAX_MILLIS; until uptime passes
        // m_nextLoginAtMillis, the top of loginLocked rethrows the stored refusal.
        if (response.statusCode == 401) {
            m_loginBackoffMillis = m_loginBackoffMillis == 0
                                       ? LOGIN_BACKOFF_FIRST_MILLIS
                                       : std::min(2 * m_loginBackoffMillis, LOGIN_BACKOFF_MAX_MILLIS);
            m_nextLoginAtMillis = lang::getUptimeMillis() + m_loginBackoffMillis;
            m_lastRefusal = std::make_exception_ptr(refusal);
        }
        throw refusal;
    }
}

// Only util::JSON::JSONException is turned into INVALID_RESPONSE. The profile and config members
// are optional, and a profile that is not an object leaves profileText empty.
IdentityImpl::LoginReply IdentityImpl::parseLoginReply(const std::string& body) {
    LoginReply result;
    try {
        const util::JSON reply = util::JSON::parse(body);
        result.token = IdentityToken::fromJson(reply);
        if (const util::JSON* member = reply.find("profile")) {
            result.profile = User::fromJson(*member);
            if (member->getType() == util::JSON::Type::Object) result.profileText = member->toString();
        }
        if (const util::JSON* config = reply.find("config")) result.config = *config;
    } catch (const util::JSON::JSONException&) {
        throw Exception(INVALID_RESPONSE);
    }
    return result;
}

// Signs out of the profile's external network first, using the hook copied under m_failureMutex,
// then clears tokens and profile through IdentityLevel2::logout and raises onLoggedOut. A network
// that maps to 0 skips the social step.
void IdentityImpl::logout() {
    const int service = socialServiceFor(getUser().getExternalNetwork().network);
    if (service != 0) {
        SocialLogout socialLogout;
        {
            host::base::MutexLock lock(m_failureMutex);
            socialLogout = m_socialLogout;
        }
        if (socialLogout) socialLogout(service);
    }
    IdentityLevel2::logout();
    raise(onLoggedOut);
}

} // namespace kcs::identity

namespace kcs {

// An empty distribution channel falls back to the device manufacturer. The implementation's
// shared_ptr deleter calls deleteLater instead of delete.
Identity::Identity(const IdentitySessionParameters& p) {
    using P = IdentitySessionParameters;
    const std::string& given = p[P::DISTRIBUTION_CHANNEL];
    const std::string channel = given.empty() ? core::getDeviceManufacturer() : given;
    auto level1 = std::make_shared<KavelDeviceIdentity>(p[P::BASE_URL], p[P::APPLICATION_ID], p[P::CLIENT_VERSION],
                                                        p[P::CLIENT_SECRET], p[P::LOCALE], channel, p[P::DEFINITION],
                                                        p[P::BUILD_ID]);
    m_impl = std::shared_ptr<identity::IdentityImpl>(new Impl(level1),
                                                    [](identity::IdentityImpl* impl) { impl->deleteLater(); });
}

Identity::~Identity() = default;

std::vector<std::string> Identity::getAuthHeaders() {
    return m_impl->getAuthHeaders();
}

std::string Identity::getAccountId() {
    return m_impl->getAccountId();
}

std::string Identity::getPublicAccountId() {
    return m_impl->getPublicAccountId();
}

// Unlike getAuthHeaders, this may log in first. Passing false means a login-required exception is
// rethrown, not answered from the device-level identity.
std::string Identity::getAccessToken() {
    return m_impl->getValidAccessToken(false);
}

const IdentitySessionParameters& Identity::getSessionParameters() {
    return m_impl->getSessionParameters();
}

IdentityBase* Identity::getImpl() {
    return m_impl.get();
}

} // namespace kcs
