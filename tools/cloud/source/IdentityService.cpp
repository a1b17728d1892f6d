// The identity service: the level-1 access login of a device.

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Service.h"
#include "Text.h"

namespace cloud {
namespace {

using nlohmann::json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of a form body in their order, repeats kept; none when an escape is broken.
std::optional<Pairs> parseForm(const std::string& body) {
    Pairs pairs;
    // An empty body gives no pairs rather than one empty key with an empty value.
    if (body.empty()) return pairs;
    size_t start = 0;
    // The `<=` lets a trailing "&" add a last empty field: "a=1&" gives ("a","1") then ("","").
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string_view field(body.data() + start, end - start);
        const size_t equals = field.find('=');
        auto key = formDecode(field.substr(0, equals));
        // A field without "=" gets an empty value, so "flag" gives ("flag","").
        auto value = formDecode(equals == std::string_view::npos ? std::string_view{} : field.substr(equals + 1));
        // A bad escape in either half rejects the whole body, not just that field.
        if (!key || !value) return std::nullopt;
        pairs.emplace_back(std::move(*key), std::move(*value));
        start = end + 1;
    }
    return pairs;
}

// The form's problem: the required keys must come first in their order, every key once, and only the
// keys a login sends.
std::string checkFormShape(const Pairs& pairs) {
    std::set<std::string> seen;
    for (const auto& [key, value] : pairs) {
        // Repeats are checked before order, so "a=1&a=2" is reported as given twice.
        if (!seen.insert(key).second) return "\"" + key + "\" given twice";
    }
    for (size_t i = 0; i < REQUIRED_ACCESS_KEYS.size(); ++i) {
        // Required keys are matched by position: pair i must be REQUIRED_ACCESS_KEYS[i], and a
        // form too short names the first key it lacks.
        if (i >= pairs.size() || pairs[i].first != REQUIRED_ACCESS_KEYS[i]) {
            return "\"" + REQUIRED_ACCESS_KEYS[i] + "\" missing or out of order";
        }
    }
    const std::set<std::string> optional(OPTIONAL_ACCESS_KEYS.begin(), OPTIONAL_ACCESS_KEYS.end());
    // Every pair after the required ones must be an optional key; an empty result means the form
    // is well shaped.
    for (size_t i = REQUIRED_ACCESS_KEYS.size(); i < pairs.size(); ++i) {
        if (!optional.count(pairs[i].first)) return "unknown access parameter \"" + pairs[i].first + "\"";
    }
    return {};
}

std::string joinSegments(const std::vector<int64_t>& segments) {
    std::string text;
    // Separators go only between items, so {3, 7} gives "3, 7" and no segments give "".
    for (int64_t segment : segments) text += (text.empty() ? "" : ", ") + std::to_string(segment);
    return text;
}

// POST /identity/2.0/access: the signed access parameters as a form.
Answer access(const Incoming& incoming, ServiceContext& context) {
    // The media type is checked before the body is parsed.
    if (!hasMediaType(incoming, "application/x-www-form-urlencoded")) {
        return Answer::error(400, "body must be application/x-www-form-urlencoded");
    }
    auto pairs = parseForm(incoming.body);
    if (!pairs) return Answer::error(400, "broken percent escape in the form");
    std::string problem = checkFormShape(*pairs);
    if (!problem.empty()) return Answer::error(400, problem);
    // Returns the first pair with the key; checkFormShape has already made every key unique.
    auto lookup = [&](const std::string& key) -> const std::string* {
        for (const auto& [k, v] : *pairs) {
            if (k == key) return &v;
        }
        return nullptr;
    };
    const App* app = context.data.findApp(*lookup("clientId"));
    if (!app) return Answer::error(400, "unknown client");
    problem = checkAccessParameters(*app, lookup);
    if (!problem.empty()) return Answer::error(400, problem);
    // The token is bound to the app and the installation, and expires after the app's lifetime
    // counted from the service clock.
    const auto issued = context.tokens.issue(TokenGrant{TokenGrant::Kind::DEVICE, app->id, *lookup("installationId")},
                                             app->tokenLifetimeSeconds, context.clock.nowMillis());
    return Answer::json(200, json{
                                 {"accessToken", issued.accessToken},
                                 {"refreshToken", issued.refreshToken},
                                 {"expiresIn", issued.expiresInSeconds},
                                 {"segment", joinSegments(app->segments)},
                             });
}

} // namespace

void registerIdentityService(Routes& routes, ServiceContext& context) {
    // The pattern is a regular expression, so the dot is escaped to match only a literal ".".
    routes.add("POST", "/identity/2\\.0/access",
               [&context](const Incoming& incoming) { return access(incoming, context); });
}

} // namespace cloud
