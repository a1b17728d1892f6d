/*
 * Connects one ad from another network to the ad manager. load reads the ad's "sdkConfig" into the
 * network fields and starts the AdsSdk bridge. The adaptor's callbacks then update the ready,
 * shown, visible and closed flags and turn into listener reports through reportState. Files the
 * adaptor asks for are fetched through the content cache, which finishes through onFetchFinished
 * back into the bridge. A poke timer asks the bridge again when no readiness report arrives after
 * a load.
 */
#include "AdsSdkView.h"

#include <utility>

#include "ads/detail/AdsSdkConfig.h"
#include "ads/detail/ViewEligibility.h"
#include "core/ContentCache.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"

namespace kcs::ads {

namespace {

const char* const TAG = "Ads/AdsSdkView";

std::string valueOf(const std::map<std::string, std::string>& ad, const char* key) {
    const auto found = ad.find(key);
    return found == ad.end() ? std::string() : found->second;
}

} // namespace

bool AdsSdkView::isEligible(const std::map<std::string, std::string>& ad) {
    return internal::adsSdkViewIsEligible(ad);
}

AdsSdkView::AdsSdkView(ViewListener* listener, ContentCache* cache)
    : View(listener, &AdsSdkView::isEligible), m_cache(cache) {
    // The timer is started by load and stopped by onAdReady and reset; it does nothing once the
    // bridge is gone.
    m_pokeTimer.setCallback([this] {
        if (m_bridge) m_bridge->poke();
    });
}

AdsSdkView::~AdsSdkView() {
    reset();
}

void AdsSdkView::reportState(int state) {
    if (state == VIEW_READY || state == VIEW_FAILED) placement.clear();
    if (state == VIEW_CLOSED) {
        // Emptied before the call, with the old placement passed on: the listener may drop this
        // view inside the report.
        const std::string where = std::exchange(placement, std::string());
        if (listener) listener->onStateChanged(*this, state, where);
        return;
    }
    if (listener) listener->onStateChanged(*this, state, placement);
}

void AdsSdkView::load(const std::map<std::string, std::string>& ad) {
    rewardable = valueOf(ad, "rewardable") == "true";
    const auto type = ad.find("adType");
    if (type == ad.end()) return;
    int newType = 0;
    if (type->second == "interstitial") {
        // A rewardable interstitial becomes a rewarded video, for example "adType" "interstitial"
        // with "rewardable" "true".
        newType = rewardable ? ADS_SDK_REWARDED_VIDEO : ADS_SDK_INTERSTITIAL;
    } else if (type->second == "banner") {
        newType = ADS_SDK_BANNER;
    } else {
        return;
    }
    adType = newType;
    // The bridge is made only on the first load that reaches here, with that load's ad type, and
    // later loads reuse it.
    if (!m_bridge) {
        m_bridge = lang::makePtr<AdsSdk>(adType);
        m_bridge->setListener(this);
    }
    const std::string uiProperties = valueOf(ad, "uiProperties");
    const auto sdkConfig = ad.find("sdkConfig");
    if (sdkConfig == ad.end()) return;

    // The entry starts from the current fields, so they change only when readSdkConfig gets as far
    // as the first array element.
    internal::NetworkEntry entry{networkName, networkConfig, adId, linkId};
    internal::SdkConfigReading reading;
    try {
        internal::readSdkConfig(sdkConfig->second, rewardable, uiProperties, entry, reading);
    } catch (const lang::Exception& e) {
        LANG_LOG(TAG, lang::log::ERROR, "Error parsing sdkConfig: %s", e.what());
    }
    if (reading.arrayRead) ready = false;
    networkName = std::move(entry.name);
    networkConfig = std::move(entry.config);
    adId = std::move(entry.adId);
    linkId = std::move(entry.linkId);
    if (reading.empty) {
        reportState(VIEW_FAILED);
        return;
    }

    loading = true;
    m_pokeTimer.start(POKE_DELAY_SECONDS);
    // Held: the adaptor may answer at once, and the listener may drop this view.
    const lang::Ptr<AdsSdk> bridge = m_bridge;
    bridge->load(networkName, networkConfig);
}

bool AdsSdkView::show(const std::string& where) {
    placement = where;
    // The placement is recorded even when nothing is presented, so later adaptor reports name it.
    if (!m_bridge || !ready || visible) return false;
    if (!cachingUrl.empty() && m_cache) {
        if (m_cache->getCachedPath(cachingUrl).empty()) {
            // The path look-up let go of the view's reference; fetch the file again.
            ready = false;
            loading = true;
            // The URL is emptied before the call, so onCachingRequest does not release a reference
            // that the look-up already let go.
            const std::string url = std::exchange(cachingUrl, std::string());
            const lang::Ptr<AdsSdk> bridge = m_bridge;
            onCachingRequest(*bridge, url, cachingExtension);
            return false;
        }
    }
    visible = true;
    closed = false;
    const lang::Ptr<AdsSdk> bridge = m_bridge;
    bridge->present();
    return true;
}

bool AdsSdkView::hide(const std::string& where) {
    placement = where;
    if (!m_bridge || adType != ADS_SDK_BANNER) return false;
    if (visible) {
        visible = false;
        const lang::Ptr<AdsSdk> bridge = m_bridge;
        bridge->dismiss();
    }
    // A banner answers true even when it was not visible.
    return true;
}

void AdsSdkView::reset() {
    m_pokeTimer.stop();
    ready = false;
    closed = false;
    // The listener is detached before the bridge is dropped, so late adaptor reports no longer
    // reach this view.
    if (m_bridge) m_bridge->setListener(nullptr);
    m_bridge = nullptr;
    m_cacheLink = nullptr;
    if (!cachingUrl.empty()) {
        // The view's one reference on the cached file is given back here.
        if (m_cache) m_cache->release(cachingUrl);
        cachingUrl.clear();
    }
    cachingExtension.clear();
}

void AdsSdkView::onAdReady(AdsSdk&, bool isReady) {
    m_pokeTimer.stop();
    // After a shown or closed ad, the view must be reset before a new readiness report is taken.
    if (shown || closed) {
        LANG_LOG(TAG, lang::log::ERROR, "onAdReady while ad is %s", shown ? "visible" : "hidden");
        return;
    }
    ready = isReady;
    loading = false;
    visible = false;
    reportState(ready ? VIEW_READY : VIEW_FAILED);
}

void AdsSdkView::onAdShown(AdsSdk&) {
    shown = true;
    // Rewardable ads report no impression here; they report completion when hidden instead.
    if (!rewardable && listener) listener->onImpression(*this, adId, placement);
    reportState(VIEW_SHOWN);
}

void AdsSdkView::onAdHidden(AdsSdk&, bool completed) {
    // For example, a rewarded video that was shown and then hidden with completed true reports
    // 100; one hidden early reports 0.
    if (rewardable && shown && listener) listener->onVideoComplete(*this, completed ? 100 : 0, adId, placement);
    const bool wasShown = shown;
    ready = false;
    visible = false;
    closed = wasShown;
    shown = false;
    // Hidden without having been shown counts as a failure and leaves closed false.
    reportState(wasShown ? VIEW_CLOSED : VIEW_FAILED);
}

void AdsSdkView::onClick(AdsSdk&) {
    if (listener) listener->onClick(*this, linkId, placement);
}

void AdsSdkView::onAdSizeChanged(AdsSdk&, int width, int height) {
    if (listener) listener->onSizeChanged(*this, width, height, placement);
}

void AdsSdkView::onCachingRequest(AdsSdk&, const std::string& url, const std::string& extension) {
    if (!m_cache) return;
    // Copied first: the arguments may be this view's own fields.
    std::string newUrl = url;
    std::string newExtension = extension;
    m_cacheLink = lang::event::EventProcessor::getDefault().doListen(
        m_cache->fetchFinished, [this](const std::string& finished, bool ok) { onFetchFinished(finished, ok); }, true,
        nullptr);
    // One reference per view: the file asked for before is let go.
    if (!cachingUrl.empty()) m_cache->release(cachingUrl);
    cachingUrl = std::move(newUrl);
    cachingExtension = std::move(newExtension);
    m_cache->fetch(cachingUrl, cachingExtension);
}

void AdsSdkView::onUrlOpenRequest(AdsSdk&, const std::string& url) {
    if (listener) listener->onOpenUrl(*this, url, false, placement);
}

void AdsSdkView::onFetchFinished(const std::string& url, bool ok) {
    // Fetches for other URLs, and any fetch after a reset or when no download is awaited, are
    // ignored.
    if (!m_bridge || !loading || url != cachingUrl) return;
    loading = false;
    std::string path;
    if (ok) {
        path = m_cache->getCachedPath(url);
        // Gone already: the look-up let go of the view's reference.
        if (path.empty()) cachingUrl.clear();
    }
    const lang::Ptr<AdsSdk> bridge = m_bridge;
    // A failed fetch passes an empty path with ok false.
    bridge->setCachingResult(path, ok);
}

} // namespace kcs::ads
