// The store product record: any text gives a record or the JSON error, and a record's JSON reads
// back as the same record. The JSON writer drops bytes that do not decode as UTF-8, so the
// round trip is checked for UTF-8 input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalog/Product.h"
#include "lang/UTF.h"
#include "util/JSON.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        kcs::Payment::Product product(text);
        const std::string json = product.toJson();
        if (!lang::isValidUTF8(text)) return 0;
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
