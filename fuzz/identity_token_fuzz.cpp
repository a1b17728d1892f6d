// Any JSON text through kcs::IdentityToken::fromJson gives a token or a util::JSON exception,
// nothing else; a token's fields are the answer's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/IdentityToken.h"
#include "util/JSON.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "identity_token_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    util::JSON json;
    try {
        // Parsing the byte range keeps embedded NUL bytes and needs no terminator.
        json = util::JSON::parse(text, text + size);
    } catch (const util::JSON::ParseError&) {
        return 0;
    }
    // Missing members or wrong types make fromJson, or the checks after it, throw KeyNotFound or
    // BadType, and both are accepted outcomes.
    try {
        const kcs::IdentityToken token = kcs::IdentityToken::fromJson(json);
        const util::JSON& userAuth = json.at("userAuth");
        check(token.getAccessToken() == userAuth.at("accessToken").getString(), "access token differs");
        check(token.getRefreshToken() == userAuth.at("refreshToken").getString(), "refresh token differs");
        // Only emptiness is compared, not the segment contents.
        check(json.at("segments").getArray().empty() == token.getSegments().empty(), "segments differ");
        (void)token.needsRefresh();
    } catch (const util::JSON::KeyNotFound&) {
    } catch (const util::JSON::BadType&) {
    }
    return 0;
}
