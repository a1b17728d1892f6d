#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <vector>

#include "host/base/ThreadAnnotations.h"

namespace lang::detail {

// A process-wide set of listener pointers, ordered by address, without duplicates. A dispatch
// takes a Snapshot and calls the listeners outside the lock, so a listener may add, remove or log
// again. Removing a listener waits until no other thread is still dispatching to it, so its owner
// may destroy it as soon as the removal returns. Thread-safe.
template <class Listener>
class ListenerSet {
    struct Version {
        std::vector<Listener*> listeners; // fixed once a snapshot holds the version
        int users = 0;                    // guarded by the set's m_mutex: snapshots holding it
    };

public:
    // The listeners as they stood when the snapshot was taken, kept until it is destroyed.
    class Snapshot {
    public:
        explicit Snapshot(ListenerSet& set) : m_set(set), m_version(set.take()) {}
        ~Snapshot() { m_set.release(m_version); }
        Snapshot(const Snapshot&) = delete;
        Snapshot& operator=(const Snapshot&) = delete;

        auto begin() const { return m_version->listeners.begin(); }
        auto end() const { return m_version->listeners.end(); }

    private:
        ListenerSet& m_set;
        Version* m_version;
    };

    // Lives for the whole process, so a record dispatched during exit still finds it.
    static ListenerSet& instance() {
        static auto* set = new ListenerSet;
        return *set;
    }

    bool empty() const { return m_size.load(std::memory_order_relaxed) == 0; }

    void add(Listener* listener) TESSEL_EXCLUDES(m_mutex) {
        host::base::MutexLock lock(m_mutex);
        std::vector<Listener*> next = current().listeners;
        auto at = std::lower_bound(next.begin(), next.end(), listener, std::less<Listener*>());
        if (at != next.end() && *at == listener) return;
        next.insert(at, listener);
        publish(std::move(next));
    }

    // Unregisters `listener` and returns once no other thread can call it. Called from inside a
    // dispatch of this set, it returns at once (waiting there could wait on a thread that waits in
    // turn). Must not be called while holding a lock that the listener's calls take.
    void remove(Listener* listener) TESSEL_EXCLUDES(m_mutex) {
        host::base::MutexLock lock(m_mutex);
        std::vector<Listener*> next = current().listeners;
        auto at = std::find(next.begin(), next.end(), listener);
        if (at == next.end()) return;
        next.erase(at);
        publish(std::move(next));
        if (t_dispatchDepth > 0) return;
        // Every version but the current one is still held by a dispatch.
        while (std::any_of(m_versions.begin(), m_versions.end() - 1, [&](const auto& version) {
            return std::find(version->listeners.begin(), version->listeners.end(), listener) !=
                   version->listeners.end();
        })) {
            lock.wait(m_released);
        }
    }

private:
    ListenerSet() {
        host::base::MutexLock lock(m_mutex);
        m_versions.push_back(std::make_unique<Version>());
    }

    Version& current() TESSEL_REQUIRES(m_mutex) { return *m_versions.back(); }

    Version* take() TESSEL_EXCLUDES(m_mutex) {
        host::base::MutexLock lock(m_mutex);
        Version& version = current();
        ++version.users;
        ++t_dispatchDepth;
        return &version;
    }

    void release(Version* version) TESSEL_EXCLUDES(m_mutex) {
        host::base::MutexLock lock(m_mutex);
        --t_dispatchDepth;
        if (--version->users > 0 || version == &current()) return;
        m_versions.erase(std::find_if(m_versions.begin(), m_versions.end(),
                                      [&](const auto& held) { return held.get() == version; }));
        m_released.notify_all();
    }

    void publish(std::vector<Listener*> listeners) TESSEL_REQUIRES(m_mutex) {
        m_size.store(listeners.size(), std::memory_order_relaxed);
        if (current().users > 0) m_versions.push_back(std::make_unique<Version>());
        current().listeners = std::move(listeners);
    }

    // Snapshots of this set that the calling thread holds.
    static inline thread_local int t_dispatchDepth = 0;

    host::base::Mutex m_mutex;
    std::condition_variable m_released; // signalled when a version no dispatch holds is dropped
    // The current version last; earlier ones stay while a dispatch holds them.
    std::vector<std::unique_ptr<Version>> m_versions TESSEL_GUARDED_BY(m_mutex);
    std::atomic<size_t> m_size{0};
};

} // namespace lang::detail
