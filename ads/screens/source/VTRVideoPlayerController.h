#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AdsVideoOverlay.h"
#include "VTRVideoPlayerControllerDelegate.h"
#include "VTRWebViewController.h"
#include "host/base/NotificationCenter.h"
#include "host/base/Observable.h"
#include "host/base/RunLoop.h"
#include "host/media/Asset.h"
#include "host/media/Player.h"
#include "host/media/PlayerItem.h"
#include "host/ui/Control.h"
#include "host/ui/GestureRecognizer.h"
#include "host/ui/ViewController.h"

namespace kcs::ads {

// The view whose layer shows the player: black behind the picture.
class VTRVideoPlayerView : public host::ui::View {
public:
    VTRVideoPlayerView();
    std::string className() const override { return "VTRVideoPlayerView"; }

protected:
    std::shared_ptr<host::ui::Layer> makeLayer() const override;
};

// The full-screen screen that plays one video ad with the overlay over it, fires the tracking
// events as it plays ("Impression", "start", the quartiles, "complete" or "Error", "skip"), may
// show an end card afterwards, and reports the end only once it has left the screen. Timers,
// observers and stored reports hold it weakly. Main thread only.
class VTRVideoPlayerController : public host::ui::ViewController,
                                 public AdsVideoOverlayDelegate,
                                 public VTRWebViewControllerDelegate,
                                 public host::ui::GestureRecognizerDelegate {
public:
    // An item that has not answered this long after its asset loaded has failed.
    static constexpr double LOADING_TIMEOUT_SECONDS = 10;
    // The threshold from which an end counts as complete, in percent, until the ad sets another.
    static constexpr float DEFAULT_COMPLETION_THRESHOLD = 96;
    static constexpr int MODE_WITH_OVERLAY = 2;

    // `delegate` is not owned; resetDelegate stops the reports.
    static std::shared_ptr<VTRVideoPlayerController> initWithDelegate(VTRVideoPlayerControllerDelegate* delegate);
    ~VTRVideoPlayerController() override;

    // Mode 2 keeps an overlay and hands it the ad's settings (JSON object text), from which the
    // completion threshold and the end card's auto-hide are read too; any other mode drops it.
    void setMode(int mode, const std::string& properties);
    // Starts loading the media at `url` (a path beginning with "/" is a file); false when a load
    // is under way or done, or the text is no URL.
    bool load(const std::string& url);
    // Loads the end card: HTML for "mraid", else an http or https URL.
    void loadEndCard(const std::string& landingPage, const std::string& rmStandard);
    // Puts the screen up and plays. A show that cannot start (nothing loaded, the load failed, no
    // screen takes it, or the last show is still leaving) shows nothing and ends at once as a
    // failed video, reported on the next turn of the main queue.
    void present();
    void dismiss();
    void resetDelegate() { m_delegate = nullptr; }

    // (current / duration) x 100; 0 without a positive duration.
    float percentCompleted() const;
    // Seconds; 0 unless ready to play.
    double duration() const;
    float videoCompletionThreshold() const { return m_videoCompletionThreshold; }

    // Overlay delegate.
    void onSkipped() override;
    void onLinkTapped() override;

    // End card delegate.
    void onWebViewHidden() override {}
    void onWebViewExpanded() override {}
    void onWebViewCollapsed() override {}
    void onWebViewLinkClicked(const std::string& url) override;
    void onKavelTrackEvent(const std::string& type, const std::string& eventId) override;
    void onVideoEnded(const std::string&, float) override {}
    void onVideoStarted() override {}
    void onWebViewPageLoaded(bool ok) override;

    // View controller.
    std::string className() const override { return "VTRVideoPlayerController"; }
    void loadView() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }
    bool shouldAutorotate() const override { return true; }
    uint32_t supportedInterfaceOrientations() const override;

    // Gesture recogniser delegate: recognises with others, ignores touches on controls.
    bool gestureRecognizerShouldReceiveTouch(host::ui::GestureRecognizer& recognizer, const host::ui::Touch& touch) override;
    bool shouldRecognizeSimultaneouslyWith(host::ui::GestureRecognizer&, host::ui::GestureRecognizer&) override {
        return true;
    }

    const std::shared_ptr<AdsVideoOverlay>& overlay() const { return m_overlay; }
    const std::shared_ptr<host::media::Player>& player() const { return m_player; }
    const std::shared_ptr<VTRWebViewController>& endCard() const { return m_webView; }
    int loadState() const { return m_loadState; }
    bool isPlaying() const { return m_playing; }
    int autoHideEndCard() const { return m_autoHideEndCard; }

    VTRVideoPlayerController() = default;

private:
    std::shared_ptr<VTRVideoPlayerController> self();
    void setupPlayerWithURL(const host::base::Url& url);
    void onAssetLoaded(const std::shared_ptr<host::media::Asset>& asset);
    void cancelLoadingTimeout();
    void loadingFailed();
    void startPlaying();
    void doUpdate();
    void onPlayedToEnd(bool failed);
    void handleVideoEnd(bool failed, bool skipped, int percent);
    void signalTrackEvent(const std::string& event);
    void signalVideoEnded(bool failed, int percent);
    // A show that cannot start: fires "Error" and reports a failed end at 0 %, as a presented
    // video whose load failed does, so whoever waits on the ad hears it end.
    void endFailedShow();
    void fullyStop();
    void presentEndCard();
    void destroyEndCard();
    void applicationDidBecomeActive();
    void applicationWillResignActive();

    VTRVideoPlayerControllerDelegate* m_delegate = nullptr;
    std::shared_ptr<host::media::Asset> m_asset;
    std::shared_ptr<host::media::Player> m_player;
    std::shared_ptr<host::media::PlayerItem> m_playerItem;
    host::media::TimeObserverToken m_timer;
    std::shared_ptr<host::ui::ActivityIndicatorView> m_spinner;
    std::shared_ptr<AdsVideoOverlay> m_overlay;
    std::shared_ptr<VTRWebViewController> m_webView;
    std::shared_ptr<host::ui::TapGestureRecognizer> m_tapRecognizer;
    bool m_presented = false;
    bool m_isBeingPresentedOrDismissed = false;
    bool m_shouldDismissWhenVisible = false;
    bool m_playing = false;
    bool m_showEndCard = false;
    bool m_endCardIsVisible = false;
    bool m_completedEmitted = false;
    int m_quartile = 0;
    float m_videoCompletionThreshold = DEFAULT_COMPLETION_THRESHOLD;
    int m_autoHideEndCard = 0;
    int m_percentCompletedAtPlayEnd = 0;
    bool m_failedAtPlayEnd = false; // the last end was a failure to play to the end
    std::function<void()> m_onVideoEndedCallback;
    int m_loadState = 0;
    std::shared_ptr<host::base::Timer> m_loadingTimeout;
    host::base::ObservationToken m_statusObservation;
    host::base::ObservationToken m_rateObservation;
    host::base::ObservationToken m_keepUpObservation;
    std::vector<host::base::NotificationToken> m_notifications;
};

} // namespace kcs::ads
