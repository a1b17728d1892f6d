#include "ads/detail/AdsProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

// The game list comes from the network and from the stored record: any bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    util::JSON record;
    try {
        record = util::JSON::parse(text);
    } catch (const std::exception&) {
        return 0;
    }
    try {
        // Nothing installed: nothing listed.
        if (!kcs::ads::installedAppsFrom(record, [](const std::string&) { return false; }).empty()) std::abort();
        // Everything installed: one name per entry read.
        int asked = 0;
        const std::string all = kcs::ads::installedAppsFrom(record, [&asked](const std::string&) {
            if (++asked > 100000) throw std::runtime_error("too many entries");
            return true;
        });
        if (asked > 0 && all.empty() && record.at("game_0").at("name").getString().size() > 0) std::abort();
    } catch (const std::exception&) {
        // An unreadable list is refused.
    }
    return 0;
}
