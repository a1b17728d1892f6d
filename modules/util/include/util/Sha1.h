#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace util {

// SHA-1 (FIPS 180-4). Thread-safe: the state lives on the caller's stack.

constexpr size_t SHA1_DIGEST_BYTES = 20;

// Writes the 20-byte digest of data[0, size) to `digest`. Never fails.
void sha1(uint8_t* digest, const uint8_t* data, size_t size);

// The digest of the bytes as 40 upper-case hexadecimal digits. Never fails.
std::string sha1Hex(const uint8_t* data, size_t size);
std::string sha1Hex(const std::string& bytes);

} // namespace util
