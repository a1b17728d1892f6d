// Any session login answer gives the token record, profile and configuration of an accepted login,
// or kcs::Exception "Login failed: Invalid response string", nothing else; a stored profile text
// reads back as the same profile. The JSON writer drops bytes that do not decode as UTF-8, so the
// read-back is checked for ASCII answers only.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Exception.h"
#include "identity/Identity.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "session_login_reply_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    kcs::identity::IdentityImpl::LoginReply reply;
    try {
        reply = kcs::identity::IdentityImpl::parseLoginReply(body);
    } catch (const kcs::Exception& e) {
        check(std::strcmp(e.what(), "Login failed: Invalid response string") == 0, "unexpected message");
        return 0;
    }
    const bool ascii = std::all_of(body.begin(), body.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii && !reply.profileText.empty()) {
        const kcs::User again = kcs::User::fromJson(reply.profileText);
        check(again.getAccountId() == reply.profile.getAccountId(), "stored profile reads back differently");
    }
    (void)reply.token.needsRefresh();
    return 0;
}
