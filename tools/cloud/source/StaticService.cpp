// The catalogue's media: GET /static/<path> serves the file <catalogue>/media/<path>. Only plain
// relative paths are taken (no "..", "." or empty segment), every segment is opened below the one
// before without following a symbolic link, and only regular files of the two media kinds are sent.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "ContentCatalogue.h"

namespace cloud {
namespace {

// Larger files are no media of a catalogue.
constexpr off_t MAX_FILE_BYTES = 32 * 1024 * 1024;

// Closes its descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    // A failed open leaves -1, which is skipped, so a Descriptor can wrap an open's result before
    // it is checked.
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Copying is refused so that exactly one object closes each descriptor.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Matching is case-sensitive, so "a.PNG" has no type and is answered 404.
const char* contentTypeOf(const std::string& path) {
    if (path.ends_with(".png")) return "image/png";
    if (path.ends_with(".m3u8")) return "application/vnd.apple.mpegurl";
    return nullptr;
}

// Splits on every slash and keeps empty segments: "a/b.png" gives {"a", "b.png"}, and a path
// without a slash gives one segment.
std::vector<std::string> segmentsOf(const std::string& path) {
    std::vector<std::string> segments;
    size_t start = 0;
    while (true) {
        const size_t end = path.find('/', start);
        segments.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return segments;
        start = end + 1;
    }
}

// The answer for a failed open.
Answer openFailure(int error) {
    // ELOOP comes from O_NOFOLLOW meeting a link and ENOTDIR from a file where a folder was
    // expected, and both are answered 403; any other failure is 404.
    if (error == ELOOP || error == ENOTDIR) return Answer::error(403, "path not allowed");
    return Answer::error(404, "no such file");
}

Answer serveStatic(const Incoming& incoming, const ContentLibrary& library) {
    // The first capture of the route pattern, which is never empty because the pattern needs at
    // least one character.
    const std::string& path = incoming.pathParams.at(0);
    if (!isConfinedPath(path)) return Answer::error(403, "path not allowed");
    const char* contentType = contentTypeOf(path);
    if (!contentType) return Answer::error(404, "no such file");
    const auto catalogue = library.catalogue();
    if (!catalogue) return Answer::error(404, "no catalogue loaded");

    const std::string root = catalogue->directory + "/" + CATALOGUE_MEDIA_FOLDER;
    auto folder = std::make_unique<Descriptor>(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder->get() < 0) return Answer::error(404, "no such file");
    const std::vector<std::string> segments = segmentsOf(path);
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        auto next = std::make_unique<Descriptor>(
            ::openat(folder->get(), segments[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next->get() < 0) return openFailure(errno);
        // Moving the new descriptor in destroys the previous one, so the parent folder is closed
        // once its child is open.
        folder = std::move(next);
    }
    const Descriptor file(
        ::openat(folder->get(), segments.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return openFailure(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return Answer::error(404, "no such file");
    if (!S_ISREG(info.st_mode)) return Answer::error(403, "path not allowed");
    if (info.st_size > MAX_FILE_BYTES) return Answer::error(403, "file too large");

    Answer answer;
    answer.contentType = contentType;
    answer.body.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < answer.body.size()) {
        const ssize_t n = ::read(file.get(), answer.body.data() + done, answer.body.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 before the full size means the file shrank after fstat, and it is answered
        // 500 like a read error.
        if (n <= 0) return Answer::error(500, "read failed");
        done += static_cast<size_t>(n);
    }
    return answer;
}

} // namespace

void registerStaticService(Routes& routes, const ContentLibrary& library) {
    // The handler keeps a reference to `library`, which must outlive the routes.
    routes.add("GET", "/static/(.+)",
               [&library](const Incoming& incoming) { return serveStatic(incoming, library); });
}

} // namespace cloud
