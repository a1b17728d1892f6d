// The input split into a key and a message (the first byte gives the key's length); the core's five
// digests must equal OpenSSL's and zlib's, with the message fed to the incremental ones in pieces.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Crc32.h"
#include "core/Sha1.h"
#include "core/Sha256.h"

namespace {

// Printing which digest differed before aborting names the failure in the crash report.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "digest_diff_fuzz: %s\n", what);
        std::abort();
    }
}

// Piece sizes taken from the message itself: 1 + byte % 97.
template <class Feed>
void feedInPieces(const uint8_t* data, size_t size, Feed feed) {
    size_t at = 0;
    while (at < size) {
        // A byte of 200 gives 200 % 97 + 1 = 7 bytes; the piece is always at least 1, so the loop
        // ends, and min trims the last piece to what is left.
        const size_t piece = std::min<size_t>(size - at, 1 + data[at] % 97);
        feed(data + at, piece);
        at += piece;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is no key length to read.
    if (size == 0) return 0;
    // The key length is clamped to the bytes after the first; with size 5 and data[0] = 10, the
    // key is 4 bytes and the message is empty.
    const size_t keyLength = std::min<size_t>(data[0], size - 1);
    const uint8_t* key = data + 1;
    const uint8_t* message = key + keyLength;
    const size_t messageLength = size - 1 - keyLength;

    // EVP_MAX_MD_SIZE fits both the 20-byte SHA-1 and the 32-byte SHA-256 results, so both buffers
    // serve every check.
    uint8_t expected[EVP_MAX_MD_SIZE];
    uint8_t actual[EVP_MAX_MD_SIZE];

    SHA1(message, messageLength, expected);
    kcs::Sha1 sha1;
    sha1.reset();
    feedInPieces(message, messageLength, [&](const uint8_t* p, size_t n) { sha1.update(p, n); });
    sha1.final();
    sha1.getHash(actual);
    check(std::memcmp(expected, actual, kcs::Sha1::DIGEST_BYTES) == 0, "SHA-1 differs");

    SHA256(message, messageLength, expected);
    kcs::core::Sha256Context context;
    kcs::core::sha256_init(&context);
    feedInPieces(message, messageLength, [&](const uint8_t* p, size_t n) { kcs::core::sha256_update(&context, p, n); });
    kcs::core::sha256_final(&context, actual);
    check(std::memcmp(expected, actual, kcs::core::SHA256_DIGEST_BYTES) == 0, "SHA-256 differs");

    unsigned int length = 0;
    // keyLength comes from one byte, at most 255, so the cast to int cannot overflow; the length
    // written out is not used.
    HMAC(EVP_sha1(), key, static_cast<int>(keyLength), message, messageLength, expected, &length);
    kcs::HmacSha1 hmacSha1;
    hmacSha1.compute(message, messageLength, key, keyLength, actual);
    check(std::memcmp(expected, actual, kcs::Sha1::DIGEST_BYTES) == 0, "HMAC-SHA1 differs");

    HMAC(EVP_sha256(), key, static_cast<int>(keyLength), message, messageLength, expected, &length);
    const std::string hmacSha256 = kcs::hmacSha256(std::string(reinterpret_cast<const char*>(key), keyLength),
                                                   std::string(reinterpret_cast<const char*>(message), messageLength));
    // The size is tested first so memcmp never reads past a shorter result.
    check(hmacSha256.size() == 32 && std::memcmp(expected, hmacSha256.data(), 32) == 0, "HMAC-SHA256 differs");

    const std::string text(reinterpret_cast<const char*>(message), messageLength);
    // An initial value of 0 makes zlib compute the plain CRC-32 of the message.
    check(kcs::core::crc32(text) == static_cast<uint32_t>(::crc32_z(0, message, messageLength)), "CRC-32 differs");
    return 0;
}
