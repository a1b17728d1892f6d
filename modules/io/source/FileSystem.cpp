#include "io/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "Files.h"
#include "host/base/ThreadAnnotations.h"
#include "io/AppDataStream.h"
#include "io/FileStream.h"
#include "io/IOException.h"
#include "io/PathName.h"

namespace io {
namespace {

// The sub-folder of the app-data root that holds the caches while no cache root is set.
constexpr const char* DEFAULT_CACHE_FOLDER = "Tessel-Cache/";

// An unset root takes its default at first use and keeps it.
struct Roots {
    host::base::Mutex mutex;
    std::string bundle TESSEL_GUARDED_BY(mutex) = ".";
    std::optional<std::string> appData TESSEL_GUARDED_BY(mutex);
    std::string cache TESSEL_GUARDED_BY(mutex); // empty: not set
};

const std::string& appDataRoot(Roots& r) TESSEL_REQUIRES(r.mutex) {
    if (!r.appData) r.appData = detail::defaultAppDataRoot();
    return *r.appData;
}

Roots& roots() {
    static Roots instance;
    return instance;
}

[[noreturn]] void refuse(const std::string& path, const std::string& root) {
    throw IOException(lang::Format("Path '{0}' is outside the root '{1}'", path, root));
}

// Refuses a path with a ".." segment: normalising one away could climb out of any root. A zero
// byte is refused too: the system would read the path only up to it. Normalising removes whole
// segments only, so a path that passes here gains no ".." segment on the way.
void refuseParentSegments(const std::string& path, const std::string& root) {
    if (path.find('\0') != std::string::npos) refuse(path, root);
    const std::string_view text(path);
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = text.size();
        if (text.substr(start, end - start) == "..") refuse(path, root);
        start = end + 1;
    }
}

// The path under `root`: a normalised path already inside the root is kept, any other is joined
// onto it (a leading "/" dropped), and the result must lie inside the root.
std::string absolutePath(const std::string& root, const std::string& path) {
    refuseParentSegments(path, root);
    std::string normalised = PathName(path).getPath();
    if (detail::isWithinRoot(root, normalised)) return normalised;
    std::string joined = PathName(root, normalised).getPath();
    if (!detail::isWithinRoot(root, joined)) refuse(path, root);
    return joined;
}

// The path under the cache root, refused when its folder leads out of the root through a link.
std::string checkedCachePath(const std::string& path) {
    std::string absolute = CacheFileSystem::abspath(path);
    detail::checkResolvedParent(CacheFileSystem::getRootPath(), absolute);
    return absolute;
}

void createFolderOf(const std::string& absolute) {
    const std::string parent = PathName(absolute).getParent().getPath();
    if (!parent.empty() && !BasicFileSystem::isDirectory(parent))
        BasicFileSystem::createDirectory(parent, true);
}

} // namespace

namespace detail {

std::string appDataPath(const std::string& name) {
    return absolutePath(AppDataFileSystem::getRootPath(), name);
}

} // namespace detail

std::string AppDataFileSystem::abspath(const std::string& path) {
    const std::string root = getRootPath();
    if (root.empty()) {
        throw IOException(
            lang::Format("AppDataFileSystem::abspath() not supported; application data is not accessible "
                         "through the file system"));
    }
    return absolutePath(root, path);
}

lang::Ptr<OutputStream> AppDataFileSystem::openOutputStream(const std::string& path, bool createParents) {
    if (createParents) {
        const std::string parent = PathName(path).getParent().getPath();
        if (!parent.empty()) {
            const std::string absolute = abspath(parent);
            detail::checkResolvedParent(getRootPath(), absolute + "/");
            if (!BasicFileSystem::isDirectory(absolute)) BasicFileSystem::createDirectory(absolute, true);
        }
    }
    return lang::makePtr<AppDataOutputStream>(path);
}

std::string AppDataFileSystem::getRootPath() {
    Roots& r = roots();
    host::base::MutexLock lock(r.mutex);
    return appDataRoot(r);
}

void AppDataFileSystem::setRootPath(const std::string& path) {
    Roots& r = roots();
    host::base::MutexLock lock(r.mutex);
    r.appData = path;
}

std::string CacheFileSystem::abspath(const std::string& path) {
    const std::string root = getRootPath();
    if (root.empty()) {
        throw IOException(
            lang::Format("CacheFileSystem::abspath() not supported; file cache is not accessible through the "
                         "file system"));
    }
    return absolutePath(root, path);
}

lang::Ptr<FileInputStream> CacheFileSystem::openInputStream(const std::string& path) {
    return lang::makePtr<FileInputStream>(checkedCachePath(path));
}

lang::Ptr<FileOutputStream> CacheFileSystem::openOutputStream(const std::string& path, bool createParents) {
    const std::string root = getRootPath();
    if (!BasicFileSystem::exists(root)) BasicFileSystem::createDirectory(root, true);
    const std::string absolute = checkedCachePath(path);
    if (createParents) createFolderOf(absolute);
    detail::checkResolvedParent(root, absolute);
    lang::Ptr<FileOutputStream> stream = lang::makePtr<FileOutputStream>(absolute);
    setExcludeFromBackupFlag_iOS(absolute, true);
    return stream;
}

bool CacheFileSystem::isDirectory(const std::string& path) {
    return BasicFileSystem::isDirectory(abspath(path));
}

bool CacheFileSystem::isFile(const std::string& path) {
    return BasicFileSystem::isFile(abspath(path));
}

uint32_t CacheFileSystem::getFileSize(const std::string& path) {
    return BasicFileSystem::getFileSize(abspath(path));
}

int64_t CacheFileSystem::getModificationTime(const std::string& path) {
    return BasicFileSystem::getModificationTime(abspath(path));
}

void CacheFileSystem::touch(const std::string& path) {
    BasicFileSystem::touch(checkedCachePath(path));
}

bool CacheFileSystem::touchExisting(const std::string& path) {
    return BasicFileSystem::touchExisting(checkedCachePath(path));
}

void CacheFileSystem::rename(const std::string& from, const std::string& to) {
    BasicFileSystem::rename(checkedCachePath(from), checkedCachePath(to));
}

void CacheFileSystem::remove(const std::string& path) {
    BasicFileSystem::remove(checkedCachePath(path));
}

bool CacheFileSystem::removeUnlessLocked(const std::string& path) {
    return detail::removeUnlessLocked(checkedCachePath(path));
}

void CacheFileSystem::createDirectory(const std::string& path, bool recursive) {
    const std::string root = getRootPath();
    if (!BasicFileSystem::exists(root)) BasicFileSystem::createDirectory(root, true);
    BasicFileSystem::createDirectory(checkedCachePath(path), recursive);
}

std::vector<DirEntry> CacheFileSystem::enumerate(const std::string& dir, const std::string& pattern,
                                                 int typeMask, bool recursive) {
    return BasicFileSystem::enumerate(abspath(dir), pattern, typeMask, recursive);
}

std::string CacheFileSystem::getRootPath() {
    Roots& r = roots();
    host::base::MutexLock lock(r.mutex);
    if (r.cache.empty()) r.cache = detail::defaultCacheRoot();
    if (r.cache.empty()) r.cache = PathName(appDataRoot(r), DEFAULT_CACHE_FOLDER).getPath();
    return r.cache;
}

void CacheFileSystem::setRootPath(const std::string& path) {
    Roots& r = roots();
    host::base::MutexLock lock(r.mutex);
    r.cache = path;
}

CacheFileLock::CacheFileLock() : m_lock(std::make_unique<detail::FileLock>()) {}
CacheFileLock::~CacheFileLock() = default;

namespace {

std::atomic<bool> g_locksFailForTesting{false};

struct CreatedHook {
    host::base::Mutex mutex;
    std::function<void(const std::string&)> hook TESSEL_GUARDED_BY(mutex);
};

CreatedHook& createdHook() {
    static CreatedHook instance;
    return instance;
}

} // namespace

void CacheFileLock::failLocksForTesting(bool fail) {
    g_locksFailForTesting.store(fail);
}

void CacheFileLock::setCreatedHookForTesting(std::function<void(const std::string& path)> hook) {
    CreatedHook& created = createdHook();
    host::base::MutexLock lock(created.mutex);
    created.hook = std::move(hook);
}

CacheFileLock::Result CacheFileLock::lock(const std::string& path) {
    return lockChecked(checkedCachePath(path));
}

CacheFileLock::Result CacheFileLock::create(const std::string& path) {
    const std::string checked = checkedCachePath(path);
    if (const int error = detail::createNewFile(checked)) {
        if (error == EEXIST) return TAKEN;
        throw IOException(lang::Format("Failed to create {0} with errno {1} ({2})", checked, error,
                                       std::strerror(error)));
    }
    std::function<void(const std::string&)> hook;
    {
        CreatedHook& created = createdHook();
        host::base::MutexLock lock(created.mutex);
        hook = created.hook;
    }
    if (hook) hook(path);
    return lockChecked(checked);
}

CacheFileLock::Result CacheFileLock::lockChecked(const std::string& checked) {
    if (g_locksFailForTesting.load()) return FAILED;
    switch (m_lock->lockExisting(checked)) {
        case 0: return LOCKED;
        case ENOENT:
        case EWOULDBLOCK: return TAKEN;
        default: return FAILED;
    }
}

void resetRootsForTesting() {
    Roots& r = roots();
    host::base::MutexLock lock(r.mutex);
    // GCC 12 at -O3 takes this assignment of a short literal for an overlapping copy (-Wrestrict), a
    // known false positive of that compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    r.bundle = ".";
#pragma GCC diagnostic pop
    r.appData.reset();
    r.cache.clear();
}

void setBundlePath(const std::string& path) {
    Roots& r = roots();
    host::base::MutexLock lock(r.mutex);
    r.bundle = path;
}

} // namespace io
