#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/BasicFileSystem.h"
#include "io/FileStream.h"
#include "io/Stream.h"

namespace io {

namespace detail {
class FileLock;
}

// Files of the application-data folder. The root is set once at start-up; until then it is the
// host's app-data folder (host::base::appDataFolder, under the data root), or "." when the host
// names none. Paths are relative to the root, or absolute paths inside it, and the app-data
// streams form them the same way; a path with a ".." segment or a zero byte, or one that would
// otherwise leave the root, throws io::IOException. Files are opened without following a link on
// the last component, and only when their folder, links resolved, lies inside the resolved root
// (folders to be created: their closest existing one).
// Thread-safe.
class AppDataFileSystem {
public:
    // The path under the root. Throws io::IOException when the root is empty or the path is refused.
    static std::string abspath(const std::string& path);
    // A new io::AppDataOutputStream on `path`; with `createParents` its folder is created first.
    static lang::Ptr<OutputStream> openOutputStream(const std::string& path, bool createParents);
    static std::string getRootPath();
    static void setRootPath(const std::string& path);
};

// Files of the cache folder, marked as excluded from backup when created. The root is set once at
// start-up; while it is empty, the first use fixes it to the host's caches folder
// (host::base::cachesFolder, with a trailing "/"), or to "Tessel-Cache/" under the app-data root
// when the host names none. Paths are formed and checked as for AppDataFileSystem (the resolved
// folder check included, for every operation that opens, creates, moves or removes), and every
// operation is the io::BasicFileSystem one on the absolute path. Thread-safe.
class CacheFileSystem {
public:
    static std::string abspath(const std::string& path);
    static lang::Ptr<FileInputStream> openInputStream(const std::string& path);
    // A new file (an io::FileOutputStream), excluded from backup. Creates the root when missing and,
    // with `createParents`, the file's folder. When the file cannot be marked the stream is
    // released, the empty file stays and io::IOException is thrown.
    static lang::Ptr<FileOutputStream> openOutputStream(const std::string& path, bool createParents);
    static bool isDirectory(const std::string& path);
    static bool isFile(const std::string& path);
    static uint32_t getFileSize(const std::string& path);
    static int64_t getModificationTime(const std::string& path);
    static void touch(const std::string& path);
    static bool touchExisting(const std::string& path);
    static void rename(const std::string& from, const std::string& to);
    static void remove(const std::string& path);
    // Removes the file unless a CacheFileLock holds it, in this process or another; true when it
    // was removed. Throws io::IOException for a path refused.
    static bool removeUnlessLocked(const std::string& path);
    // Creates the root first when it is missing.
    static void createDirectory(const std::string& path, bool recursive);
    static std::vector<DirEntry> enumerate(const std::string& dir, const std::string& pattern, int typeMask,
                                           bool recursive);
    static std::string getRootPath();
    static void setRootPath(const std::string& path);
};

// An exclusive advisory lock (flock) that the writer of a cache file holds while the file is its
// own, so that CacheFileSystem::removeUnlessLocked in any process sharing the folder leaves the
// file alone. Released when destroyed; the file stays. One thread at a time.
class CacheFileLock {
public:
    CacheFileLock();
    ~CacheFileLock();
    CacheFileLock(const CacheFileLock&) = delete;
    CacheFileLock& operator=(const CacheFileLock&) = delete;

    enum Result {
        LOCKED,
        // Gone, or another holds its lock (a sweep that is removing it), or, for create(), the name
        // was taken already: not the caller's.
        TAKEN,
        // Still there, unlocked: the lock failed for another reason (out of descriptors, say).
        FAILED,
    };
    // Locks the existing file `path` without waiting: LOCKED once locked while `path` still names
    // that file. Throws io::IOException for a path refused.
    Result lock(const std::string& path);
    // Creates the new empty file `path` (mode 0600, never through a link) and locks it as lock()
    // does. A sweep can take the file only between the two steps, and the lock then finds it gone:
    // TAKEN, and the caller tries another name. Throws io::IOException for a path refused or a file
    // that cannot be created.
    Result create(const std::string& path);

    // Test control: while `fail` holds, every lock() and create() fails as FAILED (as when the
    // process is out of descriptors), the file left unlocked. Any thread.
    static void failLocksForTesting(bool fail);
    // Test control: `hook` runs in every create() between the file's creation and its lock, on the
    // creating thread, with the path given; empty removes it. Any thread.
    static void setCreatedHookForTesting(std::function<void(const std::string& path)> hook);

private:
    // lock() on a path already checked.
    Result lockChecked(const std::string& checked);

    std::unique_ptr<detail::FileLock> m_lock;
};

// Test control: every root back to its default, taken again from the host at the next use.
void resetRootsForTesting();

// Records the application bundle's folder. Thread-safe.
void setBundlePath(const std::string& path);

// Sets the platform's exclude-from-backup value of the file at `path`. Throws io::IOException when
// the platform refuses (the file does not exist). Any thread.
void setExcludeFromBackupFlag_iOS(const std::string& path, bool exclude);

} // namespace io
