#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace util {

// SHA-1 (FIPS 180-4). Thread-safe: the state lives on the caller's stack.

constexpr size_t SHA1_DIGEST_BYTES = 20;
constexpr size_t SHA1_BLOCK_BYTES = 64;

// The state words a hash starts from.
constexpr uint32_t SHA1_INITIAL_STATE[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// Runs the compression function over `blocks` whole 64-byte blocks at `data`, updating the five
// state words: the building block of incremental hashing (padding is the caller's). Never fails.
void sha1Blocks(uint32_t state[5], const uint8_t* data, size_t blocks);

// Writes the 20-byte digest of data[0, size) to `digest`. Never fails.
void sha1(uint8_t* digest, const uint8_t* data, size_t size);

// The digest of the bytes as 40 upper-case hexadecimal digits. Never fails.
std::string sha1Hex(const uint8_t* data, size_t size);
std::string sha1Hex(const std::string& bytes);

} // namespace util
