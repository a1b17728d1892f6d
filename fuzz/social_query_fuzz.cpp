#include "social/detail/SocialPlatform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// The query of a URL that another app opened us with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto pairs = kcs::SocialServiceUtils::parseURLQueryString(text);
    for (const auto& [key, value] : pairs) {
        // A key is a piece of the text as it stands, with no separator in it.
        if (key.find_first_of("&=") != std::string::npos || text.find(key) == std::string::npos) std::abort();
        if (value.size() > text.size()) std::abort();
    }
    return 0;
}
