// Any text through kcs::parseAccessResponse gives a token with both tokens set, or kcs::Exception
// with one of its two messages, nothing else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Exception.h"
#include "identity/KavelDeviceIdentity.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "access_response_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const kcs::IdentityToken token = kcs::parseAccessResponse(text);
        check(!token.getAccessToken().empty() && !token.getRefreshToken().empty(), "empty token accepted");
        check(token.getExpiresAt() >= 0, "negative expiry");
    } catch (const kcs::Exception& e) {
        check(std::strcmp(e.what(), "JSON parse error when parsing access response") == 0 ||
                  std::strcmp(e.what(), "Server responded with empty access token") == 0,
              "unexpected message");
    }
    return 0;
}
