#pragma once

#include "app/core/CHPlumeAnalytics.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kcs {
class AppTrack;
class Configuration;
class IdentitySessionBase;
struct IdentitySessionParameters;
}

class CHPlumeAds;

// The deployment settings of the app's cloud identity and install attribution. Both are secrets:
// never logged, never built in; a deployment without them runs with empty values.
constexpr const char* CH_CLIENT_SECRET_SETTING = "clientSecret";
constexpr const char* CH_ATTRIBUTION_APP_TOKEN_SETTING = "attributionAppToken";

// The remote configuration of the cloud session, as strings. Main thread only.
class CHPlumeConfiguration {
public:
    using SuccessBlock = std::function<void(const std::string& key, const std::string& value)>;
    using ErrorBlock = std::function<void(const std::string& message)>;

    // With the identity of the facade's identity wrapper.
    CHPlumeConfiguration();
    // With `configuration`; null makes every fetch end in the error block at once.
    explicit CHPlumeConfiguration(std::shared_ptr<kcs::Configuration> configuration);

    // Asks the configuration for `key`; one of the blocks (either may be empty) gets the answer on
    // the main thread inside a later SDK tick: the value, "" for a key the configuration lacks, or
    // the failure's message.
    void fetchValueForKey(const std::string& key, SuccessBlock onSuccess, ErrorBlock onError);

private:
    std::shared_ptr<kcs::Configuration> m_plumeConfigClient;
};

// The identity session of the app: its service base URL and access token. Any thread.
class CHPlumeIdentityWrapper {
public:
    // The production session: productionServerUrl, "Zibbstv", the bundle's short version, the
    // client secret setting, "", "Apple", "", "". Sends nothing.
    CHPlumeIdentityWrapper();
    // A session made from `parameters` (tests and the loopback run).
    explicit CHPlumeIdentityWrapper(const kcs::IdentitySessionParameters& parameters);
    // Adopts `identity`, which may be null: then there is no session.
    explicit CHPlumeIdentityWrapper(std::shared_ptr<kcs::IdentitySessionBase> identity);

    // The parameters the production session is made from.
    static kcs::IdentitySessionParameters productionSessionParameters();

    std::shared_ptr<kcs::IdentitySessionBase> plumeIdentity() const { return m_plumeIdentity; }
    // The service base URL (no trailing "/"); none without a session.
    std::optional<std::string> serverUrl() const;
    // Whether serverUrl is the production base URL.
    bool appIsRunningAgainstProduction() const;
    bool analyticsPermitted() const { return true; }
    // The access token; "" without a session or when the login it may need fails. May block.
    std::string accessToken() const;

private:
    std::shared_ptr<kcs::IdentitySessionBase> m_plumeIdentity;
};

// The install attribution. Main thread only.
class CHPlumeTracking {
public:
    CHPlumeTracking();
    ~CHPlumeTracking();

    // Starts install attribution, once per process whichever object is asked: in the attribution
    // service's sandbox unless the facade's identity runs against production.
    void startTracking();
    bool isTrackingForTesting() const { return m_adjustTracker != nullptr; }
    // Lets the next startTracking of the process start again.
    static void resetForTesting();

private:
    std::unique_ptr<kcs::AppTrack> m_adjustTracker;
};

// Whether the installed version is still acceptable. Main thread only.
class CHMinimumRequiredVersion {
public:
    // Asks the remote configuration for the least version and calls `completion` on the main
    // thread: false when that version is greater than the bundle's short version, true when it is
    // not, when the key is missing and on a configuration error. An empty completion asks nothing.
    static void checkMinimumRequiredVersion(std::function<void(bool acceptable)> completion);
    // Compares version texts as numbers where they hold digits: a digit run compares by value
    // (leading zeros ignored, any length), other characters by code, and a prefix is the smaller.
    // Returns <0, 0 or >0.
    static int compareVersions(const std::string& a, const std::string& b);
};

// The one way into the cloud SDK: its parts are made on first use and kept for the process; the
// ads wrapper is made on the main queue after the facade. The getters and setters are
// thread-safe (the content client reads the identity on a global queue); each getter makes its
// part once, also when raced.
class CHPlume {
public:
    static CHPlume& sharedInstance();

    // Posts the making of the ads wrapper to the main queue, also when called on the main thread.
    CHPlume();
    ~CHPlume();
    CHPlume(const CHPlume&) = delete;
    CHPlume& operator=(const CHPlume&) = delete;

    std::shared_ptr<CHPlumeConfiguration> plumeConfiguration();
    void setPlumeConfiguration(std::shared_ptr<CHPlumeConfiguration> configuration);
    std::shared_ptr<CHPlumeTracking> plumeTracking();
    void setPlumeTracking(std::shared_ptr<CHPlumeTracking> tracking);
    std::shared_ptr<CHPlumeIdentityWrapper> plumeIdentityWrapper();
    void setPlumeIdentityWrapper(std::shared_ptr<CHPlumeIdentityWrapper> wrapper);
    std::shared_ptr<CHPlumeAnalytics> plumeAnalytics();
    void setPlumeAnalytics(std::shared_ptr<CHPlumeAnalytics> analytics);
    // Null until the main queue has made it; never makes one.
    std::shared_ptr<CHPlumeAds> plumeAds();
    void setPlumeAds(std::shared_ptr<CHPlumeAds> ads);

private:
    template <typename T, typename Make>
    std::shared_ptr<T> part(std::mutex& creation, std::shared_ptr<T>& slot, Make make);

    std::mutex m_mutex;
    std::shared_ptr<CHPlumeConfiguration> m_plumeConfiguration; // guarded by m_mutex
    std::shared_ptr<CHPlumeTracking> m_plumeTracking;           // guarded by m_mutex
    std::shared_ptr<CHPlumeIdentityWrapper> m_plumeIdentityWrapper; // guarded by m_mutex
    std::shared_ptr<CHPlumeAnalytics> m_plumeAnalytics;         // guarded by m_mutex
    std::shared_ptr<CHPlumeAds> m_plumeAds;                     // guarded by m_mutex
    // Held while a part is made, one per part, so racing getters make it once; a part's
    // constructor may ask for another part.
    std::mutex m_configurationCreation;
    std::mutex m_trackingCreation;
    std::mutex m_identityCreation;
    std::mutex m_analyticsCreation;
    // The posted block holds this weakly: a facade gone before the main queue runs makes nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
