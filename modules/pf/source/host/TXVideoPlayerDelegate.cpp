/*
 * Plays a movie full screen over the root view, with a loading indicator, a close button, and
 * optional image layers and buttons that fade on timers, and reports progress to a
 * VideoPlayerImplBase observer. initWithObserver builds the views once. playMovieAtURL then
 * replaces any player, resolves "file" URLs to bundle resources, subscribes to player and
 * application notifications, and arms a load time-out. A load-state notification, or the time-out,
 * attaches the player's view, starts playback and shows the overlays; the first time-out restarts
 * the movie, and a later one reports a load failure. Timers, notifications and controls reach the
 * delegate only through weak pointers, and handlers that call the observer hold a strong self
 * meanwhile.
 */
#include "TXVideoPlayerDelegate.h"

#include <algorithm>
#include <any>
#include <cctype>
#include <cstdlib>

#include "FileUrl.h"
#include "host/base/Bundle.h"
#include "host/base/Url.h"
#include "host/device/Device.h"
#include "host/media/MediaError.h"
#include "host/media/MediaNotifications.h"
#include "host/ui/Application.h"
#include "host/ui/Image.h"
#include "host/ui/Window.h"

namespace pf {
namespace {

using host::media::MoviePlaybackState;
using host::ui::Rect;

// The backing view's colour: a very dark green.
constexpr host::ui::Color BACKING_COLOR{0, 0.1, 0, 1};
// The close button: 64 points square, 10 points from the top and the right edge.
constexpr double CLOSE_BUTTON_SIZE = 64;
// The button's x is the width minus 74, so its 64-point frame ends 10 points from the right edge.
// For example, a root 320 wide gives x 246 and a right edge at 310.
constexpr double CLOSE_BUTTON_RIGHT_INSET = 74;
constexpr double CLOSE_BUTTON_TOP = 10;
constexpr double CLOSE_TITLE_FONT_SIZE = 32;
// Overlays keep this far from the left and right edges; the top row of layers sits this low.
constexpr double OVERLAY_SIDE_INSET = 10;
constexpr double OVERLAY_TOP_ROW_Y = 68;
constexpr double OVERLAY_FADE_SECONDS = 0.5;
// The first system version with everything the extra buttons need.
constexpr float EXTRA_BUTTON_MIN_SYSTEM_VERSION = 6.0f;
// The status bar's light style.
constexpr int STATUS_BAR_STYLE_LIGHT = 1;
// "file:" before a bundle movie's name.
constexpr size_t FILE_SCHEME_PREFIX_LENGTH = 5;

// This is null when there is no key window or root view controller. buildViews then falls back to
// the screen bounds, and showThePlayer attaches nothing.
std::shared_ptr<host::ui::View> rootView() {
    auto window = host::ui::Application::sharedApplication().keyWindow();
    if (!window || !window->rootViewController()) return nullptr;
    return window->rootViewController()->view();
}

// The x of an overlay `width` wide in column 0 (left), 1 (centre) or any other (right).
double columnX(int column, double containerWidth, double width) {
    if (column == 0) return OVERLAY_SIDE_INSET;
    if (column == 1) return (containerWidth - width) * 0.5;
    return containerWidth - OVERLAY_SIDE_INSET - width;
}

std::string lower(std::string text) {
    // Each char is cast to unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string pathExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, not the file. "dir/clip.mp4" gives "mp4",
    // while "a.b/c" and "c" give "".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

std::string deletingPathExtension(const std::string& text) {
    const size_t slash = text.rfind('/');
    const size_t dot = text.rfind('.');
    // "dir/clip.mp4" becomes "dir/clip"; "a.b/c" is returned unchanged.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return text;
    return text.substr(0, dot);
}

// The shared visibility rules of the two overlays.
template <typename Overlay>
void setOverlayVisibility(Overlay& overlay, int visible, bool withTimer) {
    // The int becomes the alpha directly, so 1 is fully shown and 0 hidden. Hiding drops any
    // pending fade, and showing with a timer restarts the countdown, because startTimer cancels
    // the old one first.
    overlay.setAlpha(visible);
    if (visible == 0) overlay.cancelTimer();
    else if (withTimer) overlay.startTimer();
}

template <typename Overlay>
std::shared_ptr<host::base::Timer> scheduleTimeout(Overlay& overlay, double seconds) {
    // The timer holds the overlay only weakly, so a pending time-out neither keeps it alive nor
    // acts after it is gone. The cast back to Overlay holds because the weak pointer came from
    // that same overlay.
    std::weak_ptr<host::ui::View> weak = overlay.weak_from_this();
    return host::base::Timer::scheduledTimer(seconds, false, [weak](host::base::Timer&) {
        if (auto view = weak.lock()) static_cast<Overlay&>(*view).onTimeout();
    });
}

template <typename Overlay>
void fadeOut(Overlay& overlay) {
    // The alpha is animated to 0 over half a second, and the finished one-shot timer is then
    // dropped.
    host::ui::View::animateWithDuration(OVERLAY_FADE_SECONDS, [&overlay] { overlay.setAlpha(0); });
    overlay.cancelTimer();
}

} // namespace

// ---- ExtraButton and ExtraLayer ------------------------------------------------------------------

void ExtraButton::setVisibility(int visible, bool withTimer) {
    setOverlayVisibility(*this, visible, withTimer);
}

void ExtraButton::switchVisibilityWithTimer(bool withTimer) {
    // Any alpha other than exactly 1, including one part-way through a fade, counts as hidden, so
    // a tap shows the overlay again.
    setVisibility(alpha() != 1 ? 1 : 0, withTimer);
}

void ExtraButton::startTimer() {
    cancelTimer();
    // Only the first start of this button's life uses FIRST_TIMER_SECONDS. Every later start,
    // including after a cancel, uses LATER_TIMER_SECONDS.
    const double seconds = m_timerInitiated ? LATER_TIMER_SECONDS : FIRST_TIMER_SECONDS;
    m_timerInitiated = true;
    m_disappearTimer = scheduleTimeout(*this, seconds);
}

void ExtraButton::cancelTimer() {
    if (m_disappearTimer) m_disappearTimer->invalidate();
    m_disappearTimer.reset();
}

void ExtraButton::onTimeout() {
    fadeOut(*this);
}

void ExtraLayer::setVisibility(int visible, bool withTimer) {
    setOverlayVisibility(*this, visible, withTimer);
}

void ExtraLayer::switchVisibilityWithTimer(bool withTimer) {
    setVisibility(alpha() != 1 ? 1 : 0, withTimer);
}

void ExtraLayer::startTimer() {
    // Layers always wait their own m_durationInSeconds; m_timerInitiated is set but does not
    // change the period here.
    cancelTimer();
    m_timerInitiated = true;
    m_disappearTimer = scheduleTimeout(*this, m_durationInSeconds);
}

void ExtraLayer::cancelTimer() {
    if (m_disappearTimer) m_disappearTimer->invalidate();
    m_disappearTimer.reset();
}

void ExtraLayer::onTimeout() {
    fadeOut(*this);
}

// ---- TXVideoPlayerDelegate -------------------------------------------------------------------------

std::shared_ptr<TXVideoPlayerDelegate> TXVideoPlayerDelegate::initWithObserver(VideoPlayerImplBase* observer) {
    // buildViews runs only after make_shared, because it calls weakSelf, and shared_from_this
    // needs an existing shared owner.
    auto delegate = std::make_shared<TXVideoPlayerDelegate>(observer);
    delegate->buildViews();
    return delegate;
}

std::weak_ptr<TXVideoPlayerDelegate> TXVideoPlayerDelegate::weakSelf() {
    // This may only be called once a shared_ptr owns the object. Every callback captures this weak
    // form so that none of them keeps the delegate alive.
    return std::static_pointer_cast<TXVideoPlayerDelegate>(shared_from_this());
}

void TXVideoPlayerDelegate::buildViews() {
    auto root = rootView();
    const Rect rootBounds = root ? root->bounds() : host::ui::Application::sharedApplication().screenBounds();

    // The backing view spans the root bounds and grows with its superview; showThePlayer adds it
    // to the hierarchy, not this method.
    m_underView = std::make_shared<TXVideoPlayerView>(rootBounds);
    m_underView->setUserInteractionEnabled(true);
    m_underView->setAutoresizingMask(host::ui::FLEXIBLE_WIDTH | host::ui::FLEXIBLE_HEIGHT);
    m_underView->setBackgroundColor(BACKING_COLOR);

    m_activityIndicator =
        std::make_shared<host::ui::ActivityIndicatorView>(host::ui::ActivityIndicatorStyle::WHITE_LARGE);
    // The indicator is centred now and again on each playMovieAtURL, since the backing view's
    // bounds can change with autoresizing.
    m_activityIndicator->setCenter({m_underView->bounds().midX(), m_underView->bounds().midY()});
    m_underView->addSubview(m_activityIndicator);

    auto weak = weakSelf();
    m_closeButton = std::make_shared<host::ui::Button>(host::ui::ButtonType::CUSTOM);
    m_closeButton->addTarget(
        [weak](host::ui::Control&) {
            if (auto self = weak.lock()) self->closeButtonClicked();
        },
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    m_closeButton->setFrame(Rect(rootBounds.width() - CLOSE_BUTTON_RIGHT_INSET, CLOSE_BUTTON_TOP, CLOSE_BUTTON_SIZE,
                                 CLOSE_BUTTON_SIZE));
    // Custom images are used only when the observer names a normal image; the pressed-image name
    // is used as given.
    if (m_observer && !m_observer->closeButtonImageName.empty()) {
        m_closeButton->setImage(host::ui::Image::imageNamed(m_observer->closeButtonImageName),
                                host::ui::CONTROL_STATE_NORMAL);
        m_closeButton->setImage(host::ui::Image::imageNamed(m_observer->closeButtonPressedImageName),
                                host::ui::CONTROL_STATE_HIGHLIGHTED);
    } else {
        m_closeButton->setTitle("x", host::ui::CONTROL_STATE_NORMAL);
        const auto& label = m_closeButton->titleLabel();
        label->setFont(label->font().fontWithSize(CLOSE_TITLE_FONT_SIZE));
    }
    m_underView->addSubview(m_closeButton);

    // The view starts hidden and outside the hierarchy, so hideThePlayer returns early until
    // showThePlayer has run.
    m_underViewHidden = true;

    m_doubleTapGes = std::make_shared<host::ui::TapGestureRecognizer>([weak](host::ui::GestureRecognizer& r) {
        if (auto self = weak.lock()) self->onDoubleTap(r);
    });
    m_doubleTapGes->numberOfTapsRequired = 2;
    m_doubleTapGes->numberOfTouchesRequired = 1;
    m_doubleTapGes->setDelegate(weak);
    m_tapGes = std::make_shared<host::ui::TapGestureRecognizer>([weak](host::ui::GestureRecognizer& r) {
        if (auto self = weak.lock()) self->onTap(r);
    });
    m_tapGes->numberOfTapsRequired = 1;
    m_tapGes->numberOfTouchesRequired = 1;
    m_tapGes->setDelegate(weak);
    // A single tap waits for the double tap to fail, so a double tap does not also toggle the
    // buttons.
    m_tapGes->requireGestureRecognizerToFail(m_doubleTapGes);
}

TXVideoPlayerDelegate::~TXVideoPlayerDelegate() {
    // Timers and notifications are stopped first so that nothing reaches the delegate during
    // teardown. The overlays' own fade timers are then cancelled as well.
    stopPlayerTimers();
    unsubscribe();
    if (m_player) {
        m_player->stop();
        if (auto view = m_player->view()) view->removeFromSuperview();
    }
    for (auto& layer : m_extraLayers) layer->cancelTimer();
    for (auto& button : m_extraButtons) button->cancelTimer();
}

void TXVideoPlayerDelegate::playMovieAtURL(const std::string& url, VideoPlayerImplBase* observer, bool userControl,
                                           float startPos) {
    auto self = shared_from_this(); // the observer may let go of this player while it is told
    // These arguments are kept so that the load time-out retry and applicationDidBecomeActive can
    // start the same movie again.
    m_path = url;
    m_startPositionSeconds = startPos;
    m_enableUserControl = userControl;
    m_observer = observer;
    m_activityIndicator->setCenter({m_underView->bounds().midX(), m_underView->bounds().midY()});
    m_activityIndicator->startAnimating();
    // Any earlier player is stopped and its view removed before the new one is made.
    deallocPlayer();

    std::optional<host::base::Url> contentURL = host::base::Url::parse(url);
    // Only a "file" scheme, in any letter case, is looked up in the main bundle. For example,
    // "file:intro.mp4" gives the stem "file:intro", the name "intro", and the extension taken from
    // the URL's path.
    if (contentURL && contentURL->scheme() && lower(*contentURL->scheme()) == "file") {
        const std::string stem = deletingPathExtension(contentURL->absoluteString());
        const std::string name = stem.size() > FILE_SCHEME_PREFIX_LENGTH ? stem.substr(FILE_SCHEME_PREFIX_LENGTH) : "";
        std::optional<std::string> path =
            host::base::Bundle::mainBundle()->pathForResource(name, pathExtension(contentURL->path()));
        if (!path) {
            // A timer of an earlier start must not act on this one.
            stopPlayerTimers();
            if (m_observer) m_observer->onPlaybackFinished(VIDEO_FINISH_ERROR, 0, 0);
            return;
        }
        // The bundle resource's own file URL replaces the one given.
        contentURL = host::base::Url::parse(fileUrlForPath(*path));
    }

    m_player = host::media::MoviePlayerController::create(contentURL);
    // Both the current and the initial time get startPos. checkLoadState also seeks forward if
    // playback begins before it.
    m_player->setCurrentPlaybackTime(startPos);
    m_player->setInitialPlaybackTime(startPos);
    // This is reset per start so that onPlaybackStarted fires once for this start, though
    // load-state changes repeat.
    m_playingStartedCallbackCalled = false;
    m_player->setControlStyle(userControl ? host::media::MovieControlStyle::FULLSCREEN
                                          : host::media::MovieControlStyle::NONE);
    m_player->setFullscreen(true);
    m_player->prepareToPlay();

    // Subscribing comes after m_player is set, because player notifications are filtered by its
    // address.
    subscribe();

    auto& app = host::ui::Application::sharedApplication();
    // The status bar stays hidden while loading; checkLoadState shows it once playback starts.
    app.setStatusBarStyle(STATUS_BAR_STYLE_LIGHT);
    app.setStatusBarHidden(true);

    // The first start waits FIRST_LOAD_TIMEOUT_SECONDS. A restart made by checkLoadStateTimeout,
    // which has raised m_playbackRetries to 1, waits RETRY_LOAD_TIMEOUT_SECONDS.
    startLoadTimer(m_playbackRetries <= 0 ? FIRST_LOAD_TIMEOUT_SECONDS : RETRY_LOAD_TIMEOUT_SECONDS);
}

void TXVideoPlayerDelegate::subscribe() {
    // Old subscriptions are removed first so that repeated starts never register a handler twice.
    unsubscribe();
    auto& center = host::base::NotificationCenter::defaultCenter();
    auto weak = weakSelf();
    // Player notifications are accepted only from this player's address. The application
    // notifications pass nullptr and so come from any sender.
    const void* player = m_player.get();
    using Handler = void (TXVideoPlayerDelegate::*)(const host::base::Notification&);
    auto add = [&](const char* name, const void* object, Handler handler) {
        // Each handler is a member-function pointer called on the locked self. The returned tokens
        // stay in m_subscriptions for unsubscribe.
        m_subscriptions.push_back(center.addObserver(name, object, [weak, handler](const host::base::Notification& n) {
            if (auto self = weak.lock()) ((*self).*handler)(n);
        }));
    };
    add(host::media::MOVIE_PLAYER_LOAD_STATE_DID_CHANGE_NOTIFICATION, player,
        &TXVideoPlayerDelegate::moviePlayerLoadStateChanged);
    add(host::ui::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION, nullptr,
        &TXVideoPlayerDelegate::applicationWillResignActive);
    add(host::ui::APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION, nullptr,
        &TXVideoPlayerDelegate::applicationDidBecomeActive);
    add(host::media::MOVIE_PLAYER_PLAYBACK_DID_FINISH_NOTIFICATION, player,
        &TXVideoPlayerDelegate::moviePlayBackDidFinish);
    add(host::media::MOVIE_PLAYER_PLAYBACK_STATE_DID_CHANGE_NOTIFICATION, player,
        &TXVideoPlayerDelegate::moviePlaybackStateDidChange);
}

void TXVideoPlayerDelegate::startLoadTimer(double seconds) {
    // The earlier time-out is invalidated so that only one is ever pending.
    if (m_checkLoadingStatusTimeout) m_checkLoadingStatusTimeout->invalidate();
    auto weak = weakSelf();
    m_checkLoadingStatusTimeout = host::base::Timer::scheduledTimer(seconds, false, [weak](host::base::Timer&) {
        if (auto self = weak.lock()) self->checkLoadStateTimeout();
    });
}

void TXVideoPlayerDelegate::pause() {
    if (m_player) m_player->pause();
}

void TXVideoPlayerDelegate::resume() {
    if (m_player) m_player->play();
}

bool TXVideoPlayerDelegate::isPaused() const {
    return m_player && m_player->playbackState() == MoviePlaybackState::PAUSED;
}

void TXVideoPlayerDelegate::moviePlayerLoadStateChanged(const host::base::Notification&) {
    checkLoadState();
}

void TXVideoPlayerDelegate::checkLoadState() {
    if (!m_player) return;
    // A strong self is held because the observer, told of playback here, may drop the last owner.
    auto self = shared_from_this();
    const uint32_t loadState = m_player->loadState();
    if (loadState & host::media::MOVIE_LOAD_STATE_PLAYTHROUGH_OK) {
        if (m_checkLoadingStatusTimeout) m_checkLoadingStatusTimeout->invalidate();
        m_checkLoadingStatusTimeout.reset();
        // The time-out is already cleared, but a player paused by the user is not restarted or
        // re-shown.
        if (m_player->playbackState() == MoviePlaybackState::PAUSED) return;
        m_activityIndicator->stopAnimating();
        const auto& playerView = m_player->view();
        // The player's view takes the backing view's frame and is placed inside it.
        playerView->setFrame(m_underView->frame());
        m_underView->addSubview(playerView);
        m_underViewHidden = false;
        host::ui::Application::sharedApplication().setStatusBarHidden(false);
        const auto player = m_player;
        player->play(); // the observer hears of it at once and may close the player
        // If the observer replaced or closed the player during play, nothing more is done for it.
        if (player != m_player) return;
        // Only a start before the requested position is moved forward; a later position is kept.
        if (player->currentPlaybackTime() < m_startPositionSeconds) player->setCurrentPlaybackTime(m_startPositionSeconds);
        showExtraLayers();
        // The buttons and their tap gestures are attached only on systems at or above the minimum
        // version.
        if (supportExtraButton()) {
            playerView->addGestureRecognizer(m_tapGes);
            playerView->addGestureRecognizer(m_doubleTapGes);
            showExtraButtons();
        }
        if (!m_playingStartedCallbackCalled) {
            m_playingStartedCallbackCalled = true;
            if (m_observer) m_observer->onPlaybackStarted();
        }
    } else if (loadState & host::media::MOVIE_LOAD_STATE_STALLED) {
        // A stall only shows the indicator again; the player is left to recover.
        m_activityIndicator->startAnimating();
    }
}

void TXVideoPlayerDelegate::checkLoadStateTimeout() {
    // A cleared timer means the load already succeeded or stopPlayerTimers ran, so a late fire
    // does nothing.
    if (!m_checkLoadingStatusTimeout) return;
    m_checkLoadingStatusTimeout->invalidate();
    m_checkLoadingStatusTimeout.reset();
    auto self = shared_from_this();
    const uint32_t loadState = m_player ? m_player->loadState() : host::media::MOVIE_LOAD_STATE_UNKNOWN;
    if (loadState & (host::media::MOVIE_LOAD_STATE_PLAYABLE | host::media::MOVIE_LOAD_STATE_PLAYTHROUGH_OK)) {
        // checkLoadState acts only on PLAYTHROUGH_OK. With PLAYABLE alone it returns without
        // arming another time-out, leaving later load-state notifications to start playback.
        checkLoadState();
        return;
    }
    // The first failed time-out, with m_playbackRetries at 0, raises it to 1 and starts again with
    // the stored arguments. A later one releases the player and reports a load failure with its
    // position and duration.
    if (m_playbackRetries <= 0) {
        ++m_playbackRetries;
        unsubscribe();
        playMovieAtURL(m_path, m_observer, m_enableUserControl, m_startPositionSeconds);
        return;
    }
    unsubscribe();
    float seconds = 0, durationSeconds = 0;
    releasePlayer(seconds, durationSeconds);
    finish(VIDEO_FINISH_LOAD_FAILED, seconds, durationSeconds);
}

void TXVideoPlayerDelegate::moviePlaybackStateDidChange(const host::base::Notification&) {
    if (!m_player) return;
    auto self = shared_from_this();
    const MoviePlaybackState state = m_player->playbackState();
    if (state == MoviePlaybackState::PLAYING) {
        if (m_cuePointTimer) m_cuePointTimer->invalidate();
        auto weak = weakSelf();
        // While playing, the observer gets the position every CUE_INTERVAL_SECONDS through
        // checkCuePoints; the timer is replaced on each PLAYING change.
        m_cuePointTimer = host::base::Timer::scheduledTimer(CUE_INTERVAL_SECONDS, true, [weak](host::base::Timer&) {
            if (auto self = weak.lock()) self->checkCuePoints();
        });
        // Buttons not on screen yet keep their first, longer period for when they are shown.
        for (auto& button : m_extraButtons) {
            if (button->superview()) button->startTimer();
        }
        if (m_observer) m_observer->onPlaybackResumed(static_cast<float>(m_player->currentPlaybackTime()));
    } else if (state == MoviePlaybackState::PAUSED) {
        if (m_cuePointTimer) m_cuePointTimer->invalidate();
        m_cuePointTimer.reset();
        // While paused, the button fade timers are cancelled, so visible buttons stay until
        // playback resumes or a tap hides them.
        for (auto& button : m_extraButtons) button->cancelTimer();
        if (m_observer) m_observer->onPlaybackPaused(static_cast<float>(m_player->currentPlaybackTime()));
    } else {
        if (m_cuePointTimer) m_cuePointTimer->invalidate();
        m_cuePointTimer.reset();
    }
}

void TXVideoPlayerDelegate::checkCuePoints() {
    // With no player, the position is reported as 0.
    if (m_observer) m_observer->onPlaybackTime(m_player ? static_cast<float>(m_player->currentPlaybackTime()) : 0);
}

void TXVideoPlayerDelegate::moviePlayBackDidFinish(const host::base::Notification& notification) {
    auto self = shared_from_this();
    m_activityIndicator->stopAnimating();
    unsubscribe();
    // The start is over: its load time-out must not start the movie again.
    stopPlayerTimers();
    host::ui::Application::sharedApplication().setStatusBarHidden(true);
    float seconds = 0, durationSeconds = 0;
    releasePlayer(seconds, durationSeconds);
    // Without an observer there is no one to tell, but the player is already released.
    if (!m_observer) return;

    int64_t reason = host::media::MOVIE_FINISH_REASON_PLAYBACK_ENDED;
    auto it = notification.userInfo.find(host::media::MOVIE_PLAYER_PLAYBACK_DID_FINISH_REASON_KEY);
    if (it != notification.userInfo.end()) {
        // A missing key, or a value that is not an int64_t, leaves the reason as PLAYBACK_ENDED,
        // since the pointer form of any_cast gives null on a type mismatch.
        if (const auto* value = std::any_cast<int64_t>(&it->second)) reason = *value;
    }
    int code = VIDEO_FINISH_ENDED;
    // The mapping is: playback error gives VIDEO_FINISH_ERROR, except a no-connection MediaError
    // in the player domain, which gives VIDEO_FINISH_LOAD_FAILED; user exit gives
    // VIDEO_FINISH_CLOSED; any other reason gives VIDEO_FINISH_ENDED.
    if (reason == host::media::MOVIE_FINISH_REASON_PLAYBACK_ERROR) {
        code = VIDEO_FINISH_ERROR;
        auto error = notification.userInfo.find(host::media::MOVIE_PLAYER_ERROR_KEY);
        if (error != notification.userInfo.end()) {
            const auto* media = std::any_cast<host::media::MediaError>(&error->second);
            if (media && media->domain == host::media::MEDIA_PLAYER_ERROR_DOMAIN &&
                media->code == host::media::URL_ERROR_NOT_CONNECTED_TO_INTERNET) {
                code = VIDEO_FINISH_LOAD_FAILED;
            }
        }
    } else if (reason == host::media::MOVIE_FINISH_REASON_USER_EXITED) {
        code = VIDEO_FINISH_CLOSED;
    }
    m_observer->onPlaybackFinished(code, seconds, durationSeconds);
}

void TXVideoPlayerDelegate::moviePlaybackIsPreparedToPlayDidChangeNotification(
    const host::base::Notification& notification) {
    // Only the current player's notification carrying an error closes it; the finish is reported
    // with zero times.
    if (!m_player || notification.object.get() != m_player.get()) return;
    if (notification.userInfo.find(host::media::MOVIE_PLAYER_ERROR_KEY) == notification.userInfo.end()) return;
    auto self = shared_from_this();
    closePlayer();
    finish(VIDEO_FINISH_LOAD_FAILED, 0, 0);
}

void TXVideoPlayerDelegate::applicationWillResignActive(const host::base::Notification&) {}

void TXVideoPlayerDelegate::applicationDidBecomeActive(const host::base::Notification&) {
    if (m_player) {
        // A player that still exists is asked to prepare again. Without one, the stored movie is
        // started again from its start position.
        m_player->prepareToPlay();
    } else {
        playMovieAtURL(m_path, m_observer, m_enableUserControl, m_startPositionSeconds);
    }
}

void TXVideoPlayerDelegate::releasePlayer(float& seconds, float& durationSeconds) {
    // The outputs are left untouched when there is no player, which is why every caller sets them
    // to 0 first. m_player is emptied before the pause and removal.
    if (!m_player) return;
    auto player = std::move(m_player);
    seconds = static_cast<float>(player->currentPlaybackTime());
    durationSeconds = static_cast<float>(player->duration());
    player->pause();
    player->view()->removeFromSuperview();
}

void TXVideoPlayerDelegate::finish(int code, float seconds, float durationSeconds) {
    if (m_observer) m_observer->onPlaybackFinished(code, seconds, durationSeconds);
}

void TXVideoPlayerDelegate::closeButtonClicked() {
    auto self = shared_from_this();
    // The player is hidden with an animation, and only onCloseButtonPressed is sent, not
    // onPlaybackFinished.
    closePlayer();
    if (m_observer) m_observer->onCloseButtonPressed();
}

void TXVideoPlayerDelegate::closeVideo() {
    auto self = shared_from_this();
    // Unlike closePlayer, this reports VIDEO_FINISH_CLOSED with the position reached and leaves
    // the backing view where it is.
    m_activityIndicator->stopAnimating();
    stopPlayerTimers();
    unsubscribe();
    float seconds = 0, durationSeconds = 0;
    releasePlayer(seconds, durationSeconds);
    finish(VIDEO_FINISH_CLOSED, seconds, durationSeconds);
}

void TXVideoPlayerDelegate::closePlayer() {
    stopPlayerTimers();
    unsubscribe();
    host::ui::Application::sharedApplication().setStatusBarHidden(true);
    float seconds = 0, durationSeconds = 0;
    releasePlayer(seconds, durationSeconds);
    hideThePlayer();
}

void TXVideoPlayerDelegate::deallocPlayer() {
    if (!m_player) return;
    // The player is stopped rather than paused; this is used only to clear the previous player
    // before a new start.
    auto player = std::move(m_player);
    player->setInitialPlaybackTime(-1);
    player->stop();
    player->view()->removeFromSuperview();
}

void TXVideoPlayerDelegate::stopPlayerTimers() {
    if (m_cuePointTimer) m_cuePointTimer->invalidate();
    m_cuePointTimer.reset();
    if (m_checkLoadingStatusTimeout) m_checkLoadingStatusTimeout->invalidate();
    m_checkLoadingStatusTimeout.reset();
}

void TXVideoPlayerDelegate::showThePlayer() {
    const bool playing = m_player && m_player->playbackState() == MoviePlaybackState::PLAYING;
    // The status bar shows only while a movie is playing.
    host::ui::Application::sharedApplication().setStatusBarHidden(!playing);
    if (!m_underView->superview()) {
        // The backing view is attached to the root view on first use. Alpha 1 undoes the fade of
        // hideThePlayer.
        if (auto root = rootView()) root->addSubview(m_underView);
    }
    m_underView->setAlpha(1);
    if (auto superview = m_underView->superview()) superview->bringSubviewToFront(m_underView.get());
    m_underViewHidden = false;
}

void TXVideoPlayerDelegate::hideThePlayer() {
    // The flag makes repeated hides do nothing. The view shrinks to a 1×1 frame placed at its old
    // centre and fades out. On completion it is removed and its frame restored, so the next
    // showThePlayer uses full size.
    if (m_underViewHidden) return;
    m_underViewHidden = true;
    auto view = m_underView;
    const Rect oldFrame = view->frame();
    const host::ui::Point center = view->center();
    host::ui::View::animateWithDuration(
        HIDE_SECONDS,
        [view, center] {
            view->setFrame(Rect(center.x, center.y, 1, 1));
            view->setAlpha(0);
        },
        [view, oldFrame](bool) {
            view->removeFromSuperview();
            view->setFrame(oldFrame);
        });
}

bool TXVideoPlayerDelegate::supportExtraButton() const {
    // The version read as a number, as far as it reads as one ("6.1.2" is 6.1).
    return std::strtof(host::device::systemVersion().c_str(), nullptr) >= EXTRA_BUTTON_MIN_SYSTEM_VERSION;
}

void TXVideoPlayerDelegate::addExtraButtonWithIdentifier(const std::string& identifier, const std::string& imageName,
                                                         int position) {
    auto image = host::ui::Image::imageNamed(imageName);
    // A missing image gives a zero-sized overlay.
    const host::ui::Size size = image ? image->size() : host::ui::Size{0, 0};
    const Rect bounds = m_underView->bounds();
    auto button = std::make_shared<ExtraButton>();
    button->setButtonId(identifier);
    button->setBackgroundImage(image, host::ui::CONTROL_STATE_NORMAL);
    // Buttons are centred vertically. Position 0 is left, 1 is centre, and any other value is
    // right.
    button->setFrame(Rect(columnX(position, bounds.width(), size.width), (bounds.height() - size.height) * 0.5,
                          size.width, size.height));
    auto weak = weakSelf();
    button->addTarget(
        [weak](host::ui::Control& sender) {
            if (auto self = weak.lock()) self->onButtonPressed(sender);
        },
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    // Buttons are only stored here; showExtraButtons adds them when playback starts.
    m_extraButtons.push_back(std::move(button));
}

void TXVideoPlayerDelegate::addExtraLayer(const std::string& imageName, const std::string& text, int position,
                                          float seconds) {
    (void)text;
    auto image = host::ui::Image::imageNamed(imageName);
    const host::ui::Size size = image ? image->size() : host::ui::Size{0, 0};
    const Rect bounds = m_underView->bounds();
    int row = 0; // 0 middle, 1 top, 2 bottom
    int column = 2;
    // Positions 0–8 read as row*3+column: 0 is the middle row, 1 the top row at y 68, 2 the bottom
    // edge. For example, 5 is top right and 6 is bottom left. Any other value is middle right.
    if (position >= 0 && position <= 8) {
        row = position / 3;
        column = position % 3;
    }
    double y = (bounds.height() - size.height) * 0.5;
    if (row == 1) y = OVERLAY_TOP_ROW_Y;
    else if (row == 2) y = bounds.height() - size.height;
    auto layer = std::make_shared<ExtraLayer>(image);
    layer->setFrame(Rect(columnX(column, bounds.width(), size.width), y, size.width, size.height));
    // This is the layer's fade delay, used by every restart of its timer.
    layer->setDurationInSeconds(seconds);
    m_extraLayers.push_back(std::move(layer));
}

void TXVideoPlayerDelegate::showExtraLayers() {
    if (!m_player) return;
    const auto& view = m_player->view();
    for (auto& layer : m_extraLayers) {
        view->addSubview(layer);
        // Each layer is shown fully and starts its fade countdown; with no player, nothing is
        // shown.
        layer->setVisibility(1, true);
    }
}

void TXVideoPlayerDelegate::showExtraButtons() {
    if (!m_player) return;
    const auto& view = m_player->view();
    for (auto& button : m_extraButtons) {
        view->addSubview(button);
        button->setVisibility(1, true);
    }
}

void TXVideoPlayerDelegate::onButtonPressed(host::ui::Control& sender) {
    for (const auto& button : m_extraButtons) {
        // The pressed control is matched by identity, and a sender that is not a stored button is
        // ignored.
        if (button.get() != &sender) continue;
        if (m_observer) m_observer->onExtraButtonPressed(button->buttonId());
        return;
    }
}

void TXVideoPlayerDelegate::onTap(host::ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != host::ui::GestureState::ENDED) return;
    const bool playing = m_player && m_player->playbackState() == MoviePlaybackState::PLAYING;
    // Each button flips between shown and hidden. A fade timer is restarted only while playing, so
    // a paused movie's buttons stay shown until the next tap.
    auto buttons = m_extraButtons;
    host::ui::View::animateWithDuration(TAP_TOGGLE_SECONDS, [&buttons, playing] {
        for (auto& button : buttons) button->switchVisibilityWithTimer(playing);
    });
}

void TXVideoPlayerDelegate::onDoubleTap(host::ui::GestureRecognizer&) {}

std::shared_ptr<MoviePlayer> MoviePlayer::create(VideoPlayerImplBase* observer) {
    // The delegate comes back already owned by a shared_ptr with its views built.
    return TXVideoPlayerDelegate::initWithObserver(observer);
}

} // namespace pf
