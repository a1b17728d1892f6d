#include "lang/event/Event.h"

#include <atomic>
#include <string>
#include <unordered_map>

#include "host/base/ThreadAnnotations.h"

namespace lang::event {
namespace {

// The process-wide event registry. Never destroyed, so events and the handles of a processor
// torn down at exit still find their entries.
struct Registry {
    static Registry& instance() {
        static auto* registry = new Registry;
        return *registry;
    }

    host::base::Mutex mutex;
    std::unordered_map<int, EventInfo> infos TESSEL_GUARDED_BY(mutex); // nodes never move
};

std::atomic<int> s_nextEventId{1};

} // namespace

int allocateEventId() {
    return s_nextEventId.fetch_add(1, std::memory_order_relaxed);
}

EventInfo& registerEvent(int id, const char* name, const char* typeName) {
    Registry& registry = Registry::instance();
    host::base::MutexLock lock(registry.mutex);
    auto found = registry.infos.find(id);
    if (found != registry.infos.end()) return found->second;
    EventInfo info;
    info.id = id;
    info.name = Identifier(name ? name : "");
    info.typeName = Identifier(typeName ? typeName : "");
    return registry.infos.emplace(id, info).first->second;
}

} // namespace lang::event
