/*
 * Gathers the parameters an ad request carries. A process-wide, mutex-guarded map caches device
 * facts on first use. The constructor fills the base list with device, screen, network and SDK
 * values and the installed-apps names, then starts a refresh that replaces those names and
 * releases the tracker on a later event turn. prepare merges the device facts into the
 * custom-string map once and stores it as "cs". getParameters copies the base list on each call
 * and adds per-placement targeting, session seconds and the direct ad count, all under m_mutex.
 */
#include "ads/detail/Config.h"

#include "InstallTracker.h"
#include "core/Exception.h"
#include "core/HookRegistry.h"
#include "core/Utils.h"
#include "host/base/ThreadAnnotations.h"
#include "lang/Log.h"
#include "lang/Time.h"
#include "pf/AdDeviceFacts.h"
#include "pf/DeviceInfo.h"
#include "util/JSON.h"

namespace kcs::ads {
namespace {

constexpr const char* TAG = "Ads/Config";
constexpr const char* SDK_VERSION = "3.4.0";

struct DeviceFacts {
    host::base::Mutex mutex;
    std::map<std::string, std::string> facts TESSEL_GUARDED_BY(mutex);
};

DeviceFacts& deviceFacts() {
    // Allocated once and never deleted, so the facts stay usable from any thread, even during
    // static destruction.
    static auto* facts = new DeviceFacts();
    return *facts;
}

std::string compactJson(const std::map<std::string, std::string>& members) {
    return util::JSON(members).toString(false);
}

} // namespace

std::map<std::string, std::string> Config::getDeviceParameters() {
    DeviceFacts& device = deviceFacts();
    host::base::MutexLock lock(device.mutex);
    // Filled only on the first call or after the testing reset; "ppi" is always written, so the
    // map is never empty afterwards and later calls just copy it.
    if (device.facts.empty()) {
        const std::string advertisingId = getAdvertisingId();
        // The tracking flag is recorded only alongside a non-empty identifier.
        if (!advertisingId.empty()) {
            device.facts["advertisingId"] = advertisingId;
            device.facts["advertisingTracking"] = isAdvertisingTrackingEnabled() ? "true" : "false";
        }
        const std::string bundleId = getBundleId();
        if (!bundleId.empty()) device.facts["bundleId"] = bundleId;
        device.facts["ppi"] = std::to_string(getScreenPpi());
    }
    return device.facts;
}

std::string Config::getSdkVersion() {
    return SDK_VERSION;
}

void Config::resetDeviceParametersForTesting() {
    DeviceFacts& device = deviceFacts();
    host::base::MutexLock lock(device.mutex);
    device.facts.clear();
}

Config::Config(std::shared_ptr<IdentitySessionBase> session) : m_session(std::move(session)) {
    if (!m_session) {
        const char* message = "Identity cannot be null when creating Ads manager";
        LANG_LOG(TAG, lang::log::ERROR, "%s", message);
        throw Exception(message);
    }
    m_screenWidth = ads::getScreenWidth();
    m_screenHeight = ads::getScreenHeight();
    addParameter(m_baseParameters, "did", core::getDeviceId());
    addParameter(m_baseParameters, "mn", pf::DeviceInfo().getManufacturer());
    addParameter(m_baseParameters, "sw", std::to_string(m_screenWidth));
    addParameter(m_baseParameters, "sh", std::to_string(m_screenHeight));
    const std::string networkType = getNetworkType();
    if (!networkType.empty()) addParameter(m_baseParameters, "nt", networkType);
    addParameter(m_baseParameters, "sdk", SDK_VERSION);

    m_installTracker = std::make_unique<InstallTracker>(m_session);
    addParameter(m_baseParameters, "ia", m_installTracker->getInstalledApps());
    // The callback holds the session weakly: once the session is gone, the new names are dropped.
    std::weak_ptr<IdentitySessionBase> weakSession = m_session;
    m_installTracker->refreshInstalledAppsList([this, weakSession](const std::string& installedApps) {
        if (!weakSession.lock()) return;
        {
            host::base::MutexLock lock(m_mutex);
            setParameter(m_baseParameters, "ia", installedApps);
        }
        // Not inside the tracker's own callback: it goes on the next update.
        core::postHookedEvent(this, [this, weakSession] {
            if (!weakSession.lock()) return;
            std::unique_ptr<InstallTracker> tracker;
            {
                host::base::MutexLock lock(m_mutex);
                // Moving the tracker out under the lock lets the local destroy it after the lock
                // is released, ending the tracker once its answer has been delivered.
                tracker = std::move(m_installTracker);
            }
        });
    });
}

Config::~Config() {
    // Runs before the members are torn down, keyed by this, the same owner the refresh callback
    // posts its release under; the tracker is then destroyed outside m_mutex.
    core::removeHookOwner(this);
    std::unique_ptr<InstallTracker> tracker;
    {
        host::base::MutexLock lock(m_mutex);
        tracker = std::move(m_installTracker);
    }
}

void Config::prepare() {
    host::base::MutexLock lock(m_mutex);
    // Runs once; later calls return without re-reading the device facts.
    if (m_prepared) return;
    std::map<std::string, std::string> facts = getDeviceParameters();
    // insert keeps keys already present, so a device fact wins over an earlier custom-string entry
    // of the same name.
    facts.insert(m_csBase.begin(), m_csBase.end());
    m_csBase = std::move(facts);
    setParameter(m_baseParameters, "cs", compactJson(m_csBase));
    m_prepared = true;
}

ParameterList Config::getParameters(const std::string& placement) {
    host::base::MutexLock lock(m_mutex);
    ParameterList parameters = m_baseParameters;
    // Without targeting for the placement, the base "cs" goes out unchanged; it exists only if
    // prepare ran.
    if (auto it = m_targeting.find(placement); it != m_targeting.end()) {
        std::map<std::string, std::string> cs = it->second;
        cs.insert(m_csBase.begin(), m_csBase.end()); // targeting wins over a device fact
        setParameter(parameters, "cs", compactJson(cs));
    }
    // Only after startSession; the value is whole seconds, e.g. 125400 ms of uptime since the
    // start gives "125".
    if (m_sessionStart != -1)
        addParameter(parameters, "sd", std::to_string((lang::getUptimeMillis() - m_sessionStart) / 1000));
    addParameter(parameters, "si", std::to_string(m_directAdCount));
    return parameters;
}

void Config::setTargetingParameters(const std::string& placement, const std::map<std::string, std::string>& parameters) {
    host::base::MutexLock lock(m_mutex);
    // An empty map removes the placement's targeting instead of storing it.
    if (parameters.empty()) m_targeting.erase(placement);
    else m_targeting[placement] = parameters;
}

void Config::startSession() {
    host::base::MutexLock lock(m_mutex);
    m_sessionStart = lang::getUptimeMillis();
}

bool Config::isSessionStarted() const {
    host::base::MutexLock lock(m_mutex);
    return m_sessionStart != -1;
}

void Config::countDirectAd() {
    host::base::MutexLock lock(m_mutex);
    ++m_directAdCount;
}

bool Config::hasInstallTrackerForTesting() {
    host::base::MutexLock lock(m_mutex);
    return m_installTracker != nullptr;
}

} // namespace kcs::ads
