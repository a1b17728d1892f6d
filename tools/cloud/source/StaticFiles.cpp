/*
 * Serves fixture files from a root folder for request paths under three fixed folders.
 * readStaticFile first checks the path text, then picks the content type and text flag from the
 * lower-cased extension. It opens the file through openBeneath, which walks one directory at a
 * time without following links. Only regular files up to 16 MiB are read, and text types then get
 * their placeholders replaced with the caller's base and outside URLs.
 */
#include "StaticFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace cloud {

namespace {

// The folders served; anything else under the outside origin is not a file.
constexpr std::array<std::string_view, 3> SERVED_FOLDERS{"/vast/", "/landing/", "/media/"};
// Fixtures are small; a larger file is a mistake, not something to send.
constexpr off_t MAX_FILE_BYTES = 16 * 1024 * 1024;

struct Type {
    std::string_view extension;
    std::string_view contentType;
    bool text;
};
constexpr std::array<Type, 9> TYPES{{
    {"xml", "application/xml", true},
    {"html", "text/html", true},
    {"m3u8", "application/vnd.apple.mpegurl", true},
    {"ts", "video/mp2t", false},
    {"mp4", "video/mp4", false},
    {"m4v", "video/x-m4v", false},
    {"mov", "video/quicktime", false},
    {"png", "image/png", false},
    {"json", "application/json", true},
}};

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded again.
void replaceAll(std::string& text, std::string_view from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Opens `relative` (parts separated by "/") under the folder `rootFd`, one part at a time, never
// following a symbolic link. -1 when a part is missing, a link, or not a folder on the way.
int openBeneath(int rootFd, std::string_view relative) {
    // A copy of the root lets the loop close every directory it passes through, the root copy
    // included, without closing the caller's descriptor.
    int dirFd = dup(rootFd);
    if (dirFd < 0) return -1;
    while (true) {
        const size_t slash = relative.find('/');
        const std::string part(relative.substr(0, slash));
        const bool last = slash == std::string_view::npos;
        // Every part but the last must be a directory, and O_NOFOLLOW makes a link at any step
        // fail the open.
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
        const int fd = openat(dirFd, part.c_str(), flags);
        close(dirFd);
        if (fd < 0 || last) return fd;
        dirFd = fd;
        relative.remove_prefix(slash + 1);
    }
}

} // namespace

std::string staticFilesFolder() {
    return TESSEL_CLOUD_AD_FIXTURES_DIR;
}

std::optional<StaticFile> readStaticFile(const std::string& root, const std::string& path, const std::string& base,
                                         const std::string& outside) {
    bool served = false;
    // Prefix match only: "/vast/x.xml" passes, while "/vastx/a" and "/vast" without a trailing
    // slash do not.
    for (std::string_view folder : SERVED_FOLDERS) served = served || path.rfind(folder, 0) == 0;
    if (!served || path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return std::nullopt;
    const std::string_view relative = std::string_view(path).substr(1);
    // Walks the parts between slashes; "vast//a.xml" or a trailing slash yields an empty part and
    // is refused.
    for (size_t start = 0; start <= relative.size();) {
        const size_t end = std::min(relative.find('/', start), relative.size());
        const std::string_view part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        start = end + 1;
    }
    // Uses the last dot anywhere in the path: for "media/a.b/c" the extension is "b/c", which
    // matches no type, so the file is sent as octet-stream without substitution.
    const size_t dot = relative.rfind('.');
    const std::string extension = dot == std::string_view::npos ? "" : lower(relative.substr(dot + 1));
    StaticFile file{"application/octet-stream", ""};
    bool text = false;
    for (const Type& type : TYPES) {
        if (type.extension == extension) {
            file.contentType = type.contentType;
            text = type.text;
        }
    }

    const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return std::nullopt;
    const int fd = openBeneath(rootFd, relative);
    close(rootFd);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MAX_FILE_BYTES) {
        close(fd);
        return std::nullopt;
    }
    file.body.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < file.body.size()) {
        const ssize_t n = read(fd, file.body.data() + got, file.body.size() - got);
        // An error or early end stops the loop, and the body is cut to the bytes actually read.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    file.body.resize(got);
    if (text) {
        replaceAll(file.body, "{base}", base);
        replaceAll(file.body, "{outside}", outside);
    }
    return file;
}

} // namespace cloud
