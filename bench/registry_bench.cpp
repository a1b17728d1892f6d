// One read-only registry accessor on a registry of 50 keys, beside a peer that does the same work
// with OpenSSL, nlohmann-json and plain POSIX calls: read the file, decrypt, parse, serialise,
// encrypt, write a temporary file, synchronise it, rename it and synchronise the folder. Both
// include the storage's synchronisation, which usually dominates; the ratio shows what the
// framework adds on top of it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "io/FileSystem.h"
#include "io/Registry.h"
#include "util/JSON.h"

namespace {

constexpr int KEYS = 50;

// A scratch data root for the whole run, removed at exit.
const std::string& folder() {
    static const std::string* path = [] {
        char pattern[] = "/tmp/registry-bench-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return new std::string(pattern);
    }();
    return *path;
}

void fillRegistry() {
    io::AppDataFileSystem::setRootPath(folder());
    io::RegistryAccessor accessor;
    util::JSON& cloud = io::RegistryAccessor::getRoot()["cloud"];
    for (int i = 0; i < KEYS; ++i) {
        cloud["key" + std::to_string(i)] = util::JSON("a stored value of about forty characters " + std::to_string(i));
    }
}

void Registry_ReadOnlyAccessor(benchmark::State& state) {
    fillRegistry();
    for (auto _ : state) {
        io::RegistryAccessor accessor;
        benchmark::DoNotOptimize(io::RegistryAccessor::getRoot().findMember("cloud"));
    }
}

// The peer's file, with the same plaintext size.
const std::vector<uint8_t> PEER_KEY(32, 0x5a);
const std::vector<uint8_t> PEER_IV(16, 0);

std::vector<uint8_t> peerCipher(const std::vector<uint8_t>& in, bool encrypt) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    std::vector<uint8_t> out(in.size() + 16);
    int length = 0;
    int final = 0;
    EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, PEER_KEY.data(), PEER_IV.data(), encrypt ? 1 : 0);
    EVP_CipherUpdate(context, out.data(), &length, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(context, out.data() + length, &final);
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<size_t>(length + final));
    return out;
}

void writeDurably(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".peer.tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::fsync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), path.c_str());
    const int dir = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
}

void Registry_PeerOpenSslNlohmann(benchmark::State& state) {
    const std::string path = folder() + "/peer.registry";
    {
        nlohmann::json root;
        for (int i = 0; i < KEYS; ++i) {
            root["cloud"]["key" + std::to_string(i)] =
                "a stored value of about forty characters " + std::to_string(i);
        }
        const std::string text = root.dump();
        writeDurably(path, peerCipher(std::vector<uint8_t>(text.begin(), text.end()), true));
    }
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        const std::vector<uint8_t> plain = peerCipher(file, false);
        const nlohmann::json root = nlohmann::json::parse(plain.begin(), plain.end());
        benchmark::DoNotOptimize(root.find("cloud"));
        const std::string text = root.dump();
        writeDurably(path, peerCipher(std::vector<uint8_t>(text.begin(), text.end()), true));
    }
}

} // namespace

BENCHMARK(Registry_ReadOnlyAccessor)->Unit(benchmark::kMicrosecond);
BENCHMARK(Registry_PeerOpenSslNlohmann)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
