#pragma once

#include <memory>

#include "host/base/RunLoop.h"
#include "host/vendor/VungleClient.h"
#include "networks/AdaptorSet.h"
#include "vungle/VungleSdk.h"

namespace kcs::ads {

// The shared SDK object's one delegate: playability to every live adaptor (over a snapshot of
// the set), show and close reports to the active adaptor, and the playability re-check while
// adaptors wait. Main thread only.
class GlobalVungleDelegate : public host::vendor::vungle::SdkDelegate {
public:
    static constexpr double RECHECK_SECONDS = 60;

    // The process's instance, or none before the first valid load.
    static std::shared_ptr<GlobalVungleDelegate>& shared();

    ~GlobalVungleDelegate() override { stopTimer(); }

    void addDelegate(const std::shared_ptr<VungleSdk>& adaptor) { m_delegates.add(adaptor); }
    // Stops the re-check when the last adaptor left.
    void removeDelegate(const VungleSdk* adaptor);
    // Takes `adaptor` only when no adaptor is active yet.
    void setActiveDelegate(const std::shared_ptr<VungleSdk>& adaptor);
    // Clears the active adaptor only when it is `adaptor`.
    void clearActiveDelegate(const VungleSdk* adaptor);
    // Schedules the re-check on the main run loop unless one is scheduled.
    void startTimer();
    void stopTimer();
    void timerCallback();
    void reportAdUnavailable();

    bool isTimerActiveForTesting() const { return m_timer != nullptr; }
    bool isActiveForTesting(const VungleSdk* adaptor) const { return m_activeDelegate.lock().get() == adaptor; }

    void vungleAdPlayabilityUpdate(bool playable) override;
    void vungleWillShowAd() override;
    void vungleWillCloseAd(const host::vendor::vungle::ViewInfo& info, bool willPresentProductSheet) override;
    void vungleWillCloseProductSheet() override;

private:
    AdaptorSet<VungleSdk> m_delegates;
    std::weak_ptr<VungleSdk> m_activeDelegate;
    std::shared_ptr<host::base::Timer> m_timer; // while the re-check is scheduled
};

} // namespace kcs::ads
