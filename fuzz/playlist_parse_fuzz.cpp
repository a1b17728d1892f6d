#include "host/media/MediaParsers.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Playlists arrive from the network; the first line of the input splits off a variant URI to
// resolve against a fixed playlist URL.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (auto info = host::media::parsePlaylist(text, &error)) {
        if (info->isMaster && info->variantUri.empty()) std::abort();
        if (!info->isMaster && (!std::isfinite(info->durationSeconds) || info->durationSeconds < 0))
            std::abort();
        if (info->segmentCount > host::media::MAX_PLAYLIST_SEGMENTS) std::abort();
        if (info->isMaster)
            (void)host::media::resolveUriReference("https://cdn.test/a/b/master.m3u8?x=1", info->variantUri);
    } else if (error.empty()) {
        std::abort();
    }
    (void)host::media::resolveUriReference("https://cdn.test/a/b/master.m3u8",
                                           text.substr(0, text.find('\n')));
    return 0;
}
