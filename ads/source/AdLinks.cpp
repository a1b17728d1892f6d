/*
 * Parses the JSON strings that an ad answer carries and checks link schemes. readSdkName takes the
 * "sdk" string of the first network in an sdkConfig array, and readTrackingLinks appends the
 * impression and click strings of a trackingLinks object, up to a per-kind cap. urlScheme
 * lowercases the part of a URL before its first colon. Parse and type errors are caught and
 * logged, so callers get an empty name, or whatever links were appended before the error.
 */
#include "ads/detail/AdLinks.h"

#include <cctype>

#include "lang/Log.h"
#include "util/JSON.h"

namespace kcs::ads {
namespace {

constexpr const char* TAG = "Ads/Manager";

// Appends the Strings of `list` to `links` up to the limit; true when some were dropped. Throws
// BadType for an element that is not a String.
bool appendLinks(const util::JSON& list, std::vector<std::string>& links) {
    bool dropped = false;
    for (const util::JSON& element : list.getArray()) {
        // Each element is read with getString before the cap is checked, so a non-String element
        // throws even after the cap is reached.
        const std::string& link = element.getString();
        if (links.size() < MAX_TRACKING_LINKS)
            links.push_back(link);
        else
            dropped = true;
    }
    return dropped;
}

} // namespace

std::string readSdkName(const std::string& sdkConfig) {
    try {
        const util::JSON root = util::JSON::parse(sdkConfig);
        const std::vector<util::JSON>& networks = root.getArray();
        // An empty array or a missing "sdk" key yields no name. A first element that is not an
        // Object throws, and the error is logged below.
        if (networks.empty()) return "";
        const util::JSON& first = networks.front();
        first.checkType(util::JSON::Type::Object);
        const util::JSON* sdk = first.find("sdk");
        if (!sdk) return "";
        return sdk->getString();
    } catch (const std::exception& e) {
        LANG_LOG(TAG, lang::log::ERROR, "Error parsing sdkConfig: %s", e.what());
        return "";
    }
}

void readTrackingLinks(const std::string& text, std::vector<std::string>& impressionLinks,
                       std::vector<std::string>& clickLinks) {
    bool dropped = false;
    try {
        const util::JSON root = util::JSON::parse(text);
        root.checkType(util::JSON::Type::Object);
        if (const util::JSON* impression = root.find("impression")) dropped |= appendLinks(*impression, impressionLinks);
        // Impression links are appended before click links are read, so a bad click list still
        // keeps the impressions. A non-Object root adds neither.
        if (const util::JSON* click = root.find("click")) dropped |= appendLinks(*click, clickLinks);
    } catch (const std::exception& e) {
        LANG_LOG(TAG, lang::log::ERROR, "Error parsing tracking links: %s", e.what());
    }
    if (dropped)
        LANG_LOG(TAG, lang::log::WARNING, "Tracking links beyond %zu per kind dropped", MAX_TRACKING_LINKS);
}

std::string urlScheme(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return "";
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        const bool valid = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        // Bytes of 0x80 and above are refused even where the locale counts them as letters.
        if (!valid || c >= 0x80) return "";
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

} // namespace kcs::ads
