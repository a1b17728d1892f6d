#pragma once

#include "host/base/Observable.h"
#include "host/base/Url.h"
#include "host/media/Asset.h"
#include "host/media/MediaError.h"
#include "host/media/Time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace host::media {

class Player;

enum class PlayerItemStatus { UNKNOWN, READY_TO_PLAY, FAILED };

// One playback of an asset, with its own time. It loads its asset as it is made, gets ready (or
// fails) on the main queue, and later becomes likely to keep up. Its time moves only while it is
// a player's current item, the player's rate is above 0, it is ready and not stalled.
// Main thread only (made on any thread, but used on the main thread).
class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
public:
    static std::shared_ptr<PlayerItem> playerItemWithURL(const host::base::Url& url);
    static std::shared_ptr<PlayerItem> playerItemWithAsset(std::shared_ptr<Asset> asset);

    const std::shared_ptr<Asset>& asset() const { return m_asset; }

    // Observe only; the item sets it.
    host::base::Observable<PlayerItemStatus>& status() { return m_status; }
    // Why the item failed (status FAILED, or a failure to play to the end).
    const std::optional<MediaError>& error() const { return m_error; }
    // Indefinite until ready; positive infinity for a live stream.
    Time duration() const;
    // Observe only; the item sets it.
    host::base::Observable<bool>& playbackLikelyToKeepUp() { return m_likelyToKeepUp; }
    bool isPlaybackLikelyToKeepUp() const { return m_likelyToKeepUp.get(); }
    // Nanosecond timescale.
    Time currentTime() const;

    explicit PlayerItem(std::shared_ptr<Asset> asset);

private:
    friend class Player;

    void startLoad();
    void onAssetLoaded();
    // The media time now, in nanoseconds.
    int64_t nowNanos(int64_t uptimeMillis) const;
    // Fixes the time at `uptimeMillis` as the new anchor, moving at `rate` (0: standing).
    void reanchor(int64_t uptimeMillis, double rate);
    bool isReady() const { return m_status.get() == PlayerItemStatus::READY_TO_PLAY; }

    std::shared_ptr<Asset> m_asset;
    host::base::Observable<PlayerItemStatus> m_status{PlayerItemStatus::UNKNOWN};
    host::base::Observable<bool> m_likelyToKeepUp{false};
    std::optional<MediaError> m_error;
    std::optional<MediaScript> m_script;
    int64_t m_durationNanos = -1; // -1 until ready; INT64_MAX for live
    bool m_loadStarted = false;

    // The timeline: the media time at an uptime, and the rate it moves at since then.
    int64_t m_anchorNanos = 0;
    int64_t m_anchorUptimeMillis = 0;
    double m_anchorRate = 0;

    std::weak_ptr<Player> m_player;
    bool m_stalled = false;
    int64_t m_stallEndUptimeMillis = 0;
    std::vector<bool> m_stallsDone;
    bool m_likelyDelayPassed = false;
    bool m_playbackFailed = false;
};

} // namespace host::media
