/*
 * Implements the installed-apps tracker. The constructor restores the names from the registry
 * record. refreshInstalledAppsList posts a form with the device id, stores a good answer stamped
 * with the wall-clock time, and recomputes the names. Both paths turn a record into names through
 * installedAppsFrom with the launcher probe isInstalled, writing the names only under m_mutex.
 * Every answer, good or bad, ends in finish, which reports the current names to the caller on the
 * event thread.
 */
#include "InstallTracker.h"

#include <ctime>

#include "ads/detail/AdsProtocol.h"
#include "core/Exception.h"
#include "core/Utils.h"
#include "io/Registry.h"
#include "lang/Log.h"
#include "lang/Time.h"
#include "pf/Launcher.h"

namespace kcs::ads {
namespace {

constexpr const char* TAG = "Ads/InstallTracker";
constexpr const char* SECTION = "ads";
constexpr const char* RECORD = "installTracker";

bool isInstalled(const std::string& scheme) {
    pf::Launcher launcher;
    return launcher.isAppInstalled(scheme, "");
}

} // namespace

InstallTracker::InstallTracker(std::shared_ptr<IdentitySessionBase> session)
    : core::AsyncServiceBase(false), m_session(session) {
    try {
        util::JSON record;
        {
            io::RegistryAccessor access;
            util::JSON& root = io::RegistryAccessor::getRoot();
            const util::JSON* section = root.find(SECTION);
            const util::JSON* stored = section ? section->find(RECORD) : nullptr;
            // No section, no record, or no "ts" key leaves the names empty without logging; a
            // record that is not an object throws and is logged below.
            if (!stored) return;
            stored->checkType(util::JSON::Type::Object);
            if (!stored->has("ts")) return;
            // Copied so the registry accessor is released before the apps are probed.
            record = *stored;
        }
        rebuild(record);
        // A stored list is used whatever its age: a fresh one is asked for at every start.
        (void)record.at("ts").getNumber();
        (void)record.at("ttl").getNumber();
    } catch (const std::exception& e) {
        LANG_LOG(TAG, lang::log::WARNING, "Failed to read tracked apps: %s", e.what());
    }
}

InstallTracker::~InstallTracker() = default;

std::string InstallTracker::getInstalledApps() {
    host::base::MutexLock lock(m_mutex);
    return m_installedApps;
}

void InstallTracker::rebuild(const util::JSON& record) {
    // The launcher probes run before the lock is taken, so readers of the names are not held up by
    // them.
    const std::string list = installedAppsFrom(record, isInstalled);
    host::base::MutexLock lock(m_mutex);
    m_installedApps = list;
}

void InstallTracker::refreshInstalledAppsList(const std::function<void(const std::string&)>& onDone) {
    TrackerRequest request("gameList");
    ParameterList pairs;
    addParameter(pairs, "did", core::getDeviceId());
    request.setBody(FormDataBody(pairs));
    // Reads the names after the answer has been handled, so onDone sees the new list on success
    // and the kept one on failure.
    auto finish = [this, onDone] {
        if (!onDone) return;
        const std::string apps = getInstalledApps();
        postEvent([onDone, apps] { onDone(apps); });
    };
    httpPost(
        m_session, request,
        [this, finish](net::HttpResponse response) {
            try {
                if (response.statusCode < 200 || response.statusCode > 299)
                    throw Exception("HTTP status " + std::to_string(response.statusCode));
                util::JSON record = util::JSON::parse(response.body);
                record["ts"] = util::JSON(lang::getWallClockSeconds());
                // Only a list that can be read replaces the stored one.
                const std::string list = installedAppsFrom(record, isInstalled);
                {
                    io::RegistryAccessor access;
                    io::RegistryAccessor::getRoot()[SECTION][RECORD] = record;
                }
                host::base::MutexLock lock(m_mutex);
                m_installedApps = list;
            } catch (const std::exception& e) {
                LANG_LOG(TAG, lang::log::WARNING, "Failed to fetch tracked apps: %s", e.what());
            }
            // Called after the catch as well, so onDone runs once for each answer, whether or not
            // it was usable.
            finish();
        },
        [finish](const net::HttpError&& error) {
            LANG_LOG(TAG, lang::log::WARNING, "Failed to fetch tracked apps: %s", error.message.c_str());
            finish();
        },
        false);
}

} // namespace kcs::ads
