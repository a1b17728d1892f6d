#include "app/core/CHPlume.h"

#include "core/Configuration.h"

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
