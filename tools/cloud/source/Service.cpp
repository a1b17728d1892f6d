/*
 * Holds the transport-free request and answer types, the route table that dispatches between them,
 * and helpers the services share. Routes::dispatch() picks a handler by whole-path regex and
 * method and fills in the path groups the handler reads. authorise() turns the "X-Access-Token"
 * header into a grant through the TokenStore at the context clock's time. checkAccessParameters()
 * checks a login's signed parameters through a lookup callback, so a caller can take them from any
 * source.
 */
#include "Service.h"

#include <algorithm>
#include <set>
#include <utility>

#include "Signatures.h"
#include "Text.h"

namespace cloud {

const std::vector<std::string> REQUIRED_ACCESS_KEYS = {
    "clientId",       "clientSignature", "clientSalt", "clientVersion", "persistentGuid", "installationId",
    "deviceType",     "os",              "osVersion",  "sdkVersion",    "tesselVersion",
};

const std::vector<std::string> OPTIONAL_ACCESS_KEYS = {
    "distributionChannel", "locale", "utcOffset", "definition", "buildId",
};

std::string Incoming::header(std::string_view name) const {
    return findHeader(headers, name);
}

Answer Answer::json(int status, const nlohmann::json& value) {
    Answer answer;
    answer.status = status;
    answer.contentType = "application/json";
    answer.body = value.dump();
    return answer;
}

Answer Answer::error(int status, const std::string& message) {
    return json(status, nlohmann::json{{"error", message}});
}

Answer Answer::empty(int status) {
    Answer answer;
    answer.status = status;
    return answer;
}

void Routes::add(std::string method, const std::string& pattern, Handler handler) {
    m_routes.push_back(Route{std::move(method), std::regex(pattern), std::move(handler)});
}

Answer Routes::dispatch(Incoming& incoming) const {
    // HEAD is served by the GET route of the same path; the handler still sees "HEAD" in
    // incoming.method.
    const std::string method = incoming.method == "HEAD" ? "GET" : incoming.method;
    std::set<std::string> allowed;
    // Routes are tried in the order added and the first match of both path and method wins. Routes
    // whose path matches under another method only collect that method for "Allow".
    for (const Route& route : m_routes) {
        std::smatch match;
        if (!std::regex_match(incoming.path, match, route.pattern)) continue;
        if (route.method != method) {
            allowed.insert(route.method);
            continue;
        }
        // pathParams holds groups 1..n of this match; a group that took part in nothing gives an
        // empty string.
        incoming.pathParams.clear();
        for (size_t i = 1; i < match.size(); ++i) incoming.pathParams.push_back(match[i].str());
        return route.handler(incoming);
    }
    // 404 only when no pattern matched at all. Otherwise "Allow" comes from the set, sorted and
    // without repeats, e.g. "GET, POST".
    if (allowed.empty()) return Answer::error(404, "no such resource");
    Answer answer = Answer::error(405, "method not allowed");
    std::string allow;
    for (const std::string& name : allowed) allow += (allow.empty() ? "" : ", ") + name;
    answer.headers.emplace_back("Allow", allow);
    return answer;
}

bool hasMediaType(const Incoming& incoming, std::string_view mediaType) {
    std::string value = incoming.header("Content-Type");
    // With no ';' the whole value is kept; "Application/JSON; charset=utf-8" trims to
    // "Application/JSON", which matches "application/json".
    value = trim(value.substr(0, value.find(';')));
    return equalsIgnoringCase(value, mediaType);
}

std::optional<TokenGrant> authorise(const Incoming& incoming, ServiceContext& context, Answer& failure) {
    const std::string token = incoming.header("X-Access-Token");
    if (token.empty()) {
        failure = Answer::error(401, "missing access token");
        return std::nullopt;
    }
    // checkAccess() sets `check`; only EXPIRED gets its own message and every other failure reads
    // as unknown.
    TokenStore::Check check = TokenStore::Check::UNKNOWN;
    auto grant = context.tokens.checkAccess(token, context.clock.nowMillis(), check);
    if (!grant) {
        failure = Answer::error(401, check == TokenStore::Check::EXPIRED ? "access token expired"
                                                                          : "unknown access token");
    }
    return grant;
}

nlohmann::json configJson(const App& app) {
    nlohmann::json config = nlohmann::json::object();
    for (const auto& [key, value] : app.config) {
        // visit writes whichever alternative the value holds, so each entry keeps its JSON type
        // (number, string and so on).
        std::visit([&, &key = key](const auto& v) { config[key] = v; }, value);
    }
    return config;
}

std::string checkAccessParameters(const App& app,
                                  const std::function<const std::string*(const std::string&)>& lookup) {
    // All required keys are confirmed first, so the dereferences below never see null. The checks
    // then run in a fixed order and the first failure is returned. The optional keys are not
    // looked at.
    for (const std::string& key : REQUIRED_ACCESS_KEYS) {
        if (!lookup(key)) return "missing \"" + key + "\"";
    }
    const std::string& clientId = *lookup("clientId");
    const std::string& salt = *lookup("clientSalt");
    const std::string& signature = *lookup("clientSignature");
    if (clientId != app.id) return "\"clientId\" does not name this app";
    if (!isUpperHex40(salt)) return "\"clientSalt\" must be 40 upper-case hex digits";
    if (!isUpperHex40(signature)) return "\"clientSignature\" must be 40 upper-case hex digits";
    // The shape of salt and signature is checked before the signature is verified, so malformed
    // hex is reported as such rather than as a mismatch.
    if (!verifyClientSignature(app.secret, clientId, salt, signature)) return "client signature does not match";
    if (lookup("installationId")->empty()) return "\"installationId\" must not be empty";
    return {};
}

} // namespace cloud
