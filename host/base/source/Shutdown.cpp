#include "host/base/Shutdown.h"

#include <atomic>

#include "host/base/ThreadAnnotations.h"

namespace host::base {
namespace {

// Never destroyed: owners register from any static's constructor and stop at the very end.
struct Owners {
    Mutex mutex;
    std::vector<ThreadOwner> owners TESSEL_GUARDED_BY(mutex);
    std::atomic<bool> stopped{false}; // set under `mutex`
    Mutex stopping;                   // one stopAllThreads at a time
};

// An owner made after the end of the process has begun stops at once and waits this long for its
// threads, which have nothing to do yet.
constexpr auto LATE_OWNER_WAIT = std::chrono::seconds(1);

Owners& owners() {
    static auto* registered = new Owners;
    return *registered;
}

} // namespace

void registerThreadOwner(ThreadOwner owner) {
    Owners& all = owners();
    bool late;
    {
        MutexLock lock(all.mutex);
        all.owners.push_back(owner);
        late = all.stopped.load();
    }
    if (!late) return;
    if (owner.stop) owner.stop();
    if (owner.join) owner.join(ShutdownClock::now() + LATE_OWNER_WAIT);
}

void stopThreads() {
    Owners& all = owners();
    MutexLock stopping(all.stopping);
    std::vector<ThreadOwner> copy;
    {
        MutexLock lock(all.mutex);
        all.stopped = true;
        copy = all.owners;
    }
    for (const ThreadOwner& owner : copy) {
        if (owner.stop) owner.stop();
    }
}

std::vector<std::string> joinThreads(ShutdownClock::time_point deadline) {
    Owners& all = owners();
    MutexLock stopping(all.stopping);
    std::vector<ThreadOwner> copy;
    {
        MutexLock lock(all.mutex);
        copy = all.owners;
    }
    std::vector<std::string> busy;
    for (const ThreadOwner& owner : copy) {
        if (!owner.join) continue;
        for (std::string& name : owner.join(deadline)) busy.push_back(std::move(name));
    }
    return busy;
}

std::vector<std::string> stopAllThreads(ShutdownClock::time_point deadline) {
    // Every owner is asked first, so that no thread waits for one that is not yet told to end.
    stopThreads();
    return joinThreads(deadline);
}

bool threadsStopped() {
    return owners().stopped.load();
}

} // namespace host::base
