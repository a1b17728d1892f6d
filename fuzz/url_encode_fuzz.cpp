#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Request.h"

namespace {

// Only the unreserved characters and "%" with two upper-case hexadecimal digits.
void checkEncoded(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            continue;
        }
        if (c != '%' || i + 2 >= text.size()) std::abort();
        for (size_t k = i + 1; k <= i + 2; ++k) {
            const char digit = text[k];
            if (!((digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F'))) std::abort();
        }
        i += 2;
    }
}

std::string unescape(const std::string& text) {
    int size = 0;
    char* raw = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &size);
    if (raw == nullptr) std::abort();
    std::string decoded(raw, static_cast<size_t>(size));
    curl_free(raw);
    return decoded;
}

} // namespace

// Texts from content, device facts and user input are encoded into query strings and form bodies.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string encoded = kcs::core::urlEncode(input);
    checkEncoded(encoded);
    if (unescape(encoded) != input) std::abort();

    // A form body of two pairs: the input split in half, then in quarters.
    const size_t half = input.size() / 2;
    const std::string first = input.substr(0, half);
    const std::string second = input.substr(half);
    const kcs::FormDataBody body(kcs::ParameterList{{first.substr(0, half / 2), first.substr(half / 2)},
                                                    {second.substr(0, second.size() / 2), second.substr(second.size() / 2)}});
    const std::string form = body.content();
    const size_t amp = form.find('&');
    if (amp == std::string::npos || form.find('&', amp + 1) != std::string::npos) std::abort();
    const std::string pairs[2] = {form.substr(0, amp), form.substr(amp + 1)};
    std::string joined;
    for (const std::string& pair : pairs) {
        const size_t equals = pair.find('=');
        if (equals == std::string::npos || pair.find('=', equals + 1) != std::string::npos) std::abort();
        checkEncoded(pair.substr(0, equals));
        checkEncoded(pair.substr(equals + 1));
        joined += unescape(pair.substr(0, equals)) + unescape(pair.substr(equals + 1));
    }
    if (joined != input) std::abort();
    return 0;
}
