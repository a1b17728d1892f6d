#pragma once

#include "host/base/ThreadAnnotations.h"
#include "host/media/MediaError.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host::base {
class Settings;
}

namespace host::media {

// A stretch of playback during which the media does not arrive: at media time `atSeconds` the
// item's time stops for `forSeconds` of uptime, then goes on.
struct StallWindow {
    double atSeconds = 0;
    double forSeconds = 0;
};

// What a scripted URL does instead of being read.
struct MediaScript {
    // Infinity for a live stream.
    double durationSeconds = 40;
    // Uptime between the start of the asset's load and its answer.
    int64_t loadDelayMillis = 0;
    // The asset loads but has nothing to play ("tracks" fails, "playable" is false).
    bool unplayable = false;
    // The asset's load fails with this error.
    std::optional<MediaError> loadError = {};
    // The asset loads, but the item fails (status failed with this error) instead of getting ready.
    std::optional<MediaError> itemError = {};
    // Playback fails when the item's time reaches this media time (failed to play to end).
    std::optional<double> failAtSeconds = {};
    MediaError playbackError{"AVFoundationErrorDomain", -11800, "playback failed"};
    std::vector<StallWindow> stalls = {};
    // Uptime between the item getting ready and it becoming likely to keep up.
    int64_t likelyToKeepUpDelayMillis = 0;
};

// The media that tests and the scripted run make up: per URL text, a script that answers in place
// of the file or the network, and a default for URLs that have no entry (none by default, so
// those are read for real). Thread-safe.
class TestCatalogue {
public:
    // Settings keys of the default entry (integers): when "mediaDefaultDurationSeconds" is present,
    // every URL without an entry plays as a scripted item of that many seconds, loaded after
    // "mediaDefaultLoadDelayMillis" (default 0).
    static constexpr const char* DEFAULT_DURATION_SETTING = "mediaDefaultDurationSeconds";
    static constexpr const char* DEFAULT_LOAD_DELAY_SETTING = "mediaDefaultLoadDelayMillis";

    static TestCatalogue& shared();

    void set(const std::string& url, MediaScript script);
    void remove(const std::string& url);
    void setDefault(std::optional<MediaScript> script);
    // Takes the default entry from `settings` (see the keys above); leaves it alone when absent.
    void loadDefaultFromSettings(const host::base::Settings& settings);

    // The entry for `url`, else the default, else none.
    std::optional<MediaScript> lookup(const std::string& url) const;

    void resetForTesting();

private:
    mutable host::base::Mutex m_mutex;
    std::map<std::string, MediaScript> m_entries TESSEL_GUARDED_BY(m_mutex);
    std::optional<MediaScript> m_default TESSEL_GUARDED_BY(m_mutex);
};

} // namespace host::media
