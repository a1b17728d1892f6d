/*
 * Builds the cloud's app and user records and overlays JSON onto them. overlayFile reads a file
 * and passes its text to overlayJson. overlayJson validates the whole document into a copy through
 * readApp and readUser, and assigns the copy back only when every check passes. Each failed check
 * throws a DataError naming the place at fault; overlayJson turns it into the `error` text and
 * leaves the data unchanged. A top-level list that is present replaces the current one, and an
 * absent list keeps it. findApp looks an app up by id.
 */
#include "cloud/CloudData.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace cloud {
namespace {

using nlohmann::json;

// Thrown inside the loader only; overlayJson turns it into its error text.
struct DataError {
    std::string message;
};

// Any key outside `allowed` fails, so a misspelt member is reported instead of being ignored.
void onlyMembers(const json& object, const std::string& where, const std::set<std::string>& allowed) {
    for (const auto& [key, value] : object.items()) {
        if (!allowed.count(key)) throw DataError{where + ": unknown member \"" + key + "\""};
    }
}

// A missing optional key gives an empty string, the same as an explicit "", while a present key of
// another type always fails.
std::string requireString(const json& object, const std::string& where, const char* key, bool required) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (required) throw DataError{where + ": missing \"" + key + "\""};
        return {};
    }
    if (!it->is_string()) throw DataError{where + ": \"" + key + "\" must be a string"};
    return it->get<std::string>();
}

App readApp(const json& value, size_t index) {
    // Errors name the array position until the id is read, then the id: the entry apps[0] with id
    // "A" reports later faults as app "A".
    std::string where = "apps[" + std::to_string(index) + "]";
    if (!value.is_object()) throw DataError{where + " must be an object"};
    onlyMembers(value, where, {"id", "secret", "config", "segments", "tokenLifetimeSeconds"});
    App app;
    app.id = requireString(value, where, "id", true);
    if (app.id.empty()) throw DataError{where + ": \"id\" must not be empty"};
    where = "app \"" + app.id + "\"";
    app.secret = requireString(value, where, "secret", true);
    if (app.secret.empty()) throw DataError{where + ": \"secret\" must not be empty"};
    if (auto it = value.find("config"); it != value.end()) {
        if (!it->is_object()) throw DataError{where + ": \"config\" must be an object"};
        for (const auto& [key, item] : it->items()) {
            // Each config value keeps its JSON kind (bool, signed integer, float or string), and
            // objects, arrays and null are refused.
            if (item.is_boolean()) {
                app.config[key] = item.get<bool>();
            } else if (item.is_number_integer()) {
                // An unsigned value above INT64_MAX, such as 9223372036854775808, has no int64_t
                // form, so it is refused rather than converted.
                if (item.is_number_unsigned() && item.get<uint64_t>() > uint64_t(INT64_MAX)) {
                    throw DataError{where + ": config value \"" + key + "\" is out of range"};
                }
                app.config[key] = item.get<int64_t>();
            } else if (item.is_number_float()) {
                app.config[key] = item.get<double>();
            } else if (item.is_string()) {
                app.config[key] = item.get<std::string>();
            } else {
                throw DataError{where + ": config value \"" + key + "\" must be a string, number or bool"};
            }
        }
    }
    if (auto it = value.find("segments"); it != value.end()) {
        if (!it->is_array()) throw DataError{where + ": \"segments\" must be an array of integers"};
        for (const json& segment : *it) {
            // Every element must be an integer, so [1, 2.5] fails on the 2.5.
            if (!segment.is_number_integer()) {
                throw DataError{where + ": \"segments\" must be an array of integers"};
            }
            app.segments.push_back(segment.get<int64_t>());
        }
    }
    if (auto it = value.find("tokenLifetimeSeconds"); it != value.end()) {
        // Zero and negative lifetimes fail, and so does a lifetime written as a float.
        if (!it->is_number_integer() || it->get<int64_t>() < 1) {
            throw DataError{where + ": \"tokenLifetimeSeconds\" must be a positive integer"};
        }
        app.tokenLifetimeSeconds = it->get<int64_t>();
    }
    return app;
}

User readUser(const json& value, size_t index) {
    std::string where = "users[" + std::to_string(index) + "]";
    if (!value.is_object()) throw DataError{where + " must be an object"};
    onlyMembers(value, where, {"accountId", "publicAccountId", "profile"});
    User user;
    user.accountId = requireString(value, where, "accountId", true);
    if (user.accountId.empty()) throw DataError{where + ": \"accountId\" must not be empty"};
    where = "user \"" + user.accountId + "\"";
    user.publicAccountId = requireString(value, where, "publicAccountId", false);
    if (auto it = value.find("profile"); it != value.end()) {
        if (!it->is_object()) throw DataError{where + ": \"profile\" must be an object"};
        // The profile is stored as serialised JSON text, so its original spacing is not kept.
        user.profileJson = it->dump();
    }
    return user;
}

} // namespace

CloudData CloudData::defaults() {
    CloudData data;
    // A secret for tests and the demo run only; a run that talks to a real client hands in that
    // client's own app id and secret.
    data.apps.push_back(App{"Zibbstv", "0123456789ABCDEF0123456789ABCDEF", {}, {1},
                            App::DEFAULT_TOKEN_LIFETIME_SECONDS});
    data.users.push_back(User{"account-1", "public-1", "{}"});
    return data;
}

bool CloudData::overlayJson(const std::string& text, std::string& error) {
    // Parsing does not throw, and invalid text yields a discarded value that is checked next.
    const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        error = "the data is not valid JSON";
        return false;
    }
    try {
        if (!document.is_object()) throw DataError{"the data must be a JSON object"};
        onlyMembers(document, "the data", {"apps", "users"});
        // Validation fills a copy, so a throw at any point leaves *this as it was, and the copy is
        // committed only at the end.
        CloudData next = *this;
        if (auto it = document.find("apps"); it != document.end()) {
            if (!it->is_array()) throw DataError{"\"apps\" must be an array"};
            // A present "apps" replaces the list even when it is empty, so "apps": [] leaves no
            // apps.
            next.apps.clear();
            std::set<std::string> ids;
            for (size_t i = 0; i < it->size(); ++i) {
                App app = readApp((*it)[i], i);
                // Duplicates are checked only within this document, with case-sensitive
                // comparison.
                if (!ids.insert(app.id).second) throw DataError{"app \"" + app.id + "\" is given twice"};
                next.apps.push_back(std::move(app));
            }
        }
        if (auto it = document.find("users"); it != document.end()) {
            if (!it->is_array()) throw DataError{"\"users\" must be an array"};
            next.users.clear();
            std::set<std::string> ids;
            for (size_t i = 0; i < it->size(); ++i) {
                User user = readUser((*it)[i], i);
                if (!ids.insert(user.accountId).second) {
                    throw DataError{"user \"" + user.accountId + "\" is given twice"};
                }
                next.users.push_back(std::move(user));
            }
        }
        *this = std::move(next);
        return true;
    } catch (const DataError& e) {
        error = e.message;
        return false;
    }
}

// The file is read in binary mode, so its bytes reach the JSON parser unchanged.
bool CloudData::overlayFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // A read error during the copy gives the same message as a file that cannot be opened.
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    if (!overlayJson(text.str(), error)) {
        // The path is put in front of the message, as in "data.json: app \"A\": \"secret\" must
        // not be empty".
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Linear search that returns the first match. The pointer refers into `apps`, so a later overlay
// that replaces the list invalidates it.
const App* CloudData::findApp(const std::string& id) const {
    for (const App& app : apps) {
        if (app.id == id) return &app;
    }
    return nullptr;
}

} // namespace cloud
