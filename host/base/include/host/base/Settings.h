#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace host::base {

// The deployment settings: one JSON object in the file named by the environment variable
// TESSEL_SETTINGS (no file when unset). It holds the values that differ between deployments, each
// under a key of the component that reads it, for example "productionBaseUrl", "clientSecret",
// "attributionAppToken", "registryKey" and the ad networks' keys. Every getter returns the
// caller's documented default for a missing key or a value of another type, so a deployment
// without a file runs on the defaults. Values are secrets: never log or show them.
// Immutable after loading; thread-safe.
class Settings {
public:
    static constexpr const char* PATH_VARIABLE = "TESSEL_SETTINGS";

    // The settings of this process, loaded from TESSEL_SETTINGS on first use; empty settings
    // without an error when the variable is unset or empty. The process entry logs loadError()
    // once at ERROR; the registry refuses to touch its file while it is not empty.
    static const Settings& shared();

    // Loads `path`. A file that is missing, cannot be read or is not a JSON object gives empty
    // settings and an error naming the path (never a value): a deployment that names a settings
    // file must not quietly run on the defaults, its registry key among them.
    static Settings load(const std::string& path);
    // Parses settings from JSON text (the test and tool path); errors as for `load`.
    static Settings parse(const std::string& json, const std::string& origin = "settings");

    std::string getString(const std::string& key, const std::string& defaultValue) const;
    int64_t getInteger(const std::string& key, int64_t defaultValue) const;
    bool getBool(const std::string& key, bool defaultValue) const;
    bool contains(const std::string& key) const;

    // Why the file could not be used; empty when it was read or when there is none.
    const std::string& loadError() const { return m_loadError; }

private:
    struct Value {
        enum class Kind { STRING, INTEGER, BOOL, OTHER } kind = Kind::OTHER;
        std::string text;
        int64_t integer = 0;
    };

    std::map<std::string, Value> m_values;
    std::string m_loadError;
};

} // namespace host::base
