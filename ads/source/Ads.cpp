/*
 * Runs every ad placement of the app: the Ads facade forwards each call to Impl, which keeps one
 * Ad record per placement with its requester, view, timers and counters. Fetches go through each
 * placement's AdRequester, but only one runs at a time; others wait in fetchQueue, and fetchNext
 * starts the next one when an answer arrives. Answers create views or reuse views cached by ad id,
 * and view reports then drive the public state and decide when to reload. Showing weighs
 * placements by priority, and timers rotate banners and retry empty answers.
 */
#include "ads/Ads.h"

#include <algorithm>

#include "AdsImpl.h"
#include "ads/detail/AdLinks.h"
#include "ads/detail/ViewFactory.h"
#include "core/Exception.h"
#include "core/Request.h"
#include "core/Utils.h"
#include "io/Registry.h"
#include "lang/Log.h"
#include "lang/Time.h"
#include "lang/event/EventProcessor.h"
#include "pf/Launcher.h"
#include "util/JSON.h"

namespace kcs {

using ads::Ad;
using ads::AdRequester;
using ads::View;

namespace {

constexpr const char* TAG = "Ads/Manager";
constexpr const char* CONVERSION_TAG = "Ads/ConversionTracking";
constexpr const char* REGISTRY_SECTION = "ads";
constexpr const char* CONVERSION_KEY = "conversionTracked";
constexpr const char* CACHE_DIRECTORY = "kavelAdsCache";
// The ad content cache holds a few creatives and videos.
constexpr int CACHE_LIMIT_BYTES = 10485760;
constexpr const char* KAVEL_SCHEME = "kavel://";
// Without "nextAvailableSeconds", an answer without ad is retried after a minute.
constexpr int DEFAULT_RETRY_SECONDS = 60;
// A "cached" answer whose view is gone is asked again after this long.
constexpr int CACHED_RETRY_SECONDS = 1;
// Without "videoCompletePercentage", a rewardable video earns its reward from this percentage.
constexpr int DEFAULT_VIDEO_COMPLETE_PERCENTAGE = 96;

std::string valueOf(const std::map<std::string, std::string>& ad, const std::string& key) {
    const auto found = ad.find(key);
    // A missing key reads as an empty string.
    return found == ad.end() ? std::string() : found->second;
}

bool hasValue(const std::map<std::string, std::string>& ad, const std::string& key, const std::string& value) {
    const auto found = ad.find(key);
    return found != ad.end() && found->second == value;
}

lang::event::EventProcessor& events() {
    return lang::event::EventProcessor::getDefault();
}

} // namespace

// ---- facade ----

Ads::Ads(std::shared_ptr<IdentitySessionBase> session) : m_impl(std::make_unique<Impl>(std::move(session))) {}

Ads::~Ads() = default;

void Ads::addPlacement(const std::string& placement) {
    m_impl->addPlacement(placement);
}

void Ads::startSession() {
    m_impl->startSession();
}

bool Ads::show(const std::string& placement) {
    return m_impl->show(placement);
}

void Ads::setStateChangedCallback(const StateChangedCallback& callback) {
    m_impl->setStateChangedCallback(callback);
}

Ads::State Ads::getState(const std::string& placement) {
    return m_impl->getState(placement);
}

void Ads::setTargetingParameters(const std::string& placement, const std::map<std::string, std::string>& parameters) {
    m_impl->setTargetingParameters(placement, parameters);
}

void Ads::setTrackingParameters(const std::string& placement, const std::map<std::string, std::string>& parameters) {
    m_impl->setTrackingParameters(placement, parameters);
}

void Ads::refresh(const std::string& placement) {
    m_impl->refresh(placement);
}

ads::Internal::~Internal() = default;

// ---- construction and registration ----

Ads::Impl::Impl(std::shared_ptr<IdentitySessionBase> session)
    : core::AsyncServiceBase(false),
      config(std::make_shared<ads::Config>(std::move(session))),
      trackingSender(std::make_unique<ads::DefaultTrackingEventSender>()) {
    // Tracking also runs at every session start. conversionState keeps a second request from
    // starting while one is out.
    trackConversion();
}

Ads::Impl::~Impl() {
    // A conversion answer may still run meanwhile: it touches only conversionState and the
    // registry.
    fetchQueue.clear();
    trackingSender.reset();
    contentCache = nullptr;
    deactivatedLink = nullptr;
    activatedLink = nullptr;
    browser = nullptr;
    stateChangedCallback = nullptr;
    sizeChangedCallback = nullptr;
    urlHandlers.clear();
    rewardCallback = nullptr;
    unseenAdsCallback = nullptr;
    viewCache.clear();
    placements.clear();
    config.reset();
}

Ad* Ads::Impl::find(const std::string& placement) {
    const auto found = placements.find(placement);
    return found == placements.end() ? nullptr : &found->second;
}

Ad* Ads::Impl::recordForTesting(const std::string& placement) {
    return find(placement);
}

// Only real changes reach the callback, so setting READY twice reports it once.
void Ads::Impl::setState(Ad& record, const std::string& placement, State state) {
    if (record.state == state) return;
    record.state = state;
    if (!stateChangedCallback) return;
    // A copy: the callback may replace itself.
    const StateChangedCallback callback = stateChangedCallback;
    callback(placement, state);
}

void Ads::Impl::addPlacement(const std::string& placement) {
    // Empty names and placements already added are ignored, so each placement fetches on its own
    // first add only.
    if (placement.empty() || placements.count(placement) != 0) return;
    Ad& record = createAd(placement);
    requestAd(record, placement);
}

Ad& Ads::Impl::createAd(const std::string& placement) {
    // std::map keeps element references stable, so the returned record stays valid as other
    // placements are added.
    Ad& record = placements.try_emplace(placement).first->second;
    record.state = LOADING;
    record.requester = lang::makePtr<AdRequester>(placement, config);
    // The requester events carry the placement name, and the handlers look the record up by that
    // name.
    record.stateLink = events().doListen(
        record.requester->stateEvent,
        [this](const std::string& where, AdRequester::State state, const std::map<std::string, std::string>& answer) {
            onRequesterStateChanged(where, state, answer);
        },
        true, nullptr);
    record.trackingLink = events().doListen(
        record.requester->trackingEvent,
        [this](const std::string& where, const std::string& path, bool ok, const std::string& voucherId,
               int unseenAds) { onTrackingResult(where, path, ok, voucherId, unseenAds); },
        true, nullptr);
    record.retryTimer.setCallback([this, placement] {
        // The record is looked up again when the timer fires, instead of being captured.
        Ad* found = find(placement);
        if (!found) return;
        // reloadRequested lets reloadIfRequested go on, but it still waits while the view is
        // visible or not replaceable.
        found->reloadRequested = true;
        reloadIfRequested(placement);
    });
    return record;
}

void Ads::Impl::requestAd(Ad& record, const std::string& placement) {
    if (fetchInFlight) {
        // The queued entry copies the fetch arguments now. For example, onViewClosed resets
        // usePassback right after asking, and the queued fetch still carries true.
        fetchQueue.push_back(PendingFetch{placement, record.requester, record.viewWidth, record.viewHeight,
                                          record.usePassback, record.prevShown});
        return;
    }
    fetchInFlight = true;
    record.requester->fetch(record.viewWidth, record.viewHeight, record.usePassback, record.prevShown,
                            getCachedAdIds(placement));
}

void Ads::Impl::fetchNext() {
    // Called after every AD_RECEIVED or NO_AD, so the flag clears even when nothing is queued.
    fetchInFlight = false;
    if (fetchQueue.empty()) return;
    const PendingFetch next = std::move(fetchQueue.front());
    fetchQueue.pop_front();
    fetchInFlight = true;
    // Cached ids are gathered when the fetch starts, not when it was queued.
    next.requester->fetch(next.viewWidth, next.viewHeight, next.usePassback, next.prevShown,
                          getCachedAdIds(next.placement));
}

std::vector<std::string> Ads::Impl::getCachedAdIds(const std::string& placement) {
    std::vector<std::string> ids;
    // Only placements whose name starts with "RewardVideo" report cached ads. Among the hidden
    // cached views, only other-SDK interstitials and video or VAST content count.
    if (!ads::startsWith(placement, "RewardVideo")) return ids;
    for (const auto& [adId, view] : viewCache) {
        if (!view || view->isVisible()) continue;
        const auto& ad = view->ad;
        const bool network = hasValue(ad, "type", "otherSDK") && hasValue(ad, "adType", "interstitial");
        const bool video = hasValue(ad, "contentType", "video") || hasValue(ad, "contentType", "vast");
        if (network || video) ids.push_back(adId);
    }
    return ids;
}

Ads::State Ads::Impl::getState(const std::string& placement) {
    Ad* record = find(placement);
    if (!record) {
        LANG_LOG(TAG, lang::log::ERROR, "getState() called for an unknown placement");
        // An unknown placement is logged and reported as LOADING.
        return LOADING;
    }
    return record->state;
}

void Ads::Impl::setTargetingParameters(const std::string& placement,
                                       const std::map<std::string, std::string>& parameters) {
    if (placement.empty()) return;
    // Targeting goes to the config even for a placement that was never added; only an empty name
    // is refused.
    config->setTargetingParameters(placement, parameters);
}

void Ads::Impl::setTrackingParameters(const std::string& placement,
                                      const std::map<std::string, std::string>& parameters) {
    // Tracking parameters for an unknown placement are dropped without a log.
    if (Ad* record = find(placement)) record->requester->setTrackingParameters(parameters);
}

// ---- ads arriving ----

void Ads::Impl::onRequesterStateChanged(const std::string& placement, AdRequester::State state,
                                        const std::map<std::string, std::string>& answer) {
    Ad* found = find(placement);
    if (!found) return;
    Ad& record = *found;
    // This runs for every requester change, LOADING included, and the old view, answer, counters
    // and links are dropped first. Only AD_RECEIVED and NO_AD end the fetch and start the next
    // queued one.
    record.view.reset();
    record.ad = answer;
    record.prevShown = false;
    record.unseenAds = 0;
    record.impressionLinks.clear();
    record.clickLinks.clear();
    if (state == AdRequester::AD_RECEIVED) {
        onAdReceived(record, placement);
    } else if (state == AdRequester::NO_AD) {
        const auto next = record.ad.find("nextAvailableSeconds");
        // A missing "nextAvailableSeconds" waits 60 s. A value below 1 starts no timer, so the
        // placement stays LOADING until a refresh.
        const int seconds = next == record.ad.end() ? DEFAULT_RETRY_SECONDS : ads::toInt(next->second);
        if (seconds >= 1) record.retryTimer.start(seconds);
        setState(record, placement, LOADING);
    } else {
        return;
    }
    fetchNext();
}

void Ads::Impl::onAdReceived(Ad& record, const std::string& placement) {
    const bool cached = hasValue(record.ad, "type", "cached");
    const std::string adId = valueOf(record.ad, "adId");
    std::shared_ptr<View> reused;
    if (cached) {
        const auto hit = viewCache.find(adId);
        if (hit != viewCache.end()) reused = hit->second;
    }
    if (reused) {
        // The cached view's own passback becomes the one that the next fetch sends when
        // usePassback is set.
        record.requester->setReceivedPassback(valueOf(reused->ad, "passback"));
        // try_emplace keeps the new answer's fields and only fills the missing ones from the
        // cached view. "type" is then set to the cached view's own type, replacing "cached".
        for (const auto& [key, value] : reused->ad) record.ad.try_emplace(key, value);
        record.ad["type"] = valueOf(reused->ad, "type");
    }
    const std::string sdkName = getConfigSdkName(record.ad);
    // A different SDK name restarts the close counter from zero.
    if (sdkName != record.sdkName) {
        record.configCounter = record.configRemaining = 0;
        record.sdkName = sdkName;
    }
    std::shared_ptr<View> view;
    if (!cached)
        view = ads::ViewFactory::createView(placement, this, record, config, getContentCache());
    else
        view = reused;
    record.view = view;
    if (view) {
        updateConfigCounter(record);
        // A fresh view is not replaceable, and any reload asked before it arrived is dropped.
        record.viewReplaceable = record.reloadRequested = false;
        if (cached) {
            if (view->isReady()) {
                setReady(record, placement);
            } else if (!view->isLoading()) {
                // Reset since it was cached: it loads again, or the placement would wait forever.
                view->ad = record.ad;
                view->load(record.ad);
            }
        } else {
            view->ad = record.ad;
            // In the cache before load, so that a failure reported from inside load finds it.
            if (!adId.empty()) viewCache[adId] = view;
            view->load(record.ad);
        }
    } else if (!cached) {
        // A fresh answer the factory could not turn into a view leaves the placement LOADING, and
        // no timer is started here.
        record.configCounter = record.configRemaining = 0;
        setState(record, placement, LOADING);
    } else {
        record.retryTimer.start(CACHED_RETRY_SECONDS);
    }
    parse3rdPartyTrackingLinks(record);
    record.receivedTime = lang::getUptimeMillis();
}

ContentCache* Ads::Impl::getContentCache() {
    if (!contentCache) {
        // Created on the first view creation, copying the user-agent header as it stands at that
        // moment.
        contentCache = lang::makePtr<ContentCache>(CACHE_DIRECTORY, CACHE_LIMIT_BYTES);
        const std::string userAgent = AdRequester::getUserAgentHeader();
        if (!userAgent.empty()) contentCache->setRequestHeaders({userAgent});
    }
    return contentCache.get();
}

std::string Ads::Impl::getConfigSdkName(const std::map<std::string, std::string>& ad) {
    const auto found = ad.find("sdkConfig");
    if (found == ad.end()) return "";
    return ads::readSdkName(found->second);
}

// Sets the number of closes allowed before a passback reload. With counter 3 and remaining 0,
// remaining becomes 3; with remaining 2 and counter 5, it stays 2; with remaining 5 and counter 3,
// it drops to 3. A missing counter or one below 1 turns the count off.
void Ads::Impl::updateConfigCounter(Ad& record) {
    const auto found = record.ad.find("configCounter");
    const int counter = found == record.ad.end() ? 0 : ads::toInt(found->second);
    if (counter < 1) {
        record.configCounter = record.configRemaining = 0;
        return;
    }
    record.configCounter = counter;
    record.configRemaining = record.configRemaining < 1 ? counter : std::min(record.configRemaining, counter);
}

// ---- view reports ----

void Ads::Impl::onStateChanged(View& view, int state, const std::string& placement) {
    switch (state) {
    case ads::VIEW_SHOWN:
        if (Ad* record = find(placement)) setState(*record, placement, VISIBLE);
        break;
    case ads::VIEW_EXPANDED:
        if (Ad* record = find(placement)) {
            // Expanding stops the display timer, so an expanded ad is not hidden by rotation.
            if (record->displayTimer.isRunning()) record->displayTimer.stop();
            setState(*record, placement, EXPANDED);
        }
        break;
    case ads::VIEW_READY:
        // READY reaches every placement that shares this view and still holds it, not only the
        // placement that was named.
        for (const std::string& name : findPlacementsOfView(view))
            if (Ad* record = find(name)) setReady(*record, name);
        break;
    case ads::VIEW_CLOSED:
        if (Ad* record = find(placement)) onViewClosed(view, *record, placement);
        break;
    case ads::VIEW_FAILED:
        onViewFailed(view);
        break;
    default:
        break;
    }
}

void Ads::Impl::onViewClosed(View& view, Ad& record, const std::string& placement) {
    // The view may go with the reload below; the other placements are named by its address.
    const std::shared_ptr<View> keep = record.view;
    // A closed view is no longer offered as a cached ad.
    forgetCachedView(view);
    lastCloseTime = lang::getUptimeMillis();
    // A rewardable rich-media impression held since onImpression is sent on close, together with
    // the reward report.
    if (record.pendingImpression) runCloseReward(record, placement);
    if (!record.rotating) {
        record.displayTimer.stop();
        record.showRequested = false;
    }
    record.prevShown = true;
    bool exhausted = false;
    // Each close spends one count. With counter 3, the third close brings remaining to 0 and asks
    // for a reload that sends the passback.
    if (record.configCounter >= 1) {
        --record.configRemaining;
        if (record.configRemaining <= 0) {
            record.usePassback = record.viewReplaceable = record.reloadRequested = true;
            exhausted = true;
        }
    }
    // Otherwise the view becomes replaceable, and the reload waits for "nextAvailableSeconds" or a
    // refresh.
    if (!exhausted && !record.viewReplaceable) {
        record.viewReplaceable = true;
        startRetryTimer(record);
    }
    reloadIfRequested(placement);
    // requestAd has already used or queued usePassback, so the flag is reset for later fetches.
    record.usePassback = false;
    setState(record, placement, CLOSED);
    // Other placements that show the same view are requested again at once, as having been shown.
    // The closing placement drops out of the list once it is marked replaceable.
    for (const std::string& other : findPlacementsOfView(view)) {
        if (other == placement) continue;
        Ad* otherRecord = find(other);
        if (!otherRecord) continue;
        setState(*otherRecord, other, LOADING);
        otherRecord->prevShown = otherRecord->reloadRequested = true;
        requestAd(*otherRecord, other);
        otherRecord->usePassback = false;
    }
}

void Ads::Impl::onViewFailed(View& view) {
    // The names are gathered before the cache entry goes, while the view is still alive.
    const std::vector<std::string> names = findPlacementsOfView(view);
    forgetCachedView(view);
    for (const std::string& name : names) {
        Ad* found = find(name);
        if (!found) continue;
        Ad& record = *found;
        if (!record.rotating) {
            record.displayTimer.stop();
            record.showRequested = false;
        }
        record.prevShown = false;
        record.configCounter = record.configRemaining = 0;
        // An answer with a passback reloads at once and sends it. Without one, the retry timer
        // decides when to reload.
        if (record.ad.count("passback") != 0) {
            record.usePassback = record.viewReplaceable = record.reloadRequested = true;
        } else if (!record.viewReplaceable) {
            record.viewReplaceable = true;
            startRetryTimer(record);
        }
        reloadIfRequested(name);
        record.usePassback = false;
        setState(record, name, LOADING);
    }
}

std::vector<std::string> Ads::Impl::findPlacementsOfView(const View& view) {
    std::vector<std::string> names;
    for (const auto& [name, record] : placements)
        if (record.view.get() == &view && !record.viewReplaceable) names.push_back(name);
    return names;
}

void Ads::Impl::forgetCachedView(const View& view) {
    for (auto entry = viewCache.begin(); entry != viewCache.end(); ++entry) {
        if (entry->second.get() == &view) {
            // Released after the erase: the view may be the last reference to itself.
            const std::shared_ptr<View> keep = std::move(entry->second);
            viewCache.erase(entry);
            return;
        }
    }
}

void Ads::Impl::setReady(Ad& record, const std::string& placement) {
    setState(record, placement, READY);
    // A show() that arrived before the view was ready is carried out here, but only while the
    // requester still holds an ad.
    if (record.showRequested && record.requester->getState() == AdRequester::AD_RECEIVED && record.view)
        showView(record, placement);
    const int unseen = ads::toInt(valueOf(record.ad, "unseenAds"));
    // The callback fires only for a positive count, but the record keeps the count either way.
    if (unseen >= 1 && unseenAdsCallback) unseenAdsCallback(placement, unseen);
    record.unseenAds = unseen;
}

// ---- showing ----

bool Ads::Impl::show(const std::string& placement) {
    Ad* record = find(placement);
    if (!record) {
        LANG_LOG(TAG, lang::log::ERROR, "show() called for an unknown placement, '%s'", placement.c_str());
        return false;
    }
    // Returns true only when the view is shown now. Without a view, the request is remembered and
    // setReady acts on it.
    if (!canShow(*record)) return false;
    if (record->view) return showView(*record, placement);
    record->showRequested = true;
    return false;
}

// Only the first other placement found visible, rotating or waiting to show is weighed. A higher
// own priority hides it unless its view refuses to hide. Otherwise one with a view blocks this
// show, and one without a view is hidden.
bool Ads::Impl::canShow(Ad& record) {
    const int mine = ads::toInt(valueOf(record.ad, "priority"));
    for (auto& [name, other] : placements) {
        const bool takesPart = (other.view && other.view->isVisible()) || other.rotating || other.showRequested;
        if (!takesPart) continue;
        const int theirs = ads::toInt(valueOf(other.ad, "priority"));
        const std::string otherName = name;
        if (mine > theirs) {
            if (other.view && !other.view->hide(otherName)) return false;
            hideAd(otherName);
            return true;
        }
        if (other.view) return false;
        hideAd(otherName);
        return true;
    }
    return true;
}

void Ads::Impl::hideAd(const std::string& placement) {
    Ad* record = find(placement);
    if (!record) return;
    if (const std::shared_ptr<View> view = record->view) (void)view->hide(placement);
    record->displayTimer.stop();
    record->rotating = record->showRequested = false;
}

bool Ads::Impl::showView(Ad& record, const std::string& placement) {
    // true when the banner must wait out its interval since the last close, so it is not shown
    // now.
    const bool deferred = scheduleDisplayTimer(record, placement);
    bool shown = false;
    if (!deferred && (!record.showRequested || record.rotating)) {
        const std::shared_ptr<View> view = record.view;
        if (view) shown = view->show(placement);
    }
    // A show request outlives this call only for rotating banners, whose timer keeps showing them.
    record.showRequested = record.rotating;
    if (!record.rotating && !shown) record.displayTimer.stop();
    return shown;
}

bool Ads::Impl::scheduleDisplayTimer(Ad& record, const std::string& placement) {
    // Videos are never hidden by a timer, and a value of "adDisplaySeconds" below 1 means no timer
    // at all.
    if (hasValue(record.ad, "contentType", "video")) return false;
    const auto displaySeconds = record.ad.find("adDisplaySeconds");
    const int showSeconds = displaySeconds == record.ad.end() ? 0 : ads::toInt(displaySeconds->second);
    if (showSeconds < 1) return false;
    int intervalSeconds = 0;
    if (hasValue(record.ad, "adType", "banner")) {
        intervalSeconds = ads::toInt(valueOf(record.ad, "adDisplayIntervalSeconds"));
        // Only banners with a positive interval rotate.
        record.rotating = intervalSeconds > 0;
    }
    record.displayTimer.setCallback(
        [this, placement, showSeconds, intervalSeconds] { onDisplayTimer(placement, showSeconds, intervalSeconds); });
    int64_t waitSeconds = 0;
    if (intervalSeconds >= 1 && lastCloseTime != -1)
        waitSeconds = intervalSeconds - (lang::getUptimeMillis() - lastCloseTime) / 1000; // toward zero
    if (waitSeconds > 0) {
        record.displayTimer.start(static_cast<int>(waitSeconds));
        return true;
    }
    // Otherwise the timer counts the visible time, so a non-rotating ad is hidden after
    // showSeconds.
    record.displayTimer.start(showSeconds);
    return false;
}

void Ads::Impl::onDisplayTimer(const std::string& placement, int showSeconds, int intervalSeconds) {
    Ad* record = find(placement);
    if (!record || !record->view) return;
    const std::shared_ptr<View> view = record->view;
    // Toggles the view: a visible one is hidden and comes back after the interval if it rotates; a
    // hidden one shown successfully stays for showSeconds.
    if (view->isVisible()) {
        view->hide(placement);
        if (intervalSeconds >= 1) record->displayTimer.start(intervalSeconds);
    } else if (view->show(placement)) {
        record->displayTimer.start(showSeconds);
    }
}

// ---- reload ----

void Ads::Impl::reloadIfRequested(const std::string& placement) {
    Ad* record = find(placement);
    if (!record || !record->reloadRequested) return;
    // No reload while the view is visible or still in use.
    if (record->view && (record->view->isVisible() || !record->viewReplaceable)) return;
    // The retry timer is stopped so it cannot start a second fetch for the same placement.
    record->retryTimer.stop();
    setState(*record, placement, LOADING);
    requestAd(*record, placement);
}

void Ads::Impl::startRetryTimer(Ad& record) {
    const auto next = record.ad.find("nextAvailableSeconds");
    // Unlike a NO_AD answer, a missing key here means no timer at all.
    if (next == record.ad.end()) return;
    const int seconds = ads::toInt(next->second);
    if (seconds >= 1) record.retryTimer.start(seconds);
}

void Ads::Impl::refresh(const std::string& placement) {
    // Runs later under the service mutex, so callers on any thread only post. It is ignored while
    // a fetch or a view load is running.
    postEvent([this, placement] {
        host::base::RecursiveMutexLock lock(getMutex());
        Ad* record = find(placement);
        if (!record) return;
        if (record->requester->getState() == AdRequester::LOADING) return;
        if (record->view && record->view->isLoading()) return;
        record->viewReplaceable = record->reloadRequested = true;
        reloadIfRequested(placement);
    });
}

// ---- sessions ----

void Ads::Impl::startSession() {
    // The listeners are registered on the first start only. A suspension longer than
    // SESSION_GAP_MILLIS starts a new session on resume.
    if (!config->isSessionStarted()) {
        deactivatedLink = events().doListen(
            core::suspendEvent, [this] { deactivatedTime = lang::getUptimeMillis(); }, true, nullptr);
        activatedLink = events().doListen(
            core::resumeEvent,
            [this] {
                if (deactivatedTime == -1) return;
                if (lang::getUptimeMillis() - deactivatedTime > SESSION_GAP_MILLIS) startSession();
            },
            true, nullptr);
    }
    config->startSession();
    refreshStalePlacements();
    trackConversion();
}

void Ads::Impl::refreshStalePlacements() {
    const int64_t now = lang::getUptimeMillis();
    for (const auto& [name, record] : placements) {
        const AdRequester::State state = record.requester->getState();
        // Placements without an ad, or with an ad older than STALE_AD_MILLIS, are refreshed.
        if (state == AdRequester::NO_AD || (state == AdRequester::AD_RECEIVED && now - record.receivedTime > STALE_AD_MILLIS))
            refresh(name);
    }
}

// ---- interactions and tracking ----

void Ads::Impl::onImpression(View&, const std::string& adId, const std::string& placement) {
    Ad* record = find(placement);
    if (!record || !record->requester) return;
    // An empty id from the view falls back to the answer's "adId".
    const std::string id = adId.empty() ? valueOf(record->ad, "adId") : adId;
    const lang::Ptr<AdRequester> requester = record->requester;
    const int unseen = record->unseenAds;
    std::function<void()> job = [requester, id, unseen] { requester->trackImpression(id, unseen); };
    // Third-party impression links fire at once, even when the service impression below is held.
    fireImpressionLinks(placement);
    const std::string contentType = valueOf(record->ad, "contentType");
    // Rewardable rich-media impressions wait for the close, where runCloseReward sends them.
    if (hasValue(record->ad, "rewardable", "true") && (contentType == "rich-media" || contentType == "inline-rich-media"))
        record->pendingImpression = std::move(job);
    else
        job();
}

void Ads::Impl::runCloseReward(Ad& record, const std::string& placement) {
    const std::function<void()> job = std::move(record.pendingImpression);
    record.pendingImpression = nullptr;
    job();
    if (rewardCallback) rewardCallback(placement, 1, "");
    // Marks the reward so the tracking result reports it once more.
    record.rewardPending = true;
}

void Ads::Impl::onClick(View&, const std::string& linkId, const std::string& placement) {
    Ad* record = find(placement);
    if (!record || !record->requester) return;
    const std::string id = linkId.empty() ? valueOf(record->ad, "linkId") : linkId;
    const lang::Ptr<AdRequester> requester = record->requester;
    requester->trackClick(id);
    // The click links are looked up under the requester's own placement name.
    fireClickLinks(requester->getPlacement());
}

void Ads::Impl::onVideoClick(View&, int percent, const std::string& linkId, const std::string& placement) {
    Ad* record = find(placement);
    if (!record || !record->requester) return;
    const std::string id = linkId.empty() ? valueOf(record->ad, "linkId") : linkId;
    record->requester->trackVideoClick(id, percent);
}

void Ads::Impl::onVideoComplete(View&, int percent, const std::string& adId, const std::string& placement) {
    Ad* record = find(placement);
    if (!record || !record->requester) return;
    const std::string id = adId.empty() ? valueOf(record->ad, "adId") : adId;
    const lang::Ptr<AdRequester> requester = record->requester;
    requester->trackVideo(id, percent);
    if (!hasValue(record->ad, "rewardable", "true")) return;
    const auto given = record->ad.find("videoCompletePercentage");
    // A missing or empty value uses 96. With 96, a report of 95 earns nothing, while 96 or -1
    // earns the reward.
    const int threshold = given != record->ad.end() && !given->second.empty() ? ads::toInt(given->second)
                                                                             : DEFAULT_VIDEO_COMPLETE_PERCENTAGE;
    // A negative percentage is the video's own word that it played to the end.
    const bool earned = percent >= threshold || percent < 0;
    record->rewardPending = earned;
    if (rewardCallback) rewardCallback(requester->getPlacement(), earned ? 1 : 0, "");
}

void Ads::Impl::onTrack3rdParty(View&, const std::string& url, const std::string&) {
    trackingSender->track3rdParty(url);
}

void Ads::Impl::onSizeChanged(View&, int width, int height, const std::string& placement) {
    if (sizeChangedCallback) sizeChangedCallback(placement, width, height);
}

void Ads::Impl::onTrackingResult(const std::string& placement, const std::string& path, bool ok,
                                 const std::string& voucherId, int unseenAds) {
    // Link tracking results carry no reward or unseen count.
    if (path == "track/link") return;
    Ad* record = find(placement);
    if (!record) return;
    // A pending reward is reported once, with the voucher, and then cleared.
    if (record->rewardPending) {
        if (rewardCallback) rewardCallback(placement, ok ? 2 : 3, voucherId);
        record->rewardPending = false;
    }
    // Negative counts are skipped, and the record is updated only when a callback is set.
    if (unseenAds >= 0 && unseenAdsCallback) {
        record->unseenAds = unseenAds;
        unseenAdsCallback(placement, unseenAds);
    }
}

void Ads::Impl::parse3rdPartyTrackingLinks(Ad& record) {
    // Video answers skip third-party links.
    if (hasValue(record.ad, "contentType", "video")) return;
    const auto links = record.ad.find("trackingLinks");
    if (links == record.ad.end()) return;
    ads::readTrackingLinks(links->second, record.impressionLinks, record.clickLinks);
}

void Ads::Impl::fireImpressionLinks(const std::string& placement) {
    Ad* record = find(placement);
    if (!record) return;
    for (const std::string& url : record->impressionLinks) trackingSender->track3rdParty(url);
}

void Ads::Impl::fireClickLinks(const std::string& placement) {
    Ad* record = find(placement);
    if (!record) return;
    for (const std::string& url : record->clickLinks) trackingSender->track3rdParty(url);
}

void Ads::Impl::onOpenUrl(View&, const std::string& url, bool inApp, const std::string& placement) {
    if (!ads::startsWith(url, KAVEL_SCHEME)) {
        openUrl(url, inApp);
        return;
    }
    const std::string rest = url.substr(std::char_traits<char>::length(KAVEL_SCHEME));
    const size_t separator = rest.find(';');
    const std::string command = rest.substr(0, separator);
    const std::string target = separator == std::string::npos ? std::string() : rest.substr(separator + 1);
    // A handler that accepts the command hides the ad. Otherwise the target is opened as an
    // ordinary link.
    if (!command.empty() && runUrlHandlers(placement, command))
        hideAd(placement);
    else
        openUrl(target, inApp);
}

bool Ads::Impl::runUrlHandlers(const std::string& placement, const std::string& command) {
    if (placement.empty()) return false;
    // A copy, so a handler may change the list while it runs.
    const std::vector<UrlHandler> handlers = urlHandlers;
    for (const UrlHandler& handler : handlers)
        if (handler && handler(placement, command)) return true;
    return false;
}

void Ads::Impl::openUrl(const std::string& url, bool inApp) {
    if (url.empty()) return;
    // An ad names any link it likes; only web pages and the store leave the app.
    const std::string scheme = ads::urlScheme(url);
    const bool web = scheme == "http" || scheme == "https";
    if (!web && scheme != "itms-apps") {
        LANG_LOG(TAG, lang::log::WARNING, "Refused to open a link of scheme '%s'",
                 scheme.empty() ? "(none)" : scheme.c_str());
        return;
    }
    // Only http and https links open in the embedded browser. itms-apps links, and web links when
    // no browser could be made, go to the launcher.
    if (inApp && web) {
        if (!browser) {
            browser = ads::EmbeddedBrowser::make([this] {
                // Called from inside the browser's own disappearance: the release waits for the
                // next update, and spares a browser opened meanwhile.
                const ads::EmbeddedBrowser* hidden = browser.get();
                postEvent([this, hidden] {
                    if (browser.get() == hidden) browser = nullptr;
                });
            });
        }
        if (browser) {
            browser->load(url);
            browser->present();
            return;
        }
    }
    pf::Launcher launcher;
    launcher.openURL(url);
}

void Ads::Impl::trackConversion() {
    // Any state other than 0 means a request is out or the install is already recorded.
    if (conversionState.load() != 0) return;
    try {
        io::RegistryAccessor access;
        util::JSON& section = io::RegistryAccessor::getRoot()[REGISTRY_SECTION];
        if (section.has(CONVERSION_KEY)) {
            // Once the registry holds the key, no request is sent again.
            conversionState = 2;
            return;
        }
    } catch (const std::exception& e) {
        LANG_LOG(CONVERSION_TAG, lang::log::WARNING, "Failed to read registry: %s", e.what());
    }
    // Set before the request, so a second call while it is out returns early. A failed registry
    // read still sends the request.
    conversionState = 1;
    ads::AdsRequest request("track/download");
    ParameterList pairs;
    addParameter(pairs, "did", core::getDeviceId());
    const std::map<std::string, std::string> device = ads::Config::getDeviceParameters();
    if (!device.empty()) addParameter(pairs, "cs", util::JSON(device).toString(false));
    request.setBody(FormDataBody(pairs));
    httpPost(
        config->getSession(), request,
        [this](net::HttpResponse response) {
            // A 2xx or a 4xx is the service's final word; a 5xx did not record the install.
            if (response.statusCode < 200 || response.statusCode >= 500) {
                LANG_LOG(CONVERSION_TAG, lang::log::WARNING, "Failed: HTTP status %d",
                         static_cast<int>(response.statusCode));
                // Resetting to 0 lets the next session start try again.
                conversionState = 0;
                return;
            }
            try {
                io::RegistryAccessor access;
                io::RegistryAccessor::getRoot()[REGISTRY_SECTION][CONVERSION_KEY] = util::JSON(true);
            } catch (const std::exception& e) {
                LANG_LOG(CONVERSION_TAG, lang::log::WARNING, "Failed to write registry: %s", e.what());
            }
            conversionState = 2;
        },
        [this](const net::HttpError&& error) {
            LANG_LOG(CONVERSION_TAG, lang::log::WARNING, "Failed: %s", error.message.c_str());
            conversionState = 0;
        },
        false);
}

} // namespace kcs
