/*
 * Keeps a process-wide, mutex-guarded map from SDK class names to factories, and reads ad network
 * settings from JSON. The settings are read in two ways: a flat object becomes a key-to-text
 * dictionary, and the first element of an "sdkConfig" array becomes a NetworkEntry. That entry
 * carries extra "rewardable" and "uiProperties" members in its config text for the adaptor.
 */
#include "ads/detail/AdsSdkConfig.h"

#include <utility>

#include "ads/AdsSdk.h"
#include "host/base/ThreadAnnotations.h"
#include "lang/Log.h"
#include "util/JSON.h"

namespace kcs::ads {

namespace {

struct Registry {
    host::base::Mutex mutex;
    std::map<std::string, AdsSdkFactory> factories TESSEL_GUARDED_BY(mutex);
};

Registry& registry() {
    // The registry is allocated once and never destroyed, so registrations and look-ups made while
    // the program exits still find it.
    static auto* instance = new Registry;
    return *instance;
}

} // namespace

void registerAdsSdk(const std::string& className, AdsSdkFactory factory) {
    Registry& all = registry();
    host::base::MutexLock lock(all.mutex);
    // Registering a name that is already present replaces its earlier factory.
    all.factories[className] = std::move(factory);
}

void unregisterAdsSdkForTesting(const std::string& className) {
    Registry& all = registry();
    host::base::MutexLock lock(all.mutex);
    all.factories.erase(className);
}

AdsSdkFactory findAdsSdk(const std::string& className) {
    Registry& all = registry();
    host::base::MutexLock lock(all.mutex);
    const auto found = all.factories.find(className);
    // The factory is returned by value, so the caller runs it after the lock is released. An
    // unknown name gives an empty factory.
    return found == all.factories.end() ? AdsSdkFactory() : found->second;
}

std::map<std::string, std::string> jsonToDictionary(const std::string& config) {
    std::map<std::string, std::string> dictionary;
    try {
        const util::JSON json = util::JSON::parse(config);
        json.checkType(util::JSON::Type::Object);
        for (const auto& [key, value] : json.getMembers())
            dictionary[key] = value.getType() == util::JSON::Type::String ? value.getString() : value.toString();
    } catch (const lang::Exception& e) {
        LANG_LOG("Ads/AdsSdk", lang::log::ERROR, "Failed to parse SDK config: %s", e.what());
    }
    return dictionary;
}

namespace internal {

void readSdkConfig(const std::string& text, bool rewardable, const std::string& uiProperties, NetworkEntry& entry,
                   SdkConfigReading& reading) {
    const util::JSON json = util::JSON::parse(text);
    json.checkType(util::JSON::Type::Array);
    // This is set only once the text is known to be an array, so the caller can tell unreadable
    // text from a readable one. Errors from parsing, or from the first element's check, propagate
    // to the caller.
    reading.arrayRead = true;
    const auto& elements = json.getArray();
    if (elements.empty()) {
        // An empty array leaves the entry untouched.
        reading.empty = true;
        return;
    }
    const util::JSON& first = elements.front();
    first.checkType(util::JSON::Type::Object);
    // Only the first element is used, and the entry is cleared first, so any member missing from
    // that element ends up empty.
    entry = NetworkEntry();
    if (const util::JSON* sdk = first.find("sdk")) entry.name = sdk->getString();
    if (const util::JSON* config = first.find("config")) {
        util::JSON copy = *config;
        if (rewardable) copy["rewardable"] = util::JSON(true);
        if (!uiProperties.empty()) copy["uiProperties"] = util::JSON(uiProperties);
        entry.config = copy.toString();
    }
    if (const util::JSON* adId = first.find("adId")) entry.adId = adId->getString();
    if (const util::JSON* linkId = first.find("linkId")) entry.linkId = linkId->getString();
}

} // namespace internal

} // namespace kcs::ads
