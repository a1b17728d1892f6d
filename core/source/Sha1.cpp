#include "core/Sha1.h"

#include <string.h>

#include <cstring>

#include "util/Sha1.h"

namespace kcs {
namespace {

// The last 8 bytes of the padding carry the message length in bits.
constexpr size_t LENGTH_FIELD_BYTES = 8;
constexpr uint8_t INNER_PAD_BYTE = 0x36;
constexpr uint8_t OUTER_PAD_BYTE = 0x5C;

static_assert(Sha1::DIGEST_BYTES == util::SHA1_DIGEST_BYTES && Sha1::BLOCK_BYTES == util::SHA1_BLOCK_BYTES);

void storeBigEndian(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

} // namespace

Sha1::~Sha1() {
    wipeState();
    ::explicit_bzero(m_digest, sizeof m_digest);
}

void Sha1::reset() {
    std::memcpy(m_state, util::SHA1_INITIAL_STATE, sizeof m_state);
    m_lengthBytes = 0;
    std::memset(m_block, 0, sizeof m_block);
    std::memset(m_digest, 0, sizeof m_digest);
}

void Sha1::wipeState() {
    ::explicit_bzero(m_state, sizeof m_state);
    ::explicit_bzero(&m_lengthBytes, sizeof m_lengthBytes);
    ::explicit_bzero(m_block, sizeof m_block);
}

void Sha1::update(const uint8_t* data, size_t length) {
    if (length == 0) return;
    size_t used = static_cast<size_t>(m_lengthBytes % BLOCK_BYTES);
    m_lengthBytes += length;
    if (used != 0) {
        const size_t take = std::min(length, BLOCK_BYTES - used);
        std::memcpy(m_block + used, data, take);
        data += take;
        length -= take;
        if (used + take < BLOCK_BYTES) return;
        util::sha1Blocks(m_state, m_block, 1);
    }
    const size_t blocks = length / BLOCK_BYTES;
    util::sha1Blocks(m_state, data, blocks);
    data += blocks * BLOCK_BYTES;
    length -= blocks * BLOCK_BYTES;
    if (length != 0) std::memcpy(m_block, data, length);
}

void Sha1::final() {
    const uint64_t bitLength = m_lengthBytes * 8;
    const size_t used = static_cast<size_t>(m_lengthBytes % BLOCK_BYTES);
    m_block[used] = 0x80;
    if (used + 1 > BLOCK_BYTES - LENGTH_FIELD_BYTES) {
        std::memset(m_block + used + 1, 0, BLOCK_BYTES - used - 1);
        util::sha1Blocks(m_state, m_block, 1);
        std::memset(m_block, 0, BLOCK_BYTES - LENGTH_FIELD_BYTES);
    } else {
        std::memset(m_block + used + 1, 0, BLOCK_BYTES - LENGTH_FIELD_BYTES - used - 1);
    }
    storeBigEndian(m_block + BLOCK_BYTES - 8, static_cast<uint32_t>(bitLength >> 32));
    storeBigEndian(m_block + BLOCK_BYTES - 4, static_cast<uint32_t>(bitLength));
    util::sha1Blocks(m_state, m_block, 1);
    for (int i = 0; i < 5; ++i) storeBigEndian(m_digest + 4 * i, m_state[i]);
    wipeState();
}

void Sha1::getHash(uint8_t* digest) const {
    std::memcpy(digest, m_digest, DIGEST_BYTES);
}

HmacSha1::~HmacSha1() {
    ::explicit_bzero(m_innerPad, sizeof m_innerPad);
    ::explicit_bzero(m_outerPad, sizeof m_outerPad);
}

void HmacSha1::compute(const uint8_t* message, size_t messageLength, const uint8_t* key, size_t keyLength,
                       uint8_t* digest) {
    uint8_t keyBlock[Sha1::BLOCK_BYTES] = {};
    if (keyLength > Sha1::BLOCK_BYTES) {
        m_sha1.reset();
        m_sha1.update(key, keyLength);
        m_sha1.final();
        m_sha1.getHash(keyBlock);
    } else if (keyLength != 0) {
        std::memcpy(keyBlock, key, keyLength);
    }
    for (size_t i = 0; i < Sha1::BLOCK_BYTES; ++i) {
        m_innerPad[i] = keyBlock[i] ^ INNER_PAD_BYTE;
        m_outerPad[i] = keyBlock[i] ^ OUTER_PAD_BYTE;
    }
    ::explicit_bzero(keyBlock, sizeof keyBlock);

    // The message is hashed as it comes, so its length is not bounded by a working buffer.
    uint8_t innerDigest[Sha1::DIGEST_BYTES];
    m_sha1.reset();
    m_sha1.update(m_innerPad, sizeof m_innerPad);
    m_sha1.update(message, messageLength);
    m_sha1.final();
    m_sha1.getHash(innerDigest);

    m_sha1.reset();
    m_sha1.update(m_outerPad, sizeof m_outerPad);
    m_sha1.update(innerDigest, sizeof innerDigest);
    m_sha1.final();
    m_sha1.getHash(digest);
    ::explicit_bzero(innerDigest, sizeof innerDigest);
}

} // namespace kcs
