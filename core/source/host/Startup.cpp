/*
 * Sets the file systems' root paths once per process: the caches folder, the app data folder,
 * where leftover temporary files are removed, and the main bundle's path. initialize and
 * initDefaultPaths both log and then reach setDefaultPaths under one mutex. Only the first call
 * sets anything, until the test reset clears the flag.
 */
#include "core/Core.h"
#include "host/base/AppFolders.h"
#include "host/base/Bundle.h"
#include "host/base/Files.h"
#include "host/base/ThreadAnnotations.h"
#include "io/FileSystem.h"
#include "lang/Log.h"

namespace kcs::core {
namespace {

host::base::Mutex g_pathsMutex;
// Once set, later calls only log.
bool g_pathsSet TESSEL_GUARDED_BY(g_pathsMutex) = false;

void setDefaultPaths() {
    std::string caches = host::base::cachesFolder();
    if (!caches.empty()) {
        // A caches folder such as "/x/Caches" becomes "/x/Caches/".
        if (caches.back() != '/') caches += '/';
        io::CacheFileSystem::setRootPath(caches);
    }
    const std::string appData = host::base::appDataFolder();
    if (!appData.empty()) {
        io::AppDataFileSystem::setRootPath(appData);
        // Files that a process ended mid-write (killed, or crashed) left behind; they never become
        // anyone's data.
        const auto removed = host::base::removeStaleTemporaryFiles(appData);
        if (!removed.empty()) {
            LANG_LOG("", lang::log::INFO, "Removed %zu temporary files left by ended processes in %s", removed.size(),
                     appData.c_str());
        }
    }
    // Set even when both folders came back empty.
    io::setBundlePath(host::base::Bundle::mainBundle()->bundlePath());
}

} // namespace

void initialize(const std::string& publisherName, const std::string& productName) {
    // The absolute path is passed empty.
    initDefaultPaths(PathParameters{publisherName, productName, ""});
}

void initDefaultPaths(const PathParameters& parameters) {
    LANG_LOG("", lang::log::INFO, "initDefaultPaths - publisherName :%s, productName :%s, absolutePath :%s",
             parameters.publisherName.c_str(), parameters.productName.c_str(), parameters.absolutePath.c_str());
    // The lock is held through setDefaultPaths, so a concurrent second caller returns only after
    // the paths are set.
    host::base::MutexLock lock(g_pathsMutex);
    // Set before the work, so a repeat call never runs it twice.
    if (g_pathsSet) return;
    g_pathsSet = true;
    setDefaultPaths();
}

namespace detail {

void resetDefaultPathsForTesting() {
    host::base::MutexLock lock(g_pathsMutex);
    g_pathsSet = false;
}

} // namespace detail
} // namespace kcs::core
