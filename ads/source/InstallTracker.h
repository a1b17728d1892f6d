#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/AsyncServiceBase.h"
#include "core/ServiceRequest.h"
#include "host/base/ThreadAnnotations.h"

namespace kcs::ads {

// A request to the ad service's game list.
class TrackerRequest : public ServiceRequest {
public:
    explicit TrackerRequest(const std::string& path) : ServiceRequest("ads", "1.0", path) {}
};

// Which of the maker's other applications are installed: the service's list ("gameList"), each
// entry tested through its URL scheme, kept as the names joined with ",". The last good list is
// stored in the registry ("ads"/"installTracker"), so the names are known at once on the next
// start. Thread-safe.
class InstallTracker : public core::AsyncServiceBase {
public:
    // Restores the names from the stored list; a damaged record is logged and gives none.
    explicit InstallTracker(std::shared_ptr<IdentitySessionBase> session);
    ~InstallTracker() override;

    std::string getInstalledApps();
    // Asks the service for the list. A good answer (2xx with a readable list) is stored and
    // replaces the names; anything else is logged and keeps them. `onDone` (may be empty) then
    // gets the names on the event thread.
    void refreshInstalledAppsList(const std::function<void(const std::string&)>& onDone);

private:
    void rebuild(const util::JSON& record);

    std::weak_ptr<IdentitySessionBase> m_session;
    host::base::Mutex m_mutex;
    std::string m_installedApps TESSEL_GUARDED_BY(m_mutex);
    // Last: destroyed first, so no answer reaches the members above while they go.
    core::ServiceLifetime m_lifetime{*this};
};

} // namespace kcs::ads
