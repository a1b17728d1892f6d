#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Parsers of media files that come from outside (the network, the ad cache). They are bounded:
// whatever the input, they read nothing past its end and answer a value or an error text.
// Thread-safe (no shared state).
namespace host::media {

// A playlist is read only up to this size; a larger one is refused, not cut.
constexpr size_t MAX_PLAYLIST_BYTES = size_t{1024} * 1024;
// More segments than any real programme has; a playlist past it is refused.
constexpr size_t MAX_PLAYLIST_SEGMENTS = 100000;
// Boxes looked at on one level of a movie file before the search gives up; a real file has a
// handful at the top and a few dozen inside its movie box.
constexpr size_t MAX_BOXES_PER_LEVEL = 100000;

// What an HLS playlist says.
struct PlaylistInfo {
    // A master playlist names variants; the first one's URI (as written, maybe relative) is in
    // `variantUri` and the rest of the fields are unused.
    bool isMaster = false;
    std::string variantUri;
    // A media playlist: the sum of its segments' durations, their count, and whether it is live
    // (no end-of-list tag, so its duration is open).
    double durationSeconds = 0;
    size_t segmentCount = 0;
    bool live = false;
};

// Parses an HLS playlist: "#EXTM3U" first; "#EXT-X-STREAM-INF" makes it a master playlist whose
// first variant URI is taken; otherwise "#EXTINF:<seconds>[,title]" durations are summed and
// "#EXT-X-ENDLIST" marks its end. Other tags and comments are skipped. None, with `error` set,
// for text over MAX_PLAYLIST_BYTES, a missing header, a duration that is not a finite
// non-negative number, more than MAX_PLAYLIST_SEGMENTS segments, a master without a variant URI,
// a playlist that mixes variants and segments, or a media playlist without segments.
std::optional<PlaylistInfo> parsePlaylist(std::string_view text, std::string* error = nullptr);

// Random access to the bytes of a movie file.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly `count` bytes at `offset` (the caller keeps within size()). False on failure.
    virtual bool read(uint64_t offset, void* out, size_t count) const = 0;
};

// A ByteSource over bytes in memory, which must outlive it.
class MemoryByteSource : public ByteSource {
public:
    explicit MemoryByteSource(std::string_view bytes) : m_bytes(bytes) {}
    uint64_t size() const override { return m_bytes.size(); }
    bool read(uint64_t offset, void* out, size_t count) const override;

private:
    std::string_view m_bytes;
};

// The duration in seconds of an ISO base-media (MP4, QuickTime) file, from the movie header box
// ("mvhd", version 0 or 1) inside the top-level movie box ("moov"). Box sizes of 32 or 64 bits
// and size 0 (to the end) are understood; every size is checked against its parent. None, with
// `error` set, when there is no movie header, a box is malformed, the time scale is 0 or the
// duration is unknown.
std::optional<double> parseMovieDuration(const ByteSource& source, std::string* error = nullptr);
inline std::optional<double> parseMovieDuration(std::string_view bytes, std::string* error = nullptr) {
    return parseMovieDuration(MemoryByteSource(bytes), error);
}

// A movie's title is read only up to this size; a longer one is taken as no title.
constexpr size_t MAX_MOVIE_TITLE_BYTES = 1024;

// The title an ISO base-media file carries in its user data: the first text of the name item
// ("\xA9nam": a 16-bit length, a 16-bit language code, then the text) in "udta" inside the
// top-level movie box. None when there is no such item, or it is malformed, empty, longer than
// MAX_MOVIE_TITLE_BYTES or not UTF-8 without control characters.
std::optional<std::string> parseMovieTitle(const ByteSource& source);
inline std::optional<std::string> parseMovieTitle(std::string_view bytes) {
    return parseMovieTitle(MemoryByteSource(bytes));
}

// Resolves `reference` against the absolute URI `base` (RFC 3986, section 5.2). None when `base`
// has no scheme.
std::optional<std::string> resolveUriReference(std::string_view base, std::string_view reference);

} // namespace host::media
