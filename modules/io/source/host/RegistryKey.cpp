#include "io/detail/RegistryKey.h"

#include <string>

#include "host/base/Files.h"
#include "host/base/Settings.h"
#include "host/base/ThreadAnnotations.h"
#include "io/Registry.h"
#include "lang/Log.h"

namespace io::detail {
namespace {

constexpr size_t KEY_BYTES = 32;

// The 32 bytes of 64 hexadecimal digits, or none for any other text.
std::optional<std::vector<uint8_t>> decodeKey(const std::string& text) {
    if (text.size() != 2 * KEY_BYTES) return std::nullopt;
    std::optional<std::string> bytes = host::base::hexDecode(text);
    if (!bytes) return std::nullopt;
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

struct KeySource {
    host::base::Mutex mutex;
    const host::base::Settings* settings TESSEL_GUARDED_BY(mutex) = nullptr; // null: the shared settings
    std::optional<std::optional<std::vector<uint8_t>>> key TESSEL_GUARDED_BY(mutex); // outer: computed
};

KeySource& keySource() {
    static KeySource* source = new KeySource;
    return *source;
}

} // namespace

std::optional<std::vector<uint8_t>> registryKeyFromSettings(const host::base::Settings& settings) {
    if (!settings.loadError().empty()) {
        // Said here as well as by the process entry, so that every program on the framework
        // learns why its registry writes go nowhere.
        LANG_LOG("", lang::log::ERROR,
                 "The deployment settings could not be loaded; the registry file is neither read nor written");
        return std::nullopt;
    }
    if (!settings.contains(REGISTRY_KEY_SETTING)) return decodeKey(DEFAULT_REGISTRY_KEY);
    std::optional<std::vector<uint8_t>> key = decodeKey(settings.getString(REGISTRY_KEY_SETTING, ""));
    if (!key) {
        LANG_LOG("", lang::log::ERROR,
                 "The setting %s is not 64 hexadecimal digits; the registry file is left untouched",
                 REGISTRY_KEY_SETTING);
    }
    return key;
}

std::optional<std::vector<uint8_t>> registryKey() {
    KeySource& source = keySource();
    host::base::MutexLock lock(source.mutex);
    if (!source.key) {
        source.key = registryKeyFromSettings(source.settings ? *source.settings : host::base::Settings::shared());
    }
    return *source.key;
}

void useRegistrySettingsForTesting(const host::base::Settings* settings) {
    KeySource& source = keySource();
    host::base::MutexLock lock(source.mutex);
    source.settings = settings;
    source.key.reset();
}

} // namespace io::detail
