#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/base/NotificationCenter.h"
#include "host/base/RunLoop.h"
#include "host/media/MoviePlayerController.h"
#include "host/ui/Control.h"
#include "host/ui/GestureRecognizer.h"
#include "host/ui/Label.h"
#include "host/ui/ViewController.h"
#include "pf/MoviePlayer.h"
#include "pf/VideoPlayerImplBase.h"

namespace pf {

// The backing view of the movie player: it swallows every touch, so nothing beneath it hears one.
// Main thread only.
class TXVideoPlayerView : public host::ui::View {
public:
    using View::View;
    std::string className() const override { return "TXVideoPlayerView"; }
    void handleTouchAtLocation(host::ui::Point location) { (void)location; }
    void touchesBegan(const host::ui::Touches&) override {}
    void touchesMoved(const host::ui::Touches&) override {}
    void touchesEnded(const host::ui::Touches&) override {}
};

// A tappable image over the movie that fades out by itself: 8 s after the first time it ever
// starts its timer, 5 s after every later start. Main thread only.
class ExtraButton : public host::ui::Button {
public:
    static constexpr double FIRST_TIMER_SECONDS = 8;
    static constexpr double LATER_TIMER_SECONDS = 5;

    ExtraButton() : Button(host::ui::ButtonType::CUSTOM) {}
    ~ExtraButton() override { cancelTimer(); }
    std::string className() const override { return "ExtraButton"; }

    // Alpha `visible` (1 or 0). Visible with `withTimer` starts the disappear timer; visible
    // without leaves a running timer alone; hidden cancels it.
    void setVisibility(int visible, bool withTimer);
    // Visible unless the alpha is exactly 1, else hidden.
    void switchVisibilityWithTimer(bool withTimer);
    // Restarts the one-shot disappear timer.
    void startTimer();
    void cancelTimer();
    // Fades to alpha 0 over 0.5 s and cancels the timer.
    void onTimeout();

    const std::string& buttonId() const { return m_buttonId; }
    void setButtonId(std::string buttonId) { m_buttonId = std::move(buttonId); }
    bool timerInitiated() const { return m_timerInitiated; }
    const std::shared_ptr<host::base::Timer>& disappearTimer() const { return m_disappearTimer; }

private:
    bool m_timerInitiated = false;
    std::string m_buttonId;
    std::shared_ptr<host::base::Timer> m_disappearTimer;
};

// A timed image over the movie that fades out `durationInSeconds` after each start of its timer.
// Main thread only.
class ExtraLayer : public host::ui::ImageView {
public:
    explicit ExtraLayer(std::shared_ptr<const host::ui::Image> image) : ImageView(std::move(image)) {}
    ~ExtraLayer() override { cancelTimer(); }
    std::string className() const override { return "ExtraLayer"; }

    // As for ExtraButton.
    void setVisibility(int visible, bool withTimer);
    void switchVisibilityWithTimer(bool withTimer);
    void startTimer();
    void cancelTimer();
    void onTimeout();

    bool timerInitiated() const { return m_timerInitiated; }
    float durationInSeconds() const { return m_durationInSeconds; }
    void setDurationInSeconds(float seconds) { m_durationInSeconds = seconds; }
    const std::shared_ptr<host::base::Timer>& disappearTimer() const { return m_disappearTimer; }

private:
    bool m_timerInitiated = false;
    float m_durationInSeconds = 0;
    std::shared_ptr<host::base::Timer> m_disappearTimer;
};

// The framework's full-screen movie player: plays one movie from a URL or from a file of the
// application bundle ("file:" and the resource name) in the platform's movie player, over a
// backing view with a busy indicator and a close button; retries a slow load once (20 s, then
// 40 s); reports the playback time every 0.1 s; shows timed overlays (extra layers) and tappable
// ones (extra buttons). Everything it sees goes to the observer. Timers and callbacks hold it only
// weakly and are cancelled when it is destroyed. Main thread only.
class TXVideoPlayerDelegate : public MoviePlayer,
                              public host::ui::ViewController,
                              public host::ui::GestureRecognizerDelegate {
public:
    // The load time-outs of the first attempt and of the retry.
    static constexpr double FIRST_LOAD_TIMEOUT_SECONDS = 20;
    static constexpr double RETRY_LOAD_TIMEOUT_SECONDS = 40;
    static constexpr double CUE_INTERVAL_SECONDS = 0.1;
    static constexpr double HIDE_SECONDS = 0.3;
    static constexpr double TAP_TOGGLE_SECONDS = 0.3;

    // Builds the views over the root view of the key window's root controller. `observer` (not
    // owned) may be null.
    static std::shared_ptr<TXVideoPlayerDelegate> initWithObserver(VideoPlayerImplBase* observer);
    ~TXVideoPlayerDelegate() override;

    std::string className() const override { return "TXVideoPlayerDelegate"; }

    // Starts `url` (UTF-8 text) at `startPos` seconds, reporting to `observer`; `userControl` shows
    // the player's own controls. A "file:" URL names a bundle resource: its text without the path
    // extension and without the first five characters is the name, the extension the type; a
    // resource the bundle lacks reports VIDEO_FINISH_ERROR at once.
    void playMovieAtURL(const std::string& url, VideoPlayerImplBase* observer, bool userControl, float startPos) override;
    void pause() override;
    void resume() override;
    bool isPaused() const override;

    // The close button: the player goes, the backing view hides, the observer hears of the press.
    void closeButtonClicked();
    // Ends the movie with VIDEO_FINISH_CLOSED.
    void closeVideo() override;
    // As the close button, without telling the observer.
    void closePlayer() override;
    void deallocPlayer();
    void stopPlayerTimers();
    void firstAttempt() override { m_playbackRetries = 0; }

    void showThePlayer() override;
    // Shrinks the backing view to a point at its centre while fading it out over 0.3 s, then
    // takes it off screen.
    void hideThePlayer() override;

    // Whether the system version is at least 6.0.
    bool supportExtraButton() const override;
    // Position 0 left, 1 centre, anything else right; always centred vertically.
    void addExtraButtonWithIdentifier(const std::string& identifier, const std::string& imageName, int position) override;
    // A cell of a three-by-three grid: 0-2 the middle row, 3-5 the top row, 6-8 the bottom row,
    // each left, centre, right; anything else the middle row, right. `text` is not shown.
    void addExtraLayer(const std::string& imageName, const std::string& text, int position, float seconds) override;
    void showExtraLayers();
    void showExtraButtons();
    void onButtonPressed(host::ui::Control& sender);

    // Platform notifications, timers and gestures.
    void moviePlayerLoadStateChanged(const host::base::Notification& notification);
    void checkLoadState();
    void checkLoadStateTimeout();
    void moviePlayBackDidFinish(const host::base::Notification& notification);
    void moviePlaybackStateDidChange(const host::base::Notification& notification);
    void moviePlaybackIsPreparedToPlayDidChangeNotification(const host::base::Notification& notification);
    void applicationWillResignActive(const host::base::Notification& notification);
    void applicationDidBecomeActive(const host::base::Notification& notification);
    void checkCuePoints();
    void onTap(host::ui::GestureRecognizer& recognizer);
    void onDoubleTap(host::ui::GestureRecognizer& recognizer);
    bool gestureRecognizerShouldReceiveTouch(host::ui::GestureRecognizer&, const host::ui::Touch&) override {
        return true;
    }
    bool shouldRecognizeSimultaneouslyWith(host::ui::GestureRecognizer&, host::ui::GestureRecognizer&) override {
        return true;
    }

    // What the player holds, for its owner and tests.
    const std::shared_ptr<host::media::MoviePlayerController>& player() const { return m_player; }
    const std::shared_ptr<TXVideoPlayerView>& underView() const { return m_underView; }
    const std::shared_ptr<host::ui::ActivityIndicatorView>& activityIndicator() const { return m_activityIndicator; }
    const std::shared_ptr<host::ui::Button>& closeButton() const { return m_closeButton; }
    const std::shared_ptr<host::base::Timer>& loadTimer() const { return m_checkLoadingStatusTimeout; }
    const std::shared_ptr<host::base::Timer>& cueTimer() const { return m_cuePointTimer; }
    const std::vector<std::shared_ptr<ExtraLayer>>& extraLayers() const { return m_extraLayers; }
    const std::vector<std::shared_ptr<ExtraButton>>& extraButtons() const { return m_extraButtons; }
    const std::shared_ptr<host::ui::TapGestureRecognizer>& tapRecognizer() const { return m_tapGes; }
    const std::shared_ptr<host::ui::TapGestureRecognizer>& doubleTapRecognizer() const { return m_doubleTapGes; }
    bool isUnderViewHidden() const { return m_underViewHidden; }
    int playbackRetries() const { return m_playbackRetries; }

    explicit TXVideoPlayerDelegate(VideoPlayerImplBase* observer) : m_observer(observer) {}

private:
    std::weak_ptr<TXVideoPlayerDelegate> weakSelf();
    void buildViews();
    void subscribe();
    void unsubscribe() { m_subscriptions.clear(); }
    // Pauses and releases the player and takes its view off screen; its time and duration until then.
    void releasePlayer(float& seconds, float& durationSeconds);
    void finish(int code, float seconds, float durationSeconds);
    void startLoadTimer(double seconds);

    VideoPlayerImplBase* m_observer;
    std::shared_ptr<host::media::MoviePlayerController> m_player;
    std::shared_ptr<TXVideoPlayerView> m_underView;
    std::shared_ptr<host::ui::ActivityIndicatorView> m_activityIndicator;
    std::shared_ptr<host::ui::Button> m_closeButton;
    std::shared_ptr<host::base::Timer> m_checkLoadingStatusTimeout;
    std::shared_ptr<host::base::Timer> m_cuePointTimer;
    std::string m_path;
    float m_startPositionSeconds = 0;
    bool m_playingStartedCallbackCalled = false;
    bool m_underViewHidden = true;
    bool m_enableUserControl = false;
    int m_playbackRetries = 0;
    std::vector<std::shared_ptr<ExtraLayer>> m_extraLayers;
    std::vector<std::shared_ptr<ExtraButton>> m_extraButtons;
    std::shared_ptr<host::ui::TapGestureRecognizer> m_tapGes;
    std::shared_ptr<host::ui::TapGestureRecognizer> m_doubleTapGes;
    std::vector<host::base::NotificationToken> m_subscriptions;
};

} // namespace pf
