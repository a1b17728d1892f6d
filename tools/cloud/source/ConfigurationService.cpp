// The configuration service: the remote configuration of the signed-in session.

#include "Service.h"

namespace cloud {
namespace {

// GET /configuration/1.0/sessions/my: {"config": {...}}, the values a session login sends.
Answer sessionConfiguration(const Incoming& incoming, ServiceContext& context) {
    Answer failure;
    auto grant = authorise(incoming, context, failure);
    if (!grant) return failure;
    const App* app = context.data.findApp(grant->appId);
    if (!app) return Answer::error(401, "access token of an unknown app");
    return Answer::json(200, nlohmann::json{{"config", configJson(*app)}});
}

} // namespace

void registerConfigurationService(Routes& routes, ServiceContext& context) {
    routes.add("GET", "/configuration/1\\.0/sessions/my",
               [&context](const Incoming& incoming) { return sessionConfiguration(incoming, context); });
}

} // namespace cloud
