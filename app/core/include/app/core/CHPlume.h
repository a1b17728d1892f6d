#pragma once

#include "host/base/Observable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kcs {
class Configuration;
class IdentitySessionBase;
}

// The area of the app a view or a video start belongs to.
enum CHPlumeAnalyticsBaseContext : int64_t {
    CHPlumeAnalyticsBaseContextChannels = 0,
    CHPlumeAnalyticsBaseContextHistory = 1,
    CHPlumeAnalyticsBaseContextTVGuide = 2,
    CHPlumeAnalyticsBaseContextInfo = 3,
    CHPlumeAnalyticsBaseContextDeepLink = 4,
    CHPlumeAnalyticsBaseContextNotification = 5,
};

// Where the user is: a plain record.
struct CHPlumeAnalyticsView {
    int64_t baseContext = CHPlumeAnalyticsBaseContextChannels;
    std::optional<std::string> channelIdentifier;
    std::optional<std::string> videoIdentifier;
    std::optional<std::string> infoPage;
};

// The named-event analytics of the app. So far it keeps where the user is; screens observe
// `currentView`. Main thread only.
class CHPlumeAnalytics {
public:
    // Stores `view`, telling the observers of `currentView`.
    void setCurrentView(std::shared_ptr<CHPlumeAnalyticsView> view);

    host::base::Observable<std::shared_ptr<CHPlumeAnalyticsView>> currentView;
};

// The remote configuration of the cloud session, as strings. Main thread only.
class CHPlumeConfiguration {
public:
    using SuccessBlock = std::function<void(const std::string& key, const std::string& value)>;
    using ErrorBlock = std::function<void(const std::string& message)>;

    // Without a session every fetch ends in the error block.
    CHPlumeConfiguration();
    explicit CHPlumeConfiguration(std::shared_ptr<kcs::Configuration> configuration);

    // Asks the configuration for `key`; one of the blocks (either may be null) gets the answer on
    // the main thread inside a later SDK tick, never inside this call.
    void fetchValueForKey(const std::string& key, SuccessBlock onSuccess, ErrorBlock onError);

private:
    std::shared_ptr<kcs::Configuration> m_plumeConfigClient;
};

// The identity session of the app: its service base URL and access token. Without a session both
// are absent. Any thread.
class CHPlumeIdentityWrapper {
public:
    CHPlumeIdentityWrapper() = default;
    explicit CHPlumeIdentityWrapper(std::shared_ptr<kcs::IdentitySessionBase> identity);

    std::shared_ptr<kcs::IdentitySessionBase> plumeIdentity() const { return m_plumeIdentity; }
    // The service base URL (no trailing "/"); none without a session.
    std::optional<std::string> serverUrl() const;
    bool analyticsPermitted() const { return true; }
    // The access token; "" without a session or when the login it may need fails. May block.
    std::string accessToken() const;

private:
    std::shared_ptr<kcs::IdentitySessionBase> m_plumeIdentity;
};

// The one way into the cloud SDK: its parts are made on first use and kept for the process.
// Main thread only.
class CHPlume {
public:
    static CHPlume& sharedInstance();

    std::shared_ptr<CHPlumeConfiguration> plumeConfiguration();
    void setPlumeConfiguration(std::shared_ptr<CHPlumeConfiguration> configuration);
    std::shared_ptr<CHPlumeAnalytics> plumeAnalytics();
    void setPlumeAnalytics(std::shared_ptr<CHPlumeAnalytics> analytics);
    // Null until one is set. Any thread.
    std::shared_ptr<CHPlumeIdentityWrapper> plumeIdentityWrapper();
    void setPlumeIdentityWrapper(std::shared_ptr<CHPlumeIdentityWrapper> wrapper);

private:
    std::shared_ptr<CHPlumeConfiguration> m_plumeConfiguration;
    std::shared_ptr<CHPlumeAnalytics> m_plumeAnalytics;
    std::mutex m_identityMutex;
    std::shared_ptr<CHPlumeIdentityWrapper> m_plumeIdentityWrapper; // guarded by m_identityMutex
};
