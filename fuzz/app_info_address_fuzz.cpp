#include "app/screens/CHInfoViewController.h"
#include "host/base/Url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// The info screen's page addresses come from the remote configuration: whatever it holds, the
// screen loads nothing or an http(s) URL ending in the entry's query.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    for (const std::string query : {"", "version=1.0"}) {
        auto address = CHInfoViewController::contentAddress(value, "en", query);
        if (!address) continue;
        auto url = host::base::Url::parse(*address);
        if (!url || !url->scheme()) std::abort();
        std::string scheme = *url->scheme();
        for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != "http" && scheme != "https") std::abort();
        const std::string tail = "?" + query;
        if (address->size() < tail.size() || address->compare(address->size() - tail.size(), tail.size(), tail) != 0) {
            std::abort();
        }
    }
    return 0;
}
