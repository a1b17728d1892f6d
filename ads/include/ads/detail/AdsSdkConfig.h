#pragma once

#include <string>

// How the network ad view reads an ad's "sdkConfig": a JSON array whose first element is an
// object with "sdk", "config", "adId" and "linkId".
namespace kcs::ads::internal {

// The first network entry as the view keeps it: the network's name, the configuration handed to
// its adaptor (compact JSON text), the ad and link ids.
struct NetworkEntry {
    std::string name;
    std::string config;
    std::string adId;
    std::string linkId;
};

// What readSdkConfig got to.
struct SdkConfigReading {
    bool arrayRead = false; // the text is a JSON array
    bool empty = false;     // ... with no element
};

// Reads `text` into `entry`. Once the first element is known to be an object the four texts are
// emptied and filled one by one. The copy of "config" gets "rewardable" true when `rewardable`
// and "uiProperties" when `uiProperties` is not empty. Throws util::JSON's exceptions on malformed
// text or a member of the wrong type; `reading` and `entry` then hold what was done before.
void readSdkConfig(const std::string& text, bool rewardable, const std::string& uiProperties, NetworkEntry& entry,
                   SdkConfigReading& reading);

} // namespace kcs::ads::internal
