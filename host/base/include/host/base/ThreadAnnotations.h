#pragma once

// Clang's thread-safety analysis (-Wthread-safety): members say which mutex guards them, functions
// say which mutex they need or take, and the compiler checks every access. Under other compilers
// the annotations vanish. This header holds only attributes and a mutex that carries them, no
// platform call, so every layer may include it (the SDK's layers from source files only).
//
//     host::base::Mutex m_mutex;
//     std::vector<int> m_items TESSEL_GUARDED_BY(m_mutex);
//     void addLocked(int item) TESSEL_REQUIRES(m_mutex);
//     ...
//     host::base::MutexLock lock(m_mutex);

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define TESSEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TESSEL_THREAD_ANNOTATION(x)
#endif

#define TESSEL_CAPABILITY(name) TESSEL_THREAD_ANNOTATION(capability(name))
#define TESSEL_SCOPED_CAPABILITY TESSEL_THREAD_ANNOTATION(scoped_lockable)
#define TESSEL_GUARDED_BY(mutex) TESSEL_THREAD_ANNOTATION(guarded_by(mutex))
#define TESSEL_PT_GUARDED_BY(mutex) TESSEL_THREAD_ANNOTATION(pt_guarded_by(mutex))
#define TESSEL_REQUIRES(...) TESSEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define TESSEL_EXCLUDES(...) TESSEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define TESSEL_ACQUIRE(...) TESSEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TESSEL_RELEASE(...) TESSEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TESSEL_TRY_ACQUIRE(...) TESSEL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TESSEL_RETURN_CAPABILITY(mutex) TESSEL_THREAD_ANNOTATION(lock_returned(mutex))
#define TESSEL_NO_THREAD_SAFETY_ANALYSIS TESSEL_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace host::base {

// A std::mutex that the analysis knows as a capability (the standard library's is not annotated).
class TESSEL_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() TESSEL_ACQUIRE() { m_mutex.lock(); }
    void unlock() TESSEL_RELEASE() { m_mutex.unlock(); }
    bool try_lock() TESSEL_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

private:
    friend class MutexLock;
    std::mutex m_mutex;
};

// Holds a Mutex for its scope, like std::unique_lock, and waits on a condition variable with it.
class TESSEL_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) TESSEL_ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
    ~MutexLock() TESSEL_RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // Releases the mutex while waiting on `condition`, for at most `timeout` (spurious wake-ups
    // included), and holds it again on return. Callers re-check their state in a loop.
    template <class Rep, class Period>
    void waitFor(std::condition_variable& condition, std::chrono::duration<Rep, Period> timeout) {
        condition.wait_for(m_lock, timeout);
    }
    void wait(std::condition_variable& condition) { condition.wait(m_lock); }

private:
    std::unique_lock<std::mutex> m_lock;
};

// A std::recursive_mutex that the analysis knows as a capability. The analysis sees it as held
// once, however deep the nesting.
class TESSEL_CAPABILITY("mutex") RecursiveMutex {
public:
    RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() TESSEL_ACQUIRE() { m_mutex.lock(); }
    void unlock() TESSEL_RELEASE() { m_mutex.unlock(); }
    bool try_lock() TESSEL_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

private:
    friend class RecursiveMutexLock;
    std::recursive_mutex m_mutex;
};

// Holds a RecursiveMutex for its scope. A nested hold on the same thread is the mutex's business;
// the analysis sees the mutex held from the outermost one.
class TESSEL_SCOPED_CAPABILITY RecursiveMutexLock {
public:
    explicit RecursiveMutexLock(RecursiveMutex& mutex) TESSEL_ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
    ~RecursiveMutexLock() TESSEL_RELEASE() {}
    RecursiveMutexLock(const RecursiveMutexLock&) = delete;
    RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

} // namespace host::base
