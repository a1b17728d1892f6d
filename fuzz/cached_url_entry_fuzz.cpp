#include "pf/detail/CachedURLProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Cache files of the caching URL protocol are read back from the caches folder, which anything on
// the device may damage; Cache-Control values come from any server.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool registered = [] {
        pf::CachedURLData::registerClasses();
        return true;
    }();
    (void)registered;
    host::base::Data bytes(data, data + size);
    auto entry = host::base::KeyedUnarchiver::unarchiveObjectOfClass<pf::CachedURLData>(bytes);
    if (entry) {
        // Whatever was read must archive again and read back the same.
        auto again = host::base::KeyedUnarchiver::unarchiveObjectOfClass<pf::CachedURLData>(
            host::base::KeyedArchiver::archivedDataWithRootObject(entry));
        if (!again || again->data() != entry->data() || again->response().url != entry->response().url ||
            again->response().statusCode != entry->response().statusCode ||
            again->response().allHeaderFields != entry->response().allHeaderFields) {
            std::abort();
        }
    }
    const uint32_t age = pf::CachedURLProtocol::maxAge(std::string(reinterpret_cast<const char*>(data), size));
    // A text without "max-age=" has no age.
    if (age != 0 && std::string(reinterpret_cast<const char*>(data), size).find("max-age=") == std::string::npos) {
        std::abort();
    }
    return 0;
}
