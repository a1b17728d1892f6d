/*
 * Asks the ad service for one placement's ad and sends its tracking events, all as form-encoded
 * POSTs whose outcomes are announced as events rather than returned. fetch moves the requester to
 * LOADING, and onAnswer or a failure moves it on to AD_RECEIVED or NO_AD; each change is enqueued
 * on stateEvent with the flattened answer. The passback of one answer is carried into a later
 * request when the caller asks for it. One user-agent header line, built by the first constructor
 * that can build it, is shared process-wide. m_mutex guards the state, the passbacks and the
 * tracking parameters.
 */
#include "ads/detail/AdRequester.h"

#include "ads/detail/AdsProtocol.h"
#include "core/Utils.h"
#include "host/base/ThreadAnnotations.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "pf/AdDeviceFacts.h"

namespace kcs::ads {
namespace {

constexpr const char* TAG = "Ads/Ad";

// The process-wide user-agent line and the mutex that guards it.
struct UserAgentLine {
    host::base::Mutex mutex;
    std::string line TESSEL_GUARDED_BY(mutex);
};

UserAgentLine& userAgentLine() {
    // Allocated once and never deleted, so the line stays usable for as long as the process runs.
    static auto* line = new UserAgentLine();
    return *line;
}

lang::event::EventProcessor& events() {
    return lang::event::EventProcessor::getDefault();
}

} // namespace

AdRequester::AdRequester(const std::string& placement, std::shared_ptr<Config> config)
    : core::AsyncServiceBase(false),
      stateEvent("Ads/AdRequester/state"),
      trackingEvent("Ads/AdRequester/tracking"),
      m_placement(placement),
      m_config(std::move(config)) {
    UserAgentLine& agent = userAgentLine();
    host::base::MutexLock lock(agent.mutex);
    // Only a constructor that finds the line empty builds it. An empty user agent leaves the line
    // empty, so the next constructor tries again.
    if (!agent.line.empty()) return;
    if (!isUserAgentAvailable()) {
        // Without a user agent the bare prefix is stored, and this also stops later constructors
        // from trying again.
        agent.line = USER_AGENT_PREFIX;
        return;
    }
    const std::string userAgent = getUserAgent();
    if (!userAgent.empty()) agent.line = USER_AGENT_PREFIX + userAgent;
}

AdRequester::~AdRequester() = default;

std::string AdRequester::getUserAgentHeader() {
    UserAgentLine& agent = userAgentLine();
    host::base::MutexLock lock(agent.mutex);
    return agent.line;
}

void AdRequester::addUserAgentHeader(ServiceRequest& request) {
    const std::string line = getUserAgentHeader();
    if (!line.empty()) request.addHeader(line);
}

void AdRequester::resetUserAgentHeaderForTesting() {
    UserAgentLine& agent = userAgentLine();
    host::base::MutexLock lock(agent.mutex);
    // An empty line makes the next constructor rebuild it and makes addUserAgentHeader add no
    // header until then.
    agent.line.clear();
}

AdRequester::State AdRequester::getState() {
    host::base::MutexLock lock(m_mutex);
    return m_state;
}

void AdRequester::setState(State state, const std::map<std::string, std::string>& ad) {
    // Callers hold m_mutex. A repeated state is not announced, so a second NO_AD in a row enqueues
    // nothing.
    if (state == m_state) return;
    m_state = state;
    events().enqueue(0, 0.0f, stateEvent, m_placement, state, ad);
}

void AdRequester::setTrackingParameters(const std::map<std::string, std::string>& parameters) {
    host::base::MutexLock lock(m_mutex);
    m_trackingParameters = parameters;
}

void AdRequester::setReceivedPassback(const std::string& passback) {
    host::base::MutexLock lock(m_mutex);
    m_receivedPassback = passback;
}

void AdRequester::fetch(int vw, int vh, bool usePassback, bool prevShown, const std::vector<std::string>& cachedAdIds) {
    {
        host::base::MutexLock lock(m_mutex);
        // A fetch already in flight makes this call a no-op. The lock is released before the
        // network work, so getState is not blocked by it.
        if (m_state == LOADING) return;
        setState(LOADING, {});
    }
    try {
        m_config->prepare();
        AdsRequest request("ad");
        ParameterList pairs = m_config->getParameters(m_placement);
        addParameter(pairs, "ctx", m_placement);
        {
            host::base::MutexLock lock(m_mutex);
            // With usePassback, the last received passback moves into m_pendingPassback and is
            // sent as "pi". Without it, the pending one from an earlier fetch is sent again. "ps"
            // goes along whenever either passback is non-empty.
            if (usePassback) {
                m_pendingPassback = m_receivedPassback;
                m_receivedPassback.clear();
            }
            if (!m_pendingPassback.empty()) addParameter(pairs, "pi", m_pendingPassback);
            if (!m_pendingPassback.empty() || !m_receivedPassback.empty())
                addParameter(pairs, "ps", prevShown ? "true" : "false");
        }
        // The view size is sent only when both sides are positive.
        if (vw > 0 && vh > 0) {
            addParameter(pairs, "vw", std::to_string(vw));
            addParameter(pairs, "vh", std::to_string(vh));
        }
        // Each cached id becomes its own "cad" pair, so three ids add three pairs.
        for (const std::string& id : cachedAdIds) addParameter(pairs, "cad", id);
        request.setBody(FormDataBody(pairs));
        addUserAgentHeader(request);
        httpPost(
            m_config->getSession(), request,
            [this](net::HttpResponse response) { onAnswer(response); },
            [this](const net::HttpError&& error) {
                LANG_LOG(TAG, lang::log::ERROR, "%s failed: %s", m_placement.c_str(), error.message.c_str());
                host::base::MutexLock lock(m_mutex);
                // A transport failure ends the fetch as NO_AD, so the requester never stays in
                // LOADING.
                setState(NO_AD, {});
            },
            false);
    } catch (const std::exception& e) {
        LANG_LOG(TAG, lang::log::ERROR, "%s failed: %s", m_placement.c_str(), e.what());
        host::base::MutexLock lock(m_mutex);
        // Errors thrown while preparing the config or building the request also end as NO_AD.
        setState(NO_AD, {});
    }
}

void AdRequester::onAnswer(const net::HttpResponse& response) {
    try {
        // An answer with a "type" key counts as an ad. Its passback is stored either way, and an
        // answer without one clears the previous passback.
        const std::map<std::string, std::string> record = flattenAdAnswer(response.body);
        auto passback = record.find("passback");
        const bool hasType = record.count("type") != 0;
        if (hasType) {
            auto category = record.find("category");
            // Direct ads are counted only for typed answers, and outside m_mutex.
            if (category != record.end() && category->second == "direct-ad") m_config->countDirectAd();
        }
        host::base::MutexLock lock(m_mutex);
        m_receivedPassback = passback == record.end() ? std::string() : passback->second;
        setState(hasType ? AD_RECEIVED : NO_AD, record);
    } catch (const std::exception& e) {
        LANG_LOG(TAG, lang::log::ERROR, "%s failed: %s", m_placement.c_str(), e.what());
        host::base::MutexLock lock(m_mutex);
        setState(NO_AD, {});
    }
}

void AdRequester::trackImpression(const std::string& adId, int unseenAds) {
    // NO_VALUE marks a field that is left out of the request.
    sendTrackingEvent("track/image", "adId", adId, NO_VALUE, unseenAds);
}

void AdRequester::trackClick(const std::string& linkId) {
    sendTrackingEvent("track/link", "linkId", linkId, NO_VALUE, NO_VALUE);
}

void AdRequester::trackVideo(const std::string& adId, int percentComplete) {
    sendTrackingEvent("track/video", "adId", adId, percentComplete, NO_VALUE);
}

void AdRequester::trackVideoClick(const std::string& linkId, int percentComplete) {
    sendTrackingEvent("track/link", "linkId", linkId, percentComplete, NO_VALUE);
}

void AdRequester::sendTrackingEvent(const std::string& path, const std::string& idKey, const std::string& idValue,
                                    int percentComplete, int unseenAds) {
    // An empty id sends nothing and enqueues no tracking event.
    if (idValue.empty()) {
        LANG_LOG(TAG, lang::log::ERROR, "%s called with an empty id", path.c_str());
        return;
    }
    try {
        AdsRequest request(path);
        ParameterList pairs;
        addParameter(pairs, "ctx", m_placement);
        addParameter(pairs, "did", core::getDeviceId());
        addParameter(pairs, idKey, idValue);
        if (percentComplete != NO_VALUE) addParameter(pairs, "percentComplete", std::to_string(percentComplete));
        if (unseenAds != NO_VALUE) addParameter(pairs, "unseenAds", std::to_string(unseenAds));
        // Device parameters go in first, and map insert never overwrites, so a tracking parameter
        // whose key matches a device parameter is ignored. width and height are then assigned and
        // replace both.
        std::map<std::string, std::string> cs = Config::getDeviceParameters();
        {
            host::base::MutexLock lock(m_mutex);
            cs.insert(m_trackingParameters.begin(), m_trackingParameters.end());
        }
        cs["width"] = std::to_string(m_config->getScreenWidth());
        cs["height"] = std::to_string(m_config->getScreenHeight());
        // The merged map is sent as one compact JSON string under "cs".
        addParameter(pairs, "cs", util::JSON(cs).toString(false));
        addParameter(pairs, "sdk", Config::getSdkVersion());
        request.setBody(FormDataBody(pairs));
        addUserAgentHeader(request);
        httpPost(
            m_config->getSession(), request,
            [this, path](net::HttpResponse response) { onTrackingReply(path, response); },
            [this, path](const net::HttpError&& error) {
                // A transport failure is reported as not sent, with an empty voucher and no
                // unseen-ads count.
                events().enqueue(0, 0.0f, trackingEvent, m_placement, path, false, std::string(), NO_VALUE);
                LANG_LOG(TAG, lang::log::ERROR, "%s for %s failed: %s", path.c_str(), m_placement.c_str(),
                         error.message.c_str());
            },
            false);
    } catch (const std::exception& e) {
        events().enqueue(0, 0.0f, trackingEvent, m_placement, path, false, std::string(), NO_VALUE);
        LANG_LOG(TAG, lang::log::ERROR, "%s for %s failed: %s", path.c_str(), m_placement.c_str(), e.what());
    }
}

void AdRequester::onTrackingReply(const std::string& path, const net::HttpResponse& response) {
    // A server failure did not record the event; a refusal (4xx) is final and counts as sent.
    if (response.statusCode >= 500) {
        events().enqueue(0, 0.0f, trackingEvent, m_placement, path, false, std::string(), NO_VALUE);
        const std::string reason = "HTTP status " + std::to_string(response.statusCode);
        LANG_LOG(TAG, lang::log::ERROR, "%s for %s failed: %s", path.c_str(), m_placement.c_str(), reason.c_str());
        return;
    }
    std::string voucherId;
    int unseenAds = NO_VALUE;
    // Any status below 500 counts as sent. Fields that readTrackingReply does not set stay empty
    // or NO_VALUE.
    readTrackingReply(response.body, voucherId, unseenAds);
    events().enqueue(0, 0.0f, trackingEvent, m_placement, path, true, voucherId, unseenAds);
}

} // namespace kcs::ads
