#include "core/TesselLogger.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace kcs {
namespace {

// Set during launch, read by every thread that logs.
std::atomic<core::LogCallback> g_callback{nullptr};

// Whether this thread is inside the callback, so a record logged from there gets its own line.
thread_local bool t_inCallback = false;

// The three parts of a line and its length without the terminator.
struct Line {
    const char* level = nullptr;
    size_t levelLength = 0;
    bool named = false; // the record names a source file
    size_t length = 0;

    explicit Line(const lang::log::Record& record) : named(record.file != nullptr) {
        const size_t message = record.message.size();
        if (!named) {
            length = message + 1;
            return;
        }
        level = lang::log::getLevelName(record.level);
        levelLength = std::strlen(level);
        // "[" level "] (" tag "): " message "\n", or "[" level "]: " message "\n"
        length = record.tag.empty() ? levelLength + message + 5 : levelLength + record.tag.size() + message + 8;
    }

    // Writes the line and its terminator to out[0, length + 1).
    void write(const lang::log::Record& record, char* out) const {
        auto put = [&out](const char* text, size_t size) {
            std::memcpy(out, text, size);
            out += size;
        };
        if (named) {
            put("[", 1);
            put(level, levelLength);
            if (record.tag.empty()) {
                put("]: ", 3);
            } else {
                put("] (", 3);
                put(record.tag.data(), record.tag.size());
                put("): ", 3);
            }
        }
        put(record.message.data(), record.message.size());
        put("\n", 2);
    }
};

class InCallback {
public:
    InCallback() { t_inCallback = true; }
    ~InCallback() { t_inCallback = false; }
};

} // namespace

TesselLogger::~TesselLogger() {
    lang::log::removeListener(this);
    delete[] m_buffer;
}

void TesselLogger::onLog(const lang::log::Record& record) {
    if (g_callback.load(std::memory_order_acquire) == nullptr) return;
    host::base::RecursiveMutexLock lock(m_mutex);
    // Read again under the lock: a line goes to the callback in place when its turn comes.
    const core::LogCallback callback = g_callback.load(std::memory_order_acquire);
    if (callback == nullptr) return;
    const Line line(record);

    if (t_inCallback) {
        // Logged from inside the callback: the shared buffer is still being read.
        const std::unique_ptr<char[]> own(new (std::nothrow) char[line.length + 1]);
        if (!own) return;
        line.write(record, own.get());
        callback(own.get());
        return;
    }
    if (line.length + 1 > m_capacity) {
        char* grown = new (std::nothrow) char[line.length + 1];
        if (grown == nullptr) return; // a line too long to hold is dropped
        delete[] m_buffer;
        m_buffer = grown;
        m_capacity = line.length + 1;
    }
    line.write(record, m_buffer);
    const InCallback inCallback;
    callback(m_buffer);
}

size_t TesselLogger::capacityForTesting() {
    host::base::RecursiveMutexLock lock(m_mutex);
    return m_capacity;
}

void core::setLogCallback(LogCallback callback) {
    static TesselLogger* const logger = new TesselLogger(); // lives to process exit
    g_callback.store(callback, std::memory_order_release);
    lang::log::addListener(logger);
}

} // namespace kcs
