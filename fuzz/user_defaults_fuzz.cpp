// The user-defaults file from any bytes: loading keeps what it understands and drops the rest,
// never crashes, and every value then reads back through the getters.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/base/UserDefaults.h"

namespace {

const std::string& folder() {
    static const std::string* path = new std::string([] {
        // Memory-backed when the system has it: the file is rewritten for every input.
        char shm[] = "/dev/shm/user-defaults-fuzz-XXXXXX";
        if (::mkdtemp(shm)) return std::string(shm);
        char tmp[] = "/tmp/user-defaults-fuzz-XXXXXX";
        if (!::mkdtemp(tmp)) std::abort();
        return std::string(tmp);
    }());
    return *path;
}

void removeFolder() {
    ::unlink((folder() + "/" + host::base::UserDefaults::FILE_NAME).c_str());
    ::rmdir(folder().c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool cleanedAtExit = std::atexit(removeFolder) == 0;
    (void)cleanedAtExit;
    const std::string file = folder() + "/" + host::base::UserDefaults::FILE_NAME;
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
    host::base::UserDefaults defaults(folder());
    for (const char* key : {"a", "b", "data", ""}) {
        (void)defaults.stringForKey(key);
        (void)defaults.dataForKey(key);
        (void)defaults.integerForKey(key);
        (void)defaults.boolForKey(key);
    }
    (void)defaults.lastError();
    return 0;
}
