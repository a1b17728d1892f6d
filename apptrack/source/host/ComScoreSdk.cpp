/*
 * Starts the measurement client once per process. load uses the given publisher id and secret, or
 * both settings-backed defaults when either is empty, sets the process-wide flag and queues the
 * start on the main queue. The queued start configures the client with the bundle identifier,
 * starts it, reports foreground, and adds observers that report leaving and entering foreground
 * when the app resigns or becomes active. The observer tokens stay in a mutex-guarded list for the
 * process's life; resetForTesting empties that list and clears the flag so that a load can run
 * again.
 */
#include "ComScoreSdk.h"

#include <atomic>
#include <mutex>

#include "host/base/Bundle.h"
#include "host/base/NotificationCenter.h"
#include "host/base/RunLoop.h"
#include "host/base/Settings.h"
#include "host/vendor/MeasurementClient.h"

namespace kcs {
namespace {

using host::vendor::MeasurementClient;

std::atomic<bool>& loaded() {
    static std::atomic<bool> flag{false};
    return flag;
}

// The foreground observers, kept for the process's life.
struct Observers {
    std::mutex mutex;
    std::vector<host::base::NotificationToken> tokens; // guarded by mutex
};

Observers& observers() {
    static auto* instance = new Observers;
    return *instance;
}

void startClient(const std::string& publisherId, const std::string& publisherSecret, bool debugMode) {
    host::vendor::PublisherConfiguration configuration;
    configuration.publisherId = publisherId;
    configuration.publisherSecret = publisherSecret;
    // An empty application name when the bundle has no identifier.
    configuration.applicationName = host::base::Bundle::mainBundle()->bundleIdentifier().value_or("");
    configuration.usagePropertiesAutoUpdateMode = MeasurementClient::AUTO_UPDATE_FOREGROUND_ONLY;
    MeasurementClient::addClient(configuration);
    MeasurementClient::start();
    if (debugMode) MeasurementClient::setLogLevel(MeasurementClient::LOG_LEVEL_DEBUG);
    MeasurementClient::notifyEnteredForeground();

    auto& center = host::base::NotificationCenter::defaultCenter();
    // Delivered on the posting thread; the application posts these on the main thread.
    auto resign = center.addObserver(host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION, nullptr,
                                     [](const host::base::Notification&) { MeasurementClient::notifyLeftForeground(); });
    auto become = center.addObserver(host::base::APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION, nullptr,
                                     [](const host::base::Notification&) { MeasurementClient::notifyEnteredForeground(); });
    std::lock_guard lock(observers().mutex);
    observers().tokens.push_back(std::move(resign));
    observers().tokens.push_back(std::move(become));
}

} // namespace

void ComScoreSdk::load(const std::string& key, const std::string& publisherId, bool debugMode) {
    // exchange sets the flag and returns its old value, so any later load returns here even with
    // other values. The flag is set before the queued start runs, so two loads within one
    // main-queue turn still start one client.
    if (loaded().exchange(true)) return;
    std::string id = key;
    std::string secret = publisherId;
    // Either value empty replaces both: id "12345678" with an empty secret also takes the id from
    // settings, not the given one.
    if (id.empty() || secret.empty()) {
        const auto& settings = host::base::Settings::shared();
        id = settings.getString(PUBLISHER_ID_SETTING, DEFAULT_PUBLISHER_ID);
        secret = settings.getString(PUBLISHER_SECRET_SETTING, DEFAULT_PUBLISHER_SECRET);
    }
    host::base::dispatchAsyncMain([id, secret, debugMode] { startClient(id, secret, debugMode); });
}

void ComScoreSdk::resetForTesting() {
    std::vector<host::base::NotificationToken> tokens;
    {
        std::lock_guard lock(observers().mutex);
        // The tokens are swapped out under the lock and only destroyed when the local vector goes
        // out of scope, after the lock is released.
        tokens.swap(observers().tokens);
    }
    loaded() = false;
}

} // namespace kcs
