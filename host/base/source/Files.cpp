#include "host/base/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace host::base {
namespace {

// Attempts to find a free temporary name; a clash needs another writer with the same pid and the
// same 64 random bits, so more than one retry means something else is wrong.
constexpr int TEMPORARY_NAME_ATTEMPTS = 4;

void setError(std::string* error, const std::string& what, const std::string& path, int errnoValue) {
    if (error) *error = what + " " + path + ": " + std::strerror(errnoValue);
}

// The folder that holds `path`: "." for a bare name, "/" for a name right under it.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

uint64_t randomBits() {
    uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
    // No entropy yet (early boot): the counter alone keeps names apart within this process.
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1) ^ static_cast<uint64_t>(::time(nullptr)) << 20;
}

std::string temporaryName(const std::string& path) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string name = path + "." + std::to_string(::getpid()) + "-";
    uint64_t bits = randomBits();
    for (int i = 0; i < 16; ++i, bits >>= 4) name += DIGITS[bits & 0x0F];
    return name + ".tmp";
}

bool resolve(const std::string& path, std::string& resolved) {
    char buffer[PATH_MAX];
    if (!::realpath(path.empty() ? "." : path.c_str(), buffer)) return false;
    resolved = buffer;
    return true;
}

} // namespace

AtomicFileWriter::~AtomicFileWriter() {
    abandon();
}

int AtomicFileWriter::open(const std::string& path) {
    if (path.find('\0') != std::string::npos) return EINVAL;
    abandon();
    m_path = path;
    m_renamed = false;
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        m_temporary = temporaryName(path);
        ::unlink(m_temporary.c_str()); // a stale file of an earlier process with the same pid
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd >= 0) break;
        if (errno != EEXIST) break;
    }
    if (m_fd < 0) {
        const int error = errno;
        m_temporary.clear();
        return error;
    }
    // The creation mode passes through the umask; the file holds secrets, so it is exactly 0600.
    if (::fchmod(m_fd, 0600) != 0) {
        const int error = errno;
        abandon();
        return error;
    }
    return 0;
}

int AtomicFileWriter::write(const void* data, size_t size) {
    if (m_fd < 0) return EBADF;
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(m_fd, next, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return EIO;
        next += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

int AtomicFileWriter::sync() {
    if (m_fd < 0) return EBADF;
    return ::fsync(m_fd) == 0 ? 0 : errno;
}

int AtomicFileWriter::close() {
    if (m_fd < 0) return EBADF;
    const int result = ::close(m_fd);
    m_fd = -1;
    return result == 0 ? 0 : errno;
}

int AtomicFileWriter::rename() {
    if (m_fd >= 0 || m_temporary.empty() || m_renamed) return EBADF;
    if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) return errno;
    m_renamed = true;
    return 0;
}

int AtomicFileWriter::syncFolder() {
    const int fd = ::open(folderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

void AtomicFileWriter::abandon() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_renamed && !m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

namespace {

// The pid in an atomic writer's temporary name, "<name>.<pid>-<16 hex digits>.tmp"; 0 for any
// other name.
pid_t temporaryFilePid(std::string_view name) {
    constexpr std::string_view SUFFIX = ".tmp";
    constexpr size_t RANDOM_DIGITS = 16;
    if (name.size() <= SUFFIX.size() + RANDOM_DIGITS + 3 || !name.ends_with(SUFFIX)) return 0;
    name.remove_suffix(SUFFIX.size());
    const std::string_view random = name.substr(name.size() - RANDOM_DIGITS);
    if (random.find_first_not_of("0123456789abcdef") != std::string_view::npos) return 0;
    name.remove_suffix(RANDOM_DIGITS);
    if (name.back() != '-') return 0;
    name.remove_suffix(1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size() || name.size() - dot - 1 > 9) return 0;
    pid_t pid = 0;
    for (char c : name.substr(dot + 1)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

} // namespace

std::vector<std::string> removeStaleTemporaryFiles(const std::string& folder) {
    std::vector<std::string> removed;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return removed;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t pid = temporaryFilePid(entry->d_name);
        // A live process (EPERM: one of another user) may still be writing its file.
        if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) removed.push_back(entry->d_name);
    }
    ::closedir(dir);
    return removed;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                         AtomicFileWriter::Durability durability) {
    const bool durable = durability == AtomicFileWriter::Durability::DURABLE;
    AtomicFileWriter writer;
    if (int failed = writer.open(path)) {
        setError(error, "cannot create a temporary file for", path, failed);
        return false;
    }
    int failed = writer.write(bytes.data(), bytes.size());
    if (!failed && durable) failed = writer.sync();
    if (!failed) failed = writer.close();
    if (!failed) failed = writer.rename();
    if (failed) {
        setError(error, "cannot write", path, failed);
        return false;
    }
    if (durable) {
        if (int folderFailed = writer.syncFolder()) {
            // The new content is in place but may not survive a power loss yet.
            setError(error, "cannot synchronise the folder of", path, folderFailed);
            return false;
        }
    }
    return true;
}

namespace {

int openRegularFile(const std::string& path, int flags) {
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    } else {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

int openStoredFile(const std::string& path) {
    return openRegularFile(path, O_RDONLY);
}

int FileLock::lock(const std::string& path, int64_t timeoutMillis) {
    // How often a taken lock is tried again: short against the milliseconds a registry save takes.
    constexpr auto RETRY_INTERVAL = std::chrono::milliseconds(1);
    unlock();
    const int fd = openRegularFile(path, O_RDWR | O_CREAT);
    if (fd < 0) return errno;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return 0;
        }
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(fd);
            return error;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return ETIMEDOUT;
        }
        std::this_thread::sleep_for(RETRY_INTERVAL);
    }
}

int FileLock::lockExisting(const std::string& path) {
    unlock();
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) return errno;
    int error = 0;
    struct stat named {};
    struct stat locked {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EINTR ? EWOULDBLOCK : errno;
    } else if (::fstat(fd, &locked) != 0) {
        error = errno;
    } else if (::lstat(path.c_str(), &named) != 0 || named.st_dev != locked.st_dev ||
               named.st_ino != locked.st_ino) {
        // Removed (or moved away) between the open and the lock: the file locked is no longer the
        // one of that name.
        error = ENOENT;
    }
    if (error != 0) {
        ::close(fd);
        return error;
    }
    m_fd = fd;
    return 0;
}

bool removeUnlessLocked(const std::string& path) {
    FileLock lock;
    // While this lock is held no writer holds the file, and a writer that locks it later finds it
    // gone; the name still names the file locked, so the file removed is the one judged.
    return lock.lockExisting(path) == 0 && ::unlink(path.c_str()) == 0;
}

void FileLock::unlock() noexcept {
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

bool readWholeFile(const std::string& path, std::string& out, bool* missing) {
    if (missing) *missing = false;
    const int fd = openStoredFile(path);
    if (fd < 0) {
        if (missing) *missing = errno == ENOENT;
        return false;
    }
    out.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        out.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

bool makeFolders(const std::string& path, mode_t mode) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), mode);
    }
    ::mkdir(path.c_str(), mode);
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isPathWithin(std::string_view root, std::string_view path) {
    if (root.empty() || root == ".") return path.empty() || path.front() != '/';
    return path.substr(0, root.size()) == root &&
           (path.size() == root.size() || root.back() == '/' || path[root.size()] == '/');
}

bool parentResolvesWithin(const std::string& root, const std::string& path) {
    std::string resolvedRoot;
    // Under a root that does not exist there is nothing to reach; what is made there fails by itself.
    if (!resolve(root, resolvedRoot)) return errno == ENOENT;
    // Folders still to be created lead nowhere yet: their closest existing ancestor decides.
    for (std::string folder = folderOf(path);; folder = folderOf(folder)) {
        std::string resolvedFolder;
        if (resolve(folder, resolvedFolder)) return isPathWithin(resolvedRoot, resolvedFolder);
        if ((errno != ENOENT && errno != ENOTDIR) || folder == "/" || folder == ".") return false;
    }
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> hexDecode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

} // namespace host::base
