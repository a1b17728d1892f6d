#include "ads/detail/VTRVastParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/base/PlatformLog.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

} // namespace

// VAST documents come from ad servers and every wrapper's next server: any bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        host::base::setPlatformLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string document(reinterpret_cast<const char*>(data), size);
    auto parser = kcs::ads::VTRVastParser::initWithData(document);
    if (!parser) return 0;
    const auto result = parser->parse();
    for (const auto& [key, value] : result) {
        if (key == "delivery") continue; // the one value that may be empty: the attribute as written
        if (value.empty() || isBlank(value.front()) || isBlank(value.back())) std::abort();
    }
    if (result.count("type") != result.count("delivery")) std::abort();
    if (result.count("MediaFile") > result.count("type")) std::abort();
    return 0;
}
