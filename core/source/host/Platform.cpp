/*
 * Keeps one process-wide language choice behind a single mutex and answers the host's platform
 * questions. setLanguage turns a server-form language into its bundle form and opens that
 * language's folder in the main bundle as a bundle of its own. getLanguage reports the choice back
 * in server form, and localizedString looks keys up in that bundle. The first localizedString that
 * finds no bundle falls back to the device language. The rest reads the account id from the
 * registry, storing the installation id the first time, and builds addresses from settings.
 */
#include "core/Platform.h"

#include <memory>

#include "host/base/Bundle.h"
#include "host/base/Settings.h"
#include "host/base/ThreadAnnotations.h"
#include "host/base/Url.h"
#include "io/Registry.h"
#include "pf/DeviceID.h"

namespace kcs::core {
namespace {

struct LanguageForm {
    const char* server;
    const char* bundle;
};
// Each pair maps both ways: "zh_CN" becomes "zh-Hans" for the bundle, and "zh-Hans" becomes
// "zh_CN" for the server; a language not listed, such as "fr", passes through unchanged.
constexpr LanguageForm LANGUAGE_FORMS[] = {{"pt_BR", "pt"}, {"zh_CN", "zh-Hans"}, {"zh_TW", "zh-Hant"}};

// The language folders of the main bundle: "plumedata/<language>.lproj".
constexpr const char* LANGUAGE_FOLDER_PREFIX = "plumedata/";
constexpr const char* LANGUAGE_FOLDER_TYPE = "lproj";

struct LanguageState {
    host::base::Mutex mutex;
    std::string currentLanguage TESSEL_GUARDED_BY(mutex); // bundle form
    std::shared_ptr<host::base::Bundle> languageBundle TESSEL_GUARDED_BY(mutex);
    // Set by the first localizedString, so that call alone may pick a language by itself.
    bool selectedOnce TESSEL_GUARDED_BY(mutex) = false;
};

LanguageState& languageState() {
    // Allocated once and never deleted, so the state is never destroyed at process exit.
    static LanguageState* const state = new LanguageState();
    return *state;
}

std::string deviceLanguage() {
    const std::vector<std::string> languages = host::base::Bundle::preferredLanguages();
    // The first preferred language; empty when the list is empty.
    return languages.empty() ? std::string() : languages.front();
}

std::string toBundleForm(const std::string& language) {
    for (const LanguageForm& form : LANGUAGE_FORMS) {
        if (language == form.server) return form.bundle;
    }
    return language;
}

std::string toServerForm(const std::string& language) {
    for (const LanguageForm& form : LANGUAGE_FORMS) {
        if (language == form.bundle) return form.server;
    }
    return language;
}

void setLanguageLocked(LanguageState& state, const std::string& language) TESSEL_REQUIRES(state.mutex) {
    // Reset first, so a language without a folder leaves no bundle from the previous choice.
    state.languageBundle.reset();
    // Empty or "auto" takes the device language as given; "pt_BR" becomes "pt", and its folder is
    // looked up as "plumedata/pt" of type "lproj".
    state.currentLanguage = language.empty() || language == "auto" ? deviceLanguage() : toBundleForm(language);
    // The bundle refuses a name that climbs out of it, so a language like "../x" finds nothing.
    const std::optional<std::string> folder = host::base::Bundle::mainBundle()->pathForResource(
        LANGUAGE_FOLDER_PREFIX + state.currentLanguage, LANGUAGE_FOLDER_TYPE);
    if (folder) state.languageBundle = std::make_shared<host::base::Bundle>(*folder);
}

} // namespace

void setLanguage(const std::string& language) {
    LanguageState& state = languageState();
    host::base::MutexLock lock(state.mutex);
    setLanguageLocked(state, language);
}

std::string getLanguage() {
    LanguageState& state = languageState();
    host::base::MutexLock lock(state.mutex);
    // Before any choice this reports the device language; a bundle-form "zh-Hant" is reported as
    // "zh_TW".
    return toServerForm(state.currentLanguage.empty() ? deviceLanguage() : state.currentLanguage);
}

std::string localizedString(const std::string& key, const std::string& defaultText) {
    LanguageState& state = languageState();
    std::shared_ptr<host::base::Bundle> bundle;
    {
        host::base::MutexLock lock(state.mutex);
        if (!state.selectedOnce) {
            state.selectedOnce = true;
            // A bundle opened by an earlier setLanguage is kept; if that call found no folder, the
            // device language replaces its choice here.
            if (!state.languageBundle) setLanguageLocked(state, "");
        }
        // The bundle is copied under the lock and used after it, so a concurrent setLanguage
        // cannot free it mid-lookup.
        bundle = state.languageBundle;
    }
    // Without a bundle, every key returns its default text.
    return bundle ? bundle->localizedString(key, defaultText) : defaultText;
}

std::string getDeviceManufacturer() {
    return "Apple";
}

std::string getAccountUUID() {
    io::RegistryAccessor accessor;
    const util::JSON& stored = io::RegistryAccessor::getRoot()["id"]["accountUUID"];
    // Any stored string is returned as it is; any other type gets replaced.
    if (stored.getType() == util::JSON::Type::String) return stored.getString();
    // Fetched before the store: making the installation identifier may add members to the tree
    // and move the one found above.
    const std::string installationId = pf::getInstallationId();
    util::JSON& replaced = io::RegistryAccessor::getRoot()["id"]["accountUUID"];
    replaced = util::JSON(installationId);
    return replaced.getString();
}

std::string getSocialAvatarUrl(int socialNetwork, const std::string& userId) {
    // Only Facebook has an address; any other network gets an empty string.
    if (socialNetwork != SOCIAL_NETWORK_FACEBOOK) return "";
    const std::string host =
        host::base::Settings::shared().getString(SOCIAL_GRAPH_HOST_SETTING, DEFAULT_SOCIAL_GRAPH_HOST);
    // The id comes from the server: encoded, no "/", "?" or "#" in it can change the address.
    return "https://" + host + "/v2.7/" + host::base::percentEncode(userId) + "/picture?type=normal";
}

std::string productionServerUrl() {
    return host::base::Settings::shared().getString(PRODUCTION_BASE_URL_SETTING, DEFAULT_PRODUCTION_BASE_URL);
}

namespace detail {

// Clears all three, so the next localizedString selects a language again.
void resetLanguageForTesting() {
    LanguageState& state = languageState();
    host::base::MutexLock lock(state.mutex);
    state.currentLanguage.clear();
    state.languageBundle.reset();
    state.selectedOnce = false;
}

} // namespace detail
} // namespace kcs::core
