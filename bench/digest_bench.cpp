// The core's digests beside OpenSSL (SHA-1, SHA-256 and their HMACs) and zlib (CRC-32) at the
// sizes the services use: a 10-digit time, a 300-byte session document, the client signature's
// 32 chained SHA-1 rounds, a 40-character CRC input; and at 64 KiB. The OpenSSL peers fetch their
// algorithms once and reuse one context, as a careful caller would; the HMAC peers are OpenSSL's
// own HMAC. Run once as is and once with OPENSSL_ia32cap=0:0 so the peer uses its integer-only code
// (no SHA-NI). The core computes its digests with these libraries, so the ratios show what its
// interfaces cost on top of them.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Sha1.h"
#include "core/Sha256.h"

namespace {

std::string input(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    return bytes;
}

const uint8_t* bytesOf(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

const std::string KEY = input(32);

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// One OpenSSL digest, fetched once, with a context reused for every hash.
class OpenSslDigest {
public:
    explicit OpenSslDigest(const char* name) : m_md(EVP_MD_fetch(nullptr, name, nullptr)), m_context(EVP_MD_CTX_new()) {}
    ~OpenSslDigest() {
        EVP_MD_CTX_free(m_context);
        EVP_MD_free(m_md);
    }
    void hash(const uint8_t* data, size_t size, uint8_t* digest) {
        unsigned int length = 0;
        EVP_DigestInit_ex2(m_context, m_md, nullptr);
        EVP_DigestUpdate(m_context, data, size);
        EVP_DigestFinal_ex(m_context, digest, &length);
    }

private:
    EVP_MD* m_md;
    EVP_MD_CTX* m_context;
};

// One OpenSSL HMAC over `digestName`, fetched once, with a context reused for every computation.
class OpenSslHmac {
public:
    explicit OpenSslHmac(const char* digestName) : m_mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr)) {
        m_context = EVP_MAC_CTX_new(m_mac);
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digestName), 0),
            OSSL_PARAM_construct_end()};
        EVP_MAC_CTX_set_params(m_context, params);
    }
    ~OpenSslHmac() {
        EVP_MAC_CTX_free(m_context);
        EVP_MAC_free(m_mac);
    }
    void compute(const std::string& key, const uint8_t* data, size_t size, uint8_t* out) {
        size_t length = 0;
        EVP_MAC_init(m_context, bytesOf(key), key.size(), nullptr);
        EVP_MAC_update(m_context, data, size);
        EVP_MAC_final(m_context, out, &length, EVP_MAX_MD_SIZE);
    }

private:
    EVP_MAC* m_mac;
    EVP_MAC_CTX* m_context;
};

void Sha1_Core(benchmark::State& state) {
    const std::string data = input(static_cast<size_t>(state.range(0)));
    kcs::Sha1 sha1;
    uint8_t digest[kcs::Sha1::DIGEST_BYTES];
    for (auto _ : state) {
        sha1.reset();
        sha1.update(bytesOf(data), data.size());
        sha1.final();
        sha1.getHash(digest);
        benchmark::DoNotOptimize(digest);
    }
    setBytes(state);
}

void Sha1_OpenSsl(benchmark::State& state) {
    const std::string data = input(static_cast<size_t>(state.range(0)));
    OpenSslDigest sha1("SHA1");
    uint8_t digest[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        sha1.hash(bytesOf(data), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    setBytes(state);
}

// The client signature: 32 rounds of SHA-1, each over the previous digest, then one HMAC.
constexpr int SIGNATURE_ROUNDS = 32;

void Signature_Core(benchmark::State& state) {
    kcs::Sha1 sha1;
    kcs::HmacSha1 hmac;
    const std::string message = input(40);
    uint8_t digest[kcs::Sha1::DIGEST_BYTES] = {1, 2, 3};
    for (auto _ : state) {
        for (int round = 0; round < SIGNATURE_ROUNDS; ++round) {
            sha1.reset();
            sha1.update(digest, sizeof digest);
            sha1.final();
            sha1.getHash(digest);
        }
        hmac.compute(bytesOf(message), message.size(), digest, sizeof digest, digest);
        benchmark::DoNotOptimize(digest);
    }
}

void Signature_OpenSsl(benchmark::State& state) {
    OpenSslDigest sha1("SHA1");
    OpenSslHmac hmac("SHA1");
    const std::string message = input(40);
    uint8_t digest[EVP_MAX_MD_SIZE] = {1, 2, 3};
    for (auto _ : state) {
        for (int round = 0; round < SIGNATURE_ROUNDS; ++round) sha1.hash(digest, 20, digest);
        hmac.compute(std::string(reinterpret_cast<char*>(digest), 20), bytesOf(message), message.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
}

void HmacSha1_Core(benchmark::State& state) {
    const std::string data = input(static_cast<size_t>(state.range(0)));
    kcs::HmacSha1 hmac;
    uint8_t digest[kcs::Sha1::DIGEST_BYTES];
    for (auto _ : state) {
        hmac.compute(bytesOf(data), data.size(), bytesOf(KEY), KEY.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    setBytes(state);
}

void HmacSha1_OpenSsl(benchmark::State& state) {
    const std::string data = input(static_cast<size_t>(state.range(0)));
    OpenSslHmac hmac("SHA1");
    uint8_t digest[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        hmac.compute(KEY, bytesOf(data), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    setBytes(state);
}

void Sha256_Core(benchmark::State& state) {
    const std::string data = input(static_cast<size_t>(state.range(0)));
    kcs::core::Sha256Context context;
    kcs::core::sha256_init(&context);
    uint8_t digest[kcs::core::SHA256_DIGEST_BYTES];
    for (auto _ : state) {
        kcs::core::sha256_update(&context, bytesOf(data), data.size());
        kcs::core::sha256_final(&context, digest);
        benchmark::DoNotOptimize(digest);
    }
    setBytes(state);
}

void Sha256_OpenSsl(benchmark::State& state) {
    const std::string data = input(static_cast<size_t>(state.range(0)));
    OpenSslDigest sha256("SHA256");
    uint8_t digest[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        sha256.hash(bytesOf(data), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    setBytes(state);
}

void HmacSha256_Core(benchmark::State& state) {
    const std::string data = input(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(kcs::hmacSha256(KEY, data));
    }
    setBytes(state);
}

void HmacSha256_OpenSsl(benchmark::State& state) {
    const std::string data = input(static_cast<size_t>(state.range(0)));
    OpenSslHmac hmac("SHA256");
    for (auto _ : state) {
        // The same result as the core's: a new string of the 32 raw bytes.
        std::string out(32, '\0');
        hmac.compute(KEY, bytesOf(data), data.size(), reinterpret_cast<uint8_t*>(out.data()));
        benchmark::DoNotOptimize(out);
    }
    setBytes(state);
}

void Crc32_Core(benchmark::State& state) {
    const std::string data = input(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kcs::core::crc32(data));
    setBytes(state);
}

void Crc32_Zlib(benchmark::State& state) {
    const std::string data = input(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(::crc32_z(0, bytesOf(data), data.size()));
    setBytes(state);
}

} // namespace

BENCHMARK(Sha1_Core)->Arg(10)->Arg(300)->Arg(64 << 10);
BENCHMARK(Sha1_OpenSsl)->Arg(10)->Arg(300)->Arg(64 << 10);
BENCHMARK(Signature_Core);
BENCHMARK(Signature_OpenSsl);
BENCHMARK(HmacSha1_Core)->Arg(10)->Arg(300)->Arg(64 << 10);
BENCHMARK(HmacSha1_OpenSsl)->Arg(10)->Arg(300)->Arg(64 << 10);
BENCHMARK(Sha256_Core)->Arg(10)->Arg(300)->Arg(64 << 10);
BENCHMARK(Sha256_OpenSsl)->Arg(10)->Arg(300)->Arg(64 << 10);
BENCHMARK(HmacSha256_Core)->Arg(10)->Arg(300)->Arg(64 << 10);
BENCHMARK(HmacSha256_OpenSsl)->Arg(10)->Arg(300)->Arg(64 << 10);
BENCHMARK(Crc32_Core)->Arg(40)->Arg(64 << 10);
BENCHMARK(Crc32_Zlib)->Arg(40)->Arg(64 << 10);

BENCHMARK_MAIN();
