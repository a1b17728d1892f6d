#pragma once

#include <string>

// The core's platform functions: the SDK's own language and texts, the account identifier, the
// device manufacturer and social avatars.
namespace kcs::core {

// The social network whose users have an avatar address.
constexpr int SOCIAL_NETWORK_FACEBOOK = 1;

// The deployment setting that names the host of the avatar addresses, and its default.
constexpr const char* SOCIAL_GRAPH_HOST_SETTING = "socialGraphHost";
constexpr const char* DEFAULT_SOCIAL_GRAPH_HOST = "graph.facebook.com";

// The deployment setting that names the base URL of the maker's production cloud services (no
// trailing "/"), and its placeholder default: a reserved name that resolves nowhere, so a
// deployment without the setting reaches no one.
constexpr const char* PRODUCTION_BASE_URL_SETTING = "productionBaseUrl";
constexpr const char* DEFAULT_PRODUCTION_BASE_URL = "https://cloud.production.invalid";

// Selects the SDK's language: "" or "auto" for the device's first preferred language, otherwise a
// server form ("pt_BR", "zh_CN", "zh_TW" become the bundle forms "pt", "zh-Hans", "zh-Hant"; any
// other text is taken as it is). Opens the main bundle's "plumedata/<language>.lproj" for the
// texts; without one, every text falls back. Thread-safe.
void setLanguage(const std::string& language);

// The language in use (the device's first preferred one before any is set) in server form.
// Thread-safe.
std::string getLanguage();

// The text for `key` in the language's strings, else `defaultText`. The first call of the process
// selects the device's language when none was selected. Thread-safe.
std::string localizedString(const std::string& key, const std::string& defaultText);

// "Apple".
std::string getDeviceManufacturer();

// The registry's "id" / "accountUUID"; when that is not a string, the installation identifier is
// stored there first. Throws util::JSON::BadType when "id" is neither an Object nor Null.
// Thread-safe (under the registry's lock).
std::string getAccountUUID();

// For SOCIAL_NETWORK_FACEBOOK, "https://<graph host>/v2.7/<user id>/picture?type=normal" with the
// user id percent-encoded; "" for every other network. Any thread.
std::string getSocialAvatarUrl(int socialNetwork, const std::string& userId);

// The base URL of the production cloud services: the deployment setting
// PRODUCTION_BASE_URL_SETTING, else DEFAULT_PRODUCTION_BASE_URL. Any thread.
std::string productionServerUrl();

namespace detail {

// Test control: no language selected and no bundle open; the next localizedString selects again.
void resetLanguageForTesting();

} // namespace detail
} // namespace kcs::core
