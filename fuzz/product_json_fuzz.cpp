// The store product record: any text gives a record or the JSON error, and a record's JSON reads
// back as the same record. The JSON writer drops bytes that do not decode as UTF-8, so the
// round trip is checked for UTF-8 input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalog/Product.h"
#include "util/JSON.h"

namespace {

bool isUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            value = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (value < minimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        kcs::Payment::Product product(text);
        const std::string json = product.toJson();
        if (!isUtf8(text)) return 0;
        kcs::Payment::Product again(json);
        if (again.toJson() != json || again.getReferencePrice() != product.getReferencePrice() ||
            again.getClientData() != product.getClientData() ||
            again.getProviderData() != product.getProviderData()) {
            std::abort();
        }
    } catch (const util::JSON::JSONException&) {
        // A missing or mistyped required key.
    }
    return 0;
}
