/*
 * Exposes a library SHA-256 digest through C-style init, update and final calls and builds
 * HMAC-SHA256 on them. hmacSha256 returns the raw digest bytes in a string, not hex text.
 */
#include "core/Sha256.h"

#include "LibraryDigest.h"

#include <string.h>

#include <cstring>

namespace kcs {
namespace core {
namespace {

constexpr uint8_t INNER_PAD_BYTE = 0x36;
constexpr uint8_t OUTER_PAD_BYTE = 0x5C;

} // namespace

Sha256Context::Sha256Context() : state(std::make_unique<detail::LibraryDigest>(detail::DigestKind::SHA256)) {}

Sha256Context::~Sha256Context() = default;

void sha256_init(Sha256Context* context) {
    context->state->init();
}

void sha256_update(Sha256Context* context, const uint8_t* data, size_t length) {
    context->state->update(data, length);
}

// Reinitialises after writing the digest, so the context can hash the next message with no further
// init; hmacSha256 relies on this between its key, inner and outer passes.
void sha256_final(Sha256Context* context, uint8_t* digest) {
    context->state->final(digest);
    context->state->init();
}

} // namespace core

std::string hmacSha256(const std::string& key, const std::string& message) {
    using namespace core;
    // One context per thread, made on the thread's first call, so a call allocates only its result.
    thread_local Sha256Context context;
    uint8_t keyBlock[SHA256_BLOCK_BYTES] = {};
    sha256_init(&context);
    // A key longer than a block is replaced by its digest at the front of keyBlock, and the rest
    // stays zero, as it does for a short key.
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

    // The one pad buffer serves both passes: it is refilled with the outer pad only after the
    // inner digest is done.
    for (size_t i = 0; i < SHA256_BLOCK_BYTES; ++i) pad[i] = keyBlock[i] ^ OUTER_PAD_BYTE;
    std::string result(SHA256_DIGEST_BYTES, '\0');
    sha256_update(&context, pad, sizeof pad);
    sha256_update(&context, innerDigest, sizeof innerDigest);
    sha256_final(&context, reinterpret_cast<uint8_t*>(result.data()));

    ::explicit_bzero(keyBlock, sizeof keyBlock);
    ::explicit_bzero(pad, sizeof pad);
    ::explicit_bzero(innerDigest, sizeof innerDigest);
    return result;
}

} // namespace kcs
