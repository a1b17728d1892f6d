// Cache file names from any URL and extension: always the folder, 40 upper-case hexadecimal
// digits, and optionally "." with 1 to 4 ASCII letters or digits; nothing from the input reaches
// the path otherwise.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/ContentCache.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool isUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kcs::ContentCache* cache = new kcs::ContentCache("ads", 100);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string url = input.substr(0, newline);
    const std::string extension = newline == std::string::npos ? "" : input.substr(newline + 1);

    const std::string fromUrl = kcs::ContentCache::extensionFromUrl(url);
    check(fromUrl.size() <= 4);
    for (char c : fromUrl) check(isAsciiAlnum(c));

    const std::string path = cache->getFilePath(url, extension);
    const std::string folder = "ads/";
    check(path.compare(0, folder.size(), folder) == 0);
    const std::string name = path.substr(folder.size());
    check(name.size() == 40 || (name.size() >= 42 && name.size() <= 45 && name[40] == '.'));
    for (size_t i = 0; i < 40; ++i) check(isUpperHex(name[i]));
    for (size_t i = 41; i < name.size(); ++i) check(isAsciiAlnum(name[i]));
    return 0;
}
