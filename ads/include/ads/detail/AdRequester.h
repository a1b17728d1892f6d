#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/detail/Config.h"
#include "core/AsyncServiceBase.h"
#include "core/ServiceRequest.h"
#include "host/base/ThreadAnnotations.h"
#include "lang/Object.h"
#include "lang/event/Event.h"

namespace kcs::ads {

// A request to the ad service: "<base>/ads/1.0/<path>" with the session's lines.
class AdsRequest : public ServiceRequest {
public:
    explicit AdsRequest(const std::string& path) : ServiceRequest("ads", "1.0", path) {}
};

// One placement's client of the ad service: asks for ads, keeps the request state and the
// passback between requests, and sends the service's own tracking requests. Results arrive as
// events on the event thread. Thread-safe; answers are read on its own delivery thread.
class AdRequester : public lang::Object, public core::AsyncServiceBase {
public:
    // 0 idle, 1 loading, 2 ad received, 3 no ad.
    enum State : int { IDLE = 0, LOADING = 1, AD_RECEIVED = 2, NO_AD = 3 };
    // Neither percentComplete nor unseenAds given.
    static constexpr int NO_VALUE = -1;
    // The prefix of the process-wide user-agent line.
    static constexpr const char* USER_AGENT_PREFIX = "User-Agent: ";

    // Raised on every change of state, with the ad record of an answer.
    const lang::event::Event<void(const std::string& placement, State state, const std::map<std::string, std::string>& ad)>
        stateEvent;
    // Raised when a tracking request ends: its path, whether it went through, the voucher of a
    // confirmed reward (or empty) and the unseen-ads count (or -1).
    const lang::event::Event<void(const std::string& placement, const std::string& path, bool ok,
                                  const std::string& voucherId, int unseenAds)>
        trackingEvent;

    // Fills the user-agent line when it is still unknown.
    AdRequester(const std::string& placement, std::shared_ptr<Config> config);
    ~AdRequester() override;

    State getState();
    std::string getPlacement() const { return m_placement; }

    // One "ad" request; dropped without a report while one is loading. `vw` and `vh` go out when
    // both are above 0; `usePassback` answers the last answer's passback; `cachedAdIds` go out
    // as repeated "cad".
    void fetch(int vw, int vh, bool usePassback, bool prevShown, const std::vector<std::string>& cachedAdIds);
    // One tracking request; NO_VALUE leaves either number out. An empty id is logged and sends
    // nothing.
    void sendTrackingEvent(const std::string& path, const std::string& idKey, const std::string& idValue,
                           int percentComplete, int unseenAds);
    void trackImpression(const std::string& adId, int unseenAds);
    void trackClick(const std::string& linkId);
    void trackVideo(const std::string& adId, int percentComplete);
    void trackVideoClick(const std::string& linkId, int percentComplete);

    void setTrackingParameters(const std::map<std::string, std::string>& parameters);
    void setReceivedPassback(const std::string& passback);

    // The user-agent line ("User-Agent: " and the agent), or empty while unknown. Any thread.
    static std::string getUserAgentHeader();
    // Adds the line to `request` when it is known.
    static void addUserAgentHeader(ServiceRequest& request);
    static void resetUserAgentHeaderForTesting();

private:
    void setState(State state, const std::map<std::string, std::string>& ad) TESSEL_REQUIRES(m_mutex);
    void onAnswer(const net::HttpResponse& response);
    void onTrackingReply(const std::string& path, const net::HttpResponse& response);

    const std::string m_placement;
    host::base::Mutex m_mutex;
    State m_state TESSEL_GUARDED_BY(m_mutex) = IDLE;
    std::map<std::string, std::string> m_trackingParameters TESSEL_GUARDED_BY(m_mutex);
    std::string m_pendingPassback TESSEL_GUARDED_BY(m_mutex);
    std::string m_receivedPassback TESSEL_GUARDED_BY(m_mutex);
    const std::shared_ptr<Config> m_config;
    // Last: destroyed first, so no answer reaches the members above while they go.
    core::ServiceLifetime m_lifetime{*this};
};

} // namespace kcs::ads
