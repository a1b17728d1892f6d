#pragma once

#include "host/base/Data.h"
#include "host/base/ThreadAnnotations.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace host::base {

// The app's persistent key/value store: data, string, boolean and integer values in the file
// "UserDefaults.json" of a folder that the caller gives (the app-data folder). Every change is
// written at once, atomically and durably (writeFileAtomically, mode 0600). A file that exists
// but cannot be read (anything but a regular file, a link among them) starts an empty store that
// never writes over it; a damaged one is renamed with the suffix ".damaged" and the store starts
// from what could be read. `lastError` says which, naming the path and never the content.
// Strings are UTF-8 (other bytes are stored as U+FFFD); use data for bytes. Thread-safe.
class UserDefaults {
public:
    static constexpr const char* FILE_NAME = "UserDefaults.json";

    // Loads the store kept in `folder` (which must exist before the first change).
    explicit UserDefaults(std::string folder);

    // Points the process's standard store at `folder`; call once at start-up, before any use.
    static void configureStandard(const std::string& folder);
    // The process's standard store. Throws std::logic_error before `configureStandard`.
    static UserDefaults& standardUserDefaults();
    // Forgets the standard store, as before `configureStandard`.
    static void resetStandardForTesting();

    // None when the key is missing or holds another kind of value.
    std::optional<Data> dataForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    // Booleans and integers read as each other; anything else, or a missing key, reads 0 / false.
    bool boolForKey(const std::string& key) const;
    int64_t integerForKey(const std::string& key) const;
    bool hasValueForKey(const std::string& key) const;

    void setData(const std::string& key, Data value);
    void setString(const std::string& key, std::string value);
    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, int64_t value);
    void removeObjectForKey(const std::string& key);

    // The last load or write failure, empty when the last write succeeded.
    std::string lastError() const;

private:
    using Value = std::variant<Data, std::string, bool, int64_t>;

    void load() TESSEL_REQUIRES(m_mutex);
    void setValue(const std::string& key, std::optional<Value> value);

    const std::string m_path;
    mutable Mutex m_mutex;
    std::map<std::string, Value> m_values TESSEL_GUARDED_BY(m_mutex);
    std::string m_lastError TESSEL_GUARDED_BY(m_mutex);
    // The file exists but could not be read or set aside: the store never writes over it. Set
    // only while the constructor loads.
    bool m_keepsFile = false;
};

} // namespace host::base
