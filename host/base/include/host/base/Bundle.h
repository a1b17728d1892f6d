#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/base/ThreadAnnotations.h"

namespace host::base {

// A folder of the app's read-only files:
//   Info.json                          the information dictionary, a JSON object
//   <name>.<type>                      resources, in sub-folders as their names say
//   <language>.lproj/                  per-language resources, among them the string tables
//   <table>.strings.json               a string table: a JSON object of key to text, either in a
//                                      language folder or, for a folder that is itself one
//                                      language (a ".lproj" opened as a bundle), at the top
// The information dictionary is read when the bundle is made, string tables on first use.
// Thread-safe.
class Bundle {
public:
    static constexpr const char* INFO_FILE = "Info.json";
    static constexpr const char* DEFAULT_TABLE = "Localizable";

    explicit Bundle(std::string folder);

    // The application's bundle. Until the process entry sets one it is an empty bundle (no
    // information, no resources) so lookups fall back as for missing entries. Any thread.
    static std::shared_ptr<Bundle> mainBundle();
    static void setMainBundle(std::shared_ptr<Bundle> bundle);

    // The device's preferred languages in the bundle form ("en", "de-DE", "zh-Hans"), most wanted
    // first: the entries of LANGUAGE (colon-separated), then LANG, without encoding or modifier
    // and with "_" turned into "-"; "C" and "POSIX" are skipped. ["en"] when none is set.
    static std::vector<std::string> preferredLanguages();

    const std::string& bundlePath() const { return m_folder; }

    // A string of the information dictionary; none when absent or not a string.
    std::optional<std::string> infoString(const std::string& key) const;
    // The strings of an array in the information dictionary (other elements are skipped).
    std::vector<std::string> infoStringArray(const std::string& key) const;
    std::optional<std::string> bundleIdentifier() const { return infoString("CFBundleIdentifier"); }
    std::optional<std::string> shortVersionString() const { return infoString("CFBundleShortVersionString"); }
    std::optional<std::string> version() const { return infoString("CFBundleVersion"); }
    std::optional<std::string> name() const { return infoString("CFBundleName"); }
    // For each entry of "CFBundleURLTypes", the strings of its "CFBundleURLSchemes", in order.
    const std::vector<std::vector<std::string>>& urlTypeSchemes() const { return m_urlTypeSchemes; }

    // The path of the file `name` + "." + `type` (just `name` when `type` is empty), found at the
    // top of the bundle or else in the language folder in use; none when there is no such file or
    // folder, or when the name is absolute or climbs out with "..".
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;

    // The text for `key` in `table` (DEFAULT_TABLE when empty) of the language in use, then of
    // the bundle's top. When missing: `value` when it is not empty, otherwise `key`.
    std::string localizedString(const std::string& key, const std::string& value = "",
                                const std::string& table = "") const;

    // The language folder in use: the first preferred language (whole, then its base language)
    // that the bundle has, else "en", else "Base"; empty when the bundle has none of them.
    std::string localization() const;

private:
    using Table = std::map<std::string, std::string>;

    const Table& tableAt(const std::string& path) const TESSEL_REQUIRES(m_mutex);
    std::string localizationLocked() const TESSEL_REQUIRES(m_mutex);

    const std::string m_folder;
    std::map<std::string, std::string> m_infoStrings;
    std::map<std::string, std::vector<std::string>> m_infoArrays;
    std::vector<std::vector<std::string>> m_urlTypeSchemes;
    mutable Mutex m_mutex;
    mutable std::optional<std::string> m_localization TESSEL_GUARDED_BY(m_mutex);
    mutable std::map<std::string, Table> m_tables TESSEL_GUARDED_BY(m_mutex);
};

} // namespace host::base
