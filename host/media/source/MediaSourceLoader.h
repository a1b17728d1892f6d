#pragma once

#include "host/media/MediaError.h"
#include "host/media/TestCatalogue.h"

#include <functional>
#include <optional>
#include <string>

namespace host::media {

// What loading a URL found out about its media.
struct MediaDescription {
    bool loaded = false;        // false: the load failed with `error`
    bool playable = false;      // false: loaded, but nothing to play (`error` says why)
    double durationSeconds = 0; // infinity for a live stream
    std::string title;          // the movie's own title, empty when it has none (playlists have none)
    MediaError error;
    std::optional<MediaScript> script; // the test catalogue's entry, when one answered
};

// Finds out what `url` holds: the test catalogue's entry (after its load delay on the run loop),
// else the file or the http(s) answer, parsed by kind (an HLS playlist, one level of variants, or
// an ISO movie file). Calls `done` once, on a global queue. Any thread.
void loadMediaDescription(const std::string& url, std::function<void(MediaDescription)> done);

} // namespace host::media
