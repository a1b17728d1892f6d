#pragma once

#include <cstddef>

#include "core/Core.h"
#include "host/base/ThreadAnnotations.h"
#include "lang/Log.h"

namespace kcs {

// The SDK's log listener: turns each record into one line and hands it to the callback set with
// kcs::core::setLogCallback. Lines are "[LEVEL] (tag): message", "[LEVEL]: message" for an empty
// tag, or the message alone for a record that names no source file, each ending in a newline.
// Thread-safe: whole lines reach the callback one at a time, under the logger's mutex.
class TesselLogger : public lang::log::Listener {
public:
    TesselLogger() = default;
    // Unregisters itself from the log listeners and frees its buffer.
    ~TesselLogger() override;
    TesselLogger(const TesselLogger&) = delete;
    TesselLogger& operator=(const TesselLogger&) = delete;

    // Formats `record` and calls the callback with it. Without a callback it returns at once, taking
    // no lock and allocating nothing. The line buffer grows to the exact need and never shrinks; a
    // record logged from inside the callback on the same thread gets a line of its own, so the
    // line being read stays intact. Any thread.
    void onLog(const lang::log::Record& record) override;

    // The line buffer's usable size in bytes (0 until the first line). For tests.
    size_t capacityForTesting();

private:
    // Recursive: a record logged from inside the callback comes back here on the same thread.
    host::base::RecursiveMutex m_mutex;
    char* m_buffer TESSEL_GUARDED_BY(m_mutex) = nullptr;
    size_t m_capacity TESSEL_GUARDED_BY(m_mutex) = 0;
};

} // namespace kcs
