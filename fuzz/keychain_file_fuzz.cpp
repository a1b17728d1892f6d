// The keychain's store file from any bytes: anything this store did not write is DECODE_ERROR,
// never a crash, and what decodes holds items whose data is whole bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/keychain/detail/KeychainFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<host::keychain::Item> items;
    const host::keychain::OSStatus status = host::keychain::detail::decodeStore(text, items);
    if (status != host::keychain::SUCCESS && status != host::keychain::DECODE_ERROR) std::abort();
    if (status == host::keychain::DECODE_ERROR && !items.empty()) std::abort();
    return 0;
}
