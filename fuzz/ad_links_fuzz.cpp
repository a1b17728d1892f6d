#include "ads/detail/AdLinks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/JSON.h"

// "trackingLinks" and "sdkConfig" come from the ad service: any bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> impression;
    std::vector<std::string> click;
    kcs::ads::readTrackingLinks(text, impression, click);
    if (impression.size() > kcs::ads::MAX_TRACKING_LINKS || click.size() > kcs::ads::MAX_TRACKING_LINKS) std::abort();

    const std::string name = kcs::ads::readSdkName(text);
    if (!name.empty()) {
        // A name comes only from a String "sdk" of the first element.
        const util::JSON root = util::JSON::parse(text);
        const util::JSON* sdk = root.getArray().at(0).find("sdk");
        if (!sdk || sdk->getType() != util::JSON::Type::String || sdk->getString() != name) std::abort();
    }
    (void)kcs::ads::urlScheme(text);
    return 0;
}
