#include "host/base/UserDefaults.h"

#include "host/base/Files.h"
#include "host/base/detail/Base64.h"

#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace host::base {
namespace {

// Data values are stored as {"$data": "<base64>"}, so they stay apart from strings.
constexpr const char* DATA_TAG = "$data";

// Appended to the name of a damaged file that is kept aside (replacing an earlier one).
constexpr const char* DAMAGED_SUFFIX = ".damaged";

Mutex g_standardMutex;
std::unique_ptr<UserDefaults> g_standard TESSEL_GUARDED_BY(g_standardMutex);

} // namespace

UserDefaults::UserDefaults(std::string folder) : m_path(std::move(folder) + "/" + FILE_NAME) {
    MutexLock lock(m_mutex);
    load();
}

void UserDefaults::configureStandard(const std::string& folder) {
    MutexLock lock(g_standardMutex);
    g_standard = std::make_unique<UserDefaults>(folder);
}

UserDefaults& UserDefaults::standardUserDefaults() {
    MutexLock lock(g_standardMutex);
    if (!g_standard) throw std::logic_error("standard user defaults used before configureStandard");
    return *g_standard;
}

void UserDefaults::resetStandardForTesting() {
    MutexLock lock(g_standardMutex);
    g_standard.reset();
}

// A file that exists but cannot be read (anything but a regular file, a link among them, or a read
// that fails) is kept: the store starts empty and never writes over it. A damaged file (not this
// store's JSON, or an entry this store never writes) is renamed with DAMAGED_SUFFIX and the store
// starts from what could be read; when the rename fails it is kept as an unreadable one is. Either
// way lastError names the path and what became of the file (never its content) until a write
// succeeds, for the first caller to log.
void UserDefaults::load() {
    std::string text;
    bool missing = false;
    if (!readWholeFile(m_path, text, &missing)) {
        if (missing) return;
        const int error = errno;
        m_keepsFile = true;
        m_lastError = m_path + " cannot be read (" + std::strerror(error) + "); it is kept and not saved over";
        return;
    }
    nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    bool damaged = !root.is_object();
    if (!damaged) {
        for (const auto& [key, value] : root.items()) {
            if (value.is_string()) {
                m_values[key] = value.get<std::string>();
            } else if (value.is_boolean()) {
                m_values[key] = value.get<bool>();
            } else if (value.is_number_integer() &&
                       !(value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX)) {
                m_values[key] = value.get<int64_t>();
            } else if (auto data = value.is_object() && value.size() == 1 && value.contains(DATA_TAG) &&
                                           value[DATA_TAG].is_string()
                                       ? detail::base64Decode(value[DATA_TAG].get<std::string>())
                                       : std::nullopt) {
                m_values[key] = std::move(*data);
            } else {
                damaged = true; // this store never writes anything else
            }
        }
    }
    if (!damaged) return;
    // The damaged file goes aside before anything is saved in its place.
    const std::string aside = m_path + DAMAGED_SUFFIX;
    if (::rename(m_path.c_str(), aside.c_str()) != 0) {
        const int error = errno;
        m_keepsFile = true;
        m_lastError = m_path + " is damaged and could not be set aside (" + std::strerror(error) +
                      "); it is kept and not saved over";
    } else {
        m_lastError = m_path + " is damaged; kept aside as " + aside + ", starting from what could be read";
    }
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
    MutexLock lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end() || !std::holds_alternative<Data>(it->second)) return std::nullopt;
    return std::get<Data>(it->second);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    MutexLock lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
    return std::get<std::string>(it->second);
}

bool UserDefaults::boolForKey(const std::string& key) const {
    return integerForKey(key) != 0;
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
    MutexLock lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) return 0;
    if (const bool* flag = std::get_if<bool>(&it->second)) return *flag ? 1 : 0;
    if (const int64_t* number = std::get_if<int64_t>(&it->second)) return *number;
    return 0;
}

bool UserDefaults::hasValueForKey(const std::string& key) const {
    MutexLock lock(m_mutex);
    return m_values.count(key) != 0;
}

void UserDefaults::setData(const std::string& key, Data value) {
    setValue(key, Value(std::move(value)));
}

void UserDefaults::setString(const std::string& key, std::string value) {
    setValue(key, Value(std::move(value)));
}

void UserDefaults::setBool(const std::string& key, bool value) {
    setValue(key, Value(value));
}

void UserDefaults::setInteger(const std::string& key, int64_t value) {
    setValue(key, Value(value));
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    setValue(key, std::nullopt);
}

std::string UserDefaults::lastError() const {
    MutexLock lock(m_mutex);
    return m_lastError;
}

void UserDefaults::setValue(const std::string& key, std::optional<Value> value) {
    MutexLock lock(m_mutex);
    if (value) {
        m_values[key] = std::move(*value);
    } else {
        m_values.erase(key);
    }
    if (m_keepsFile) return; // lastError still says why
    nlohmann::json root = nlohmann::json::object();
    for (const auto& [name, stored] : m_values) {
        std::visit(
            [&, &name = name](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Data>) {
                    root[name] = {{DATA_TAG, detail::base64Encode(v)}};
                } else {
                    root[name] = v;
                }
            },
            stored);
    }
    // Strings are kept as given; bytes that are not UTF-8 are written as U+FFFD rather than failing.
    std::string text = root.dump(1, '\t', false, nlohmann::json::error_handler_t::replace);
    m_lastError.clear();
    writeFileAtomically(m_path, text, &m_lastError);
}

} // namespace host::base
