/*
 * Provides a process-wide facade that lazily builds and hands out the app's SDK-backed parts:
 * configuration lookups, the identity session wrapper, install-attribution tracking, analytics and
 * ads. It also checks the installed version against a minimum from the remote configuration. Each
 * getter goes through part(), which builds a part once under a per-part creation mutex and stores
 * it in a slot guarded by m_mutex. Setters swap a slot, so callers can replace a part or clear it
 * back to a default. Most parts reach the identity session through the facade's identity wrapper,
 * so asking for them creates that wrapper first. The ads part is never built on demand: the
 * facade's constructor posts its creation to the main run loop.
 */
#include "app/core/CHPlume.h"

#include "app/core/CHPlumeAds.h"

#include "apptrack/AppTrack.h"
#include "core/Configuration.h"
#include "core/IdentitySession.h"
#include "core/Platform.h"
#include "host/base/Bundle.h"
#include "host/base/RunLoop.h"
#include "host/base/Settings.h"
#include "identity/Identity.h"

#include <atomic>

namespace {

// The app's client id at the cloud services.
constexpr const char* CLIENT_ID = "Zibbstv";
// Stored in the identity session parameters by productionSessionParameters().
constexpr const char* DISTRIBUTION_CHANNEL = "Apple";
// The install-attribution provider, which starts without asking the remote configuration.
constexpr const char* ATTRIBUTION_PROVIDER = "Adjust";
// Configuration key whose value is the lowest installed version that checkMinimumRequiredVersion
// accepts.
constexpr const char* MINIMUM_VERSION_KEY = "channel.app.ios.minimumRequiredVersion";

// Process-wide flag shared by every CHPlumeTracking instance, so only the first startTracking in
// the process builds a tracker; it is allocated once and never destroyed, so it stays usable
// during static destruction.
std::atomic<bool>& trackingStarted() {
    static auto* started = new std::atomic<bool>(false);
    return *started;
}

// Returns the current wrapper's identity session, or null when the wrapper or its session is
// absent; calling it creates the facade's wrapper if none exists yet.
std::shared_ptr<kcs::IdentitySessionBase> facadeIdentity() {
    auto wrapper = CHPlume::sharedInstance().plumeIdentityWrapper();
    return wrapper ? wrapper->plumeIdentity() : nullptr;
}

// Plain ASCII digit test that ignores the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// Configuration

CHPlumeConfiguration::CHPlumeConfiguration() : m_plumeConfigClient(std::make_shared<kcs::Configuration>(facadeIdentity())) {}

// A null client makes every later fetch fail with "no configuration".
CHPlumeConfiguration::CHPlumeConfiguration(std::shared_ptr<kcs::Configuration> configuration)
    : m_plumeConfigClient(std::move(configuration)) {}

// Wraps both callbacks so either may be empty; with no client, the error callback runs
// synchronously on the caller's thread before this returns.
void CHPlumeConfiguration::fetchValueForKey(const std::string& key, SuccessBlock onSuccess, ErrorBlock onError) {
    if (!m_plumeConfigClient) {
        if (onError) onError("no configuration");
        return;
    }
    m_plumeConfigClient->fetch(
        key,
        [onSuccess](const std::string& k, const std::string& value) {
            if (onSuccess) onSuccess(k, value);
        },
        [onError](const std::string& message) {
            if (onError) onError(message);
        });
}

// Identity

kcs::IdentitySessionParameters CHPlumeIdentityWrapper::productionSessionParameters() {
    // Builds the session parameters for the production server: the client id, the installed short
    // version (empty if the bundle has none), the client secret from settings (empty if unset) and
    // the distribution channel.
    kcs::IdentitySessionParameters parameters;
    parameters[kcs::IdentitySessionParameters::BASE_URL] = kcs::core::productionServerUrl();
    parameters[kcs::IdentitySessionParameters::APPLICATION_ID] = CLIENT_ID;
    parameters[2] = host::base::Bundle::mainBundle()->shortVersionString().value_or("");
    parameters[kcs::IdentitySessionParameters::CLIENT_SECRET] =
        host::base::Settings::shared().getString(CH_CLIENT_SECRET_SETTING, "");
    parameters[5] = DISTRIBUTION_CHANNEL;
    return parameters;
}

// The default wrapper targets the production URL, which is the same value
// appIsRunningAgainstProduction compares against.
CHPlumeIdentityWrapper::CHPlumeIdentityWrapper() : CHPlumeIdentityWrapper(productionSessionParameters()) {}

CHPlumeIdentityWrapper::CHPlumeIdentityWrapper(const kcs::IdentitySessionParameters& parameters)
    : m_plumeIdentity(std::make_shared<kcs::Identity>(parameters)) {}

// The identity may be null; the accessors then report no URL and an empty token.
CHPlumeIdentityWrapper::CHPlumeIdentityWrapper(std::shared_ptr<kcs::IdentitySessionBase> identity)
    : m_plumeIdentity(std::move(identity)) {}

// Reads the base URL back from the session's own parameters, so an injected identity reports its
// own server.
std::optional<std::string> CHPlumeIdentityWrapper::serverUrl() const {
    if (!m_plumeIdentity) return std::nullopt;
    return m_plumeIdentity->getSessionParameters()[kcs::IdentitySessionParameters::BASE_URL];
}

// True only when the base URL equals the production URL exactly; a null identity or any other URL
// counts as non-production.
bool CHPlumeIdentityWrapper::appIsRunningAgainstProduction() const {
    const auto url = serverUrl();
    return url && *url == kcs::core::productionServerUrl();
}

// An empty string means no token, both for a null identity and for a failed fetch.
std::string CHPlumeIdentityWrapper::accessToken() const {
    if (!m_plumeIdentity) return "";
    try {
        return m_plumeIdentity->getAccessToken();
    } catch (...) {
        // A failed login (kcs::Exception, or anything the identity throws) leaves the app without a token, as if it had none.
        return "";
    }
}

// Tracking

CHPlumeTracking::CHPlumeTracking() = default;
CHPlumeTracking::~CHPlumeTracking() = default;

// exchange returns the previous flag, so every call after the first, on any instance, returns at
// once. The tracker gets the identity session and the attribution app token from settings. Its
// third argument is true whenever the app is not running against production, including when there
// is no wrapper.
void CHPlumeTracking::startTracking() {
    if (trackingStarted().exchange(true)) return;
    kcs::AppTrack::Params params;
    params.name = ATTRIBUTION_PROVIDER;
    params.key = host::base::Settings::shared().getString(CH_ATTRIBUTION_APP_TOKEN_SETTING, "");
    auto wrapper = CHPlume::sharedInstance().plumeIdentityWrapper();
    const bool production = wrapper && wrapper->appIsRunningAgainstProduction();
    auto identity = wrapper ? wrapper->plumeIdentity() : nullptr;
    m_adjustTracker = std::make_unique<kcs::AppTrack>(std::move(identity), params, !production);
}

// Clears only the process-wide flag; this instance keeps its tracker until a later startTracking
// replaces it.
void CHPlumeTracking::resetForTesting() { trackingStarted() = false; }

// Minimum version

int CHMinimumRequiredVersion::compareVersions(const std::string& a, const std::string& b) {
    // Compares the strings as versions and returns -1, 0 or 1. Runs of digits compare as numbers;
    // every other character compares by byte value at the same position. Example: "1.10" vs "1.9":
    // 1 equals 1 and '.' equals '.', then the run 10 has two digits against one, so the result is
    // 1.
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            // Without leading zeros the longer run is the greater number; equal lengths compare
            // digit by digit, so no run is ever converted and none overflows.
            size_t startA = i;
            size_t startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            const size_t lengthA = endA - startA;
            const size_t lengthB = endB - startB;
            if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
            // The lengths are equal, so byte order of the digits is numeric order: "19" vs "21" is
            // negative.
            const int digits = a.compare(startA, lengthA, b, startB, lengthB);
            if (digits != 0) return digits < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        // Cast to unsigned so that bytes above 127 sort after ASCII characters instead of before
        // them.
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // When one string runs out first, it is the smaller: "1.2" vs "1.2.1" gives -1. "01" vs "1"
    // gives 0, because leading zeros are dropped.
    const bool aDone = i >= a.size();
    const bool bDone = j >= b.size();
    if (aDone && bDone) return 0;
    return aDone ? -1 : 1;
}

// An empty completion returns without fetching. Example: minimum "2.3" and installed "2.10" give
// compareVersions = -1, which is accepted. A version missing from the bundle reads as empty, which
// is below any non-empty minimum.
void CHMinimumRequiredVersion::checkMinimumRequiredVersion(std::function<void(bool acceptable)> completion) {
    if (!completion) return;
    const std::string installed = host::base::Bundle::mainBundle()->shortVersionString().value_or("");
    CHPlume::sharedInstance().plumeConfiguration()->fetchValueForKey(
        MINIMUM_VERSION_KEY,
        [completion, installed](const std::string&, const std::string& minimum) {
            completion(compareVersions(minimum, installed) <= 0);
        },
        // An unreachable configuration never forces an update.
        [completion](const std::string&) { completion(true); });
}

// Facade

CHPlume& CHPlume::sharedInstance() {
    // Never destroyed, so the facade outlives static destruction; the function-local static makes
    // first creation thread-safe.
    static CHPlume* instance = new CHPlume;
    return *instance;
}

// CHPlumeAds's constructor calls sharedInstance(), so building it here would re-enter this
// instance's static initialisation; posting defers it to a later main-loop turn. The weak copy of
// m_alive lets the task skip the work if this facade is gone.
CHPlume::CHPlume() {
    std::weak_ptr<bool> alive = m_alive;
    host::base::MainRunLoop::shared().post([this, alive] {
        if (alive.expired()) return;
        setPlumeAds(std::make_shared<CHPlumeAds>());
    });
}

CHPlume::~CHPlume() = default;

// The first check under m_mutex returns an existing part cheaply. The creation mutex then lets
// only one thread build each part, and the second check catches a part finished by another thread
// in the meantime. If a setter filled the slot while make() ran, the setter's part wins and the
// made one is dropped.
template <typename T, typename Make>
std::shared_ptr<T> CHPlume::part(std::mutex& creation, std::shared_ptr<T>& slot, Make make) {
    {
        std::lock_guard lock(m_mutex);
        if (slot) return slot;
    }
    std::lock_guard creating(creation);
    {
        std::lock_guard lock(m_mutex);
        if (slot) return slot;
    }
    // Made outside m_mutex: a part's constructor asks the facade for other parts.
    std::shared_ptr<T> made = make();
    std::lock_guard lock(m_mutex);
    if (!slot) slot = std::move(made);
    return slot;
}

std::shared_ptr<CHPlumeConfiguration> CHPlume::plumeConfiguration() {
    return part(m_configurationCreation, m_plumeConfiguration, [] { return std::make_shared<CHPlumeConfiguration>(); });
}

// A null argument clears the slot, so the next getter builds a default part again.
void CHPlume::setPlumeConfiguration(std::shared_ptr<CHPlumeConfiguration> configuration) {
    std::lock_guard lock(m_mutex);
    // The previous part leaves after the lock: its destructor may stop SDK services.
    configuration = std::exchange(m_plumeConfiguration, std::move(configuration));
}

std::shared_ptr<CHPlumeTracking> CHPlume::plumeTracking() {
    return part(m_trackingCreation, m_plumeTracking, [] { return std::make_shared<CHPlumeTracking>(); });
}

// Replacing tracking does not reset the process-wide started flag, so a new default part's
// startTracking returns at once.
void CHPlume::setPlumeTracking(std::shared_ptr<CHPlumeTracking> tracking) {
    std::lock_guard lock(m_mutex);
    // The previous part leaves after the lock: its destructor may stop SDK services.
    tracking = std::exchange(m_plumeTracking, std::move(tracking));
}

std::shared_ptr<CHPlumeIdentityWrapper> CHPlume::plumeIdentityWrapper() {
    return part(m_identityCreation, m_plumeIdentityWrapper, [] { return std::make_shared<CHPlumeIdentityWrapper>(); });
}

// Configuration and ads parts that are already built keep the session they read at construction;
// only parts built later, and later startTracking calls, see the new wrapper.
void CHPlume::setPlumeIdentityWrapper(std::shared_ptr<CHPlumeIdentityWrapper> wrapper) {
    std::lock_guard lock(m_mutex);
    // The previous part leaves after the lock: its destructor may stop SDK services.
    wrapper = std::exchange(m_plumeIdentityWrapper, std::move(wrapper));
}

std::shared_ptr<CHPlumeAnalytics> CHPlume::plumeAnalytics() {
    return part(m_analyticsCreation, m_plumeAnalytics, [] { return std::make_shared<CHPlumeAnalytics>(); });
}

// Analytics built by default keep the session manager they made from the identity at construction.
void CHPlume::setPlumeAnalytics(std::shared_ptr<CHPlumeAnalytics> analytics) {
    std::lock_guard lock(m_mutex);
    // The previous part leaves after the lock: its destructor may stop SDK services.
    analytics = std::exchange(m_plumeAnalytics, std::move(analytics));
}

// Unlike the other getters, this never builds a part: it returns null until the constructor's
// posted task or a setter has run.
std::shared_ptr<CHPlumeAds> CHPlume::plumeAds() {
    std::lock_guard lock(m_mutex);
    return m_plumeAds;
}

void CHPlume::setPlumeAds(std::shared_ptr<CHPlumeAds> ads) {
    std::shared_ptr<CHPlumeAds> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::exchange(m_plumeAds, std::move(ads));
    }
    // The previous wrapper goes outside the lock: its destructor takes the SDK manager down.
}
