// Any refresh answer body gives a remote log level (its String "deviceLogLevel" or "OFF") and a
// token reading that either fails or yields a token whose expiry lies at or after now.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lang/Time.h"
#include "session/Session.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "session_refresh_reply_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string level = kcs::SessionImpl::deviceLogLevel(body);
    check(level == "OFF" || body.find("deviceLogLevel") != std::string::npos, "level without a member");
    std::string token;
    int64_t lifetimeSeconds = 0;
    if (kcs::SessionImpl::readTokenReply(body, token, lifetimeSeconds)) {
        static kcs::SessionImpl* impl = new kcs::SessionImpl(kcs::IdentitySessionParameters{}, "", "", {});
        const int64_t before = lang::getUptimeMillis();
        impl->setAccessToken(token, lifetimeSeconds);
        const kcs::AccessToken stored = impl->getAccessToken();
        check(stored.token == token, "token differs");
        check(stored.expiresAtMillis >= before, "expiry before now");
    }
    return 0;
}
