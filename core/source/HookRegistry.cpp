#include "core/HookRegistry.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/base/ThreadAnnotations.h"
#include "lang/event/EventProcessor.h"

namespace kcs::core {
namespace {

// One registered owner. The generation tells apart the registrations of one address: it is new
// on every registration and never handed out twice.
struct HookOwner {
    void* owner;
    uint64_t generation;
};

struct HookRegistry {
    host::base::Mutex mutex;
    std::vector<HookOwner> owners TESSEL_GUARDED_BY(mutex); // insertion order, one entry per owner
    uint64_t lastGeneration TESSEL_GUARDED_BY(mutex) = 0;

    // The generation `owner` is registered under, or 0 when it is not registered.
    uint64_t findGeneration(void* owner) const TESSEL_REQUIRES(mutex) {
        for (const HookOwner& entry : owners) {
            if (entry.owner == owner) return entry.generation;
        }
        return 0;
    }
};

// Never destroyed, so callbacks that run or are dropped while the process exits still find it.
HookRegistry& registry() {
    static auto* instance = new HookRegistry;
    return *instance;
}

// Registers `owner` when needed and returns `callback` guarded by the owner's current
// registration.
std::function<void()> installHook(HookRegistry& hooks, void* owner, std::function<void()> callback)
    TESSEL_REQUIRES(hooks.mutex) {
    uint64_t generation = hooks.findGeneration(owner);
    if (generation == 0) {
        generation = ++hooks.lastGeneration;
        hooks.owners.push_back({owner, generation});
    }
    return [owner, generation, callback = std::move(callback)] {
        bool live;
        {
            HookRegistry& hooks = registry();
            host::base::MutexLock lock(hooks.mutex);
            live = hooks.findGeneration(owner) == generation;
        }
        if (live && callback) callback();
    };
}

} // namespace

void postHookedEvent(void* owner, float delaySeconds, const std::function<void()>& callback) {
    HookRegistry& hooks = registry();
    host::base::MutexLock lock(hooks.mutex);
    lang::event::EventProcessor::getDefault().enqueue(0, delaySeconds, lang::event::runEvent(),
                                                      installHook(hooks, owner, callback));
}

void postHookedEvent(void* owner, const std::function<void()>& callback) {
    postHookedEvent(owner, 0.0f, callback);
}

void removeHookOwner(void* owner) {
    HookRegistry& hooks = registry();
    host::base::MutexLock lock(hooks.mutex);
    if (owner == nullptr) {
        hooks.owners.clear();
        return;
    }
    hooks.owners.erase(std::remove_if(hooks.owners.begin(), hooks.owners.end(),
                                      [owner](const HookOwner& entry) { return entry.owner == owner; }),
                       hooks.owners.end());
}

} // namespace kcs::core
