#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The end of the process: every owner of a long-lived thread registers here how to stop its
// threads, and one call stops all of them within one bound, so that none is at work while static
// objects are destroyed.
namespace host::base {

using ShutdownClock = std::chrono::steady_clock;

// How one owner's threads end.
struct ThreadOwner {
    // Asks the threads to end and returns at once: no more work is taken, waits are woken.
    std::function<void()> stop;
    // Waits until `deadline` at most for the threads to end and joins those that did. Returns the
    // names of those still busy then (empty when all ended); they are left running, never joined.
    std::function<std::vector<std::string>(ShutdownClock::time_point deadline)> join;
};

// Registers an owner for the rest of the process (owners are never destroyed, or outlive every
// call of stopAllThreads). Owners are stopped in the order registered. An owner registered once
// stopAllThreads has begun is stopped and joined here. Any thread.
void registerThreadOwner(ThreadOwner owner);

// Stops every registered owner, then joins their threads, all within `deadline`. Returns the names
// of the threads still busy at the deadline, empty when every one ended and was joined. Owners
// keep refusing work afterwards; a later call waits again for those left. Any thread but one of
// the owners' own.
std::vector<std::string> stopAllThreads(ShutdownClock::time_point deadline);

// The two halves of stopAllThreads, for a caller that has more to end in between: stopThreads
// asks every registered owner to stop and returns at once; joinThreads joins them as above.
void stopThreads();
std::vector<std::string> joinThreads(ShutdownClock::time_point deadline);

// Whether stopAllThreads has been called in this process. Any thread.
bool threadsStopped();

} // namespace host::base
