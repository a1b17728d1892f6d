// Any bytes as the stored analytics log file, through the dispatcher's own reading and writing:
// load, save, load. Nothing may crash, and what was loaded must save and load back to the same
// bytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "analytics/EventDispatcher.h"
#include "analytics/EventQueue.h"
#include "analytics/analyticsevents.pb.h"
#include "host/base/AppFolders.h"
#include "io/FileSystem.h"

namespace {

kcs::analytics::EventDispatcher& dispatcher() {
    static kcs::analytics::EventQueue* queue = new kcs::analytics::EventQueue(30);
    static kcs::analytics::EventDispatcher* instance =
        new kcs::analytics::EventDispatcher(nullptr, queue, 60000, 5000000);
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A data root of its own, in memory when the system has such a folder: every save is synced.
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/dev/shm") +
                          "/analytics-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        pattern = "/tmp/analytics-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    }
    ::setenv(host::base::DATA_ROOT_VARIABLE, pattern.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& events = dispatcher();
    const std::string path = io::AppDataFileSystem::abspath(kcs::analytics::EventDispatcher::STORED_LOGS_FILE);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::lock_guard lock(events.getMutex());
    kcs::analytics::StoredLogs first;
    if (!events.loadStoredLogs(first)) std::abort(); // the file is there and readable
    events.saveStoredLogs(first);
    kcs::analytics::StoredLogs second;
    if (!events.loadStoredLogs(second)) std::abort();
    if (first.SerializePartialAsString() != second.SerializePartialAsString()) std::abort();
    return 0;
}
