#include "ads/AdsSdk.h"
#include "ads/detail/AdsSdkConfig.h"
#include "lang/Exception.h"
#include "util/JSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Reads the first network entry the ad service put in an ad's "sdkConfig" as the network ad
// view does, then turns the configuration into the adaptor's texts as the bridge does. Nothing but
// the JSON errors the view catches may leave the reading, nothing at all the conversion, and every
// String member of the configuration reaches the texts unchanged. Input: a flag byte (bit 0: a
// rewarded ad; bit 1: the ad has "uiProperties"), then the "sdkConfig" text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool rewardable = (flags & 1) != 0;
    const std::string uiProperties = (flags & 2) ? R"({"skin":"dark"})" : "";

    kcs::ads::internal::NetworkEntry entry;
    kcs::ads::internal::SdkConfigReading reading;
    try {
        kcs::ads::internal::readSdkConfig(text, rewardable, uiProperties, entry, reading);
    } catch (const lang::Exception&) {
        // logged by the view; the load goes on with what was read
    }
    if (reading.empty && !reading.arrayRead) std::abort();

    for (const std::string* config : {static_cast<const std::string*>(&entry.config), &text}) {
        const auto dictionary = kcs::ads::jsonToDictionary(*config);
        util::JSON parsed;
        try {
            parsed = util::JSON::parse(*config);
        } catch (const lang::Exception&) {
            if (!dictionary.empty()) std::abort();
            continue;
        }
        if (parsed.getType() != util::JSON::Type::Object) {
            if (!dictionary.empty()) std::abort();
            continue;
        }
        if (dictionary.size() != parsed.getMembers().size()) std::abort();
        for (const auto& [key, value] : parsed.getMembers()) {
            const auto found = dictionary.find(key);
            if (found == dictionary.end()) std::abort();
            if (value.getType() == util::JSON::Type::String && found->second != value.getString()) std::abort();
            if (value.getType() != util::JSON::Type::String && found->second != value.toString()) std::abort();
        }
        if (config == &entry.config) {
            if (rewardable && dictionary.at("rewardable") != "true") std::abort();
            if (!uiProperties.empty() && dictionary.at("uiProperties") != uiProperties) std::abort();
        }
    }
    return 0;
}
