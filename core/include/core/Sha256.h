#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kcs {
namespace core {
namespace detail {
class LibraryDigest;
}

constexpr size_t SHA256_DIGEST_BYTES = 32;
constexpr size_t SHA256_BLOCK_BYTES = 64;

// The state of one SHA-256 (FIPS 180-4) hash, computed by libcrypto. One thread at a time per
// context.
struct Sha256Context {
    // Throws lang::Exception when libcrypto lacks SHA-256, std::bad_alloc.
    Sha256Context();
    // Frees the state, which libcrypto wipes.
    ~Sha256Context();
    Sha256Context(const Sha256Context&) = delete;
    Sha256Context& operator=(const Sha256Context&) = delete;

    std::unique_ptr<detail::LibraryDigest> state;
};

// Starts a new hash in `context`.
void sha256_init(Sha256Context* context);
// Feeds data[0, length).
void sha256_update(Sha256Context* context, const uint8_t* data, size_t length);
// Writes the 32-byte digest to digest[0, 32) and starts a new hash in `context`, ready at once.
void sha256_final(Sha256Context* context, uint8_t* digest);

} // namespace core

// HMAC-SHA256 (RFC 2104, block size 64) of `message` under `key`: exactly 32 raw bytes, any
// value, zero included. A key longer than 64 bytes is replaced by its SHA-256. Any thread.
std::string hmacSha256(const std::string& key, const std::string& message);

} // namespace kcs
