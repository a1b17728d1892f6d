#pragma once

#include "host/media/MediaError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace host::media {

// The answer of an HTTP fetch: the body, or why there is none.
struct FetchResult {
    bool ok = false;
    std::string body;
    MediaError error;
};

// Fetches `url` (http or https) and calls `done` once, on any thread, with the body of a success
// status, or with a failure: a transport error, a status that is not a success, a body longer
// than `maxBytes`, or no answer within `timeoutMillis`. Redirects stay within http and https.
using HttpFetch = std::function<void(const std::string& url, size_t maxBytes, int64_t timeoutMillis,
                                     std::function<void(FetchResult)> done)>;

// A fetch gives up after this long, so an asset whose server never answers fails its load.
constexpr int64_t HTTP_FETCH_TIMEOUT_MILLIS = 30000;
// A movie file fetched over http(s) is read only this far: the movie header sits at the front of
// files prepared for streaming, which are the only ones that play progressively anyway.
constexpr size_t MAX_FETCHED_MOVIE_BYTES = size_t{16} * 1024 * 1024;

// Installs the fetch that assets use for http(s) URLs (by default one over host/net's URL session;
// with none, such URLs fail to load with URL_ERROR_UNSUPPORTED_URL unless the test catalogue
// scripts them). Any thread.
void setHttpFetch(HttpFetch fetch);

} // namespace host::media
