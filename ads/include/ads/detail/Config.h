#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/Request.h"
#include "host/base/ThreadAnnotations.h"

namespace kcs {
class IdentitySessionBase;
}

namespace kcs::ads {

class InstallTracker;

// What every ad request says about the device, the application session and the placement: the
// base form fields, the "cs" JSON of device facts and targeting, and the session counters "sd"
// and "si". Shared by the ad manager and every requester. Thread-safe.
class Config {
public:
    // The device facts of "cs" ("advertisingId" and "advertisingTracking" when the identifier is
    // known, "bundleId" when known, "ppi") are those of the first read in the process.
    static std::map<std::string, std::string> getDeviceParameters();
    // "3.4.0", sent as "sdk".
    static std::string getSdkVersion();
    // Forgets the device facts read, so the next read takes the device's current ones.
    static void resetDeviceParametersForTesting();

    // Reads the screen and the network type now, creates the installed-apps tracker and asks it
    // for a fresh list. Throws kcs::Exception (and logs it) when `session` is null.
    explicit Config(std::shared_ptr<IdentitySessionBase> session);
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    std::shared_ptr<IdentitySessionBase> getSession() const { return m_session; }
    int getScreenWidth() const { return m_screenWidth; }
    int getScreenHeight() const { return m_screenHeight; }

    // Adds the "cs" field, once.
    void prepare();
    // The fields of one ad request for `placement`, in order: the base fields (the placement's
    // own "cs" when it has targeting), then "sd" once the session started, then "si".
    ParameterList getParameters(const std::string& placement);
    // A non-empty map replaces the placement's targeting; an empty one removes it.
    void setTargetingParameters(const std::string& placement, const std::map<std::string, std::string>& parameters);
    void startSession();
    bool isSessionStarted() const;
    // One more "direct-ad" answer: "si" grows by one for the rest of the process.
    void countDirectAd();
    // Whether the tracker is still held (it goes once its list has arrived).
    bool hasInstallTrackerForTesting();

private:
    const std::shared_ptr<IdentitySessionBase> m_session;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    mutable host::base::Mutex m_mutex;
    int64_t m_sessionStart TESSEL_GUARDED_BY(m_mutex) = -1;
    int m_directAdCount TESSEL_GUARDED_BY(m_mutex) = 1;
    ParameterList m_baseParameters TESSEL_GUARDED_BY(m_mutex);
    std::map<std::string, std::string> m_csBase TESSEL_GUARDED_BY(m_mutex);
    std::map<std::string, std::map<std::string, std::string>> m_targeting TESSEL_GUARDED_BY(m_mutex);
    bool m_prepared TESSEL_GUARDED_BY(m_mutex) = false;
    std::unique_ptr<InstallTracker> m_installTracker TESSEL_GUARDED_BY(m_mutex);
};

} // namespace kcs::ads
