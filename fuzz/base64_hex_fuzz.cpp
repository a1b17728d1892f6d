// The Base64 and hexadecimal decoders from any text (host/base's, used by the stored files, and the
// framework's util::BaseN hexadecimal codec): they decode or refuse, never crash, and what they
// decode encodes back to bytes that decode the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/base/Files.h"
#include "host/base/detail/Base64.h"
#include "lang/Exception.h"
#include "util/BaseN.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto decoded = host::base::detail::base64Decode(text)) {
        const std::string encoded = host::base::detail::base64Encode(*decoded);
        const auto again = host::base::detail::base64Decode(encoded);
        if (!again || *again != *decoded) std::abort();
    }
    const host::base::Data bytes(data, data + size);
    const auto roundTrip = host::base::detail::base64Decode(host::base::detail::base64Encode(bytes));
    if (!roundTrip || *roundTrip != bytes) std::abort();

    if (auto decoded = host::base::hexDecode(text)) {
        if (decoded->size() * 2 != text.size()) std::abort();
        for (size_t i = 0; i < decoded->size(); ++i) {
            const int high = host::base::hexDigitValue(text[2 * i]);
            const int low = host::base::hexDigitValue(text[2 * i + 1]);
            if (static_cast<unsigned char>((*decoded)[i]) != (high << 4 | low)) std::abort();
        }
    }

    try {
        const std::string decoded = util::BaseN<1, 2>::decode(text.data(), text.size());
        if (util::BaseN<1, 2>::decode(util::BaseN<1, 2>::encode(decoded)) != decoded) std::abort();
    } catch (const lang::Exception&) {
        // a byte outside the alphabet
    }
    return 0;
}
