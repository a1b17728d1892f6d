/*
 * Holds one process-wide log sink behind a mutex; messages go to that sink, or to stderr when none
 * is set.
 */
#include "host/ui/Diagnostics.h"

#include <cstdio>
#include <mutex>

namespace host::ui {
namespace {

std::mutex& sinkMutex() {
    // Allocated and never destroyed, so the mutex and sink stay valid during static destruction.
    static auto* mutex = new std::mutex;
    return *mutex;
}

LogSink& sinkSlot() {
    static auto* sink = new LogSink;
    return *sink;
}

} // namespace

void setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    sinkSlot() = std::move(sink);
}

void logMessage(LogLevel level, const std::string& message) {
    LogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        // The sink is copied under the lock and called outside it, so a sink that logs or replaces
        // the sink does not deadlock.
        sink = sinkSlot();
    }
    if (sink) {
        sink(level, message);
        return;
    }
    // Any level other than WARNING is labeled ERROR.
    std::fprintf(stderr, "%s ui: %s\n", level == LogLevel::WARNING ? "WARNING" : "ERROR", message.c_str());
}

} // namespace host::ui
