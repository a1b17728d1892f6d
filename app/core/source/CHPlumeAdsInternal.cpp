/*
 * Adapts the SDK's internal ad object to the CHPlumeAdsManager interface the ads wrapper uses,
 * converting the SDK's state enum to plain int values in both getState and the state callback.
 * makeCHPlumeAdsProductionManager installs the ad screens, then builds the adapter around an SDK
 * object created with the given identity.
 */
#include "CHPlumeAdsInternal.h"

#include "ads/AdScreens.h"
#include "ads/Ads.h"

namespace {

// The SDK's ad manager behind the wrapper's calls.
class CHPlumeAdsSdkManager : public CHPlumeAdsManager {
public:
    explicit CHPlumeAdsSdkManager(const std::shared_ptr<kcs::IdentitySessionBase>& identity)
        : m_ads(std::make_unique<kcs::ads::Internal>(identity)) {}

    void startSession() override { m_ads->startSession(); }
    void addPlacement(const std::string& placement) override { m_ads->addPlacement(placement); }
    void setStateChangedCallback(StateChangedCallback callback) override {
        m_ads->setStateChangedCallback(
            [callback = std::move(callback)](const std::string& placement, kcs::Ads::State state) {
                // The SDK always gets a callback; an empty one passed in here makes it do nothing.
                if (callback) callback(placement, static_cast<int>(state));
            });
    }
    void setTargetingParameters(const std::string& placement,
                                const std::map<std::string, std::string>& parameters) override {
        m_ads->setTargetingParameters(placement, parameters);
    }
    void setTrackingParameters(const std::string& placement,
                               const std::map<std::string, std::string>& parameters) override {
        m_ads->setTrackingParameters(placement, parameters);
    }
    bool show(const std::string& placement) override { return m_ads->show(placement); }
    int getState(const std::string& placement) override { return static_cast<int>(m_ads->getState(placement)); }
    void refresh(const std::string& placement) override { m_ads->refresh(placement); }

private:
    // Owned by the adapter alone, so destroying the adapter destroys the SDK object.
    std::unique_ptr<kcs::ads::Internal> m_ads;
};

} // namespace

std::unique_ptr<CHPlumeAdsManager> makeCHPlumeAdsProductionManager(const std::shared_ptr<kcs::IdentitySessionBase>& identity) {
    // The SDK's ad manager shows its rich-media and video ads and its links on the ad screens.
    kcs::ads::installAdScreens();
    return std::make_unique<CHPlumeAdsSdkManager>(identity);
}
