#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kcs {
namespace core::detail {
class LibraryDigest;
}

// An incremental SHA-1 (FIPS 180-1), computed by libcrypto. One hash at a time; one thread at a
// time per object.
class Sha1 {
public:
    static constexpr size_t DIGEST_BYTES = 20;
    static constexpr size_t BLOCK_BYTES = 64;

    // Constructs reset. Throws lang::Exception when libcrypto lacks SHA-1, std::bad_alloc.
    Sha1();
    // Frees the state (libcrypto wipes it) and overwrites the digest.
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    // Starts a new hash. Every use resets first: `final` leaves the object unusable until then.
    void reset();
    // Feeds data[0, length).
    void update(const uint8_t* data, size_t length);
    // Completes the hash and keeps its 20-byte digest for `getHash`; libcrypto wipes the buffered
    // input.
    void final();
    // Copies the digest of the last completed hash into digest[0, 20).
    void getHash(uint8_t* digest) const;

private:
    std::unique_ptr<core::detail::LibraryDigest> m_state;
    uint8_t m_digest[DIGEST_BYTES] = {};
};

// HMAC-SHA1 (RFC 2104): block size 64, digest size 20, over kcs::Sha1. One computation at a time;
// one thread at a time per object.
class HmacSha1 {
public:
    HmacSha1() = default;
    // Overwrites the padded keys.
    ~HmacSha1();
    HmacSha1(const HmacSha1&) = delete;
    HmacSha1& operator=(const HmacSha1&) = delete;

    // Writes the 20-byte HMAC of message[0, messageLength) under key[0, keyLength) to
    // digest[0, 20). A key longer than 64 bytes is replaced by its SHA-1. Any message length.
    void compute(const uint8_t* message, size_t messageLength, const uint8_t* key, size_t keyLength,
                 uint8_t* digest);

private:
    Sha1 m_sha1;
    uint8_t m_innerPad[Sha1::BLOCK_BYTES] = {};
    uint8_t m_outerPad[Sha1::BLOCK_BYTES] = {};
};

} // namespace kcs
