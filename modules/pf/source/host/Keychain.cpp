/*
 * Stores strings as generic-password items in the platform keychain, under a service name built
 * from the main bundle identifier, with the key as the account. KavKeychain turns a key into a
 * "values.<key>" path and calls the shared KeychainAccessController. Its setValue and
 * valueForKeyPath strip the prefix, read or write the keychain, and mirror each value in an
 * in-memory buffer. Public methods take one recursive mutex, and setValue's nested calls into
 * stringForKey and storeString lock it again on the same thread.
 */
#include "pf/Keychain.h"

#include "host/base/Bundle.h"
#include "host/keychain/Keychain.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "lang/UTF.h"

namespace pf {
namespace {

namespace keychain = host::keychain;

constexpr const char* KEY_PATH_PREFIX = "values.";
constexpr const char* SERVICE_SUFFIX = ".GenericKeychainSuite";
constexpr const char* BUNDLE_SEED_ACCOUNT = "bundleSeedID";

// An accessibility outside the three listed values falls back to when-unlocked.
keychain::Accessibility toPlatform(Accessibility accessibility) {
    switch (accessibility) {
        case Accessibility::WHEN_UNLOCKED: return keychain::Accessibility::WHEN_UNLOCKED;
        case Accessibility::AFTER_FIRST_UNLOCK: return keychain::Accessibility::AFTER_FIRST_UNLOCK;
        case Accessibility::ALWAYS: return keychain::Accessibility::ALWAYS;
    }
    return keychain::Accessibility::WHEN_UNLOCKED;
}

// The key of a "values.<key>" path, or none for any other path.
std::optional<std::string> keyOfPath(const std::string& keyPath) {
    const std::string prefix = KEY_PATH_PREFIX;
    // A path shorter than the prefix also fails the compare; "values.token" gives "token", and
    // "values." alone gives an empty key.
    if (keyPath.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return keyPath.substr(prefix.size());
}

} // namespace

KeychainAccessController& KeychainAccessController::sharedKeychainController() {
    static KeychainAccessController instance;
    return instance;
}

std::string KeychainAccessController::serviceName() const {
    std::string bundleId = host::base::Bundle::mainBundle()->bundleIdentifier().value_or("");
    // For "a.b.c" the last dot cuts the identifier to "a.b", giving "a.b.GenericKeychainSuite";
    // with no dot, rfind yields npos and the whole identifier is kept.
    size_t lastDot = bundleId.rfind('.');
    return bundleId.substr(0, lastDot) + SERVICE_SUFFIX;
}

std::optional<std::string> KeychainAccessController::stringForKey(const std::string& key) {
    host::base::RecursiveMutexLock lock(m_mutex);
    keychain::Item item;
    keychain::OSStatus status =
        keychain::copyMatching({keychain::ItemClass::GENERIC_PASSWORD, serviceName(), key}, &item);
    // A missing item is an ordinary outcome and is not logged; any other failure is logged, and
    // both count as no value.
    if (status != keychain::SUCCESS) {
        if (status != keychain::ITEM_NOT_FOUND) {
            LANG_LOG("Keychain", lang::log::ERROR, "Keychain could not read a string. Error code:%d", status);
        }
        return std::nullopt;
    }
    // Stored bytes that are not valid UTF-8 count as absent.
    if (!lang::isValidUTF8(item.data)) return std::nullopt;
    return item.data;
}

bool KeychainAccessController::storeString(const std::optional<std::string>& string, const std::string& key) {
    return storeString(string, key, Accessibility::WHEN_UNLOCKED);
}

bool KeychainAccessController::storeString(const std::optional<std::string>& string, const std::string& key,
                                           Accessibility accessibleAttribute) {
    host::base::RecursiveMutexLock lock(m_mutex);
    const keychain::Query query{keychain::ItemClass::GENERIC_PASSWORD, serviceName(), key};
    // No string means delete; a failed removal throws rather than returning false, so whenever
    // this returns, it returns true.
    if (!string) {
        keychain::OSStatus status = keychain::remove(query);
        if (status != keychain::SUCCESS) {
            throw lang::Exception(lang::Format("Keychain could not delete item. Error code:{0}", status));
        }
        return true;
    }
    // Whether to update or add depends on reading an existing item; the lock is recursive, so this
    // nested read does not deadlock.
    if (stringForKey(key)) {
        keychain::OSStatus status = keychain::update(query, {toPlatform(accessibleAttribute), *string});
        if (status != keychain::SUCCESS) {
            throw lang::Exception(lang::Format("Keychain could not update a string. Error code:{0}", status));
        }
    } else {
        keychain::Item item;
        item.service = query.service;
        item.account = key;
        item.accessible = toPlatform(accessibleAttribute);
        item.data = *string;
        keychain::OSStatus status = keychain::add(item);
        if (status != keychain::SUCCESS) {
            throw lang::Exception(lang::Format("Keychain could not add a string. Error code:{0}", status));
        }
    }
    return true;
}

std::optional<std::string> KeychainAccessController::valueForKeyPath(const std::string& keyPath) {
    std::optional<std::string> key = keyOfPath(keyPath);
    if (!key) return std::nullopt;
    host::base::RecursiveMutexLock lock(m_mutex);
    // A value read from the keychain refreshes the buffer; when the read yields nothing, the value
    // buffered earlier in this process, if any, is returned instead.
    if (std::optional<std::string> stored = stringForKey(*key)) m_valueBuffer[*key] = *stored;
    auto buffered = m_valueBuffer.find(*key);
    if (buffered == m_valueBuffer.end()) return std::nullopt;
    return buffered->second;
}

void KeychainAccessController::setValue(const std::optional<std::string>& value, const std::string& keyPath) {
    setValue(value, keyPath, Accessibility::WHEN_UNLOCKED);
}

void KeychainAccessController::setValue(const std::optional<std::string>& value, const std::string& keyPath,
                                        Accessibility accessibleAttribute) {
    std::optional<std::string> key = keyOfPath(keyPath);
    // Unlike valueForKeyPath, a path without the "values." prefix is an error rather than no
    // value.
    if (!key) throw lang::Exception(lang::Format("Unknown key path: {0}", keyPath));
    host::base::RecursiveMutexLock lock(m_mutex);
    std::optional<std::string> stored = stringForKey(*key);
    // The keychain is written only when nothing readable is stored or the stored string differs;
    // storeString may throw, and then the buffer below is left unchanged.
    if (!stored || value != stored) storeString(value, *key, accessibleAttribute);
    if (value) {
        m_valueBuffer[*key] = *value;
    } else {
        m_valueBuffer.erase(*key);
    }
}

std::map<std::string, std::string> KeychainAccessController::values() const {
    host::base::RecursiveMutexLock lock(m_mutex);
    // Returns a copy taken under the lock, holding only keys read or set through key paths in this
    // process.
    return m_valueBuffer;
}

std::optional<std::string> KeychainAccessController::bundleSeedID() {
    host::base::RecursiveMutexLock lock(m_mutex);
    keychain::Item probe;
    probe.account = BUNDLE_SEED_ACCOUNT;
    keychain::OSStatus status =
        keychain::copyMatching({keychain::ItemClass::GENERIC_PASSWORD, "", BUNDLE_SEED_ACCOUNT}, &probe);
    // On first use the probe item is created, and add fills the probe with the stored attributes
    // that the next line reads.
    if (status == keychain::ITEM_NOT_FOUND) status = keychain::add(probe, &probe);
    if (status != keychain::SUCCESS) return std::nullopt;
    // The seed is the access group up to its first dot; a group without a dot is returned whole.
    return probe.accessGroup.substr(0, probe.accessGroup.find('.'));
}

std::optional<std::string> KeychainAccessController::getAccessGroupName() {
    std::optional<std::string> seed = bundleSeedID();
    if (!seed) return std::nullopt;
    return *seed + "." + serviceName();
}

void KavKeychain::setString(const std::optional<std::string>& string, const std::string& key) {
    KeychainAccessController::sharedKeychainController().setValue(string, pathFromKey(key));
}

void KavKeychain::setString(const std::optional<std::string>& string, const std::string& key,
                            Accessibility accessibleAttribute) {
    KeychainAccessController::sharedKeychainController().setValue(string, pathFromKey(key),
                                                                  accessibleAttribute);
}

void KavKeychain::removeStringForKey(const std::string& key) {
    // Removal is setValue with no value, which deletes the keychain item and drops the key from
    // the buffer.
    KeychainAccessController::sharedKeychainController().setValue(std::nullopt, pathFromKey(key));
}

std::optional<std::string> KavKeychain::stringForKey(const std::string& key) {
    return KeychainAccessController::sharedKeychainController().valueForKeyPath(pathFromKey(key));
}

std::string KavKeychain::pathFromKey(const std::string& key) {
    // Every KavKeychain call goes through this prefix, so keyOfPath recovers the caller's key.
    return KEY_PATH_PREFIX + key;
}

} // namespace pf
