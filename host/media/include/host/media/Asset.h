#pragma once

#include "host/base/ThreadAnnotations.h"
#include "host/base/Url.h"
#include "host/media/MediaError.h"
#include "host/media/TestCatalogue.h"
#include "host/media/Time.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host::media {

enum class KeyValueStatus { UNKNOWN, LOADING, LOADED, FAILED, CANCELLED };

// The keys an asset loads.
inline constexpr const char* ASSET_KEY_TRACKS = "tracks";
inline constexpr const char* ASSET_KEY_PLAYABLE = "playable";
inline constexpr const char* ASSET_KEY_DURATION = "duration";

// Timescale of asset durations.
constexpr int32_t ASSET_DURATION_TIMESCALE = 600;
// `isPlayable` waits this long for a load to finish, then answers not playable, so no caller
// hangs on a server that never answers.
constexpr int64_t PLAYABLE_WAIT_MILLIS = 10000;

// Media at a URL (http, https or file; the test catalogue may script any URL). Its values load
// once, on the first request, off the main thread. Thread-safe.
class Asset : public std::enable_shared_from_this<Asset> {
public:
    static std::shared_ptr<Asset> assetWithURL(const host::base::Url& url);

    const host::base::Url& url() const { return m_url; }

    // Loads the asset's values (all keys load together) and then runs `completion` on a global
    // queue, also when they were loaded already. Any thread.
    void loadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> completion);

    // The status of `key`: UNKNOWN before a load, LOADING during it; then LOADED, or FAILED with
    // `error` set. An unplayable asset fails "tracks" and "duration" and loads "playable" (false);
    // a failed load fails every key. A key the asset does not know fails.
    KeyValueStatus statusOfValue(const std::string& key, MediaError* error = nullptr) const;

    // Whether the media can be played. Off the main thread it starts the load if needed and waits
    // for it up to PLAYABLE_WAIT_MILLIS of real time (false when it does not finish); on the main
    // thread, which the load may need, it starts the load and answers from what is known.
    bool isPlayable() const;

    // The duration at ASSET_DURATION_TIMESCALE: indefinite until loaded or when the load failed or
    // found nothing playable; positive infinity for a live stream.
    Time duration() const;

    // The title the media carries itself (a movie file's name item); empty until loaded and when
    // it has none.
    std::string title() const;

    // The test catalogue's script, when it answered for this asset; none until loaded.
    std::optional<MediaScript> script() const;

    // Replaces PLAYABLE_WAIT_MILLIS (0 restores it).
    static void setPlayableWaitMillisForTesting(int64_t millis);

    explicit Asset(host::base::Url url) : m_url(std::move(url)) {}

private:
    enum class State { NOT_STARTED, LOADING, DONE };

    void startLoad() const;

    host::base::Url m_url;
    mutable host::base::Mutex m_mutex;
    mutable std::condition_variable m_loaded;
    mutable State m_state TESSEL_GUARDED_BY(m_mutex) = State::NOT_STARTED;
    mutable std::vector<std::function<void()>> m_completions TESSEL_GUARDED_BY(m_mutex);
    bool m_loadSucceeded TESSEL_GUARDED_BY(m_mutex) = false;
    bool m_playable TESSEL_GUARDED_BY(m_mutex) = false;
    double m_durationSeconds TESSEL_GUARDED_BY(m_mutex) = 0;
    MediaError m_error TESSEL_GUARDED_BY(m_mutex);
    std::optional<MediaScript> m_script TESSEL_GUARDED_BY(m_mutex);
    std::string m_title TESSEL_GUARDED_BY(m_mutex);
};

} // namespace host::media
