#include "host/media/MediaParsers.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Movie files arrive from the network and the ad cache.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (auto duration = host::media::parseMovieDuration(bytes, &error)) {
        if (!std::isfinite(*duration) || *duration < 0) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    if (auto title = host::media::parseMovieTitle(bytes)) {
        if (title->empty() || title->size() > host::media::MAX_MOVIE_TITLE_BYTES) std::abort();
    }
    return 0;
}
