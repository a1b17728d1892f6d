#pragma once

#include <atomic>
#include <string>

#include "core/AsyncServiceBase.h"

namespace kcs::ads {

// Fires the tracking URLs of outside parties and forgets them.
class TrackingEventSender : public core::AsyncServiceBase {
public:
    using core::AsyncServiceBase::AsyncServiceBase;
    ~TrackingEventSender() override = default;
    // Fires `url` once; nothing is reported back.
    virtual void track3rdParty(const std::string& url) = 0;
};

// Sends each URL as a plain GET with the ad code's user-agent line and no session lines. Only
// http and https URLs go out; at most MAX_IN_FLIGHT at once, each bounded by TIMEOUT_MILLIS, and
// a URL beyond that is dropped (one WARNING per burst). Nothing is retried. Thread-safe.
class DefaultTrackingEventSender : public TrackingEventSender {
public:
    // Pixels come in bursts of a few per ad; more than this at once means the outside party is
    // not answering, and piling on would only hold sockets.
    static constexpr int MAX_IN_FLIGHT = 32;
    // An outside party gets this long to answer a pixel.
    static constexpr int32_t TIMEOUT_MILLIS = 10000;

    DefaultTrackingEventSender() : TrackingEventSender(false) {}
    ~DefaultTrackingEventSender() override;

    void track3rdParty(const std::string& url) override;
    int inFlightForTesting() const { return m_inFlight; }

private:
    void finished();

    std::atomic<int> m_inFlight{0};
    std::atomic<bool> m_warned{false};
    // Last: destroyed first, so no answer reaches the members above while they go.
    core::ServiceLifetime m_lifetime{*this};
};

} // namespace kcs::ads
