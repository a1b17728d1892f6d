#pragma once

#include <cstdint>
#include <string>

// How server time checks an answer, apart from the service so that tests and the fuzz target reach
// it. Any thread.
namespace kcs::core::detail {

// The key that signs server-time answers: `clientSecret` right-padded with "=" to 32 characters; a
// longer secret unchanged.
std::string serverTimeKey(const std::string& clientSecret);

struct ServerTimeCheck {
    // 0 accepted, 400 a signature that does not match, 500 an answer that cannot be read.
    int status = 500;
    uint64_t timeSeconds = 0; // when accepted
    std::string message;      // when not accepted
};

// Checks the answer `body`, {"time": seconds, "signature": text}: the time's integer reading T, as
// unsigned 64-bit, is accepted when the signature is the Base64url text, without "=", of the
// HMAC-SHA256 of T in decimal under `key`. Never throws.
ServerTimeCheck checkServerTimeAnswer(const std::string& key, const std::string& body);

} // namespace kcs::core::detail
