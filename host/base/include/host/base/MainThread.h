#pragma once

// The main thread and the check that a main-thread-only entry point runs on it.
//
//     void View::addSubview(const std::shared_ptr<View>& view) {
//         HOST_ASSERT_MAIN_THREAD();
//         ...
//
// The check is active in debug and sanitizer builds and compiles to nothing under NDEBUG.

namespace host::base {

// Whether the caller runs on the process's main thread, or on a thread that a
// ScopedMainThreadForTesting declares as one. Any thread. (Also declared in RunLoop.h.)
bool isMainThread();

// Aborts the process with a message naming `function` unless the caller runs on the main thread.
// Any thread; use it through HOST_ASSERT_MAIN_THREAD.
void assertMainThread(const char* function);

// For a test that runs a second "main" thread (its own run loop on a worker): while this object
// lives, the thread that made it counts as the main thread too. Construct and destroy it on that
// thread.
class ScopedMainThreadForTesting {
public:
    ScopedMainThreadForTesting();
    ~ScopedMainThreadForTesting();
    ScopedMainThreadForTesting(const ScopedMainThreadForTesting&) = delete;
    ScopedMainThreadForTesting& operator=(const ScopedMainThreadForTesting&) = delete;

private:
    bool m_previous;
};

} // namespace host::base

#ifdef NDEBUG
#define HOST_ASSERT_MAIN_THREAD() static_cast<void>(0)
#else
#define HOST_ASSERT_MAIN_THREAD() ::host::base::assertMainThread(__PRETTY_FUNCTION__)
#endif
