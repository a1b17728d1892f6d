#pragma once

#include "host/base/NotificationCenter.h"
#include "host/base/Observable.h"
#include "host/base/Url.h"
#include "host/media/MediaError.h"
#include "host/media/Player.h"
#include "host/media/PlayerLayer.h"

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace host::media {

enum class MoviePlaybackState : int { STOPPED = 0, PLAYING = 1, PAUSED = 2, INTERRUPTED = 3 };

// Load-state bits.
constexpr uint32_t MOVIE_LOAD_STATE_UNKNOWN = 0;
constexpr uint32_t MOVIE_LOAD_STATE_PLAYABLE = 1;
constexpr uint32_t MOVIE_LOAD_STATE_PLAYTHROUGH_OK = 2;
constexpr uint32_t MOVIE_LOAD_STATE_STALLED = 4;

// Finish reasons under MOVIE_PLAYER_PLAYBACK_DID_FINISH_REASON_KEY (as int64_t).
constexpr int64_t MOVIE_FINISH_REASON_PLAYBACK_ENDED = 0;
constexpr int64_t MOVIE_FINISH_REASON_PLAYBACK_ERROR = 1;
constexpr int64_t MOVIE_FINISH_REASON_USER_EXITED = 2;

enum class MovieControlStyle : int { NONE = 0, EMBEDDED = 1, FULLSCREEN = 2, DEFAULT = EMBEDDED };

// A movie player over one content URL, on the same simulated engine as Player. It tells its state
// through notifications (object: this controller), posted on the main thread:
// MOVIE_PLAYER_LOAD_STATE_DID_CHANGE_NOTIFICATION when the load-state bits change,
// MOVIE_PLAYER_PLAYBACK_STATE_DID_CHANGE_NOTIFICATION when the playback state changes,
// MEDIA_PLAYBACK_IS_PREPARED_TO_PLAY_DID_CHANGE_NOTIFICATION when it is ready (or, with "error",
// failed), and MOVIE_PLAYER_PLAYBACK_DID_FINISH_NOTIFICATION with the reason (and for an error
// the "error") when playback is over. Main thread only.
class MoviePlayerController : public std::enable_shared_from_this<MoviePlayerController> {
public:
    static std::shared_ptr<MoviePlayerController> create(std::optional<host::base::Url> contentURL);

    const std::optional<host::base::Url>& contentURL() const { return m_contentURL; }

    // Starts loading the content; answers come later on the main queue. Again: nothing.
    void prepareToPlay();
    bool isPreparedToPlay() const { return m_prepared; }
    // Prepares when needed; the time moves once the content is ready.
    void play();
    void pause();
    // Stops and goes back to the initial playback time.
    void stop();

    // Seconds; the requested time until the content is ready.
    double currentPlaybackTime() const;
    void setCurrentPlaybackTime(double seconds);
    // Where preparing starts; below 0 means the start.
    double initialPlaybackTime() const { return m_initialPlaybackTime; }
    void setInitialPlaybackTime(double seconds) { m_initialPlaybackTime = seconds; }
    // Seconds; 0 while unknown.
    double duration() const;

    MoviePlaybackState playbackState() const { return m_playbackState; }
    uint32_t loadState() const { return m_loadState; }

    MovieControlStyle controlStyle() const { return m_controlStyle; }
    void setControlStyle(MovieControlStyle style) { m_controlStyle = style; }
    bool isFullscreen() const { return m_fullscreen; }
    void setFullscreen(bool fullscreen, bool animated = false) {
        (void)animated;
        m_fullscreen = fullscreen;
    }

    // The engine; its item is made by preparing.
    const std::shared_ptr<Player>& player() const { return m_player; }
    // The view that shows the movie (made on first use, with a zero frame for the owner to set).
    const std::shared_ptr<PlayerView>& view();

    // The user leaves the player's own controls: stopped, then finished with USER_EXITED.
    void userExitForTesting();
    // The network goes away: stopped, then finished with PLAYBACK_ERROR and -1009 of
    // MEDIA_PLAYER_ERROR_DOMAIN.
    void failWithNetworkErrorForTesting();
    // A phone call: the playback state becomes INTERRUPTED and the time stops.
    void interruptForTesting();

    explicit MoviePlayerController(std::optional<host::base::Url> contentURL)
        : m_contentURL(std::move(contentURL)), m_player(Player::create()) {
        m_player->setAllowsExternalPlayback(false);
    }

private:
    void setPlaybackState(MoviePlaybackState state);
    void setLoadState(uint32_t state);
    void updateLoadState();
    void onStatusChanged(PlayerItemStatus status);
    void finish(int64_t reason, std::optional<MediaError> error);
    void post(const char* name, std::map<std::string, std::any> userInfo = {});

    std::optional<host::base::Url> m_contentURL;
    std::shared_ptr<Player> m_player;
    std::shared_ptr<PlayerItem> m_item;
    std::shared_ptr<PlayerView> m_view;
    host::base::ObservationToken m_statusToken;
    host::base::ObservationToken m_likelyToken;
    host::base::NotificationToken m_endToken;
    host::base::NotificationToken m_failedToken;
    bool m_preparing = false;
    bool m_prepared = false;
    bool m_keptUp = false;
    std::optional<double> m_pendingTime;
    double m_initialPlaybackTime = 0;
    MoviePlaybackState m_playbackState = MoviePlaybackState::STOPPED;
    uint32_t m_loadState = MOVIE_LOAD_STATE_UNKNOWN;
    MovieControlStyle m_controlStyle = MovieControlStyle::DEFAULT;
    bool m_fullscreen = false;
};

} // namespace host::media
