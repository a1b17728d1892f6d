/*
 * Derives the login, server-time and session-document signatures from a shared secret, and checks
 * a client's login signature by recomputing it. The helpers in the anonymous namespace turn raw
 * digests into text. clientSignature prints its 20-byte HMAC-SHA1 as 40 upper-case hex digits.
 * timeSignature and documentSignature print their 32-byte HMAC-SHA256 as Base64url.
 * verifyClientSignature validates both hex inputs before calling clientSignature, so a bad salt
 * yields false instead of an exception.
 */
#include "Signatures.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>
#include <string>

namespace cloud {
namespace {

// The client hashes its key material this many times before it signs.
constexpr int SIGNING_KEY_HASHINGS = 32;
// The time signature's key is padded to this length.
constexpr size_t TIME_KEY_LENGTH = 32;
// Twenty bytes are the 40 hex digits isUpperHex40 demands, so the decoding loop never reads past
// the salt.
constexpr size_t SALT_BYTES = 20;

// Only digits and upper-case A to F count; lower-case hex gives -1 and fails isUpperHex40.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string upperHex(const unsigned char* bytes, size_t size) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += DIGITS[bytes[i] >> 4];
        out += DIGITS[bytes[i] & 0x0F];
    }
    return out;
}

// Full 3-byte groups become 4 characters; one leftover byte adds 2 characters and two add 3, with
// no '='. A 32-byte MAC is 10 groups plus 2 bytes, so 43 characters.
std::string base64UrlWithoutPadding(const unsigned char* bytes, size_t size) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        uint32_t n = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += ALPHABET[(n >> 6) & 63];
        out += ALPHABET[n & 63];
    }
    if (size - i == 1) {
        uint32_t n = uint32_t{bytes[i]} << 16;
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
    } else if (size - i == 2) {
        uint32_t n = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += ALPHABET[(n >> 6) & 63];
    }
    return out;
}

} // namespace

bool isUpperHex40(std::string_view text) {
    if (text.size() != 40) return false;
    for (char c : text) {
        if (hexValue(c) < 0) return false;
    }
    return true;
}

std::string clientSignature(std::string_view secret, std::string_view clientId, std::string_view saltHex) {
    if (!isUpperHex40(saltHex)) throw std::invalid_argument("salt is not 40 upper-case hex digits");
    std::string material(secret);
    for (size_t i = 0; i < SALT_BYTES; ++i) {
        // Each digit pair becomes one raw byte after the secret: "A0" gives 10 * 16 + 0 = 160.
        material += static_cast<char>(hexValue(saltHex[2 * i]) * 16 + hexValue(saltHex[2 * i + 1]));
    }
    std::array<unsigned char, SHA_DIGEST_LENGTH> key{};
    SHA1(reinterpret_cast<const unsigned char*>(material.data()), material.size(), key.data());
    // The SHA-1 above counts as the first, so this loop adds 31 more; each pass hashes the
    // previous 20-byte digest.
    for (int i = 1; i < SIGNING_KEY_HASHINGS; ++i) {
        std::array<unsigned char, SHA_DIGEST_LENGTH> next{};
        SHA1(key.data(), key.size(), next.data());
        key = next;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int macSize = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(clientId.data()), clientId.size(), mac.data(), &macSize);
    return upperHex(mac.data(), macSize);
}

bool verifyClientSignature(std::string_view secret, std::string_view clientId, std::string_view saltHex,
                           std::string_view signatureHex) {
    if (!isUpperHex40(saltHex) || !isUpperHex40(signatureHex)) return false;
    const std::string expected = clientSignature(secret, clientId, saltHex);
    // Both sides are 40 characters by now, and the comparison takes the same time wherever they
    // differ.
    return CRYPTO_memcmp(expected.data(), signatureHex.data(), expected.size()) == 0;
}

std::string timeSignature(std::string_view secret, uint64_t time) {
    std::string key(secret);
    // A secret "abc" becomes "abc" plus 29 '='; 32 characters or more are used unchanged.
    if (key.size() < TIME_KEY_LENGTH) key.append(TIME_KEY_LENGTH - key.size(), '=');
    // The time is signed as decimal text, so 42 is the two bytes "42".
    const std::string message = std::to_string(time);
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int macSize = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &macSize);
    return base64UrlWithoutPadding(mac.data(), macSize);
}

std::string documentSignature(std::string_view secret, std::string_view env) {
    std::string key(secret);
    if (key.size() < TIME_KEY_LENGTH) key.append(TIME_KEY_LENGTH - key.size(), '=');
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int macSize = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(env.data()),
         env.size(), mac.data(), &macSize);
    return base64UrlWithoutPadding(mac.data(), macSize);
}

std::string randomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
        throw std::runtime_error("no random bytes");
    }
    std::string hex = upperHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    // upperHex is shared with the signatures, so its letters are folded to lower case here; 16
    // bytes give 32 digits.
    for (char& c : hex) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return hex;
}

} // namespace cloud
