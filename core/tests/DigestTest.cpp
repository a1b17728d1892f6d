/*
 * Checks the project's SHA-1, SHA-256, HMAC and CRC-32 code against OpenSSL and zlib used as
 * oracles, and against fixed expected digests. Messages come from a deterministic generator, so
 * each length has its own bytes. The incremental hashers are also fed in uneven pieces so that
 * block buffering across update calls is exercised. Reuse tests check that a Sha1 object after
 * reset, a SHA-256 context after final and one kept HmacSha1 object give the same digests as fresh
 * ones.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Sha1.h"
#include "core/Sha256.h"
#include "util/BaseN.h"

namespace kcs {
namespace {

using Bytes = std::string;

const uint8_t* bytesOf(const Bytes& bytes) {
    return reinterpret_cast<const uint8_t*>(bytes.data());
}

// Upper-case hex of the bytes, the form that every expected string below uses.
std::string hex(const uint8_t* bytes, size_t size) {
    return util::BaseN<1, 2>::encode(bytes, size);
}
std::string hex(const std::string& bytes) {
    return hex(bytesOf(bytes), bytes.size());
}

// A message of `size` bytes that differs from the messages of every other size.
Bytes message(size_t size, unsigned seed = 0) {
    Bytes bytes(size, '\0');
    // The byte at i is i*131 + size*7 + seed, truncated to 8 bits. For size 2 and seed 0, the
    // bytes are 14 and 145.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + size * 7 + seed);
    return bytes;
}

std::string oracleSha1(const Bytes& data) {
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(bytesOf(data), data.size(), digest);
    return hex(digest, sizeof digest);
}
std::string oracleSha256(const Bytes& data) {
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(bytesOf(data), data.size(), digest);
    return hex(digest, sizeof digest);
}
std::string oracleHmac(const EVP_MD* md, const Bytes& key, const Bytes& data) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest length depends on md: 20 bytes for SHA-1 and 32 for SHA-256. length reports which
    // one was written.
    HMAC(md, key.data(), static_cast<int>(key.size()), bytesOf(data), data.size(), digest, &length);
    return hex(digest, length);
}
uint32_t oracleCrc32(const Bytes& data) {
    // crc32_z takes a size_t length, so the largest messages are not cut to an int.
    return static_cast<uint32_t>(::crc32_z(0, bytesOf(data), data.size()));
}

// Feeds `data` in pieces of 1, 2, 3, ... bytes, starting over at `longest`.
template <class Feed>
void feedUnevenly(const Bytes& data, size_t longest, Feed feed) {
    size_t piece = 1;
    // The piece size runs from 1 up to longest and then wraps to 1, and the last piece is clipped
    // to what is left. For longest 3 over 10 bytes, the pieces are 1, 2, 3, 1, 2, 1.
    for (size_t at = 0; at < data.size(); at += piece, piece = piece % longest + 1) {
        feed(bytesOf(data) + at, std::min(piece, data.size() - at));
    }
}

// With longestPiece 0 the data goes in one update; otherwise it is fed in uneven pieces. The calls
// go reset, update, final, then getHash, in that order.
std::string ourSha1(const Bytes& data, size_t longestPiece = 0) {
    Sha1 sha1;
    sha1.reset();
    if (longestPiece == 0) {
        sha1.update(bytesOf(data), data.size());
    } else {
        feedUnevenly(data, longestPiece, [&](const uint8_t* p, size_t n) { sha1.update(p, n); });
    }
    sha1.final();
    uint8_t digest[Sha1::DIGEST_BYTES];
    sha1.getHash(digest);
    return hex(digest, sizeof digest);
}

// Same as ourSha1 through the C-style context API. Here sha256_final both finishes the hash and
// writes the digest.
std::string ourSha256(const Bytes& data, size_t longestPiece = 0) {
    core::Sha256Context context;
    core::sha256_init(&context);
    if (longestPiece == 0) {
        core::sha256_update(&context, bytesOf(data), data.size());
    } else {
        feedUnevenly(data, longestPiece, [&](const uint8_t* p, size_t n) { core::sha256_update(&context, p, n); });
    }
    uint8_t digest[core::SHA256_DIGEST_BYTES];
    core::sha256_final(&context, digest);
    return hex(digest, sizeof digest);
}

std::string ourHmacSha1(const Bytes& key, const Bytes& data) {
    HmacSha1 hmac;
    uint8_t digest[Sha1::DIGEST_BYTES];
    // Data comes before key in this signature, the reverse of oracleHmac.
    hmac.compute(bytesOf(data), data.size(), bytesOf(key), key.size(), digest);
    return hex(digest, sizeof digest);
}

// Every length up to 300 and the padding's edges: 55 bytes leave room for the 0x80 byte and the
// length in one block, 56 to 63 need a second; 119 and 120 are the same edge one block later.
std::vector<size_t> messageLengths() {
    std::vector<size_t> lengths;
    for (size_t size = 0; size <= 300; ++size) lengths.push_back(size);
    // A few larger sizes, including either side of 4096, to cover many blocks.
    for (size_t size : {1000, 4095, 4096, 4097, 65536}) lengths.push_back(size);
    return lengths;
}

// Lengths on either side of 64, the block size of both SHA-1 and SHA-256. Up to 64 bytes, HMAC
// pads the key; beyond that, it hashes the key first.
const std::vector<size_t> KEY_LENGTHS = {0, 1, 20, 63, 64, 65, 200};

TEST(DigestTest, ShaDigestsMatchOpenSslAtEveryLengthWholeOrInUnevenPieces) {
    for (size_t size : messageLengths()) {
        SCOPED_TRACE(size);
        const Bytes data = message(size);
        const std::string sha1 = oracleSha1(data);
        const std::string sha256 = oracleSha256(data);
        EXPECT_EQ(ourSha1(data), sha1);
        EXPECT_EQ(ourSha256(data), sha256);
        // Pieces of up to 7 bytes stay inside one block. Pieces of up to 64 can fill a whole block
        // in one call. Pieces of up to 130 can cross two block edges in one call.
        for (size_t longest : {7, 64, 130}) {
            EXPECT_EQ(ourSha1(data, longest), sha1) << "pieces up to " << longest;
            EXPECT_EQ(ourSha256(data, longest), sha256) << "pieces up to " << longest;
        }
    }
}

// Fixed digests for the empty message, a 3-byte message and a 56-byte message, whose padding needs
// a second block.
TEST(DigestTest, StandardShaVectors) {
    const struct {
        Bytes message;
        const char* sha1;
        const char* sha256;
    } cases[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709",
         "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D",
         "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1",
         "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ourSha1(c.message), c.sha1) << c.message;
        EXPECT_EQ(ourSha256(c.message), c.sha256) << c.message;
    }
}

TEST(DigestTest, ASha1ObjectServesOneHashAfterAnother) {
    Sha1 sha1;
    sha1.reset();
    sha1.update(bytesOf("abc"), 3);
    sha1.final();
    uint8_t first[Sha1::DIGEST_BYTES];
    sha1.getHash(first);
    // Reused after a reset, the object gives the same digest again: nothing of the last hash stays.
    sha1.reset();
    sha1.update(bytesOf("abc"), 3);
    sha1.final();
    uint8_t second[Sha1::DIGEST_BYTES];
    sha1.getHash(second);
    EXPECT_EQ(hex(first, sizeof first), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(hex(second, sizeof second), hex(first, sizeof first));
}

// The second message goes through the same context without a new init. It must give the digest of
// "abc" alone, so final has to leave the context reinitialised.
TEST(DigestTest, Sha256FinalLeavesTheContextReadyForTheNextHash) {
    core::Sha256Context context;
    core::sha256_init(&context);
    uint8_t digest[core::SHA256_DIGEST_BYTES];
    core::sha256_update(&context, bytesOf("abc"), 3);
    core::sha256_final(&context, digest);
    core::sha256_update(&context, bytesOf("abc"), 3);
    core::sha256_final(&context, digest);
    EXPECT_EQ(hex(digest, sizeof digest), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

TEST(DigestTest, HmacsMatchOpenSslForEveryKeyLength) {
    HmacSha1 reused; // one object for every case, as a signer that keeps it would
    for (size_t keyLength : KEY_LENGTHS) {
        const Bytes key = message(keyLength, 99);
        // Message sizes at the padding edges described for messageLengths, plus sizes well beyond
        // one block.
        for (size_t size : {0, 1, 10, 55, 56, 63, 64, 119, 120, 300, 4032, 4033, 100000}) {
            SCOPED_TRACE(testing::Message() << "key " << keyLength << ", message " << size);
            const Bytes data = message(size);
            uint8_t digest[Sha1::DIGEST_BYTES];
            reused.compute(bytesOf(data), data.size(), bytesOf(key), key.size(), digest);
            EXPECT_EQ(hex(digest, sizeof digest), oracleHmac(EVP_sha1(), key, data));
            // hmacSha256 returns the raw digest bytes in a string, which hex turns into text for
            // the comparison.
            EXPECT_EQ(hex(hmacSha256(key, data)), oracleHmac(EVP_sha256(), key, data));
        }
    }
}

Bytes repeated(char byte, size_t count) {
    return Bytes(count, byte);
}
// Bytes 1, 2, ... up to count; counting(25) ends with byte 25.
Bytes counting(size_t count) {
    Bytes bytes;
    for (size_t i = 1; i <= count; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

TEST(DigestTest, HmacSha1MatchesTheRfc2202Cases) {
    const struct {
        Bytes key;
        Bytes data;
        const char* digest;
    } cases[] = {
        {repeated(0x0b, 20), "Hi There", "B617318655057264E28BC0B6FB378C8EF146BE00"},
        {"Jefe", "what do ya want for nothing?", "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79"},
        {repeated('\xaa', 20), repeated('\xdd', 50), "125D7342B9AC11CD91A39AF48AA17B4F63F175D3"},
        {counting(25), repeated('\xcd', 50), "4C9007F4026250C6BC8414F9BF50C86C2D7235DA"},
        {repeated(0x0c, 20), "Test With Truncation", "4C1A03424B55E07FE7F27BE1D58BB9324A9A5A04"},
        {repeated('\xaa', 80), "Test Using Larger Than Block-Size Key - Hash Key First",
         "AA4AE5E15272D00E95705637CE8A3B55ED402112"},
        {repeated('\xaa', 80), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "E8E99D0F45237D786D6BBAA7965C7808BBFF1A91"},
    };
    for (const auto& c : cases) EXPECT_EQ(ourHmacSha1(c.key, c.data), c.digest) << c.data;
}

TEST(DigestTest, HmacSha256MatchesTheRfc4231Cases) {
    const struct {
        Bytes key;
        Bytes data;
        const char* digest; // the case with a truncated output compares its first 16 bytes
    } cases[] = {
        {repeated(0x0b, 20), "Hi There", "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7"},
        {"Jefe", "what do ya want for nothing?", "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"},
        {repeated('\xaa', 20), repeated('\xdd', 50),
         "773EA91E36800E46854DB8EBD09181A72959098B3EF8C122D9635514CED565FE"},
        {counting(25), repeated('\xcd', 50), "82558A389A443C0EA4CC819899F2083A85F0FAA3E578F8077A2E3FF46729665B"},
        {repeated(0x0c, 20), "Test With Truncation", "A3B6167473100EE06E0C796C2955552B"},
        {repeated('\xaa', 131), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60E431591EE0B67F0D8A26AACBF5B77F8E0BC6213728C5140546040F0EE37F54"},
        {repeated('\xaa', 131),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to be hashed before being used by the HMAC algorithm.",
         "9B09FFA71B942FCB27635FBCD5B0E944BFDC63644F0713938A7F51535C3A35E2"},
    };
    for (const auto& c : cases) {
        const std::string expected = c.digest;
        // Only the prefix as long as the expected string is compared. For the truncated case that
        // is 32 hex digits, which is 16 bytes.
        EXPECT_EQ(hex(hmacSha256(c.key, c.data)).substr(0, expected.size()), expected) << c.data;
    }
}

// A 64-byte key must match the oracle as it is. A 65-byte key must give the same HMAC as its
// 32-byte SHA-256 digest used as the key. An empty key and message still give 32 raw bytes.
TEST(DigestTest, HmacSha256TakesAKeyOf64BytesAsItIsAndHashesALongerOne) {
    const Bytes data = "message";
    const Bytes key64 = message(64, 5);
    const Bytes key65 = message(65, 5);
    uint8_t hashedKey[SHA256_DIGEST_LENGTH];
    SHA256(bytesOf(key65), key65.size(), hashedKey);
    EXPECT_EQ(hex(hmacSha256(key64, data)), oracleHmac(EVP_sha256(), key64, data));
    EXPECT_EQ(hmacSha256(key65, data), hmacSha256(Bytes(reinterpret_cast<char*>(hashedKey), sizeof hashedKey), data));
    const std::string raw = hmacSha256("", "");
    EXPECT_EQ(raw.size(), 32u);
}

TEST(DigestTest, Crc32MatchesZlib) {
    // The CRC of no bytes is 0; the next line checks a fixed value for the nine digits.
    EXPECT_EQ(core::crc32(""), 0u);
    EXPECT_EQ(core::crc32("123456789"), 0xCBF43926u);
    for (size_t size : messageLengths()) {
        const Bytes data = message(size);
        EXPECT_EQ(core::crc32(data), oracleCrc32(data)) << size;
    }
    // A fixed seed makes any failure repeatable. Each round uses a random length from 0 to 199.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        Bytes data(random() % 200, '\0');
        for (char& c : data) c = static_cast<char>(random());
        EXPECT_EQ(core::crc32(data), oracleCrc32(data));
    }
}

} // namespace
} // namespace kcs
