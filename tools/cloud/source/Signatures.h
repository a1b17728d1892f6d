#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cloud {

// True when `text` is exactly 40 upper-case hexadecimal digits.
bool isUpperHex40(std::string_view text);

// The client signature of a login: HMAC-SHA1 of `clientId` under the key made by hashing the
// secret's bytes followed by the salt's 20 bytes with SHA-1, 32 times in all; as 40 upper-case hex
// digits. `saltHex` must pass isUpperHex40.
std::string clientSignature(std::string_view secret, std::string_view clientId, std::string_view saltHex);

// True when `signatureHex` is 40 upper-case hex digits and the client signature of the other three.
bool verifyClientSignature(std::string_view secret, std::string_view clientId, std::string_view saltHex,
                           std::string_view signatureHex);

// The signature of a server time: HMAC-SHA256 of the decimal `time` under the secret right-padded
// with "=" to 32 characters (a longer secret unchanged), as Base64url without "=".
std::string timeSignature(std::string_view secret, uint64_t time);

// The signature of a session document: HMAC-SHA256 of the document's Base64url text `env` under
// the secret right-padded with "=" to 32 characters (a longer secret unchanged), as Base64url
// without "=".
std::string documentSignature(std::string_view secret, std::string_view env);

// Random bytes as lower-case hex: 2 × `bytes` digits.
std::string randomHex(size_t bytes);

} // namespace cloud
