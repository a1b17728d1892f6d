#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace cloud {

// One remote configuration value. The client accepts only these kinds; it would refuse the whole
// configuration for anything else.
using ConfigValue = std::variant<bool, int64_t, double, std::string>;

// An application the cloud knows.
struct App {
    // The access token lifetime the service hands out. The client refreshes 600 s before the end,
    // so an hour leaves it 50 minutes between logins.
    static constexpr int64_t DEFAULT_TOKEN_LIFETIME_SECONDS = 3600;

    std::string id;      // the client id, also the application id in paths
    std::string secret;  // the client secret: signs logins and the server time; never sent or printed
    std::map<std::string, ConfigValue> config;
    std::vector<int64_t> segments;
    int64_t tokenLifetimeSeconds = DEFAULT_TOKEN_LIFETIME_SECONDS;
};

// An account, handed to the installations that sign in without a refresh token, in order.
struct User {
    std::string accountId;
    std::string publicAccountId;
    std::string profileJson = "{}";  // a JSON object; the ids above are written into it when sent
};

// What the cloud serves. Plain data, copied into the server at construction.
struct CloudData {
    std::vector<App> apps;
    std::vector<User> users;

    // One app ("Zibbstv", a test secret, no configuration, segment 1) and one user.
    static CloudData defaults();

    // Replaces each section ("apps", "users") that the JSON document `text` holds; the sections it
    // lacks stay as they are. Refuses the whole document (nothing changes, `error` names the member
    // at fault, never a secret) when it is not JSON, has an unknown member, a member of the wrong
    // type, two apps with one id, or a config value that is not a string, number or bool.
    bool overlayJson(const std::string& text, std::string& error);

    // overlayJson with the contents of the file at `path`; an unreadable file is refused too.
    bool overlayFile(const std::string& path, std::string& error);

    // The app with `id`, or null.
    const App* findApp(const std::string& id) const;
};

} // namespace cloud
