/*
 * Works out what a media URL holds and reports it once, through a Done callback, as a
 * MediaDescription. loadUrl picks loadFile or loadHttp by scheme. Each of those picks a Kind from
 * the path's extension, or by sniffing the first bytes, and then hands playlist text to
 * describePlaylist or movie bytes to the movie parsers. A master playlist loops back into loadUrl
 * for its variant with variant set, which limits the descent to one level. The http fetch is
 * shared state behind g_fetchMutex: setHttpFetch replaces it, and each request copies it out
 * first.
 */
#include "MediaSourceLoader.h"

#include "host/base/Dispatch.h"
#include "host/base/RunLoop.h"
#include "host/base/ThreadAnnotations.h"
#include "host/base/Url.h"
#include "host/media/MediaParsers.h"
#include "host/media/MediaSource.h"
#include "host/UrlSessionFetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace host::media {
namespace {

using Done = std::function<void(MediaDescription)>;

// The kind decides both the parser and, for http, the byte limit of the fetch; UNKNOWN is settled
// by sniffing once the bytes are at hand.
enum class Kind { PLAYLIST, MOVIE, UNKNOWN };

host::base::Mutex g_fetchMutex;

// Created on first use from the URL-session fetch and never deleted; callers must hold
// g_fetchMutex, so readers copy it out under the lock rather than keep the reference.
HttpFetch& installedFetch() TESSEL_REQUIRES(g_fetchMutex) {
    static HttpFetch* fetch = new HttpFetch(urlSessionHttpFetch());
    return *fetch;
}

// A load that never got as far as the bytes: loaded stays false, and so does playable.
MediaDescription failed(MediaError error) {
    MediaDescription description;
    description.error = std::move(error);
    return description;
}

// The bytes arrived but cannot be played: loaded is true, playable is false, and why becomes the
// error's message.
MediaDescription unplayable(const std::string& why) {
    MediaDescription description;
    description.loaded = true;
    description.error = {FOUNDATION_ERROR_DOMAIN, ERROR_FILE_FORMAT_NOT_RECOGNIZED, why};
    return description;
}

MediaDescription playable(double durationSeconds, std::string title = {}) {
    MediaDescription description;
    description.loaded = true;
    description.playable = true;
    description.durationSeconds = durationSeconds;
    description.title = std::move(title);
    return description;
}

// Builds the answer from a catalogue script alone, with no I/O: a load error wins over unplayable,
// and a NaN or negative duration becomes 0; the script is attached in every case.
MediaDescription describeScript(const MediaScript& script) {
    MediaDescription description;
    if (script.loadError) {
        description = failed(*script.loadError);
    } else if (script.unplayable) {
        description = unplayable("scripted as unplayable");
    } else {
        double duration = script.durationSeconds;
        description = playable(std::isnan(duration) || duration < 0 ? 0 : duration);
    }
    description.script = script;
    return description;
}

// Lowercased text after the last dot of the last path segment, or empty: "/v/Clip.MP4" gives
// "mp4", while "/v.d/clip" gives empty because its dot lies before the last slash.
std::string lowerExtension(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

Kind kindOfPath(const std::string& path) {
    std::string extension = lowerExtension(path);
    if (extension == "m3u8") return Kind::PLAYLIST;
    if (extension == "mp4" || extension == "m4v" || extension == "mov" || extension == "3gp")
        return Kind::MOVIE;
    return Kind::UNKNOWN;
}

// The kind of a file whose name does not tell it (a cached ad file has none): a playlist starts
// with its header, a movie file with its file-type box.
Kind sniffKind(std::string_view head) {
    if (head.substr(0, 7) == "#EXTM3U" || head.substr(0, 10) == "\xEF\xBB\xBF#EXTM3U") return Kind::PLAYLIST;
    // A head shorter than 8 bytes cannot hold the box type and is never a movie.
    if (head.size() >= 8 && head.substr(4, 4) == "ftyp") return Kind::MOVIE;
    return Kind::UNKNOWN;
}

bool isHttp(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

std::string lowerScheme(const host::base::Url& url) {
    std::string scheme = url.scheme().value_or("");
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

// Random-access reader over a descriptor it does not close; loadFile owns and closes it.
class FileByteSource : public ByteSource {
public:
    FileByteSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t size() const override { return m_size; }
    // Fills all count bytes or returns false: short reads are continued, an interrupted read is
    // retried, and end of file (pread returning 0) before count is reached is a failure.
    bool read(uint64_t offset, void* out, size_t count) const override {
        auto* bytes = static_cast<char*>(out);
        while (count > 0) {
            ssize_t n = ::pread(m_fd, bytes, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes += n;
            offset += static_cast<uint64_t>(n);
            count -= static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
};

// Declared ahead because describePlaylist loads a variant through it, while it reaches
// describePlaylist through loadFile and loadHttp.
void loadUrl(const std::string& urlText, bool variant, Done done);

void describePlaylist(std::string_view text, const std::string& urlText, bool variant, bool remote,
                      Done done) {
    // A media playlist answers at once, with infinite duration when live; a master resolves its
    // variant URI against urlText and loads that, and with variant set a second master is refused,
    // so at most one hop is followed.
    std::string error;
    std::optional<PlaylistInfo> info = parsePlaylist(text, &error);
    if (!info) return done(unplayable("playlist: " + error));
    if (!info->isMaster)
        return done(playable(info->live ? std::numeric_limits<double>::infinity() : info->durationSeconds));
    if (variant) return done(unplayable("playlist: a variant is itself a master playlist"));
    std::optional<std::string> target = resolveUriReference(urlText, info->variantUri);
    std::optional<host::base::Url> url = target ? host::base::Url::parse(*target) : std::nullopt;
    if (!url) return done(unplayable("playlist: variant URI is not a URL"));
    // A playlist from the network may name only network variants, never a local file.
    if (remote && !isHttp(lowerScheme(*url)))
        return done(unplayable("playlist: variant is not an http(s) URL"));
    loadUrl(*target, true, std::move(done));
}

void describeBytes(const std::string& body, Kind kind, const std::string& urlText, bool variant, Done done) {
    // Here remote is always true; an unknown kind is sniffed from the first 16 bytes, and a
    // variant is parsed as a playlist whatever its bytes.
    if (kind == Kind::UNKNOWN) kind = sniffKind(body.substr(0, 16));
    if (variant || kind == Kind::PLAYLIST)
        return describePlaylist(body, urlText, variant, true, std::move(done));
    if (kind == Kind::UNKNOWN) return done(unplayable("neither a playlist nor a movie file"));
    std::string error;
    std::optional<double> duration = parseMovieDuration(std::string_view(body), &error);
    if (!duration) return done(unplayable("movie file: " + error));
    done(playable(*duration, parseMovieTitle(std::string_view(body)).value_or("")));
}

void loadFile(const std::string& path, const std::string& urlText, bool variant, Done done) {
    // A movie is never read whole: the movie parsers read through FileByteSource, and only a
    // playlist of at most MAX_PLAYLIST_BYTES is copied into memory.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        // ENOENT maps to file-does-not-exist; any other open error maps to unknown.
        return done(failed({URL_ERROR_DOMAIN, code == ENOENT ? URL_ERROR_FILE_DOES_NOT_EXIST : ERROR_UNKNOWN,
                            "cannot open " + path + ": " + std::strerror(code)}));
    }
    // Closes fd on every return below; reset() closes it early, once a playlist's text is in
    // memory and before a variant is followed.
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
    struct stat info {};
    // Directories, devices and pipes are refused as missing files, so the size taken from fstat is
    // a regular file's size.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return done(failed({URL_ERROR_DOMAIN, URL_ERROR_FILE_DOES_NOT_EXIST, "not a regular file: " + path}));
    }
    FileByteSource source(fd, static_cast<uint64_t>(info.st_size));
    // A variant is always a playlist; otherwise the extension decides and, failing that, up to 16
    // leading bytes.
    Kind kind = variant ? Kind::PLAYLIST : kindOfPath(path);
    if (kind == Kind::UNKNOWN) {
        char head[16];
        // A file shorter than 16 bytes is sniffed from what it has; an empty file reads 0 bytes
        // and ends as neither kind.
        size_t count = static_cast<size_t>(std::min<uint64_t>(sizeof head, source.size()));
        if (!source.read(0, head, count))
            return done(failed({URL_ERROR_DOMAIN, ERROR_UNKNOWN, "cannot read " + path}));
        kind = sniffKind(std::string_view(head, count));
    }
    if (kind == Kind::PLAYLIST) {
        if (source.size() > MAX_PLAYLIST_BYTES) {
            return done(unplayable("playlist: larger than " + std::to_string(MAX_PLAYLIST_BYTES) + " bytes"));
        }
        std::string text(static_cast<size_t>(source.size()), '\0');
        if (!source.read(0, text.data(), text.size()))
            return done(failed({URL_ERROR_DOMAIN, ERROR_UNKNOWN, "cannot read " + path}));
        closer.reset();
        return describePlaylist(text, urlText, variant, false, std::move(done));
    }
    if (kind == Kind::UNKNOWN) return done(unplayable("neither a playlist nor a movie file"));
    std::string error;
    std::optional<double> duration = parseMovieDuration(source, &error);
    if (!duration) return done(unplayable("movie file: " + error));
    done(playable(*duration, parseMovieTitle(source).value_or("")));
}

void loadHttp(const std::string& urlText, const std::string& path, bool variant, Done done) {
    HttpFetch fetch;
    {
        host::base::MutexLock lock(g_fetchMutex);
        // Copied under the lock, so setHttpFetch may replace the fetch while this request runs.
        fetch = installedFetch();
    }
    if (!fetch) return done(failed({URL_ERROR_DOMAIN, URL_ERROR_UNSUPPORTED_URL, "no http fetch installed"}));
    Kind kind = variant ? Kind::PLAYLIST : kindOfPath(path);
    // Only an m3u8 name or a variant gets the playlist limit; an unknown kind gets the movie
    // limit, since it may still sniff as a movie.
    size_t maxBytes = kind == Kind::PLAYLIST ? MAX_PLAYLIST_BYTES : MAX_FETCHED_MOVIE_BYTES;
    // The fetch answers on a thread of its own and, if it misbehaves, perhaps more than once.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    fetch(urlText, maxBytes, HTTP_FETCH_TIMEOUT_MILLIS,
          [answered, urlText, kind, variant, done = std::move(done)](FetchResult result) {
              // Only the first answer goes on; any later one is dropped here.
              if (answered->exchange(true)) return;
              // Parsing moves off the fetch's thread onto a global queue, and done is called
              // there.
              host::base::dispatchAsyncGlobal([result = std::move(result), urlText, kind, variant, done] {
                  if (!result.ok) return done(failed(result.error));
                  describeBytes(result.body, kind, urlText, variant, done);
              });
          });
}

void loadUrl(const std::string& urlText, bool variant, Done done) {
    std::optional<host::base::Url> url = host::base::Url::parse(urlText);
    // Text with no scheme fails before any I/O.
    if (!url || !url->scheme())
        return done(failed({URL_ERROR_DOMAIN, URL_ERROR_UNSUPPORTED_URL, "not a URL"}));
    std::string scheme = lowerScheme(*url);
    if (scheme == "file") {
        std::string host = url->host().value_or("");
        // Only an empty host or localhost is accepted, and then the path alone is opened.
        if (!host.empty() && host != "localhost") {
            return done(failed({URL_ERROR_DOMAIN, URL_ERROR_UNSUPPORTED_URL, "file URL names another host"}));
        }
        return loadFile(url->path(), urlText, variant, std::move(done));
    }
    if (isHttp(scheme)) return loadHttp(urlText, url->path(), variant, std::move(done));
    done(failed({URL_ERROR_DOMAIN, URL_ERROR_UNSUPPORTED_URL, "only http, https and file URLs play"}));
}

} // namespace

// Later http loads use the new fetch; a load already started keeps the copy it took.
void setHttpFetch(HttpFetch fetch) {
    host::base::MutexLock lock(g_fetchMutex);
    installedFetch() = std::move(fetch);
}

void loadMediaDescription(const std::string& url, std::function<void(MediaDescription)> done) {
    // A catalogue entry answers for the URL without touching it, after loadDelayMillis on the main
    // run loop when that is positive; the answer always goes through a global queue, so done runs
    // there either way.
    if (std::optional<MediaScript> script = TestCatalogue::shared().lookup(url)) {
        auto answer = [script = *script, done] {
            host::base::dispatchAsyncGlobal([script, done] { done(describeScript(script)); });
        };
        if (script->loadDelayMillis > 0) {
            host::base::MainRunLoop::shared().postAfter(script->loadDelayMillis, answer);
        } else {
            answer();
        }
        return;
    }
    // Even the URL is parsed on a global queue, so done is never called before this returns.
    host::base::dispatchAsyncGlobal([url, done = std::move(done)] { loadUrl(url, false, done); });
}

} // namespace host::media
