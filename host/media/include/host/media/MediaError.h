#pragma once

#include <cstdint>
#include <string>

namespace host::media {

// Error domains as the platform names them.
inline constexpr const char* FOUNDATION_ERROR_DOMAIN = "AVFoundationErrorDomain";
inline constexpr const char* URL_ERROR_DOMAIN = "NSURLErrorDomain";
inline constexpr const char* MEDIA_PLAYER_ERROR_DOMAIN = "MediaPlayerErrorDomain";

// Codes of FOUNDATION_ERROR_DOMAIN this stand-in reports.
// The media could not be read or understood (unknown kind, malformed playlist or movie file).
constexpr int64_t ERROR_FILE_FORMAT_NOT_RECOGNIZED = -11828;
// A load or playback failure with no more specific code.
constexpr int64_t ERROR_UNKNOWN = -11800;
// Codes of URL_ERROR_DOMAIN.
constexpr int64_t URL_ERROR_TIMED_OUT = -1001;
constexpr int64_t URL_ERROR_UNSUPPORTED_URL = -1002;
constexpr int64_t URL_ERROR_BAD_SERVER_RESPONSE = -1011;
constexpr int64_t URL_ERROR_NOT_CONNECTED_TO_INTERNET = -1009;
constexpr int64_t URL_ERROR_FILE_DOES_NOT_EXIST = -1100;
// MEDIA_PLAYER_ERROR_DOMAIN uses the URL codes; -1009 there means "no network".

// A failure reported by the media stand-in: domain and code as the platform reports them, and a
// text for the log. A value.
struct MediaError {
    std::string domain;
    int64_t code = 0;
    std::string description;

    friend bool operator==(const MediaError&, const MediaError&) = default;
};

} // namespace host::media
