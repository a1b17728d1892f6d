#include "host/base/AppFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "host/base/Files.h"
#include "host/base/ThreadAnnotations.h"

namespace host::base {
namespace {

// The app's own folders are private to the user running it.
constexpr mode_t FOLDER_MODE = 0700;
constexpr const char* BACKUP_ATTRIBUTE = "user.tessel.excludedFromBackup";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string folder(const char* name) {
    std::string root = dataRoot();
    if (root.empty()) return root;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::string path = root == "/" ? root + name : root + "/" + name;
    makeFolders(path, FOLDER_MODE); // a failure shows at the first use of the folder
    return path;
}

// A file: its device and inode, which follow renames, and its birth time, so that a new file that
// takes a deleted file's inode does not inherit its value. On a file system that keeps no birth
// time the time is zero and a reused inode does inherit it.
using FileKey = std::tuple<dev_t, ino_t, int64_t, uint32_t>;

std::optional<FileKey> fileKey(const std::string& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &info) != 0) return std::nullopt;
    const bool born = (info.stx_mask & STATX_BTIME) != 0;
    return FileKey{::makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino,
                   born ? info.stx_btime.tv_sec : 0, born ? info.stx_btime.tv_nsec : 0};
}

// Entries are never dropped; see FileKey for why a new file does not find an old one's.
struct BackupRecord {
    Mutex mutex;
    std::map<FileKey, bool> excluded TESSEL_GUARDED_BY(mutex);
};

BackupRecord& backupRecord() {
    static BackupRecord record;
    return record;
}

std::atomic<bool> g_refuseAttributes{false};

// A relative `path` against the working folder ("data" is "<working folder>/data"), its "." and
// ".." steps resolved by name (no link is followed) and without a trailing slash; `path` as given
// when it is absolute or the working folder cannot be read.
std::string absoluteFolder(const std::string& path) {
    if (path.front() == '/') return path;
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return path;
    std::string folder = (here / path).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

} // namespace

std::string userFolder(const char* overrideVariable, const char* xdgVariable, const char* homeFallback,
                       const char* name) {
    if (std::string folder = environment(overrideVariable); !folder.empty()) return absoluteFolder(folder);
    // Relative XDG paths are invalid and ignored, as the XDG base-directory rules say.
    if (std::string xdg = environment(xdgVariable); !xdg.empty() && xdg.front() == '/') {
        return xdg + "/" + name;
    }
    if (std::string home = environment("HOME"); !home.empty()) return home + "/" + homeFallback + "/" + name;
    return "";
}

std::string dataRoot() {
    return userFolder(DATA_ROOT_VARIABLE, "XDG_DATA_HOME", ".local/share", "tessel");
}

std::string appDataFolder() {
    return folder("AppData");
}

std::string cachesFolder() {
    return folder("Caches");
}

bool setExcludedFromBackup(const std::string& path, bool excluded, std::string& error) {
    const std::optional<FileKey> key = fileKey(path);
    if (!key) {
        error = std::strerror(errno);
        return false;
    }
    {
        BackupRecord& record = backupRecord();
        MutexLock lock(record.mutex);
        record.excluded[*key] = excluded;
    }
    if (!g_refuseAttributes.load()) {
        const char value = excluded ? '1' : '0';
        ::setxattr(path.c_str(), BACKUP_ATTRIBUTE, &value, 1, 0); // refusal is not an error here
    }
    return true;
}

bool isExcludedFromBackup(const std::string& path) {
    const std::optional<FileKey> key = fileKey(path);
    if (!key) return false;
    {
        BackupRecord& record = backupRecord();
        MutexLock lock(record.mutex);
        if (auto found = record.excluded.find(*key); found != record.excluded.end()) {
            return found->second;
        }
    }
    char value = 0;
    if (g_refuseAttributes.load()) return false;
    return ::getxattr(path.c_str(), BACKUP_ATTRIBUTE, &value, 1) == 1 && value == '1';
}

void refuseExtendedAttributes(bool refuse) {
    g_refuseAttributes.store(refuse);
}

} // namespace host::base
