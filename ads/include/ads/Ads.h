#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kcs {

class IdentitySessionBase;

// The ad manager: registers placements by name, keeps one ad per placement fetched from the ad
// service, shows it on request and reports each change of a placement's state. Main thread only
// (refresh may be called from any thread).
class Ads {
public:
    // A placement's public state.
    enum State : int {
        CLOSED = 0,   // the ad was dismissed
        VISIBLE = 1,
        EXPANDED = 2, // a rich-media ad grew, or a video started
        READY = 3,    // ready to show
        LOADING = 4,  // loading or no ad; also the answer for an unknown placement
    };
    using StateChangedCallback = std::function<void(const std::string& placement, State state)>;

    class Impl;

    // Throws kcs::Exception when `session` is null.
    explicit Ads(std::shared_ptr<IdentitySessionBase> session);
    virtual ~Ads();
    Ads(const Ads&) = delete;
    Ads& operator=(const Ads&) = delete;

    // Registers the placement and asks for its first ad; an empty or known name does nothing.
    void addPlacement(const std::string& placement);
    // Marks the start of an application session: stale placements ask for new ads.
    void startSession();
    // True when the placement's view was told to show and accepted.
    bool show(const std::string& placement);
    // Called with the placement and its new state on each change, and only then.
    void setStateChangedCallback(const StateChangedCallback& callback);
    // LOADING for an unknown placement (logged).
    State getState(const std::string& placement);
    // Targeting of the placement's requests, registered or not; an empty map removes it.
    void setTargetingParameters(const std::string& placement, const std::map<std::string, std::string>& parameters);
    // Replaces the extra tracking fields of a registered placement.
    void setTrackingParameters(const std::string& placement, const std::map<std::string, std::string>& parameters);
    // Asks for a new ad once the current one allows it. Any thread.
    void refresh(const std::string& placement);

    Impl& implForTesting() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

namespace ads {

// The manager the application's ads wrapper owns.
class Internal : public Ads {
public:
    using Ads::Ads;
    ~Internal() override;
};

} // namespace ads
} // namespace kcs
