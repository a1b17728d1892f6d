#pragma once

#include <memory>
#include <string>

#include "host/vendor/UnityAdsClient.h"
#include "networks/AdaptorSet.h"
#include "unityads/UnityAdsSdk.h"

namespace kcs::ads {

// The one delegate the network's package takes: passes each report unchanged to every live
// adaptor, over a snapshot of the set. Main thread only.
class UnityAdsStaticDelegate : public host::vendor::unityads::Delegate {
public:
    // The process's instance, or none before the first valid load.
    static std::shared_ptr<UnityAdsStaticDelegate>& shared();

    void addDelegate(const std::shared_ptr<UnityAdsSdk>& adaptor) { m_delegates.add(adaptor); }
    void removeDelegate(const UnityAdsSdk* adaptor) { m_delegates.remove(adaptor); }
    bool containsForTesting(const UnityAdsSdk* adaptor) const { return m_delegates.contains(adaptor); }

    void unityAdsReady(const std::string& placementId) override;
    void unityAdsDidError(int error, const std::string& message) override;
    void unityAdsDidStart(const std::string& placementId) override;
    void unityAdsDidFinish(const std::string& placementId, int state) override;

private:
    AdaptorSet<UnityAdsSdk> m_delegates;
};

} // namespace kcs::ads
