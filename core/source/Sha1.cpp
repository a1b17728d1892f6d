/*
 * Drives a library digest as SHA-1 and builds HMAC-SHA1 on it. A hash needs reset, then update,
 * then final before getHash reads it. HmacSha1 reuses its one Sha1 for the long-key, inner and
 * outer hashes in turn.
 */
#include "core/Sha1.h"

#include <string.h>

#include <cstring>

#include "LibraryDigest.h"

namespace kcs {
namespace {

constexpr uint8_t INNER_PAD_BYTE = 0x36;
constexpr uint8_t OUTER_PAD_BYTE = 0x5C;

} // namespace

Sha1::Sha1() : m_state(std::make_unique<core::detail::LibraryDigest>(core::detail::DigestKind::SHA1)) {}

// Wipes the last digest so it does not stay behind in freed memory.
Sha1::~Sha1() {
    ::explicit_bzero(m_digest, sizeof m_digest);
}

void Sha1::reset() {
    m_state->init();
    // Zeroed here, so getHash after a reset without final yields all zero bytes.
    std::memset(m_digest, 0, sizeof m_digest);
}

void Sha1::update(const uint8_t* data, size_t length) {
    m_state->update(data, length);
}

void Sha1::final() {
    m_state->final(m_digest);
}

void Sha1::getHash(uint8_t* digest) const {
    std::memcpy(digest, m_digest, DIGEST_BYTES);
}

HmacSha1::~HmacSha1() {
    ::explicit_bzero(m_innerPad, sizeof m_innerPad);
    ::explicit_bzero(m_outerPad, sizeof m_outerPad);
}

// A key longer than a block is hashed and its digest fills the front of the zeroed block. A
// shorter key is copied in as it is, and an empty key leaves the block all zero, which still gives
// a valid HMAC.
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
