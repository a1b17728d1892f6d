#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "ThreadOwners.h"
#include "core/Core.h"
#include "host/base/Shutdown.h"
#include "lang/Log.h"

namespace kcs::core {
namespace {

constexpr const char* TAG = "Shutdown";
// The thread that runs the shutdown steps, named when it is still busy.
constexpr const char* SHUTDOWN_STEPS_NAME = "ShutdownSteps";

// "GlobalQueue (2), ServiceDelivery": each name once, in the order first met, with its count.
std::string describe(const std::vector<std::string>& names) {
    std::vector<std::string> order;
    std::map<std::string, int> counts;
    for (const std::string& name : names) {
        if (counts[name]++ == 0) order.push_back(name);
    }
    std::string text;
    for (const std::string& name : order) {
        if (!text.empty()) text += ", ";
        text += name;
        if (counts[name] > 1) text += " (" + std::to_string(counts[name]) + ")";
    }
    return text;
}

} // namespace

bool shutdown() {
    // The core's threads join the host's (the global queues, the URL session, the queue of blocking
    // requests), which registered themselves when made.
    static const bool registered = [] {
        host::base::registerThreadOwner({&detail::stopDeliveryThreads, &detail::joinDeliveryThreads});
        host::base::registerThreadOwner({&detail::stopTaskDispatchers, &detail::joinTaskDispatchers});
        return true;
    }();
    (void)registered;
    // A real-time bound: this waits on other threads, whatever clock the process runs on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SHUTDOWN_WAIT_MILLIS);
    // Everything is told to stop first: a blocking request fails at once from here on, so a step
    // waiting for its thread, which waits for a lock that a login holds, is not held up by it.
    host::base::stopThreads();
    std::vector<std::string> busy;
    if (!detail::runShutdownSteps(deadline)) busy.emplace_back(SHUTDOWN_STEPS_NAME);
    for (std::string& name : host::base::joinThreads(deadline)) busy.push_back(std::move(name));
    if (busy.empty()) return true;
    LANG_LOG(TAG, lang::log::WARNING, "Threads still busy after %lld ms, left behind: %s",
             static_cast<long long>(SHUTDOWN_WAIT_MILLIS), describe(busy).c_str());
    return false;
}

} // namespace kcs::core
