/*
 * Reads an app bundle folder: the constructor loads the info file's string and string-array values
 * and the URL schemes of each URL type, and the lookups find resource files and localized strings
 * at the folder's top level or in a "<language>.lproj" subfolder. The language is chosen once from
 * the LANGUAGE and LANG environment variables, and string tables are read on first use and kept by
 * path, both under m_mutex. The process's main bundle is a shared pointer under g_mainMutex.
 */
#include "host/base/Bundle.h"

#include "host/base/Files.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace host::base {
namespace {

Mutex g_mainMutex;
std::shared_ptr<Bundle> g_main TESSEL_GUARDED_BY(g_mainMutex);

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A relative name that stays inside the bundle: not absolute, no "." or ".." component.
bool isSafeRelativeName(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    size_t start = 0;
    // Running to name.size() inclusive checks the part after the last "/"; empty parts pass, so
    // "a//b" is accepted and "a/../b" is not.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string_view part(name.data() + start, end - start);
        if (part == ".." || part == ".") return false;
        start = end + 1;
    }
    return true;
}

// "de_DE.UTF-8@euro" -> "de-DE"; empty for the C locale.
std::string bundleForm(std::string locale) {
    // The cut comes before the check, so "C.UTF-8" also gives an empty result.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return "";
    for (char& c : locale) {
        if (c == '_') c = '-';
    }
    return locale;
}

nlohmann::json readJsonObject(const std::string& path) {
    std::string text;
    if (!readWholeFile(path, text)) return nlohmann::json::object();
    // Parsing without exceptions yields a discarded value on bad text, which is not an object, so
    // a missing file, bad JSON and a non-object root all read as an empty object.
    nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    return root.is_object() ? root : nlohmann::json::object();
}

std::vector<std::string> stringsOf(const nlohmann::json& array) {
    std::vector<std::string> out;
    if (!array.is_array()) return out;
    for (const auto& element : array) {
        if (element.is_string()) out.push_back(element.get<std::string>());
    }
    return out;
}

} // namespace

Bundle::Bundle(std::string folder) : m_folder(std::move(folder)) {
    // An empty folder makes a bundle with no info that finds no resource and answers every string
    // with its fallback.
    if (m_folder.empty()) return;
    nlohmann::json info = readJsonObject(m_folder + "/" + INFO_FILE);
    for (const auto& [key, value] : info.items()) {
        if (value.is_string()) m_infoStrings[key] = value.get<std::string>();
        if (value.is_array()) m_infoArrays[key] = stringsOf(value);
    }
    auto types = info.find("CFBundleURLTypes");
    if (types != info.end() && types->is_array()) {
        for (const auto& type : *types) {
            // One entry per URL type, empty when the type is not an object or has no schemes, so
            // positions match those in CFBundleURLTypes.
            m_urlTypeSchemes.push_back(type.is_object() && type.contains("CFBundleURLSchemes")
                                           ? stringsOf(type["CFBundleURLSchemes"])
                                           : std::vector<std::string>{});
        }
    }
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
    MutexLock lock(g_mainMutex);
    // Made on first request, or again after setMainBundle(nullptr), so this never returns null.
    if (!g_main) g_main = std::make_shared<Bundle>("");
    return g_main;
}

void Bundle::setMainBundle(std::shared_ptr<Bundle> bundle) {
    MutexLock lock(g_mainMutex);
    g_main = std::move(bundle);
}

std::vector<std::string> Bundle::preferredLanguages() {
    std::vector<std::string> languages;
    auto add = [&](std::string locale) {
        std::string language = bundleForm(std::move(locale));
        if (!language.empty() && std::find(languages.begin(), languages.end(), language) == languages.end()) {
            languages.push_back(language);
        }
    };
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string rest = list;
        size_t start = 0;
        // LANGUAGE is a colon-separated list in order of preference; empty pieces give empty tags,
        // which add drops. For LANGUAGE="fr:de_DE" and LANG="fr_FR.UTF-8" the result is fr, de-DE,
        // fr-FR.
        while (start <= rest.size()) {
            size_t end = rest.find(':', start);
            if (end == std::string::npos) end = rest.size();
            add(rest.substr(start, end - start));
            start = end + 1;
        }
    }
    if (const char* lang = std::getenv("LANG")) add(lang);
    if (languages.empty()) languages.push_back("en");
    return languages;
}

std::optional<std::string> Bundle::infoString(const std::string& key) const {
    auto it = m_infoStrings.find(key);
    if (it == m_infoStrings.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Bundle::infoStringArray(const std::string& key) const {
    auto it = m_infoArrays.find(key);
    return it == m_infoArrays.end() ? std::vector<std::string>{} : it->second;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type) const {
    std::string file = type.empty() ? name : name + "." + type;
    if (m_folder.empty() || !isSafeRelativeName(file)) return std::nullopt;
    std::string top = m_folder + "/" + file;
    // A top-level file wins over a localized copy of the same name; stat follows links and accepts
    // any kind of entry.
    if (exists(top)) return top;
    std::string language = localization();
    if (!language.empty()) {
        std::string localized = m_folder + "/" + language + ".lproj/" + file;
        if (exists(localized)) return localized;
    }
    return std::nullopt;
}

std::string Bundle::localization() const {
    MutexLock lock(m_mutex);
    return localizationLocked();
}

std::string Bundle::localizationLocked() const {
    // Kept after the first call, an empty result included, so later changes to the environment
    // have no effect.
    if (m_localization) return *m_localization;
    auto has = [&](const std::string& language) {
        // The safety check stops a tag from the environment from naming a folder outside the
        // bundle.
        return !m_folder.empty() && !language.empty() && isSafeRelativeName(language) &&
               isDirectory(m_folder + "/" + language + ".lproj");
    };
    std::string chosen;
    for (const std::string& language : preferredLanguages()) {
        // The full tag is tried before its base, "de-DE" before "de"; the first preferred language
        // with either wins, then "en", then "Base".
        std::string base = language.substr(0, language.find('-'));
        if (has(language)) {
            chosen = language;
        } else if (has(base)) {
            chosen = base;
        }
        if (!chosen.empty()) break;
    }
    if (chosen.empty() && has("en")) chosen = "en";
    if (chosen.empty() && has("Base")) chosen = "Base";
    m_localization = chosen;
    return chosen;
}

// Needs m_mutex held, as localizedString does. A missing or unreadable file is kept as an empty
// table and not read again; the returned reference stays valid because std::map never moves its
// elements.
const Bundle::Table& Bundle::tableAt(const std::string& path) const {
    auto it = m_tables.find(path);
    if (it != m_tables.end()) return it->second;
    Table table;
    nlohmann::json strings = readJsonObject(path);
    for (const auto& [key, value] : strings.items()) {
        if (value.is_string()) table[key] = value.get<std::string>();
    }
    return m_tables.emplace(path, std::move(table)).first->second;
}

std::string Bundle::localizedString(const std::string& key, const std::string& value,
                                    const std::string& table) const {
    std::string file = (table.empty() ? std::string(DEFAULT_TABLE) : table) + ".strings.json";
    if (!m_folder.empty() && isSafeRelativeName(file)) {
        MutexLock lock(m_mutex);
        std::string language = localizationLocked();
        std::vector<std::string> paths;
        // The localized table is searched before the top-level one, the reverse of
        // pathForResource.
        if (!language.empty()) paths.push_back(m_folder + "/" + language + ".lproj/" + file);
        paths.push_back(m_folder + "/" + file);
        for (const std::string& path : paths) {
            const Table& strings = tableAt(path);
            auto it = strings.find(key);
            if (it != strings.end()) return it->second;
        }
    }
    // Without a match, `value`, or the key itself when value is empty.
    return value.empty() ? key : value;
}

} // namespace host::base
