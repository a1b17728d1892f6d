// Any text through kcs::User::fromJson gives a profile, or kcs::Exception "JSON parse error when
// parsing user profile" for text that is not JSON; a profile keeps its invariants and its update
// model never carries "email" or "isConfirmed".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Exception.h"
#include "identity/User.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "user_profile_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kcs::User user;
    try {
        user = kcs::User::fromJson(text);
    } catch (const kcs::Exception& e) {
        check(std::strcmp(e.what(), "JSON parse error when parsing user profile") == 0, "unexpected message");
        return 0;
    }
    const kcs::User::SocialNetworkInfo external = user.getExternalNetwork();
    if (external.network != kcs::User::SOCIAL_NETWORK_NONE && !external.id.empty()) {
        bool listed = false;
        for (const auto& entry : user.getSocialNetworks()) {
            listed = listed || (entry.network == external.network && entry.id == external.id);
        }
        check(listed, "external network not listed");
    }
    const util::JSON model = user.toUpdateModel();
    const util::JSON& personal = model.at("personal");
    if (personal.getType() == util::JSON::Type::Object) {
        check(!personal.has("email"), "email in the update model");
        check(!personal.has("isConfirmed"), "isConfirmed in the update model");
    }
    kcs::User copy = user;
    check(copy.getAccountId() == user.getAccountId(), "copy differs");
    return 0;
}
