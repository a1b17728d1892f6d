// The session service: session login, server time and remote logs.

#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "Service.h"
#include "Signatures.h"

namespace cloud {
namespace {

using nlohmann::json;

// A device tag is the first six characters of a Base64url text.
constexpr size_t DEVICE_TAG_LENGTH = 6;

// Exactly six characters from A–Z, a–z, 0–9, '-' and '_': "aB3-_9" passes, "aB3+/9" fails.
bool isDeviceTag(const std::string& tag) {
    if (tag.size() != DEVICE_TAG_LENGTH) return false;
    for (char c : tag) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

// The profile sent for `user`: its profile object with its ids written in.
json profileJson(const User& user) {
    // Stored text that does not parse, or is not an object, becomes an empty object. The ids are
    // written after, so they replace any ids in the stored profile.
    json profile = json::parse(user.profileJson, nullptr, false);
    if (!profile.is_object()) profile = json::object();
    profile["accountId"] = user.accountId;
    profile["publicAccountId"] = user.publicAccountId;
    return profile;
}

// The app named by the path, or the 404 in `failure`.
const App* pathApp(const Incoming& incoming, ServiceContext& context, Answer& failure) {
    // Each session route's first group is the app id, so at(0) always exists for these handlers.
    const App* app = context.data.findApp(incoming.pathParams.at(0));
    if (!app) failure = Answer::error(404, "unknown app");
    return app;
}

// A live access token issued for `app`, or the 401 in `failure`.
bool authoriseForApp(const Incoming& incoming, ServiceContext& context, const App& app, Answer& failure) {
    auto grant = authorise(incoming, context, failure);
    // A live token issued to another app gets its own 401. When authorise() fails, its message in
    // `failure` is kept.
    if (grant && grant->appId != app.id) {
        failure = Answer::error(401, "access token of another app");
        return false;
    }
    return grant.has_value();
}

// POST .../sessions: {"access": {signed access parameters}, "refresh": {"token": string or null}}.
Answer login(const Incoming& incoming, ServiceContext& context) {
    Answer failure;
    const App* app = pathApp(incoming, context, failure);
    if (!app) return failure;
    // The media type is checked before the body is parsed, so a JSON body sent as text/plain is
    // refused.
    if (!hasMediaType(incoming, "application/json")) return Answer::error(400, "body must be application/json");
    const json body = json::parse(incoming.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return Answer::error(400, "body must be a JSON object");
    auto access = body.find("access");
    if (access == body.end() || !access->is_object()) return Answer::error(400, "\"access\" must be an object");
    auto refresh = body.find("refresh");
    if (refresh == body.end() || !refresh->is_object()) return Answer::error(400, "\"refresh\" must be an object");
    auto token = refresh->find("token");
    // "token" must be present; null asks for a login by installation instead of by refresh.
    if (token == refresh->end() || !(token->is_string() || token->is_null())) {
        return Answer::error(400, "\"refresh\".\"token\" must be a string or null");
    }
    // Unknown names and non-string values are refused here. Because of that, get_ptr in the lookup
    // below never returns null for a key that is present.
    std::set<std::string> known(REQUIRED_ACCESS_KEYS.begin(), REQUIRED_ACCESS_KEYS.end());
    known.insert(OPTIONAL_ACCESS_KEYS.begin(), OPTIONAL_ACCESS_KEYS.end());
    for (const auto& [key, value] : access->items()) {
        if (!known.count(key)) return Answer::error(400, "unknown access parameter \"" + key + "\"");
        if (!value.is_string()) return Answer::error(400, "access parameter \"" + key + "\" must be a string");
    }
    const std::string problem = checkAccessParameters(*app, [&](const std::string& key) -> const std::string* {
        auto it = access->find(key);
        return it == access->end() ? nullptr : it->get_ptr<const std::string*>();
    });
    if (!problem.empty()) return Answer::error(400, problem);

    std::optional<User> user;
    // With a refresh token, the account comes from the redeemed grant's subject; a grant that is
    // refused, or whose account is not found, gives 401. Without one, the account is the one for
    // this app's installationId.
    if (token->is_string()) {
        auto grant = context.tokens.redeemRefresh(token->get<std::string>(), TokenGrant::Kind::SESSION, app->id);
        if (grant) user = context.accounts.find(grant->subject);
        if (!user) return Answer::error(401, "refresh token not valid");
    } else {
        user = context.accounts.forInstallation(app->id, access->at("installationId").get<std::string>());
    }
    // Every successful login issues a fresh session token for the account, with the app's token
    // lifetime.
    const auto issued = context.tokens.issue(TokenGrant{TokenGrant::Kind::SESSION, app->id, user->accountId},
                                             app->tokenLifetimeSeconds, context.clock.nowMillis());
    return Answer::json(200, json{
                                 {"segments", app->segments},
                                 {"userAuth",
                                  {{"accessToken", issued.accessToken},
                                   {"refreshToken", issued.refreshToken},
                                   {"expiresIn", issued.expiresInSeconds}}},
                                 {"profile", profileJson(*user)},
                                 {"config", configJson(*app)},
                             });
}

// GET .../time: {"time": seconds, "signature": the time signed with the app's secret}.
Answer serverTime(const Incoming& incoming, ServiceContext& context) {
    Answer failure;
    const App* app = pathApp(incoming, context, failure);
    if (!app || !authoriseForApp(incoming, context, *app, failure)) return failure;
    const int64_t nowMillis = context.clock.nowMillis();
    // Milliseconds are floored to seconds: 1999 becomes 1, and a clock at or before 0 gives 0.
    const uint64_t seconds = nowMillis > 0 ? static_cast<uint64_t>(nowMillis / 1000) : 0;
    return Answer::json(200, json{{"time", seconds}, {"signature", timeSignature(app->secret, seconds)}});
}

// The upload's records, or the reason it is refused.
std::string readLogUpload(const json& body, std::vector<LogEntry>& entries) {
    static const std::set<std::string> LEVELS = {"ERROR", "WARN", "INFO", "DEBUG", "OFF"};
    // The body must have exactly one member, so {"logs": [...], "x": 1} is refused.
    if (!body.is_object() || body.size() != 1 || !body.contains("logs")) {
        return "body must be an object with the one member \"logs\"";
    }
    const json& logs = body["logs"];
    if (!logs.is_array() || logs.empty()) return "\"logs\" must be a non-empty array";
    for (size_t i = 0; i < logs.size(); ++i) {
        const json& record = logs[i];
        const std::string where = "logs[" + std::to_string(i) + "]";
        // With exactly four members and each name found below, no other member can be present.
        // {"level","message","tag","extra"} passes the size check but fails at ".time".
        if (!record.is_object() || record.size() != 4) {
            return where + " must be an object of \"level\", \"message\", \"tag\" and \"time\"";
        }
        auto level = record.find("level");
        auto message = record.find("message");
        auto tag = record.find("tag");
        auto time = record.find("time");
        // The level names are matched case-sensitively: "warn" is refused.
        if (level == record.end() || !level->is_string() || !LEVELS.count(level->get<std::string>())) {
            return where + ".level must be a level name";
        }
        if (message == record.end() || !message->is_string()) return where + ".message must be a string";
        if (tag == record.end() || !tag->is_string()) return where + ".tag must be a string";
        // 1.5 is refused. Integers above int64's range are taken as integers but do not fit
        // get<int64_t>().
        if (time == record.end() || !time->is_number_integer()) return where + ".time must be an integer";
        // Records are appended as each is checked, and a later failure returns with the earlier
        // ones already added. uploadLogs() then discards the partial list.
        entries.push_back(LogEntry{level->get<std::string>(), message->get<std::string>(), tag->get<std::string>(),
                                   time->get<int64_t>()});
    }
    return {};
}

// POST .../test_devices/{tag}/logs: {"logs": [{"level", "message", "tag", "time"}, ...]}.
Answer uploadLogs(const Incoming& incoming, ServiceContext& context) {
    Answer failure;
    const App* app = pathApp(incoming, context, failure);
    if (!app || !authoriseForApp(incoming, context, *app, failure)) return failure;
    const std::string& deviceTag = incoming.pathParams.at(1);
    // The device tag is checked after authorisation and before the body, so a bad tag costs no
    // parse.
    if (!isDeviceTag(deviceTag)) return Answer::error(400, "device tag must be 6 Base64url characters");
    if (!hasMediaType(incoming, "application/json")) return Answer::error(400, "body must be application/json");
    const json body = json::parse(incoming.body, nullptr, false);
    // Text that is not JSON is refused here; JSON that is not an object is refused by
    // readLogUpload().
    if (body.is_discarded()) return Answer::error(400, "body must be JSON");
    std::vector<LogEntry> entries;
    const std::string problem = readLogUpload(body, entries);
    if (!problem.empty()) return Answer::error(400, problem);
    // Only a fully valid upload is stored, under its device tag.
    context.logUploads.add(deviceTag, std::move(entries));
    return Answer::empty(204);
}

// POST .../sessions/refresh: {"env": Base64url document, "signature": its signature, "refreshToken"}.
Answer refreshSession(const Incoming& incoming, ServiceContext& context) {
    Answer failure;
    const App* app = pathApp(incoming, context, failure);
    if (!app) return failure;
    if (!hasMediaType(incoming, "application/json")) return Answer::error(400, "body must be application/json");
    const json body = json::parse(incoming.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return Answer::error(400, "body must be a JSON object");
    // All three members must be strings before any of them is used.
    for (const char* key : {"env", "signature", "refreshToken"}) {
        auto it = body.find(key);
        if (it == body.end() || !it->is_string()) return Answer::error(400, std::string("\"") + key + "\" must be a string");
    }
    const std::string env = body["env"].get<std::string>();
    // The signature is checked against the env text exactly as sent; env is never decoded here.
    if (body["signature"].get<std::string>() != documentSignature(app->secret, env)) {
        return Answer::error(401, "signature does not match");
    }
    // The refresh token is looked up with findRefresh(), not redeemRefresh() as in login. Its
    // grant is reissued, and only a new access token is returned.
    auto grant = context.tokens.findRefresh(body["refreshToken"].get<std::string>(), TokenGrant::Kind::SESSION, app->id);
    if (!grant) return Answer::error(401, "refresh token not valid");
    const auto issued = context.tokens.issue(*grant, app->tokenLifetimeSeconds, context.clock.nowMillis());
    json reply{{"accessToken", issued.accessToken}, {"accessTokenExpiresIn", issued.expiresInSeconds}};
    // "deviceLogLevel" is present only while the controls hold a non-empty level.
    if (const std::string level = context.controls.deviceLogLevel(); !level.empty()) reply["deviceLogLevel"] = level;
    return Answer::json(200, reply);
}

} // namespace

// Each pattern must match the whole path and "[^/]+" cannot cross a slash, so
// ".../sessions/refresh" never matches the "/sessions" route. A POST to ".../time" gets 405 with
// "Allow: GET".
void registerSessionService(Routes& routes, ServiceContext& context) {
    routes.add("POST", "/session/1/apps/([^/]+)/sessions",
               [&context](const Incoming& incoming) { return login(incoming, context); });
    routes.add("POST", "/session/1/apps/([^/]+)/sessions/refresh",
               [&context](const Incoming& incoming) { return refreshSession(incoming, context); });
    routes.add("GET", "/session/1/apps/([^/]+)/time",
               [&context](const Incoming& incoming) { return serverTime(incoming, context); });
    routes.add("POST", "/session/1/apps/([^/]+)/test_devices/([^/]+)/logs",
               [&context](const Incoming& incoming) { return uploadLogs(incoming, context); });
}

} // namespace cloud
