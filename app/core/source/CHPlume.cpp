#include "app/core/CHPlume.h"

#include "core/Configuration.h"
#include "core/IdentitySession.h"


void CHPlumeAnalytics::setCurrentView(std::shared_ptr<CHPlumeAnalyticsView> view) { currentView.set(std::move(view)); }

CHPlumeConfiguration::CHPlumeConfiguration() : m_plumeConfigClient(std::make_shared<kcs::Configuration>(nullptr)) {}

CHPlumeConfiguration::CHPlumeConfiguration(std::shared_ptr<kcs::Configuration> configuration)
    : m_plumeConfigClient(std::move(configuration)) {}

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

CHPlume& CHPlume::sharedInstance() {
    static CHPlume* instance = new CHPlume;
    return *instance;
}

std::shared_ptr<CHPlumeConfiguration> CHPlume::plumeConfiguration() {
    if (!m_plumeConfiguration) m_plumeConfiguration = std::make_shared<CHPlumeConfiguration>();
    return m_plumeConfiguration;
}

void CHPlume::setPlumeConfiguration(std::shared_ptr<CHPlumeConfiguration> configuration) {
    m_plumeConfiguration = std::move(configuration);
}

std::shared_ptr<CHPlumeAnalytics> CHPlume::plumeAnalytics() {
    if (!m_plumeAnalytics) m_plumeAnalytics = std::make_shared<CHPlumeAnalytics>();
    return m_plumeAnalytics;
}

void CHPlume::setPlumeAnalytics(std::shared_ptr<CHPlumeAnalytics> analytics) { m_plumeAnalytics = std::move(analytics); }

CHPlumeIdentityWrapper::CHPlumeIdentityWrapper(std::shared_ptr<kcs::IdentitySessionBase> identity)
    : m_plumeIdentity(std::move(identity)) {}

std::optional<std::string> CHPlumeIdentityWrapper::serverUrl() const {
    if (!m_plumeIdentity) return std::nullopt;
    return m_plumeIdentity->getSessionParameters()[kcs::IdentitySessionParameters::BASE_URL];
}

std::string CHPlumeIdentityWrapper::accessToken() const {
    if (!m_plumeIdentity) return "";
    try {
        return m_plumeIdentity->getAccessToken();
    } catch (...) {
        // A failed login (kcs::Exception, or anything the identity throws) leaves the app without a token, as if it had none.
        return "";
    }
}

std::shared_ptr<CHPlumeIdentityWrapper> CHPlume::plumeIdentityWrapper() {
    std::lock_guard lock(m_identityMutex);
    return m_plumeIdentityWrapper;
}

void CHPlume::setPlumeIdentityWrapper(std::shared_ptr<CHPlumeIdentityWrapper> wrapper) {
    std::lock_guard lock(m_identityMutex);
    m_plumeIdentityWrapper = std::move(wrapper);
}
