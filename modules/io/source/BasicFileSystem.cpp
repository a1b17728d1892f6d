#include "io/BasicFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>

#include "io/IOException.h"
#include "io/PathName.h"

namespace io {
namespace {

// Removing a tree keeps at most this many directories open at once.
constexpr int REMOVE_MAX_OPEN_DESCRIPTORS = 64;
// Files and folders this module creates are private to the user, like the host's app folders.
constexpr mode_t FILE_MODE = 0600;
constexpr mode_t DIRECTORY_MODE = 0700;

[[noreturn]] void fail(const char* pattern, const std::string& path, int error) {
    throw IOException(lang::Format(pattern, path, error, std::strerror(error)));
}

int removeEntry(const char* path, const struct stat*, int, FTW*) {
    return ::remove(path) == 0 ? 0 : -1;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A directory waiting to be read by the walk.
struct Pending {
    std::string relative; // path from the walked directory, empty for the directory itself
    size_t level = 0;     // the pattern component its entries are tested against
};

} // namespace

bool BasicFileSystem::exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

uint32_t BasicFileSystem::getMode(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return 0;
        fail("call to stat({0}) failed with errno {1} ({2})", path, errno);
    }
    return info.st_mode;
}

bool BasicFileSystem::isDirectory(const std::string& path) {
    return S_ISDIR(getMode(path));
}

bool BasicFileSystem::isFile(const std::string& path) {
    return S_ISREG(getMode(path));
}

void BasicFileSystem::stat(const std::string& path, struct stat& info) {
    if (::stat(path.c_str(), &info) != 0) fail("Failed to stat file '{0}' with errno {1} ({2})", path, errno);
}

uint32_t BasicFileSystem::getFileSize(const std::string& path) {
    struct stat info {};
    stat(path, info);
    return static_cast<uint32_t>(info.st_size);
}

int64_t BasicFileSystem::getModificationTime(const std::string& path) {
    struct stat info {};
    stat(path, info);
    return info.st_mtime;
}

void BasicFileSystem::touch(const std::string& path) {
    if (::utime(path.c_str(), nullptr) == 0) return;
    if (errno != ENOENT) fail("utime() failed for file '{0}' with errno {1} ({2})", path, errno);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, FILE_MODE);
    if (fd < 0) fail("open() failed for file '{0}' with errno {1} ({2})", path, errno);
    if (::close(fd) != 0) fail("close() failed for file '{0}' with errno {1} ({2})", path, errno);
}

bool BasicFileSystem::touchExisting(const std::string& path) {
    if (::utime(path.c_str(), nullptr) == 0) return true;
    if (errno != ENOENT) fail("utime() failed for file '{0}' with errno {1} ({2})", path, errno);
    return false;
}

void BasicFileSystem::remove(const std::string& path) {
    struct stat info {};
    int error = ENOENT;
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
    } else if (S_ISREG(info.st_mode)) {
        if (::unlink(path.c_str()) == 0) return;
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        if (::nftw(path.c_str(), removeEntry, REMOVE_MAX_OPEN_DESCRIPTORS, FTW_DEPTH | FTW_PHYS) == 0) return;
        error = errno;
    }
    fail("Failed to remove {0} with errno {1} ({2})", path, error);
}

void BasicFileSystem::rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        throw IOException(lang::Format("Failed to rename '{0}' to '{1}' with errno {2} ({3})", from, to,
                                       error, std::strerror(error)));
    }
}

void BasicFileSystem::createDirectory(const std::string& path, bool recursive) {
    if (recursive) createParentDirectories(path);
    if (::mkdir(path.c_str(), DIRECTORY_MODE) != 0 && errno != EEXIST) {
        fail("Failed to create directory {0} with errno {1} ({2})", path, errno);
    }
}

void BasicFileSystem::createParentDirectories(const std::string& path) {
    const std::string parent = PathName(path).getParent().getPath();
    if (parent.empty()) return;
    struct stat info {};
    if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) createDirectory(parent, true);
}

std::vector<DirEntry> BasicFileSystem::enumerate(const std::string& dir, const std::string& pattern,
                                                 int typeMask, bool recursive) {
    std::vector<DirEntry> entries;
    walk(
        PathName(dir).getPath(), pattern,
        [&](const std::string& name, DirEntry::Type type) {
            if (type & typeMask) entries.push_back({name, type});
        },
        recursive);
    return entries;
}

void BasicFileSystem::walk(const std::string& dir, const std::string& pattern, const WalkCallback& callback,
                           bool recursive) {
    std::vector<std::string> components;
    for (size_t start = 0; start <= pattern.size();) {
        size_t slash = pattern.find('/', start);
        if (slash == std::string::npos) slash = pattern.size();
        if (slash > start) components.push_back(pattern.substr(start, slash - start));
        start = slash + 1;
    }

    std::deque<Pending> queue{Pending{}};
    while (!queue.empty()) {
        const Pending pending = std::move(queue.front());
        queue.pop_front();
        const std::string path = pending.relative.empty() ? dir : dir + "/" + pending.relative;
        DirHandle handle(::opendir(path.c_str()));
        if (!handle) continue;

        while (true) {
            errno = 0;
            const dirent* entry = ::readdir(handle.get());
            if (!entry) {
                if (errno != 0) throw IOException(lang::Format("Call to readdir_r() failed"));
                break;
            }
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;

            bool isDirectory = entry->d_type == DT_DIR;
            bool isFile = entry->d_type == DT_REG;
            if (entry->d_type == DT_UNKNOWN) {
                // lstat, as d_type would: a walk never follows a symbolic link into a loop.
                struct stat info {};
                if (::lstat((path + "/" + name).c_str(), &info) == 0) {
                    isDirectory = S_ISDIR(info.st_mode);
                    isFile = S_ISREG(info.st_mode);
                }
            }
            if (!isDirectory && !isFile) continue;

            std::string relative = pending.relative.empty() ? name : pending.relative + "/" + name;
            if (recursive && isDirectory) queue.push_back({relative, 0});
            if (pending.level < components.size() &&
                ::fnmatch(components[pending.level].c_str(), name, FNM_PATHNAME) != 0) {
                continue;
            }
            if (pending.level + 1 >= components.size()) {
                callback(relative, isDirectory ? DirEntry::TYPE_DIRECTORY : DirEntry::TYPE_FILE);
            } else if (isDirectory) {
                queue.push_back({std::move(relative), pending.level + 1});
            }
        }
    }
}

} // namespace io
