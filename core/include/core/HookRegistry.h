#pragma once

#include <functional>

// The callback guard: a process-wide registry of live hook owners. A callback posted through it
// runs on the event thread only while its owner is still registered under the generation it was
// posted with, so a destroyed service's queued callbacks are dropped, even when a new object
// later takes the same address. Thread-safe.
namespace kcs::core {

// Registers `owner` when it is not registered (with a new generation), then queues `callback`,
// guarded, on the default event processor's queue 0 after `delaySeconds` (0 or below: the next
// update). The guarded callable looks its owner up when its turn comes and runs `callback`, on
// the event thread, only when the owner is registered under the same generation; the registry's
// mutex is released before the callback runs. Any thread.
void postHookedEvent(void* owner, float delaySeconds, const std::function<void()>& callback);
// postHookedEvent with no delay.
void postHookedEvent(void* owner, const std::function<void()>& callback);

// Unregisters `owner`: its pending callbacks are dropped when they come up, and a later post
// registers it anew under a new generation. A null owner unregisters every owner. Any thread;
// callers that hold their own lock take it before this one.
void removeHookOwner(void* owner);

} // namespace kcs::core
