#include "core/Sha256.h"

#include <string.h>

#include <bit>
#include <cstring>

namespace kcs {
namespace core {
namespace {

constexpr uint32_t INITIAL_STATE[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr uint32_t ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The last 8 bytes of the padding carry the message length in bits.
constexpr size_t LENGTH_FIELD_BYTES = 8;
constexpr uint8_t INNER_PAD_BYTE = 0x36;
constexpr uint8_t OUTER_PAD_BYTE = 0x5C;

inline uint32_t loadBigEndian(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline void storeBigEndian(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The 64 rounds over each of `blocks` 64-byte blocks. The schedule keeps its sixteen latest words
// and extends them in place: word t lives at w[t % 16].
void processBlocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
    uint32_t w[16];
    for (; blocks > 0; --blocks, data += SHA256_BLOCK_BYTES) {
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

// One round in which the eight variables have been renamed instead of moved.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, t, word)                                                   \
    do {                                                                                                \
        const uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +               \
                            (g ^ (e & (f ^ g))) + ROUND_CONSTANTS[t] + (word);                          \
        const uint32_t t2 = (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) | (c & (a | b))); \
        d += t1;                                                                                        \
        h = t1 + t2;                                                                                    \
    } while (0)
#define SHA256_LOAD(t) (w[t] = loadBigEndian(data + 4 * (t)))
#define SHA256_S0(x) (std::rotr(x, 7) ^ std::rotr(x, 18) ^ ((x) >> 3))
#define SHA256_S1(x) (std::rotr(x, 17) ^ std::rotr(x, 19) ^ ((x) >> 10))
#define SHA256_NEXT(t)                                                                         \
    (w[(t)&15] += SHA256_S1(w[((t) + 14) & 15]) + w[((t) + 9) & 15] + SHA256_S0(w[((t) + 1) & 15]))
#define SHA256_EIGHT(first, W)                                          \
    SHA256_ROUND(a, b, c, d, e, f, g, h, (first) + 0, W((first) + 0)); \
    SHA256_ROUND(h, a, b, c, d, e, f, g, (first) + 1, W((first) + 1)); \
    SHA256_ROUND(g, h, a, b, c, d, e, f, (first) + 2, W((first) + 2)); \
    SHA256_ROUND(f, g, h, a, b, c, d, e, (first) + 3, W((first) + 3)); \
    SHA256_ROUND(e, f, g, h, a, b, c, d, (first) + 4, W((first) + 4)); \
    SHA256_ROUND(d, e, f, g, h, a, b, c, (first) + 5, W((first) + 5)); \
    SHA256_ROUND(c, d, e, f, g, h, a, b, (first) + 6, W((first) + 6)); \
    SHA256_ROUND(b, c, d, e, f, g, h, a, (first) + 7, W((first) + 7))

        SHA256_EIGHT(0, SHA256_LOAD);
        SHA256_EIGHT(8, SHA256_LOAD);
        SHA256_EIGHT(16, SHA256_NEXT);
        SHA256_EIGHT(24, SHA256_NEXT);
        SHA256_EIGHT(32, SHA256_NEXT);
        SHA256_EIGHT(40, SHA256_NEXT);
        SHA256_EIGHT(48, SHA256_NEXT);
        SHA256_EIGHT(56, SHA256_NEXT);

#undef SHA256_EIGHT
#undef SHA256_NEXT
#undef SHA256_S1
#undef SHA256_S0
#undef SHA256_LOAD
#undef SHA256_ROUND

        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

} // namespace

void sha256_init(Sha256Context* context) {
    std::memcpy(context->state, INITIAL_STATE, sizeof context->state);
    context->lengthBytes = 0;
    std::memset(context->block, 0, sizeof context->block);
}

void sha256_update(Sha256Context* context, const uint8_t* data, size_t length) {
    if (length == 0) return;
    const size_t used = static_cast<size_t>(context->lengthBytes % SHA256_BLOCK_BYTES);
    context->lengthBytes += length;
    if (used != 0) {
        const size_t take = std::min(length, SHA256_BLOCK_BYTES - used);
        std::memcpy(context->block + used, data, take);
        data += take;
        length -= take;
        if (used + take < SHA256_BLOCK_BYTES) return;
        processBlocks(context->state, context->block, 1);
    }
    const size_t blocks = length / SHA256_BLOCK_BYTES;
    processBlocks(context->state, data, blocks);
    data += blocks * SHA256_BLOCK_BYTES;
    length -= blocks * SHA256_BLOCK_BYTES;
    if (length != 0) std::memcpy(context->block, data, length);
}

void sha256_final(Sha256Context* context, uint8_t* digest) {
    const uint64_t bitLength = context->lengthBytes * 8;
    const size_t used = static_cast<size_t>(context->lengthBytes % SHA256_BLOCK_BYTES);
    uint8_t* block = context->block;
    block[used] = 0x80;
    if (used + 1 > SHA256_BLOCK_BYTES - LENGTH_FIELD_BYTES) {
        std::memset(block + used + 1, 0, SHA256_BLOCK_BYTES - used - 1);
        processBlocks(context->state, block, 1);
        std::memset(block, 0, SHA256_BLOCK_BYTES - LENGTH_FIELD_BYTES);
    } else {
        std::memset(block + used + 1, 0, SHA256_BLOCK_BYTES - LENGTH_FIELD_BYTES - used - 1);
    }
    storeBigEndian(block + SHA256_BLOCK_BYTES - 8, static_cast<uint32_t>(bitLength >> 32));
    storeBigEndian(block + SHA256_BLOCK_BYTES - 4, static_cast<uint32_t>(bitLength));
    processBlocks(context->state, block, 1);
    for (int i = 0; i < 8; ++i) storeBigEndian(digest + 4 * i, context->state[i]);
    sha256_init(context);
}

} // namespace core

std::string hmacSha256(const std::string& key, const std::string& message) {
    using namespace core;
    Sha256Context context;
    uint8_t keyBlock[SHA256_BLOCK_BYTES] = {};
    sha256_init(&context);
    if (key.size() > SHA256_BLOCK_BYTES) {
        sha256_update(&context, reinterpret_cast<const uint8_t*>(key.data()), key.size());
        sha256_final(&context, keyBlock);
    } else if (!key.empty()) {
        std::memcpy(keyBlock, key.data(), key.size());
    }

    uint8_t pad[SHA256_BLOCK_BYTES];
    for (size_t i = 0; i < SHA256_BLOCK_BYTES; ++i) pad[i] = keyBlock[i] ^ INNER_PAD_BYTE;
    uint8_t innerDigest[SHA256_DIGEST_BYTES];
    sha256_update(&context, pad, sizeof pad);
    sha256_update(&context, reinterpret_cast<const uint8_t*>(message.data()), message.size());
    sha256_final(&context, innerDigest);

    for (size_t i = 0; i < SHA256_BLOCK_BYTES; ++i) pad[i] = keyBlock[i] ^ OUTER_PAD_BYTE;
    std::string result(SHA256_DIGEST_BYTES, '\0');
    sha256_update(&context, pad, sizeof pad);
    sha256_update(&context, innerDigest, sizeof innerDigest);
    sha256_final(&context, reinterpret_cast<uint8_t*>(result.data()));

    ::explicit_bzero(keyBlock, sizeof keyBlock);
    ::explicit_bzero(pad, sizeof pad);
    ::explicit_bzero(innerDigest, sizeof innerDigest);
    ::explicit_bzero(&context, sizeof context);
    return result;
}

} // namespace kcs
