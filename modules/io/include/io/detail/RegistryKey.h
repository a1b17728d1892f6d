#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "util/JSON.h"

namespace host::base {
class Settings;
}

namespace io::detail {

// The registry key that `settings` names: REGISTRY_KEY_SETTING's 32 bytes, or those of
// DEFAULT_REGISTRY_KEY when the setting is absent. None, logged here at ERROR without any value,
// when the settings file failed to load or when the setting is not 64 hexadecimal digits: a wrong
// key would make the registry's file unreadable and the next save would replace it. Never throws.
std::optional<std::vector<uint8_t>> registryKeyFromSettings(const host::base::Settings& settings);

// The key of this process, from host::base::Settings::shared() on first use (so its ERROR comes
// once). Any thread.
std::optional<std::vector<uint8_t>> registryKey();

// Test control: the registry takes its key from `settings` (kept by the caller until the next
// call); null goes back to the shared settings. Any thread.
void useRegistrySettingsForTesting(const host::base::Settings* settings);

// The tree stored in the registry file's `bytes` under `key`: Null, logged at ERROR, for an empty
// file or one that does not decrypt; otherwise the parsed text, Null for an empty one. Throws util::JSON::ParseError for
// text that is not JSON and util::JSON::BadType for a top that is neither an Object nor null.
util::JSON decodeRegistryFile(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& key);

// Test control: how long an outermost accessor waits for another process's lock; a negative value
// restores the default. Any thread.
void setRegistryLockTimeoutForTesting(int64_t timeoutMillis);

} // namespace io::detail
