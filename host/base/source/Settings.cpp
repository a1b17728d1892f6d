/*
 * Loads settings from a JSON object into a map of typed values (strings, booleans and 64-bit
 * integers) and answers typed lookups with a caller-given default. `shared` builds the
 * process-wide instance once, from the file named by the `PATH_VARIABLE` environment variable.
 * `load` reads the file and hands its text to `parse`. Neither reports failure to the caller: a
 * read or parse failure gives empty settings with a message in `m_loadError`.
 */
#include "host/base/Settings.h"

#include "host/base/Files.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace host::base {

const Settings& Settings::shared() {
    // A function-local static is built once, and its first use is thread-safe. An unset or empty
    // variable gives empty settings and no load error.
    static const Settings settings = [] {
        const char* path = std::getenv(PATH_VARIABLE);
        return path && *path ? load(path) : Settings();
    }();
    return settings;
}

Settings Settings::load(const std::string& path) {
    std::string text;
    // When the file cannot be read, parsing is not attempted; the result is empty apart from the
    // error naming the path.
    if (!readWholeFile(path, text)) {
        Settings settings;
        settings.m_loadError = "cannot read settings file " + path;
        return settings;
    }
    return parse(text, path);
}

Settings Settings::parse(const std::string& json, const std::string& origin) {
    Settings settings;
    // The parser's own messages quote the text around an error, which may be a secret.
    nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
    // With exceptions off, malformed text parses to a discarded value, which is not an object. So
    // bad JSON and a valid top-level array or number both end here.
    if (!root.is_object()) {
        settings.m_loadError = origin + " is not a JSON object";
        return settings;
    }
    for (const auto& [key, value] : root.items()) {
        Value entry;
        if (value.is_string()) {
            entry.kind = Value::Kind::STRING;
            entry.text = value.get<std::string>();
        } else if (value.is_boolean()) {
            entry.kind = Value::Kind::BOOL;
            entry.integer = value.get<bool>() ? 1 : 0;
        } else if (value.is_number_integer() &&
                   !(value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX)) {
            // Only integers that fit `int64_t` reach this branch; an unsigned value such as 2^63
            // is left out rather than wrapping negative.
            entry.kind = Value::Kind::INTEGER;
            entry.integer = value.get<int64_t>();
        }
        // Every key gets an entry, including floats, nulls, arrays and out-of-range integers,
        // which keep a default-built `Value`; `contains` reports them as present.
        settings.m_values.emplace(key, std::move(entry));
    }
    return settings;
}

std::string Settings::getString(const std::string& key, const std::string& defaultValue) const {
    auto it = m_values.find(key);
    // A lookup needs both the key and a matching kind, so `"80"` stored as a string is not
    // returned by `getInteger`.
    return it != m_values.end() && it->second.kind == Value::Kind::STRING ? it->second.text : defaultValue;
}

int64_t Settings::getInteger(const std::string& key, int64_t defaultValue) const {
    auto it = m_values.find(key);
    return it != m_values.end() && it->second.kind == Value::Kind::INTEGER ? it->second.integer
                                                                           : defaultValue;
}

bool Settings::getBool(const std::string& key, bool defaultValue) const {
    auto it = m_values.find(key);
    // Booleans are stored in `integer` as 0 or 1.
    return it != m_values.end() && it->second.kind == Value::Kind::BOOL ? it->second.integer != 0
                                                                        : defaultValue;
}

bool Settings::contains(const std::string& key) const {
    return m_values.count(key) != 0;
}

} // namespace host::base
