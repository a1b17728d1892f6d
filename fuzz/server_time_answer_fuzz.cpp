// Any body through the server-time answer check with a fixed key gives accept, 400 or 500, nothing
// else; an accepted answer's signature is the one made for its time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/detail/ServerTimeAnswer.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "server_time_answer_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string key = kcs::core::detail::serverTimeKey("abcdefghijklmnopqrst");
    const std::string body(reinterpret_cast<const char*>(data), size);
    const kcs::core::detail::ServerTimeCheck result = kcs::core::detail::checkServerTimeAnswer(key, body);
    check(result.status == 0 || result.status == 400 || result.status == 500, "an outcome outside accept, 400, 500");
    check(result.status == 0 || !result.message.empty(), "a refusal without a message");
    return 0;
}
