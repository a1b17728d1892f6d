#include "LibraryDigest.h"

#include <openssl/evp.h>

#include <new>

#include "lang/Exception.h"

namespace kcs::core::detail {
namespace {

// Fetched once and kept for the life of the process.
const EVP_MD* fetch(DigestKind kind) {
    static const EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    const EVP_MD* md = kind == DigestKind::SHA1 ? sha1 : sha256;
    if (md == nullptr) {
        throw lang::Exception(lang::Format("libcrypto has no {0} digest", kind == DigestKind::SHA1 ? "SHA-1" : "SHA-256"));
    }
    return md;
}

} // namespace

LibraryDigest::LibraryDigest(DigestKind kind) : m_md(fetch(kind)), m_context(EVP_MD_CTX_new()) {
    if (m_context == nullptr) throw std::bad_alloc();
}

LibraryDigest::~LibraryDigest() {
    EVP_MD_CTX_free(m_context);
}

void LibraryDigest::start() {
    EVP_DigestInit_ex2(m_context, m_md, nullptr);
    m_started = true;
}

void LibraryDigest::update(const uint8_t* data, size_t length) {
    if (length == 0) return;
    if (!m_started) start();
    EVP_DigestUpdate(m_context, data, length);
}

void LibraryDigest::final(uint8_t* digest) {
    if (!m_started) start();
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, digest, &length);
}

} // namespace kcs::core::detail
