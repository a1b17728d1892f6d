#include "util/Sha1.h"

#include <bit>
#include <cstring>

#include "util/BaseN.h"

namespace util {
namespace {

constexpr size_t BLOCK_BYTES = 64;
// The padding's last 8 bytes carry the message length in bits.
constexpr size_t LENGTH_FIELD_BYTES = 8;

inline uint32_t loadBigEndian(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline void storeBigEndian(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline uint32_t choose(uint32_t b, uint32_t c, uint32_t d) {
    return d ^ (b & (c ^ d));
}
inline uint32_t parity(uint32_t b, uint32_t c, uint32_t d) {
    return b ^ c ^ d;
}
inline uint32_t majority(uint32_t b, uint32_t c, uint32_t d) {
    return (b & c) | (d & (b | c));
}

// The 80 rounds over `blocks` 64-byte blocks. The schedule keeps its sixteen latest words and
// extends them in place: word t lives at w[t % 16].
void processBlocks(uint32_t state[5], const uint8_t* data, size_t blocks) {
    uint32_t w[16];
    for (; blocks > 0; --blocks, data += BLOCK_BYTES) {
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

// One round in which the five variables have been renamed instead of moved.
#define SHA1_ROUND(a, b, c, d, e, f, k, word)                     \
    do {                                                          \
        e += std::rotl(a, 5) + f(b, c, d) + uint32_t{k} + (word); \
        b = std::rotl(b, 30);                                     \
    } while (0)
#define SHA1_LOAD(t) (w[t] = loadBigEndian(data + 4 * (t)))
#define SHA1_NEXT(t) \
    (w[(t)&15] = std::rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))
#define SHA1_FIVE(first, f, k, W)                    \
    SHA1_ROUND(a, b, c, d, e, f, k, W((first) + 0)); \
    SHA1_ROUND(e, a, b, c, d, f, k, W((first) + 1)); \
    SHA1_ROUND(d, e, a, b, c, f, k, W((first) + 2)); \
    SHA1_ROUND(c, d, e, a, b, f, k, W((first) + 3)); \
    SHA1_ROUND(b, c, d, e, a, f, k, W((first) + 4))

        SHA1_FIVE(0, choose, 0x5A827999, SHA1_LOAD);
        SHA1_FIVE(5, choose, 0x5A827999, SHA1_LOAD);
        SHA1_FIVE(10, choose, 0x5A827999, SHA1_LOAD);
        SHA1_ROUND(a, b, c, d, e, choose, 0x5A827999, SHA1_LOAD(15));
        SHA1_ROUND(e, a, b, c, d, choose, 0x5A827999, SHA1_NEXT(16));
        SHA1_ROUND(d, e, a, b, c, choose, 0x5A827999, SHA1_NEXT(17));
        SHA1_ROUND(c, d, e, a, b, choose, 0x5A827999, SHA1_NEXT(18));
        SHA1_ROUND(b, c, d, e, a, choose, 0x5A827999, SHA1_NEXT(19));
        SHA1_FIVE(20, parity, 0x6ED9EBA1, SHA1_NEXT);
        SHA1_FIVE(25, parity, 0x6ED9EBA1, SHA1_NEXT);
        SHA1_FIVE(30, parity, 0x6ED9EBA1, SHA1_NEXT);
        SHA1_FIVE(35, parity, 0x6ED9EBA1, SHA1_NEXT);
        SHA1_FIVE(40, majority, 0x8F1BBCDC, SHA1_NEXT);
        SHA1_FIVE(45, majority, 0x8F1BBCDC, SHA1_NEXT);
        SHA1_FIVE(50, majority, 0x8F1BBCDC, SHA1_NEXT);
        SHA1_FIVE(55, majority, 0x8F1BBCDC, SHA1_NEXT);
        SHA1_FIVE(60, parity, 0xCA62C1D6, SHA1_NEXT);
        SHA1_FIVE(65, parity, 0xCA62C1D6, SHA1_NEXT);
        SHA1_FIVE(70, parity, 0xCA62C1D6, SHA1_NEXT);
        SHA1_FIVE(75, parity, 0xCA62C1D6, SHA1_NEXT);

#undef SHA1_FIVE
#undef SHA1_NEXT
#undef SHA1_LOAD
#undef SHA1_ROUND

        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

} // namespace

void sha1(uint8_t* digest, const uint8_t* data, size_t size) {
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const size_t fullBlocks = size / BLOCK_BYTES;
    processBlocks(state, data, fullBlocks);

    // The rest, 0x80, zeros and the bit length: one block, or two when fewer than 9 bytes remain.
    uint8_t tail[2 * BLOCK_BYTES] = {};
    const size_t rest = size % BLOCK_BYTES;
    if (rest != 0) std::memcpy(tail, data + fullBlocks * BLOCK_BYTES, rest);
    tail[rest] = 0x80;
    const size_t tailBytes = rest + 1 + LENGTH_FIELD_BYTES <= BLOCK_BYTES ? BLOCK_BYTES : 2 * BLOCK_BYTES;
    const uint64_t bitLength = static_cast<uint64_t>(size) * 8;
    storeBigEndian(tail + tailBytes - 8, static_cast<uint32_t>(bitLength >> 32));
    storeBigEndian(tail + tailBytes - 4, static_cast<uint32_t>(bitLength));
    processBlocks(state, tail, tailBytes / BLOCK_BYTES);

    for (int i = 0; i < 5; ++i) storeBigEndian(digest + 4 * i, state[i]);
}

std::string sha1Hex(const uint8_t* data, size_t size) {
    uint8_t digest[SHA1_DIGEST_BYTES];
    sha1(digest, data, size);
    return BaseN<1, 2>::encode(digest, sizeof digest);
}

std::string sha1Hex(const std::string& bytes) {
    return sha1Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace util
