#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The core's threads as the end of the process sees them (kcs::core::shutdown): each kind is
// first told to stop, returning at once, then joined within one deadline. A join returns the
// names of the threads still busy at the deadline, which are left running.
namespace kcs::core::detail {

using Deadline = std::chrono::steady_clock::time_point;

// Milliseconds left until `deadline`, 0 once it has passed.
unsigned millisUntil(Deadline deadline);

// Runs the registered shutdown steps in the order made (AsyncServiceBase.cpp), waiting for them
// until `deadline`; false when they had not ended by then ("ShutdownSteps", left running).
bool runShutdownSteps(Deadline deadline);

// Every service's delivery thread (AsyncServiceBase.cpp). Services made after the stop stop at once.
void stopDeliveryThreads();
std::vector<std::string> joinDeliveryThreads(Deadline deadline);

// Every task dispatcher's workers and the threads that finish a dispatcher or a service
// implementation in the background (TaskDispatcher.cpp). Dispatchers made after the stop refuse
// every job.
void stopTaskDispatchers();
std::vector<std::string> joinTaskDispatchers(Deadline deadline);
// Test control: joinTaskDispatchers calls `hook` each time it has taken threads to wait for (the
// workers, then each new list of background threads), before it waits for them; empty for none.
// Any thread.
void setJoinHookForTesting(std::function<void()> hook);

// Runs `body` on a thread of its own that nobody waits for but the end of the process, which
// joins it like a worker. One that finishes before the end has begun lets go of itself
// (detaches) once its body and everything the body held are gone. Any thread.
void startBackgroundThread(std::function<void()> body);

} // namespace kcs::core::detail
