/*
 * Connects the Unity Ads package to AdsSdkInterface through one process-wide delegate that passes
 * every package report to each adaptor in its set; each adaptor then keeps only the reports for
 * its own placement. The first valid load creates that delegate, adds its adaptor and initializes
 * the package with that load's game id. Later loads only join the set and ask the package whether
 * their placement is ready. m_presented and m_completed decide which reports get through: ready
 * reports count only outside a show and before a finished one, and start and finish reports count
 * only during a show.
 */
#include "unityads/UnityAdsSdk.h"

#include "UnityAdsStaticDelegate.h"
#include "ads/AdsPresentation.h"

namespace kcs::ads {

namespace unityads = host::vendor::unityads;

std::shared_ptr<UnityAdsStaticDelegate>& UnityAdsStaticDelegate::shared() {
    // The holder is allocated once and never freed, so it stays usable while adaptors are
    // destroyed during process teardown; resetting it leaves the holder itself in place.
    static auto* instance = new std::shared_ptr<UnityAdsStaticDelegate>;
    return *instance;
}

void UnityAdsStaticDelegate::unityAdsReady(const std::string& placementId) {
    // Every adaptor hears every placement's report and filters by its own zone, so this loop does
    // no matching of its own.
    m_delegates.forEach([&](UnityAdsSdk& adaptor) { adaptor.unityAdsReady(placementId); });
}

void UnityAdsStaticDelegate::unityAdsDidError(int error, const std::string& message) {
    m_delegates.forEach([&](UnityAdsSdk& adaptor) { adaptor.unityAdsDidError(error, message); });
}

void UnityAdsStaticDelegate::unityAdsDidStart(const std::string& placementId) {
    m_delegates.forEach([&](UnityAdsSdk& adaptor) { adaptor.unityAdsDidStart(placementId); });
}

void UnityAdsStaticDelegate::unityAdsDidFinish(const std::string& placementId, int state) {
    m_delegates.forEach([&](UnityAdsSdk& adaptor) { adaptor.unityAdsDidFinish(placementId, state); });
}

std::shared_ptr<AdsSdkInterface> UnityAdsSdk::createSdk(int) {
    return std::make_shared<UnityAdsSdk>();
}

void UnityAdsSdk::resetForTesting() {
    UnityAdsStaticDelegate::shared().reset();
}

UnityAdsSdk::~UnityAdsSdk() {
    // Leaving only when the shared delegate exists keeps an adaptor that never loaded from
    // creating anything.
    if (const auto& shared = UnityAdsStaticDelegate::shared()) shared->removeDelegate(this);
}

void UnityAdsSdk::setDelegate(AdsSdkInterfaceDelegate* delegate) {
    m_delegate = delegate;
    // Only a null delegate leaves the set; setting a delegate again does not rejoin it, and only a
    // later load adds the adaptor back.
    if (!delegate) {
        if (const auto& shared = UnityAdsStaticDelegate::shared()) shared->removeDelegate(this);
    }
}

void UnityAdsSdk::load(const std::map<std::string, std::string>& config) {
    const auto gameId = config.find("appId");
    const auto zoneId = config.find("zoneId");
    // A config missing either key is answered "not ready" at once and never creates the shared
    // delegate or starts the package.
    if (gameId == config.end() || zoneId == config.end()) {
        if (m_delegate) m_delegate->onAdReady(false);
        return;
    }
    m_zoneId = zoneId->second;
    // Cleared on each load so that ready reports count again after a finished show has set it.
    m_completed = false;
    auto& shared = UnityAdsStaticDelegate::shared();
    if (!shared) {
        shared = std::make_shared<UnityAdsStaticDelegate>();
        // Added before initialize so that the package's first ready report already reaches this
        // adaptor; this branch does not ask isReady, so readiness comes only from that report.
        shared->addDelegate(shared_from_this());
        unityads::initialize(gameId->second, shared);
        return; // the ready report follows
    }
    shared->addDelegate(shared_from_this());
    // Only readiness is reported here; a placement that is not ready stays silent until a ready
    // report arrives or the view's poke asks.
    if (unityads::isReady(m_zoneId) && m_delegate) m_delegate->onAdReady(true);
}

void UnityAdsSdk::poke() {
    if (m_delegate) m_delegate->onAdReady(unityads::isReady(m_zoneId));
}

void UnityAdsSdk::present() {
    if (unityads::isReady(m_zoneId)) {
        m_presented = true;
        unityads::show(getRootViewController(), m_zoneId);
    } else {
        m_presented = false;
        if (m_delegate) m_delegate->onAdReady(false);
    }
}

void UnityAdsSdk::unityAdsReady(const std::string& placementId) {
    // For example, zone "video" not presented and not completed hears a "video" report as ready,
    // but ignores a report for "rewarded" and any report after its show finished.
    if (!m_presented && placementId == m_zoneId && !m_completed && m_delegate) m_delegate->onAdReady(true);
}

void UnityAdsSdk::unityAdsDidError(int, const std::string&) {
    // Errors are not reported: a load that never gets ready is settled by the view's poke.
}

void UnityAdsSdk::unityAdsDidStart(const std::string& placementId) {
    if (m_presented && placementId == m_zoneId && m_delegate) m_delegate->onAdShown();
}

void UnityAdsSdk::unityAdsDidFinish(const std::string& placementId, int state) {
    // Reports for other placements, or any that arrive when no show is running, leave the flags
    // untouched.
    if (!m_presented || placementId != m_zoneId) return;
    m_presented = false;
    m_completed = true;
    // Only FINISH_STATE_COMPLETED counts as completed; a skipped or failed finish is hidden
    // without it.
    if (m_delegate) m_delegate->onAdHidden(state == FINISH_STATE_COMPLETED);
}

} // namespace kcs::ads
