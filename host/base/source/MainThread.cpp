#include "host/base/MainThread.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace host::base {
namespace {

thread_local bool t_declaredMainForTesting = false;

} // namespace

bool isMainThread() {
    return t_declaredMainForTesting || static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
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
