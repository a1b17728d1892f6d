/*
 * Routes log lines to one replaceable sink kept behind a mutex, or to standard error when no sink
 * is set. The sink is copied out before it is called, so a sink may log or swap sinks without
 * deadlocking.
 */
#include "host/base/PlatformLog.h"

#include <cstdio>
#include <mutex>

namespace host::base {
namespace {

std::mutex& sinkMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

PlatformLogSink& sinkSlot() {
    static auto* sink = new PlatformLogSink;
    return *sink;
}

} // namespace

PlatformLogSink setPlatformLogSink(PlatformLogSink sink) {
    std::lock_guard lock(sinkMutex());
    std::swap(sinkSlot(), sink);
    return sink;
}

void platformLog(const std::string& line) {
    PlatformLogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink) {
        sink(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace host::base
