// The identity service's account calls: the token refresh of an account, its own profile, and the
// avatar files the profiles point at.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "Service.h"
#include "Text.h"

namespace cloud {
namespace {

using nlohmann::json;

// The value of `key` in a form body; none when absent or its escape is broken.
std::optional<std::string> formValue(const std::string& body, std::string_view key) {
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string_view field(body.data() + start, end - start);
        const size_t equals = field.find('=');
        auto name = formDecode(field.substr(0, equals));
        if (name && *name == key) {
            return formDecode(equals == std::string_view::npos ? std::string_view{} : field.substr(equals + 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

// The profile sent for `user`: its profile object with its ids written in.
json sentProfile(const User& user) {
    json profile = json::parse(user.profileJson, nullptr, false);
    if (!profile.is_object()) profile = json::object();
    profile["accountId"] = user.accountId;
    profile["publicAccountId"] = user.publicAccountId;
    return profile;
}

// The account of a live session access token in "X-Access-Token", or the 401 in `failure`.
std::optional<User> sessionAccount(const Incoming& incoming, ServiceContext& context, Answer& failure) {
    auto grant = authorise(incoming, context, failure);
    if (!grant) return std::nullopt;
    if (grant->kind != TokenGrant::Kind::SESSION) {
        failure = Answer::error(401, "not an account's access token");
        return std::nullopt;
    }
    auto user = context.accounts.find(grant->subject);
    if (!user) failure = Answer::error(401, "unknown account");
    return user;
}

// POST /identity/3.0/refresh, form "level1RefreshToken", "refreshToken", sent with the level-1
// identity's header lines: new tokens for the account of the refresh token, which is used up.
Answer refreshAccount(const Incoming& incoming, ServiceContext& context) {
    Answer failure;
    auto device = authorise(incoming, context, failure);
    if (!device) return failure;
    if (device->kind != TokenGrant::Kind::DEVICE) return Answer::error(401, "not a level-1 access token");
    if (!hasMediaType(incoming, "application/x-www-form-urlencoded")) {
        return Answer::error(400, "body must be application/x-www-form-urlencoded");
    }
    const auto level1 = formValue(incoming.body, "level1RefreshToken");
    const auto refresh = formValue(incoming.body, "refreshToken");
    if (!level1 || !refresh) return Answer::error(400, "\"level1RefreshToken\" and \"refreshToken\" are required");
    if (!context.tokens.findRefresh(*level1, TokenGrant::Kind::DEVICE, device->appId)) {
        return Answer::error(400, "level-1 refresh token not valid");
    }
    auto grant = context.tokens.redeemRefresh(*refresh, TokenGrant::Kind::SESSION, device->appId);
    if (!grant) return Answer::error(403, "refresh token not valid");
    const App* app = context.data.findApp(device->appId);
    const int64_t lifetime = app ? app->tokenLifetimeSeconds : App::DEFAULT_TOKEN_LIFETIME_SECONDS;
    const auto issued = context.tokens.issue(*grant, lifetime, context.clock.nowMillis());
    return Answer::json(200, json{{"accessToken", issued.accessToken},
                                  {"refreshToken", issued.refreshToken},
                                  {"expiresIn", issued.expiresInSeconds}});
}

// GET /identity/3.0/profile/own.
Answer ownProfile(const Incoming& incoming, ServiceContext& context) {
    Answer failure;
    auto user = sessionAccount(incoming, context, failure);
    if (!user) return failure;
    return Answer::json(200, sentProfile(*user));
}

// POST /identity/3.0/profile/own, form "model" = {"personal": object or null}: replaces the
// profile's "personal" attributes, keeping its image assets, and answers the new profile.
Answer updateOwnProfile(const Incoming& incoming, ServiceContext& context) {
    Answer failure;
    auto user = sessionAccount(incoming, context, failure);
    if (!user) return failure;
    const auto model = formValue(incoming.body, "model");
    if (!model) return Answer::error(400, "\"model\" is required");
    const json update = json::parse(*model, nullptr, false);
    if (!update.is_object() || !update.contains("personal")) return Answer::error(400, "\"model\" must hold \"personal\"");
    const json& personal = update["personal"];
    if (!personal.is_object() && !personal.is_null()) return Answer::error(400, "\"personal\" must be an object or null");
    json profile = sentProfile(*user);
    json kept = profile.contains("personal") && profile["personal"].is_object() ? profile["personal"] : json::object();
    json next = json::object();
    if (kept.contains("imageAssets")) next["imageAssets"] = kept["imageAssets"];
    if (kept.contains("avatarId")) next["avatarId"] = kept["avatarId"];
    if (personal.is_object()) {
        for (const auto& [key, value] : personal.items()) {
            if (!value.is_string()) return Answer::error(400, "\"personal\" values must be strings");
            next[key] = value;
        }
    }
    profile["personal"] = next;
    context.accounts.setProfileJson(user->accountId, profile.dump());
    return Answer::json(200, profile);
}

// GET /avatars/{name}: the file's bytes.
Answer avatar(const Incoming& incoming, ServiceContext& context) {
    auto bytes = context.controls.avatarFile(incoming.pathParams.at(0));
    if (!bytes) return Answer::error(404, "no such avatar");
    Answer answer;
    answer.contentType = "image/png";
    answer.body = std::move(*bytes);
    return answer;
}

} // namespace

void registerAccountService(Routes& routes, ServiceContext& context) {
    routes.add("POST", "/identity/3\\.0/refresh",
               [&context](const Incoming& incoming) { return refreshAccount(incoming, context); });
    routes.add("GET", "/identity/3\\.0/profile/own",
               [&context](const Incoming& incoming) { return ownProfile(incoming, context); });
    routes.add("POST", "/identity/3\\.0/profile/own",
               [&context](const Incoming& incoming) { return updateOwnProfile(incoming, context); });
    routes.add("GET", "/avatars/([^/]+)", [&context](const Incoming& incoming) { return avatar(incoming, context); });
}

} // namespace cloud
