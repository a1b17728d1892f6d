#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace io::detail {

// Opens a file under a root for writing in place, created with mode 0600 or truncated, never
// through a link on the last component and never blocking; anything but a regular file fails with
// EINVAL. Null with errno set on failure.
std::FILE* openPrivateFile(const std::string& path);

// Creates the new empty file `path` with mode 0600, never through a link; a name already taken
// fails with EEXIST. 0 or the errno value.
int createNewFile(const std::string& path);

// Opens a file under a root for reading as host::base::openStoredFile does. Null with errno set.
std::FILE* openStoredFile(const std::string& path);

// Logs at ERROR with the file's path and the system's text for `error`; never throws.
void logFileError(const char* tag, const char* format, const std::string& path, int error) noexcept;

// Whether the normalised `path` is `root` (normalised here) or lies below it, on whole components.
bool isWithinRoot(const std::string& root, const std::string& path);

// Throws io::IOException unless the folder that holds `path` resolves (links followed) to a folder
// inside the resolved `root`. A root that is empty or "." stands for the working directory.
void checkResolvedParent(const std::string& root, const std::string& path);

// `name` under the app-data root, exactly as AppDataFileSystem::abspath forms it, so that the
// streams and the file system agree (an absolute path inside the root is kept as it is). Throws
// io::IOException for a name with a ".." segment or a zero byte, or one that would leave the root.
std::string appDataPath(const std::string& name);

// The default roots: host::base's app-data and caches folders; "." and empty when the host names
// none.
std::string defaultAppDataRoot();
std::string defaultCacheRoot();

// host::base::AtomicFileWriter behind the app-data output stream.
class FileWriter {
public:
    FileWriter();
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Each returns 0 or the errno value (see host::base::AtomicFileWriter).
    int open(const std::string& path);
    int write(const void* data, size_t size);
    int sync();
    int close();
    int rename();
    int syncFolder();
    void abandon() noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// host::base::FileLock behind the registry's lock between processes and the cache's file locks.
class FileLock {
public:
    FileLock();
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // 0, ETIMEDOUT after `timeoutMillis` of real time, or the errno value.
    int lock(const std::string& path, int64_t timeoutMillis);
    // 0, ENOENT, EWOULDBLOCK or the errno value (see host::base::FileLock::lockExisting).
    int lockExisting(const std::string& path);
    void unlock() noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// host::base::removeUnlessLocked.
bool removeUnlessLocked(const std::string& path);

} // namespace io::detail
