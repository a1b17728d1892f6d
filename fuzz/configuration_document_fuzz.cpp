// Any text through the configuration's document reading gives values or one of its documented
// exceptions (a JSON parse error, the unsupported-value kcs::Exception), nothing else; values come
// only from an Object "config" member.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Exception.h"
#include "core/detail/ConfigurationValues.h"
#include "util/JSON.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "configuration_document_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const kcs::core::detail::ConfigurationValues values = kcs::core::detail::readConfigurationDocument(text);
        if (!values.empty()) {
            const util::JSON document = util::JSON::parse(text);
            const util::JSON* config = document.findMemberOfType("config", util::JSON::Type::Object);
            check(config != nullptr, "values without an Object \"config\"");
            check(config->getMembers().size() == values.size(), "a member lost or added");
        }
    } catch (const util::JSON::ParseError&) {
    } catch (const kcs::Exception& e) {
        check(std::string(e.what()) ==
                  "JSON parse error when parsing session configuration: unsupported property value type",
              "an undocumented kcs::Exception");
    }
    return 0;
}
