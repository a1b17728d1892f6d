#include "host/base/MainThread.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace host::base {
namespace {

thread_local bool t_declaredMainForTesting = false;
// Whether this thread is the process's first one, asked of the kernel once per thread: the check
// sits on every view setter, so it must not cost a system call each time.
thread_local const bool t_isProcessMain = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();

} // namespace

bool isMainThread() {
    return t_declaredMainForTesting || t_isProcessMain;
}

void assertMainThread(const char* function) {
    if (isMainThread()) return;
    std::fprintf(stderr, "%s: main thread only, called on thread %ld\n", function,
                 static_cast<long>(syscall(SYS_gettid)));
    std::fflush(stderr);
    std::abort();
}

ScopedMainThreadForTesting::ScopedMainThreadForTesting() : m_previous(t_declaredMainForTesting) {
    t_declaredMainForTesting = true;
}

ScopedMainThreadForTesting::~ScopedMainThreadForTesting() {
    t_declaredMainForTesting = m_previous;
}

} // namespace host::base
