/*
 * Drives a Player for one content URL and reports progress as notifications whose sender is the
 * controller, so the controller must be owned by a shared_ptr, as create makes it. prepareToPlay
 * builds the PlayerItem and observes its status, its keep-up flag, and its end and failure
 * notifications; onStatusChanged then marks the controller prepared. Until then, play and seeks
 * are only recorded, in m_playbackState and m_pendingTime, and they are applied once the item is
 * ready. Every state setter posts only on a real change.
 */
#include "host/media/MoviePlayerController.h"

#include "host/base/RunLoop.h"
#include "host/media/MediaNotifications.h"

#include <algorithm>
#include <cmath>

namespace host::media {
namespace {

// Clamps negative seconds to 0 and uses a nanosecond timescale: 1.5 becomes 1500000000 over
// 1000000000.
Time secondsToTime(double seconds) {
    return Time::makeWithSeconds(std::max(0.0, seconds), 1000000000);
}

} // namespace

std::shared_ptr<MoviePlayerController> MoviePlayerController::create(
    std::optional<host::base::Url> contentURL) {
    return std::make_shared<MoviePlayerController>(std::move(contentURL));
}

void MoviePlayerController::post(const char* name, std::map<std::string, std::any> userInfo) {
    host::base::NotificationCenter::defaultCenter().post(name, shared_from_this(), std::move(userInfo));
}

const std::shared_ptr<PlayerView>& MoviePlayerController::view() {
    // Made on the first call; later calls return the same view.
    if (!m_view) m_view = std::make_shared<PlayerView>(m_player);
    return m_view;
}

void MoviePlayerController::prepareToPlay() {
    // A second call, while loading or after it, does nothing, so play() can call this every time.
    if (m_preparing || m_prepared) return;
    m_preparing = true;
    if (!m_contentURL) {
        // Nothing to load: it fails as a file that is not there does.
        MediaError error{URL_ERROR_DOMAIN, URL_ERROR_FILE_DOES_NOT_EXIST, "no content URL"};
        std::weak_ptr<MoviePlayerController> weakSelf = weak_from_this();
        // Posted asynchronously, so the caller returns before the notifications arrive; a
        // controller already released gets none.
        host::base::dispatchAsyncMain([weakSelf, error] {
            auto self = weakSelf.lock();
            if (!self) return;
            self->post(MEDIA_PLAYBACK_IS_PREPARED_TO_PLAY_DID_CHANGE_NOTIFICATION,
                       {{MOVIE_PLAYER_ERROR_KEY, error}});
            self->finish(MOVIE_FINISH_REASON_PLAYBACK_ERROR, error);
        });
        return;
    }
    m_item = PlayerItem::playerItemWithURL(*m_contentURL);
    m_player->replaceCurrentItem(m_item);
    // A time set earlier through setCurrentPlaybackTime wins over initialPlaybackTime; either one
    // is applied when the item is ready.
    if (!m_pendingTime && m_initialPlaybackTime > 0) m_pendingTime = m_initialPlaybackTime;

    // Every observer holds only a weak reference, so neither the item nor the notification center
    // keeps the controller alive.
    std::weak_ptr<MoviePlayerController> weakSelf = weak_from_this();
    m_statusToken = m_item->status().observe([weakSelf](PlayerItemStatus, PlayerItemStatus status) {
        if (auto self = weakSelf.lock()) self->onStatusChanged(status);
    });
    m_likelyToken = m_item->playbackLikelyToKeepUp().observe([weakSelf](bool, bool) {
        if (auto self = weakSelf.lock()) self->updateLoadState();
    });
    auto& center = host::base::NotificationCenter::defaultCenter();
    m_endToken = center.addObserver(PLAYER_ITEM_DID_PLAY_TO_END_TIME_NOTIFICATION, m_item.get(),
                                    [weakSelf](const auto&) {
                                        auto self = weakSelf.lock();
                                        if (!self) return;
                                        self->setPlaybackState(MoviePlaybackState::STOPPED);
                                        self->finish(MOVIE_FINISH_REASON_PLAYBACK_ENDED, std::nullopt);
                                    });
    m_failedToken = center.addObserver(
        PLAYER_ITEM_FAILED_TO_PLAY_TO_END_TIME_NOTIFICATION, m_item.get(),
        [weakSelf](const host::base::Notification& notification) {
            auto self = weakSelf.lock();
            if (!self) return;
            std::optional<MediaError> error;
            auto it = notification.userInfo.find(PLAYER_ITEM_FAILED_TO_PLAY_TO_END_TIME_ERROR_KEY);
            if (it != notification.userInfo.end()) {
                if (auto* e = std::any_cast<MediaError>(&it->second)) error = *e;
            }
            self->setPlaybackState(MoviePlaybackState::STOPPED);
            self->finish(MOVIE_FINISH_REASON_PLAYBACK_ERROR, error);
        });
}

void MoviePlayerController::onStatusChanged(PlayerItemStatus status) {
    if (status == PlayerItemStatus::FAILED) {
        // An item that fails without an error still reports one: a generic unknown error.
        MediaError error =
            m_item->error().value_or(MediaError{FOUNDATION_ERROR_DOMAIN, ERROR_UNKNOWN, "failed"});
        // m_prepared stays false, so later seeks are still only recorded.
        m_preparing = false;
        post(MEDIA_PLAYBACK_IS_PREPARED_TO_PLAY_DID_CHANGE_NOTIFICATION, {{MOVIE_PLAYER_ERROR_KEY, error}});
        setPlaybackState(MoviePlaybackState::STOPPED);
        finish(MOVIE_FINISH_REASON_PLAYBACK_ERROR, error);
        return;
    }
    if (status != PlayerItemStatus::READY_TO_PLAY) return;
    m_preparing = false;
    m_prepared = true;
    // The pending time is applied before the ready notification, so a listener reading
    // currentPlaybackTime sees the sought time.
    if (m_pendingTime) {
        m_player->seekToTime(secondsToTime(*m_pendingTime), Time::zero(), Time::zero());
        m_pendingTime.reset();
    }
    updateLoadState();
    post(MEDIA_PLAYBACK_IS_PREPARED_TO_PLAY_DID_CHANGE_NOTIFICATION);
    // If play() was called before the item was ready, it only set PLAYING; the player starts here.
    if (m_playbackState == MoviePlaybackState::PLAYING) m_player->play();
}

void MoviePlayerController::updateLoadState() {
    if (!m_prepared) return;
    // For example, an item that has not yet kept up gives PLAYABLE; keeping up adds PLAYTHROUGH_OK
    // and latches m_keptUp; losing it afterwards gives PLAYABLE | STALLED, while an item that
    // never kept up stays at PLAYABLE alone.
    uint32_t state = MOVIE_LOAD_STATE_PLAYABLE;
    if (m_item->isPlaybackLikelyToKeepUp()) {
        m_keptUp = true;
        state |= MOVIE_LOAD_STATE_PLAYTHROUGH_OK;
    } else if (m_keptUp) {
        state |= MOVIE_LOAD_STATE_STALLED; // it kept up before: the media stopped arriving
    }
    setLoadState(state);
}

void MoviePlayerController::setLoadState(uint32_t state) {
    if (state == m_loadState) return;
    m_loadState = state;
    post(MOVIE_PLAYER_LOAD_STATE_DID_CHANGE_NOTIFICATION);
}

void MoviePlayerController::setPlaybackState(MoviePlaybackState state) {
    if (state == m_playbackState) return;
    m_playbackState = state;
    post(MOVIE_PLAYER_PLAYBACK_STATE_DID_CHANGE_NOTIFICATION);
}

void MoviePlayerController::play() {
    prepareToPlay();
    // Before preparation only the state is set, and onStatusChanged starts the player later.
    if (m_prepared) m_player->play();
    setPlaybackState(MoviePlaybackState::PLAYING);
}

void MoviePlayerController::pause() {
    m_player->pause();
    setPlaybackState(MoviePlaybackState::PAUSED);
}

void MoviePlayerController::stop() {
    m_player->pause();
    // Stopping rewinds to the initial playback time, not to zero; before preparation there is
    // nothing to seek.
    if (m_prepared) m_player->seekToTime(secondsToTime(m_initialPlaybackTime), Time::zero(), Time::zero());
    setPlaybackState(MoviePlaybackState::STOPPED);
}

double MoviePlayerController::currentPlaybackTime() const {
    // Before preparation, the recorded seek target is reported, or else the initial time clamped
    // to 0.
    if (!m_prepared) return m_pendingTime.value_or(std::max(0.0, m_initialPlaybackTime));
    return m_player->currentTime().seconds();
}

void MoviePlayerController::setCurrentPlaybackTime(double seconds) {
    // NaN is ignored; a negative time is clamped to 0 when the seek reaches the player.
    if (std::isnan(seconds)) return;
    if (!m_prepared) {
        m_pendingTime = seconds;
        return;
    }
    m_player->seekToTime(secondsToTime(seconds), Time::zero(), Time::zero());
}

double MoviePlayerController::duration() const {
    if (!m_item) return 0;
    double seconds = m_item->duration().seconds();
    // A live stream's infinite duration, like any other non-finite value, reads as 0.
    return std::isfinite(seconds) ? seconds : 0;
}

void MoviePlayerController::finish(int64_t reason, std::optional<MediaError> error) {
    // The reason is always set; the error key appears only when there is an error.
    std::map<std::string, std::any> userInfo{{MOVIE_PLAYER_PLAYBACK_DID_FINISH_REASON_KEY, reason}};
    if (error) userInfo[MOVIE_PLAYER_ERROR_KEY] = *error;
    post(MOVIE_PLAYER_PLAYBACK_DID_FINISH_NOTIFICATION, std::move(userInfo));
}

// Pauses the player and reports a user exit with no error.
void MoviePlayerController::userExitForTesting() {
    m_player->pause();
    setPlaybackState(MoviePlaybackState::STOPPED);
    finish(MOVIE_FINISH_REASON_USER_EXITED, std::nullopt);
}

// Reports a network failure as a playback error; the item itself is left as it is.
void MoviePlayerController::failWithNetworkErrorForTesting() {
    m_player->pause();
    setPlaybackState(MoviePlaybackState::STOPPED);
    finish(MOVIE_FINISH_REASON_PLAYBACK_ERROR,
           MediaError{MEDIA_PLAYER_ERROR_DOMAIN, URL_ERROR_NOT_CONNECTED_TO_INTERNET,
                      "the network is not reachable"});
}

// Only the interruption state is posted; no finish notification follows.
void MoviePlayerController::interruptForTesting() {
    m_player->interruptForTesting();
    setPlaybackState(MoviePlaybackState::INTERRUPTED);
}

} // namespace host::media
