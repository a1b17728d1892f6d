#pragma once

#include <cstddef>
#include <cstdint>

struct evp_md_st;
struct evp_md_ctx_st;

namespace kcs::core::detail {

enum class DigestKind { SHA1, SHA256 };

// A reusable context of libcrypto's digest `kind`: the algorithm is fetched once per process and
// the context allocated once per object, so a hash allocates nothing. One thread at a time per
// object.
class LibraryDigest {
public:
    // Ready for a hash. Throws lang::Exception when libcrypto lacks the algorithm, std::bad_alloc
    // when the context cannot be made.
    explicit LibraryDigest(DigestKind kind);
    // Frees the context, which libcrypto wipes.
    ~LibraryDigest();
    LibraryDigest(const LibraryDigest&) = delete;
    LibraryDigest& operator=(const LibraryDigest&) = delete;

    // Starts a new hash. The library's context is set up when the hash's first bytes or its end
    // arrive, so a context re-initialised after each hash costs nothing until it is used again.
    void init() { m_started = false; }
    void update(const uint8_t* data, size_t length);
    // Writes the digest (20 or 32 bytes) to `digest`; the context then needs `init` again.
    void final(uint8_t* digest);

private:
    void start();

    const evp_md_st* m_md;
    bool m_started = false;
    evp_md_ctx_st* m_context;
};

} // namespace kcs::core::detail
