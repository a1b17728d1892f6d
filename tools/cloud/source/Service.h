#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "Accounts.h"
#include "Clock.h"
#include "Controls.h"
#include "LogUploads.h"
#include "Tokens.h"
#include "cloud/CloudData.h"
#include "cloud/CloudServer.h"

namespace cloud {

// A request as the services see it: no transport types, so a service is a plain function.
struct Incoming {
    std::string method;
    std::string path;
    HeaderList headers;
    std::string body;
    std::vector<std::string> pathParams;  // the route pattern's groups

    // The first value of header `name` (case-insensitive), trimmed; empty when absent.
    std::string header(std::string_view name) const;
};

// What a service answers.
struct Answer {
    int status = 200;
    std::string contentType;  // empty with an empty body
    std::string body;
    HeaderList headers;

    static Answer json(int status, const nlohmann::json& value);
    // {"error": message}: the message names what was wrong, never a value that was sent.
    static Answer error(int status, const std::string& message);
    static Answer empty(int status);
};

using Handler = std::function<Answer(const Incoming&)>;

// The built-in routes, matched on the whole decoded path.
class Routes {
public:
    void add(std::string method, const std::string& pattern, Handler handler);
    // The answer of the matching route; 404 when no pattern matches the path, 405 (with "Allow") when
    // none of the matching ones takes the method. HEAD is taken as GET.
    Answer dispatch(Incoming& incoming) const;

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    std::vector<Route> m_routes;  // written before serving starts, read-only after
};

// The shared state the services work on. Each part is thread-safe on its own.
struct ServiceContext {
    const CloudData& data;
    TokenStore& tokens;
    Accounts& accounts;
    LogUploads& logUploads;
    Clock& clock;
    Controls& controls;
};

// Registration, one per service file.
void registerSessionService(Routes& routes, ServiceContext& context);
void registerIdentityService(Routes& routes, ServiceContext& context);
void registerConfigurationService(Routes& routes, ServiceContext& context);
void registerAccountService(Routes& routes, ServiceContext& context);
class AnalyticsUploads;
void registerAnalyticsService(Routes& routes, ServiceContext& context, AnalyticsUploads& uploads);

// Helpers shared by the services.

// True when the request's "Content-Type" names `mediaType` (case-insensitive, parameters ignored).
bool hasMediaType(const Incoming& incoming, std::string_view mediaType);

// The grant of the live access token in "X-Access-Token", or none (then `failure` holds the 401).
std::optional<TokenGrant> authorise(const Incoming& incoming, ServiceContext& context, Answer& failure);

// The "config" object of `app`.
nlohmann::json configJson(const App& app);

// The level-1 access parameters every login carries, in their order; all are required.
extern const std::vector<std::string> REQUIRED_ACCESS_KEYS;
// The ones a login may add after them.
extern const std::vector<std::string> OPTIONAL_ACCESS_KEYS;

// Checks the signed access parameters of a login for `app`: "clientId" is the app's id, salt and
// signature are 40 upper-case hex digits and the signature is the app's, "installationId" is not
// empty. Empty on success, else what is wrong.
std::string checkAccessParameters(const App& app, const std::function<const std::string*(const std::string&)>& lookup);

} // namespace cloud
