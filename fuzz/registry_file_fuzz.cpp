// The registry's file from any bytes, decrypted and parsed with one fixed key: a damaged or
// planted file must load as a tree or fail with the framework's errors, never crash. The first byte
// chooses the input's form: even, the rest is the file as stored; odd, the rest is plaintext that
// is encrypted first, so the parser behind the cipher is reached with readable seeds.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "io/detail/RegistryKey.h"
#include "util/AESCipher.h"
#include "util/JSON.h"

namespace {

const std::vector<uint8_t>& fuzzKey() {
    static const std::vector<uint8_t> key = [] {
        std::vector<uint8_t> bytes(32);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        return bytes;
    }();
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> file(data + 1, data + size);
    if (data[0] % 2 == 1) {
        std::vector<uint8_t> encrypted;
        util::AESCipher::create(fuzzKey(), util::AESCipher::KEY_LENGTH_FROM_KEY, util::AESCipher::PAD_MODE_RANDOM)
            ->encrypt(std::span<const uint8_t>(file), encrypted);
        file = std::move(encrypted);
    }
    try {
        const util::JSON root = io::detail::decodeRegistryFile(file, fuzzKey());
        if (root.getType() != util::JSON::Type::Null && root.getType() != util::JSON::Type::Object) std::abort();
        // What loaded must save and load back the same.
        const std::string text = root.toString(false);
        if (util::JSON::parse(text).toString(false) != text) std::abort();
    } catch (const std::exception&) {
        // util::JSON::ParseError and util::JSON::BadType: the registry logs them and starts empty.
    }
    return 0;
}
