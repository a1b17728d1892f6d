/*
 * Reads the formats media loading needs, each bounded in size or count: playlist text into a
 * PlaylistInfo, ISO boxes for a movie's duration and title, and URI references resolved against a
 * base. Box parsing goes through findBox, which reads only through a ByteSource and checks every
 * size against its parent before stepping. URI resolution splits both texts into parts, combines
 * them and joins the result.
 */
#include "host/media/MediaParsers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace host::media {
namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Only spaces, tabs and CR are trimmed; lines are already split on LF, so CRLF endings lose their
// CR here.
std::string_view trim(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\r')) ++begin;
    size_t end = text.size();
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
    return text.substr(begin, end - begin);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps, so a text shorter than the prefix simply compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// A decimal number of seconds that takes the whole of `text`, finite and not negative.
std::optional<double> parseDuration(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    double value = 0;
    // Fixed format rejects exponents; any leftover character fails, so "9.5" gives 9.5 but "9.5s"
    // gives none, and isfinite drops infinities or NaN.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

uint32_t readBig32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t readBig64(const uint8_t* p) {
    return (uint64_t(readBig32(p)) << 32) | readBig32(p + 4);
}

struct Box {
    uint64_t payloadOffset = 0;
    uint64_t end = 0;
};

// Looks for the first box of `type` among the boxes that fill [begin, end). Sets `error` and
// returns none for a malformed box or a read failure; returns none with `error` untouched when
// the box is simply not there.
std::optional<Box> findBox(const ByteSource& source, uint64_t begin, uint64_t end, const char* type,
                           std::string* error) {
    uint64_t offset = begin;
    // Runs while a full 8-byte header still fits; fewer trailing bytes are ignored. The count cap
    // bounds the work on a level of tiny boxes.
    for (size_t count = 0; end - offset >= 8; ++count) {
        if (count == MAX_BOXES_PER_LEVEL) {
            setError(error, "too many boxes on one level");
            return std::nullopt;
        }
        // Room for the 64-bit size that follows a size field of 1.
        uint8_t header[16];
        if (!source.read(offset, header, 8)) {
            setError(error, "cannot read a box header");
            return std::nullopt;
        }
        uint64_t size = readBig32(header);
        uint64_t headerSize = 8;
        if (size == 1) {
            if (end - offset < 16 || !source.read(offset + 8, header + 8, 8)) {
                setError(error, "truncated 64-bit box size");
                return std::nullopt;
            }
            size = readBig64(header + 8);
            headerSize = 16;
        } else if (size == 0) {
            size = end - offset; // the box runs to the end of its parent
        }
        // A size of at least 8 makes each step advance, and the check below keeps offset at or
        // below end, so end - offset never wraps.
        if (size < headerSize) {
            setError(error, "box size below its header's");
            return std::nullopt;
        }
        if (size > end - offset) {
            setError(error, "box runs past its parent");
            return std::nullopt;
        }
        // A match returns the payload after whichever header was used, e.g. offset 100 with an
        // extended header gives payload 116.
        if (std::memcmp(header + 4, type, 4) == 0) return Box{offset + headerSize, offset + size};
        offset += size;
    }
    return std::nullopt;
}

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF)
// without control characters.
bool isPrintableUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) return false;
            ++i;
            continue;
        }
        // Lead bytes 0x80 to 0xC1 get length 0 and fail, so stray continuations and overlong
        // two-byte forms are rejected.
        size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || text.size() - i < length) return false;
        // Keeps the lead's payload bits: mask 0x1F for two bytes, 0x0F for three, 0x07 for four.
        // For C3 A9, value = (0x03 << 6) | 0x29 = 0xE9.
        uint32_t value = lead & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        // Also rejects U+0080 to U+009F, the C1 controls.
        if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
            (value >= 0xD800 && value <= 0xDFFF) || (value >= 0x80 && value < 0xA0)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Splits a URI reference into its five parts (RFC 3986, appendix B).
struct UriParts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

UriParts splitUri(std::string_view text) {
    UriParts parts;
    size_t schemeEnd = text.find_first_of(":/?#");
    // A scheme needs a ':' before any '/', '?' or '#' and not first: "a:b" has one, "a/b:c" and
    // ":x" do not.
    if (schemeEnd != std::string_view::npos && schemeEnd > 0 && text[schemeEnd] == ':') {
        parts.scheme = std::string(text.substr(0, schemeEnd));
        text.remove_prefix(schemeEnd + 1);
    }
    if (startsWith(text, "//")) {
        text.remove_prefix(2);
        size_t authorityEnd = text.find_first_of("/?#");
        parts.authority = std::string(text.substr(0, authorityEnd));
        text.remove_prefix(authorityEnd == std::string_view::npos ? text.size() : authorityEnd);
    }
    size_t pathEnd = text.find_first_of("?#");
    parts.path = std::string(text.substr(0, pathEnd));
    text.remove_prefix(pathEnd == std::string_view::npos ? text.size() : pathEnd);
    if (startsWith(text, "?")) {
        size_t queryEnd = text.find('#');
        parts.query = std::string(
            text.substr(1, queryEnd == std::string_view::npos ? std::string_view::npos : queryEnd - 1));
        text.remove_prefix(queryEnd == std::string_view::npos ? text.size() : queryEnd);
    }
    if (startsWith(text, "#")) parts.fragment = std::string(text.substr(1));
    return parts;
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    // Works segment by segment: "." is dropped, ".." pops the previous segment (or nothing at the
    // root). "/a/b/../c" gives "/a/c"; "/a/.." gives "/". A path ending in '/' keeps its empty
    // last segment, and a trailing "." or ".." leaves a trailing slash.
    std::vector<std::string_view> output;
    bool absolute = startsWith(input, "/");
    bool trailingSlash = false;
    size_t pos = absolute ? 1 : 0;
    // The <= lets a path ending in '/' yield one more, empty segment.
    while (pos <= input.size()) {
        size_t next = input.find('/', pos);
        std::string_view segment =
            input.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        bool last = next == std::string_view::npos;
        trailingSlash = false;
        if (segment == ".") {
            trailingSlash = last;
        } else if (segment == "..") {
            if (!output.empty()) output.pop_back();
            trailingSlash = last;
        } else {
            output.push_back(segment);
        }
        if (last) break;
        pos = next + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < output.size(); ++i) {
        if (i > 0) result += '/';
        result += output[i];
    }
    if (trailingSlash && !output.empty()) result += '/';
    return result;
}

std::string mergePaths(const UriParts& base, const std::string& reference) {
    // A base with an authority but no path roots the reference; otherwise the base's last segment
    // is replaced: "/v/index.m3u8" with "seg1.ts" gives "/v/seg1.ts".
    if (base.authority && base.path.empty()) return "/" + reference;
    size_t slash = base.path.rfind('/');
    if (slash == std::string::npos) return reference;
    return base.path.substr(0, slash + 1) + reference;
}

std::string joinUri(const UriParts& parts) {
    std::string text;
    if (parts.scheme) text += *parts.scheme + ":";
    if (parts.authority) text += "//" + *parts.authority;
    text += parts.path;
    if (parts.query) text += "?" + *parts.query;
    if (parts.fragment) text += "#" + *parts.fragment;
    return text;
}

} // namespace

std::optional<PlaylistInfo> parsePlaylist(std::string_view text, std::string* error) {
    // The size cap comes before any scanning.
    if (text.size() > MAX_PLAYLIST_BYTES) {
        setError(error, "playlist larger than " + std::to_string(MAX_PLAYLIST_BYTES) + " bytes");
        return std::nullopt;
    }
    // Skips a UTF-8 byte order mark.
    if (startsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);

    PlaylistInfo info;
    bool headerSeen = false;
    bool variantSeen = false;
    bool awaitingVariantUri = false;
    bool endList = false;
    size_t lineNumber = 0;
    // The lineNumber test runs an empty text once, so it fails on the missing header.
    while (!text.empty() || lineNumber == 0) {
        size_t newline = text.find('\n');
        std::string_view line = trim(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        ++lineNumber;
        if (!headerSeen) {
            if (line != "#EXTM3U") {
                setError(error, "no #EXTM3U header");
                return std::nullopt;
            }
            headerSeen = true;
            continue;
        }
        if (line.empty()) continue;
        // URI capture is armed only while no variant URI is known, so the URI after the first
        // STREAM-INF wins.
        if (startsWith(line, "#EXT-X-STREAM-INF")) {
            variantSeen = true;
            if (info.variantUri.empty()) awaitingVariantUri = true;
        } else if (startsWith(line, "#EXTINF:")) {
            // The duration runs up to the comma: "#EXTINF:9.009,intro" gives 9.009.
            std::string_view value = line.substr(8);
            std::optional<double> duration = parseDuration(value.substr(0, value.find(',')));
            if (!duration) {
                setError(error, "malformed #EXTINF duration on line " + std::to_string(lineNumber));
                return std::nullopt;
            }
            // Counted before the check, so the segment past the cap fails.
            if (++info.segmentCount > MAX_PLAYLIST_SEGMENTS) {
                setError(error, "more than " + std::to_string(MAX_PLAYLIST_SEGMENTS) + " segments");
                return std::nullopt;
            }
            info.durationSeconds += *duration;
        } else if (line == "#EXT-X-ENDLIST") {
            endList = true;
        } else if (line.front() != '#' && awaitingVariantUri) {
            info.variantUri = std::string(line);
            awaitingVariantUri = false;
        }
    }

    // A master playlist must name a variant and list no segments.
    if (variantSeen) {
        if (info.segmentCount > 0) {
            setError(error, "playlist mixes variants and segments");
            return std::nullopt;
        }
        if (info.variantUri.empty()) {
            setError(error, "master playlist without a variant URI");
            return std::nullopt;
        }
        info.isMaster = true;
        return info;
    }
    if (info.segmentCount == 0) {
        setError(error, "media playlist without segments");
        return std::nullopt;
    }
    // Each duration is finite, but their sum can still overflow to infinity.
    if (!std::isfinite(info.durationSeconds)) {
        setError(error, "segment durations add up past any number");
        return std::nullopt;
    }
    // A media playlist without an end marker is live.
    info.live = !endList;
    return info;
}

bool MemoryByteSource::read(uint64_t offset, void* out, size_t count) const {
    // Checks offset first and then count against what remains, so offset + count is never formed
    // and cannot wrap.
    if (offset > m_bytes.size() || count > m_bytes.size() - offset) return false;
    std::memcpy(out, m_bytes.data() + offset, count);
    return true;
}

std::optional<double> parseMovieDuration(const ByteSource& source, std::string* error) {
    std::string boxError;
    std::optional<Box> movie = findBox(source, 0, source.size(), "moov", &boxError);
    if (!movie) {
        setError(error, boxError.empty() ? "no movie box" : boxError);
        return std::nullopt;
    }
    std::optional<Box> header = findBox(source, movie->payloadOffset, movie->end, "mvhd", &boxError);
    if (!header) {
        setError(error, boxError.empty() ? "no movie header box" : boxError);
        return std::nullopt;
    }
    uint64_t available = header->end - header->payloadOffset;
    uint8_t bytes[32];
    // The version byte is read first, since it decides how many bytes the header needs.
    if (available < 4 || !source.read(header->payloadOffset, bytes, 4)) {
        setError(error, "truncated movie header");
        return std::nullopt;
    }
    int version = bytes[0];
    // After version and flags: creation and modification times, time scale, duration.
    size_t needed = version == 0 ? 20 : version == 1 ? 32 : 0;
    if (needed == 0) {
        setError(error, "unknown movie header version " + std::to_string(version));
        return std::nullopt;
    }
    if (available < needed || !source.read(header->payloadOffset, bytes, needed)) {
        setError(error, "truncated movie header");
        return std::nullopt;
    }
    // Version 0 has 32-bit fields (time scale at 12, duration at 16), version 1 a 64-bit duration
    // (at 24, time scale at 20). Time scale 600 with duration 24000 gives 40 seconds.
    uint32_t timescale = version == 0 ? readBig32(bytes + 12) : readBig32(bytes + 20);
    uint64_t duration = version == 0 ? readBig32(bytes + 16) : readBig64(bytes + 24);
    // A duration of all one bits means unknown.
    bool unknown = version == 0 ? duration == UINT32_MAX : duration == UINT64_MAX;
    if (timescale == 0) {
        setError(error, "movie time scale is 0");
        return std::nullopt;
    }
    if (unknown) {
        setError(error, "movie duration is unknown");
        return std::nullopt;
    }
    return static_cast<double>(duration) / timescale;
}

std::optional<std::string> resolveUriReference(std::string_view baseText, std::string_view referenceText) {
    UriParts base = splitUri(baseText);
    if (!base.scheme) return std::nullopt;
    UriParts reference = splitUri(referenceText);
    UriParts target;
    if (reference.scheme) {
        target = reference;
        target.path = removeDotSegments(reference.path);
    } else {
        if (reference.authority) {
            target.authority = reference.authority;
            target.path = removeDotSegments(reference.path);
            target.query = reference.query;
        } else {
            if (reference.path.empty()) {
                target.path = base.path;
                target.query = reference.query ? reference.query : base.query;
            } else {
                target.path = removeDotSegments(
                    startsWith(reference.path, "/") ? reference.path : mergePaths(base, reference.path));
                target.query = reference.query;
            }
            target.authority = base.authority;
        }
        target.scheme = base.scheme;
    }
    target.fragment = reference.fragment;
    return joinUri(target);
}

std::optional<std::string> parseMovieTitle(const ByteSource& source) {
    // A missing or malformed box anywhere on the path gives none with no error text.
    std::optional<Box> movie = findBox(source, 0, source.size(), "moov", nullptr);
    std::optional<Box> userData = movie ? findBox(source, movie->payloadOffset, movie->end, "udta", nullptr) : std::nullopt;
    std::optional<Box> name =
        userData ? findBox(source, userData->payloadOffset, userData->end, "\xA9nam", nullptr) : std::nullopt;
    if (!name) return std::nullopt;
    uint8_t header[4];
    if (name->end - name->payloadOffset < 4 || !source.read(name->payloadOffset, header, 4)) return std::nullopt;
    // The payload opens with a 2-byte big-endian text length, 2 more bytes, then the text: 00 05
    // gives 5 bytes.
    const size_t length = (size_t{header[0]} << 8) | header[1];
    // The earlier check that at least 4 bytes remain keeps this subtraction from wrapping.
    if (length == 0 || length > MAX_MOVIE_TITLE_BYTES || name->end - name->payloadOffset - 4 < length)
        return std::nullopt;
    std::string title(length, '\0');
    // A title that is malformed UTF-8 or holds control characters gives none.
    if (!source.read(name->payloadOffset + 4, title.data(), length) || !isPrintableUtf8(title)) return std::nullopt;
    return title;
}

} // namespace host::media
