#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace host::base {

// The priorities of the global queues. Higher ones are taken first when workers are scarce.
enum class QueuePriority { HIGH, DEFAULT, LOW, BACKGROUND };

// Runs `block` on one of the global queues' worker threads (a small pool shared by all
// priorities). Blocks of one priority start in the order queued but may run concurrently.
// The end of the process (stopAllThreads) drops the blocks still queued, refuses new ones and
// joins the workers.
// An exception leaving `block` ends the process, as on the phone. Any thread.
void dispatchAsyncGlobal(std::function<void()> block, QueuePriority priority = QueuePriority::DEFAULT);

// Waits up to `timeoutMillis` of real time until no global block is queued or running.
// Returns whether the queues went idle. Any thread but a global worker.
bool waitForGlobalQueues(int64_t timeoutMillis);

// Test helper: alternately waits for the global queues and runs the main queue until neither
// has work left (so a global block that hops to the main queue, which hops back, is followed
// through). Delayed blocks and timers that are not yet due are left alone. Returns false when
// the work did not settle within `timeoutMillis` of real time. Main thread only.
bool drainGlobalAndMainQueues(int64_t timeoutMillis = 5000);

// Once-only initialisation: the first caller runs `block`, every other caller waits until it has
// finished. Thread-safe.
using OnceToken = std::once_flag;
template <typename Block>
void dispatchOnce(OnceToken& token, Block&& block) {
    std::call_once(token, std::forward<Block>(block));
}

} // namespace host::base
