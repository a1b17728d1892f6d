#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "host/base/ThreadAnnotations.h"

namespace pf {

// When the keychain lets an item be read.
enum class Accessibility : int32_t { WHEN_UNLOCKED = 0, AFTER_FIRST_UNLOCK = 1, ALWAYS = 2 };

// The keychain store that keeps the vendor identifier across reinstallation of the
// application: one generic-password item per key (the key is the account, serviceName() the
// service; no access group is named), and a buffer of the last string read or written per key.
// Failures of the keychain are lang::Exception with the platform's status code as the number.
// Thread-safe: each operation runs whole under the controller's lock.
class KeychainAccessController {
public:
    static KeychainAccessController& sharedKeychainController();

    // The bundle identifier with the text from its last "." to its end replaced by
    // ".GenericKeychainSuite"; an identifier without "." is followed by it as a whole.
    std::string serviceName() const;

    // The item's data for `key`, or none when there is no item, its data is not UTF-8 or the
    // keychain fails (which is logged).
    std::optional<std::string> stringForKey(const std::string& key);

    // Stores `string` under `key` with Accessibility::WHEN_UNLOCKED, or deletes the item when
    // `string` is none. Returns true; throws lang::Exception "Keychain could not delete item.
    // Error code:{0}" (also when there is no item to delete), "Keychain could not update a
    // string. Error code:{0}" or "Keychain could not add a string. Error code:{0}".
    bool storeString(const std::optional<std::string>& string, const std::string& key);
    bool storeString(const std::optional<std::string>& string, const std::string& key,
                     Accessibility accessibleAttribute);

    // For "values.<key>": takes the keychain's string for the key into the buffer when there is
    // one, then answers the buffer's entry. Any other path names nothing.
    std::optional<std::string> valueForKeyPath(const std::string& keyPath);

    // For "values.<key>": stores `value` in the keychain (none deletes it) unless the keychain
    // holds that string already, then sets the buffer's entry. Throws as storeString does, and
    // lang::Exception "Unknown key path: {0}" for any other path.
    void setValue(const std::optional<std::string>& value, const std::string& keyPath);
    void setValue(const std::optional<std::string>& value, const std::string& keyPath,
                  Accessibility accessibleAttribute);

    // A copy of the buffer: key to the last string read or written.
    std::map<std::string, std::string> values() const;

    // The team prefix of the application's access group, read from a probe item (account
    // "bundleSeedID", empty service) that is added when missing; none when the keychain fails.
    std::optional<std::string> bundleSeedID();
    // bundleSeedID(), ".", and serviceName(); none without a bundle seed identifier.
    std::optional<std::string> getAccessGroupName();

private:
    KeychainAccessController() = default;

    // Recursive: the public operations nest (setValue stores, storing reads), each under it.
    mutable host::base::RecursiveMutex m_mutex;
    std::map<std::string, std::string> m_valueBuffer TESSEL_GUARDED_BY(m_mutex);
};

// The class-method front of the store: each call goes to the shared KeychainAccessController
// under the key path pathFromKey(key). Thread-safe.
class KavKeychain {
public:
    // Throws as KeychainAccessController::storeString does.
    static void setString(const std::optional<std::string>& string, const std::string& key);
    static void setString(const std::optional<std::string>& string, const std::string& key,
                          Accessibility accessibleAttribute);
    // Throws lang::Exception "Keychain could not delete item. Error code:{0}", with -25300 when
    // there is no item.
    static void removeStringForKey(const std::string& key);
    static std::optional<std::string> stringForKey(const std::string& key);
    // "values." followed by `key`.
    static std::string pathFromKey(const std::string& key);
};

} // namespace pf
