// The deployment settings from any text: a broken file gives empty settings and an error that
// never quotes the text; a good one answers every getter with a value or the default.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/base/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const host::base::Settings settings = host::base::Settings::parse(text, "fuzzed settings");
    if (!settings.loadError().empty() && settings.loadError() != "fuzzed settings is not a JSON object") {
        std::abort();
    }
    for (const char* key : {"registryKey", "clientSecret", "count", "flag", ""}) {
        (void)settings.getString(key, "default");
        (void)settings.getInteger(key, -1);
        (void)settings.getBool(key, false);
        (void)settings.contains(key);
    }
    return 0;
}
