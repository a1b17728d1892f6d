#include "MainThread.h"

#include "host/base/RunLoop.h"

namespace lang::detail {

bool isMainThread() {
    // A thread never becomes or stops being the main thread, so each asks the host once.
    thread_local const bool mainThread = host::base::isMainThread();
    return mainThread;
}

} // namespace lang::detail
