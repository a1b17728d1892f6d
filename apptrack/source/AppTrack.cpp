#include "apptrack/AppTrack.h"

#include <mutex>

#include "apptrack/AppTrackSdk.h"
#include "core/Configuration.h"
#include "lang/Log.h"

namespace kcs {
namespace {

constexpr const char* TAG = "AppTrack";
// The one provider that loads without asking the remote configuration.
constexpr const char* UNGATED_PROVIDER = "Adjust";

// The configuration every live AppTrack shares, held weakly so it goes with its last AppTrack.
struct SharedConfiguration {
    std::mutex mutex;
    std::weak_ptr<Configuration> configuration; // guarded by mutex
};

SharedConfiguration& sharedConfiguration() {
    static SharedConfiguration* instance = new SharedConfiguration;
    return *instance;
}

std::shared_ptr<Configuration> takeConfiguration(const std::shared_ptr<IdentitySessionBase>& session) {
    auto& shared = sharedConfiguration();
    std::lock_guard lock(shared.mutex);
    auto configuration = shared.configuration.lock();
    if (!configuration) {
        configuration = std::make_shared<Configuration>(session);
        shared.configuration = configuration;
    }
    return configuration;
}

} // namespace

class AppTrack::Impl {
public:
    AppTrackSdk sdk;
    std::shared_ptr<Configuration> configuration; // only for providers other than "Adjust"
};

AppTrack::AppTrack(std::shared_ptr<IdentitySessionBase> session, const Params& params, bool debug)
    : m_impl(std::make_shared<Impl>()) {
    if (params.name == UNGATED_PROVIDER) {
        m_impl->sdk.load(params.name, params.key, params.publisherId, debug);
        return;
    }
    m_impl->configuration = takeConfiguration(session);
    // The answers hold the AppTrack only weakly: another AppTrack may keep the configuration, and
    // its answer, alive after this one is gone.
    std::weak_ptr<Impl> alive = m_impl;
    m_impl->configuration->fetch(
        params.name + "Enabled",
        [alive, params, debug](const std::string&, const std::string& value) {
            auto impl = alive.lock();
            if (!impl) return;
            const bool load = impl->sdk.isEnabledByDefault(params.name) ? value != "false" : value == "true";
            if (!load) {
                LANG_LOG(TAG, lang::log::ERROR, "Ignoring %s SDK as configured by session configuration",
                         params.name.c_str());
                return;
            }
            impl->sdk.load(params.name, params.key, params.publisherId, debug);
        },
        [alive, name = params.name](const std::string& message) {
            if (!alive.lock()) return;
            LANG_LOG(TAG, lang::log::ERROR, "Fetching configuration failed for %s. Error Message: %s ", name.c_str(),
                     message.c_str());
        });
}

AppTrack::~AppTrack() = default;

} // namespace kcs
