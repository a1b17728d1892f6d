#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Files.h"
#include "host/base/AppFolders.h"
#include "host/base/Files.h"
#include "io/IOException.h"
#include "io/PathName.h"

namespace io::detail {
namespace {

std::FILE* wrap(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

} // namespace

std::FILE* openPrivateFile(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return nullptr;
    }
    // O_NONBLOCK: a FIFO named like the file must not stall the open; it is refused below.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
    } else if (::ftruncate(fd, 0) != 0) {
        error = errno;
    } else {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return wrap(fd, "wb");
}

int createNewFile(const std::string& path) {
    if (path.find('\0') != std::string::npos) return EINVAL;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

std::FILE* openStoredFile(const std::string& path) {
    return wrap(host::base::openStoredFile(path), "rb");
}

bool isWithinRoot(const std::string& root, const std::string& path) {
    return host::base::isPathWithin(PathName(root).getPath(), path);
}

void checkResolvedParent(const std::string& root, const std::string& path) {
    if (host::base::parentResolvesWithin(root.empty() ? "." : root, path)) return;
    throw IOException(lang::Format("Path '{0}' is outside the root '{1}'", path, root));
}

std::string defaultAppDataRoot() {
    const std::string folder = host::base::appDataFolder();
    return folder.empty() ? "." : folder;
}

std::string defaultCacheRoot() {
    const std::string folder = host::base::cachesFolder();
    return folder.empty() ? folder : folder + "/";
}

struct FileWriter::Impl {
    host::base::AtomicFileWriter writer;
};

FileWriter::FileWriter() : m_impl(std::make_unique<Impl>()) {}
FileWriter::~FileWriter() = default;

int FileWriter::open(const std::string& path) {
    return m_impl->writer.open(path);
}
int FileWriter::write(const void* data, size_t size) {
    return m_impl->writer.write(data, size);
}
int FileWriter::sync() {
    return m_impl->writer.sync();
}
int FileWriter::close() {
    return m_impl->writer.close();
}
int FileWriter::rename() {
    return m_impl->writer.rename();
}
int FileWriter::syncFolder() {
    return m_impl->writer.syncFolder();
}
void FileWriter::abandon() noexcept {
    m_impl->writer.abandon();
}

struct FileLock::Impl {
    host::base::FileLock lock;
};

FileLock::FileLock() : m_impl(std::make_unique<Impl>()) {}
FileLock::~FileLock() = default;

int FileLock::lock(const std::string& path, int64_t timeoutMillis) {
    return m_impl->lock.lock(path, timeoutMillis);
}
int FileLock::lockExisting(const std::string& path) {
    return m_impl->lock.lockExisting(path);
}
void FileLock::unlock() noexcept {
    m_impl->lock.unlock();
}

bool removeUnlessLocked(const std::string& path) {
    return host::base::removeUnlessLocked(path);
}

} // namespace io::detail
