#include "ads/detail/AdsProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Ad answers and tracking replies come from the network: any bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    try {
        const auto record = kcs::ads::flattenAdAnswer(body);
        // The record is "an ad" exactly when the answer object has "type".
        const util::JSON root = util::JSON::parse(body);
        if ((record.count("type") != 0) != root.has("type")) std::abort();
        if (record.size() != root.getMembers().size()) std::abort();
    } catch (const std::exception&) {
        // Not an object: no ad.
    }
    std::string voucher;
    int unseen = 0;
    kcs::ads::readTrackingReply(body, voucher, unseen);
    if (body == "OK" && (!voucher.empty() || unseen != -1)) std::abort();
    return 0;
}
