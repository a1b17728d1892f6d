#pragma once

// Clang's thread-safety annotations, so that "guarded by" comments are checked by the compiler
// (-Wthread-safety); other compilers ignore them. The standard mutexes carry no annotations, so
// guarded state uses the annotated Mutex and RecursiveMutex below with MutexLock.

#include <mutex>

#if defined(__clang__)
#define TESSEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TESSEL_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TESSEL_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TESSEL_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TESSEL_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TESSEL_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) TESSEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) TESSEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TESSEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TESSEL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) TESSEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) TESSEL_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TESSEL_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace host::base {

// std::mutex, annotated. Thread-safe.
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

private:
    std::mutex m_mutex;
};

// std::recursive_mutex, annotated. The analysis does not count nesting: code that locks again on
// the same thread says so where it does. Thread-safe.
class CAPABILITY("mutex") RecursiveMutex {
public:
    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds `mutex` for its scope, like std::lock_guard.
template <typename M>
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(M& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~MutexLock() RELEASE() { m_mutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    M& m_mutex;
};

} // namespace host::base
