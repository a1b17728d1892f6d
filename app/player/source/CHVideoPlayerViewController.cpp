/*
 * Runs a full-screen video player: it owns one media player, loads the current video's rendition
 * URL into it, and drives the controls view (progress, time labels, stop/start mode, autoplay,
 * next/previous buttons, countdown preview and title cards) along with preroll and mid-roll ads
 * from the shared ad wrapper. Every start goes through startPlaybackWithRate, which checks off the
 * main thread that the loaded item matches the current video and is playable, then runs itemStep
 * and playStep, with a preroll in between when the video has just changed. A periodic time
 * observer feeds observeTime, which moves the footage time and from it the state, recommendation
 * prefetch, mid-roll cues, analytics and cards. The counters m_startNumber, m_midrollNumber and
 * m_sliderSeekNumber let late asynchronous answers tell whether a newer start, break or seek has
 * replaced theirs. Instances come from create(), because weakSelf and the async captures rely on
 * shared ownership.
 */
#include "app/player/CHVideoPlayerViewController.h"

#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "app/core/CHPlumeAds.h"
#include "host/base/BindWeak.h"
#include "host/base/Calendar.h"
#include "host/base/Dispatch.h"
#include "host/base/RunLoop.h"
#include "host/media/MediaNotifications.h"
#include "host/media/PlayerItem.h"
#include "host/ui/Application.h"

#include <cmath>
#include <cstdio>
#include <limits>

using host::media::Time;

namespace {

// The status bar's fade animation.
constexpr int STATUS_BAR_ANIMATION_FADE = 1;
// Landscape left and right.
constexpr uint32_t LANDSCAPE_ORIENTATIONS = 24;

// `value` truncated toward zero into the int64 range; NaN gives 0.
int64_t saturatingTruncate(double value) {
    // NaN is tested first because it fails both bound checks and casting it to an integer is
    // undefined.
    if (std::isnan(value)) return 0;
    // The bound is 2^63 as a double; casting a double at or beyond either end of the int64 range
    // is undefined, so those values saturate instead.
    if (value >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (value <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// `value` rounded half away from zero into the int64 range; NaN gives 0.
int64_t saturatingRound(double value) { return saturatingTruncate(std::round(value)); }

// An absent URL gives an empty string, which the preview and title-card calls then receive.
std::string urlText(const std::optional<host::base::Url>& url) { return url ? url->absoluteString() : std::string(); }

// This can be null until the facade has made its ads wrapper, so each caller checks it before use.
std::shared_ptr<CHPlumeAds> plumeAds() { return CHPlume::sharedInstance().plumeAds(); }

} // namespace

// Registers for the app's resign-active and become-active notifications, passing a weak pointer
// rather than the controller; the tokens are kept in fields and dropped in the destructor.
std::shared_ptr<CHVideoPlayerViewController> CHVideoPlayerViewController::create() {
    std::shared_ptr<CHVideoPlayerViewController> controller(new CHVideoPlayerViewController());
    std::weak_ptr<CHVideoPlayerViewController> weak = controller;
    auto& center = host::base::NotificationCenter::defaultCenter();
    controller->m_resignActiveToken =
        center.addObserver(host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION, nullptr, weak,
                           &CHVideoPlayerViewController::applicationWillResignActive);
    controller->m_becomeActiveToken =
        center.addObserver(host::base::APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION, nullptr, weak,
                           &CHVideoPlayerViewController::applicationDidBecomeActive);
    return controller;
}

// The time observer is removed only when a player exists, since viewDidLoad, which creates it, may
// never have run.
CHVideoPlayerViewController::~CHVideoPlayerViewController() {
    if (m_midrollBoundTimer) m_midrollBoundTimer->invalidate();
    if (m_videoPlayerTimeObserver && avPlayer) avPlayer->removeTimeObserver(m_videoPlayerTimeObserver);
    m_videoPlayerTimeObserver.reset();
    m_endOfItemToken.reset();
    m_resignActiveToken.reset();
    m_becomeActiveToken.reset();
    m_rateObservation.reset();
    m_likelyToKeepUpObservation.reset();
}

std::weak_ptr<CHVideoPlayerViewController> CHVideoPlayerViewController::weakSelf() {
    // shared_from_this needs the object to be owned by a shared_ptr, which create() provides.
    return std::static_pointer_cast<CHVideoPlayerViewController>(shared_from_this());
}

// Minutes are not wrapped into hours, so 3725 seconds give "62:05"; each field has at least two
// digits.
std::string CHVideoPlayerViewController::minutesAndSecondsStringFromSeconds(int64_t seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::shared_ptr<CHVideoPlayerView> CHVideoPlayerViewController::playerView() {
    return std::static_pointer_cast<CHVideoPlayerView>(view());
}

// Dereferences the controls view, so the view must already be loaded.
CHVideoPlayerControlsView& CHVideoPlayerViewController::controls() { return *playerView()->videoPlayerControlsView; }

// NaN when there is no player or no item; every caller tests the result with isfinite before using
// it as a length.
double CHVideoPlayerViewController::currentItemDurationSeconds() const {
    const auto& item = avPlayer ? avPlayer->currentItem().get() : nullptr;
    return item ? item->duration().seconds() : std::numeric_limits<double>::quiet_NaN();
}

// View controller.

void CHVideoPlayerViewController::loadView() {
    auto view = CHVideoPlayerView::create(host::ui::Rect::null());
    view->delegate = weakSelf();
    setView(view);
}

// The player is created before the rate and buffering observations and the time observer, because
// all three read avPlayer; the Loaded state is set after that, because it updates the stop/start
// button through the player's rate.
void CHVideoPlayerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto view = playerView();
    auto weak = weakSelf();
    view->avPlayerView->delegate = weak;

    postRecommendationViewController = CHPostRecommendViewController::create();
    postRecommendationViewController->selectedBlock =
        host::base::bindWeak(weak, &CHVideoPlayerViewController::loadPostRecommendationVideo);
    view->setPostRecommendationView(postRecommendationViewController->view());

    view->videoPlayerControlsView->delegate = weak;
    // Tapping the countdown preview disables the controls, pauses and reports the stop before
    // moving to the next video, as the next button does.
    view->videoPlayerControlsView->setNextVideoPreviewSelectedBlock(
        host::base::bindWeak(weak, [](std::shared_ptr<CHVideoPlayerViewController> self) {
            self->controls().disableControls();
            self->pausePlayback();
            self->sendVideoStoppedPlayingAnalytics();
            self->playAdjacentVideo(0);
        }));

    avPlayer = host::media::Player::create();
    avPlayer->setAllowsExternalPlayback(false);
    view->avPlayerView->setPlayer(avPlayer);

    // The initial option asks for one call with the current rate as well as later changes, so the
    // button starts out matching the player.
    m_rateObservation =
        avPlayer->rate().observe(weak, &CHVideoPlayerViewController::updateStopStartButtonState,
                                 host::base::ObservingOptions::INITIAL);
    // Follows whichever item is current and its likely-to-keep-up flag; the old and new values are
    // ignored because the handler reads the item again.
    m_likelyToKeepUpObservation = host::base::observeChain<host::media::PlayerItem, bool>(
        avPlayer->currentItem(),
        [](host::media::PlayerItem& item) -> host::base::Observable<bool>& {
            return item.playbackLikelyToKeepUp();
        },
        host::base::bindWeak(weak, [](CHVideoPlayerViewController& self, const std::optional<bool>&,
                                      const std::optional<bool>&) { self.playbackLikelyToKeepUpChanged(); }));

    addTimeObserverToPlayer();
    setVideoPlayerState(CHVideoPlayerStateLoaded);

    // Child containment order: add the child, then tell it it moved; its view stays hidden until a
    // network failure needs it.
    badNetworkViewController = std::make_shared<CHBadNetworkViewController>();
    badNetworkViewController->setRetryButtonTappedAction(retryButtonTappedAction);
    addChildViewController(badNetworkViewController);
    badNetworkViewController->didMoveToParentViewController(this);
    badNetworkViewController->view()->setHidden(true);
    view->setBadNetworkView(badNetworkViewController->view());
}

void CHVideoPlayerViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    host::ui::Application::sharedApplication().setStatusBarHidden(true, STATUS_BAR_ANIMATION_FADE);
}

// Cards and recommendations are hidden without animation. The stopped report and the dismissal
// call happen only while the delegate is still alive.
void CHVideoPlayerViewController::viewWillDisappear(bool animated) {
    auto view = playerView();
    view->hideNextTitleView();
    view->hidePrevTitleView();
    view->hidePostRecommendationViewAnimated(false);
    if (auto target = delegate.lock()) {
        // After the end the stopped report has gone out already.
        if (m_videoPlayerState != CHVideoPlayerStateEnded) sendVideoStoppedPlayingAnalytics();
        target->videoPlayerDismissed();
    }
    ViewController::viewWillDisappear(animated);
}

uint32_t CHVideoPlayerViewController::supportedInterfaceOrientations() const { return LANDSCAPE_ORIENTATIONS; }

// What the root view controller calls.

void CHVideoPlayerViewController::setCurrentVideo(std::shared_ptr<CHVideo> video, CHVideoList playlist,
                                                  std::shared_ptr<CHChannel> channel, bool myHistory) {
    setCurrentVideo(std::move(video));
    setVideoPlaylist(std::move(playlist));
    setOriginatingChannel(std::move(channel));
    myHistoryPlaylistInUse = myHistory;
}

void CHVideoPlayerViewController::hidePlayerControls() { playerView()->hidePlayerControlsAnimated(false); }

// Pauses first, records when the user tried to start and sets the autoplay switch, then starts at
// normal rate.
void CHVideoPlayerViewController::startPlaybackWithAutoplayEnabled(bool autoplayEnabled,
                                                                   std::function<void()> onPlaybackInitiated) {
    pausePlayback();
    analyticsHelper->timeUserAttemptedToStartVideo = host::base::Date::now();
    controls().setAutoplayEnabled(autoplayEnabled);
    startPlaybackWithRate(1.0f, std::move(onPlaybackInitiated));
}

// The button is updated after the pause because its mode depends on the player's rate.
void CHVideoPlayerViewController::pausePlayback() {
    auto view = playerView();
    avPlayer->pause();
    view->stopControlsDisappearTimer();
    updateStopStartButtonState();
}

void CHVideoPlayerViewController::clearVideoPlayer() {
    playerView();
    // Answers for starts made before the clear are stale.
    ++m_startNumber;
    endMidroll(false);
    m_endOfItemToken.reset();
    avPlayer->replaceCurrentItem(nullptr);
    setCurrentVideo(nullptr);
    setOriginatingChannel(nullptr);
    // An empty playlist also hides the autoplay controls.
    setVideoPlaylist({});
}

// Compared by pointer: the same video does nothing and leaves currentVideoJustChanged as it was; a
// new pointer sends the next start down the preroll path and forgets the last attempt time.
void CHVideoPlayerViewController::setCurrentVideo(std::shared_ptr<CHVideo> video) {
    if (video == m_currentVideo) return;
    m_currentVideo = std::move(video);
    currentVideoJustChanged = true;
    analyticsHelper->timeUserAttemptedToStartVideo.reset();
}

void CHVideoPlayerViewController::setOriginatingChannel(std::shared_ptr<CHChannel> channel) {
    m_originatingChannel = std::move(channel);
    // The delegate hears every set, including null and the same channel again.
    if (auto target = delegate.lock()) target->videoPlayerOriginatingChannelChangedToChannel(m_originatingChannel);
}

void CHVideoPlayerViewController::setVideoPlaylist(CHVideoList playlist) {
    m_videoPlaylist = std::move(playlist);
    if (!m_videoPlaylist.empty()) {
        controls().showAutoplayControls();
    } else {
        controls().hideAutoplayControls();
    }
}

// Entering Started from any other state arms the start report; playStep or
// playbackLikelyToKeepUpChanged sends it once the player is really playing and buffered.
void CHVideoPlayerViewController::setVideoPlayerState(int state) {
    if (state == CHVideoPlayerStateStarted && m_videoPlayerState != CHVideoPlayerStateStarted &&
        !videoStartAnalyticsPending) {
        videoStartAnalyticsPending = true;
    }
    m_videoPlayerState = state;
    updateStopStartButtonState();
}

// The time is stored even while the duration is unknown, but the controls change only once it is
// finite. For example, 90500 ms in a 181 s item gives progress 0.5, "01:30" and "/ 03:01".
void CHVideoPlayerViewController::setFootageTime(int64_t millis) {
    m_footageTime = millis;
    const double duration = currentItemDurationSeconds();
    if (!std::isfinite(duration)) return;
    auto& controls = this->controls();
    controls.setProgress(duration > 0 ? static_cast<float>(static_cast<double>(millis) / (duration * 1000)) : 0.0f);
    controls.elapsedTimeLabel->setText(minutesAndSecondsStringFromSeconds(millis / 1000));
    controls.totalTimeLabel->setText("/ " + minutesAndSecondsStringFromSeconds(saturatingTruncate(duration)));
}

// Mode 1 when Started or Playing with a positive rate, 2 when Started or Playing but stopped, 0
// when Loaded, 3 when Ended; any other state leaves the button as it is.
void CHVideoPlayerViewController::updateStopStartButtonState() {
    int mode = 0;
    switch (m_videoPlayerState) {
    case CHVideoPlayerStateStarted:
    case CHVideoPlayerStatePlaying:
        mode = avPlayer && avPlayer->rate().get() > 0 ? 1 : 2;
        break;
    case CHVideoPlayerStateLoaded:
        mode = 0;
        break;
    case CHVideoPlayerStateEnded:
        mode = 3;
        break;
    default:
        return;
    }
    controls().setStopStartButtonMode(mode, true);
}

// Loading and starting.

void CHVideoPlayerViewController::reloadFootage() {
    // The labels are zeroed directly because setFootageTime still sees the old item's duration and
    // only touches them when that duration is finite.
    auto& controls = this->controls();
    controls.elapsedTimeLabel->setText(minutesAndSecondsStringFromSeconds(0));
    controls.totalTimeLabel->setText("/ " + minutesAndSecondsStringFromSeconds(0));
    controls.setProgress(0);
    setFootageTime(0);
    // A countdown card left from the video before must not start a video of its own.
    controls.hideNextTitlecardPreview();
    // A break of the footage before ends with it.
    endMidroll(false);
    // The end registration belongs to the old item, so it is dropped before the item is replaced;
    // playback registers again in itemStep.
    m_endOfItemToken.reset();
    avPlayer->replaceCurrentItem(nullptr);
    // Without a rendition URL the player is left empty, and the next validity check fails.
    if (m_currentVideo && m_currentVideo->renditionUrl) {
        avPlayer->replaceCurrentItem(host::media::PlayerItem::playerItemWithURL(*m_currentVideo->renditionUrl));
    }
    setVideoPlayerState(CHVideoPlayerStateLoaded);
}

void CHVideoPlayerViewController::startPlayback() { startPlaybackWithRate(1.0f, nullptr); }

// The strong self in the capture keeps the controller alive until the validity answer arrives. A
// video that has not changed goes straight to itemStep and playStep; a new one goes through
// prerollPath, which plays only after the ad wrapper answers.
void CHVideoPlayerViewController::startPlaybackWithRate(float rate, std::function<void()> onPlaybackInitiated) {
    auto view = playerView();
    view->hidePostRecommendationViewAnimated(true);
    view->hideNextTitleView();
    view->hidePrevTitleView();
    // A later start or a clear makes this start's answers stale; its block still runs once.
    const uint64_t start = ++m_startNumber;
    auto self = std::static_pointer_cast<CHVideoPlayerViewController>(shared_from_this());
    isCurrentItemValidAsync([self, start, rate, block = std::move(onPlaybackInitiated)](bool valid) {
        if (start != self->m_startNumber) {
            if (block) block();
            return;
        }
        if (!self->currentVideoJustChanged) {
            self->itemStep(valid);
            self->playStep(rate, block);
        } else {
            // Held by the ad wrapper until the break ends: weakly, like every ad completion.
            std::weak_ptr<CHVideoPlayerViewController> weak = self;
            self->prerollPath(
                start, valid,
                host::base::bindWeak(weak,
                                     [start, rate, block](std::shared_ptr<CHVideoPlayerViewController> self) {
                                         if (start != self->m_startNumber) {
                                             if (block) block();
                                             return;
                                         }
                                         self->playStep(rate, block);
                                     }));
        }
    });
}

// Valid only when the current item's asset URL matches the current video's rendition URL as text
// and the asset is playable; on a mismatch a null asset is sent and the answer is false. The
// completion always runs on the main thread.
void CHVideoPlayerViewController::isCurrentItemValidAsync(std::function<void(bool valid)> completion) {
    playerView();
    const auto& item = avPlayer->currentItem().get();
    std::shared_ptr<host::media::Asset> asset = item ? item->asset() : nullptr;
    const bool sameUrl = asset && m_currentVideo && m_currentVideo->renditionUrl &&
                         asset->url().absoluteString() == m_currentVideo->renditionUrl->absoluteString();
    // Only the playable check may wait for the media; it runs off the main thread.
    host::base::dispatchAsyncGlobal([asset = sameUrl ? asset : nullptr, completion = std::move(completion)]() mutable {
        const bool valid = asset && asset->isPlayable();
        host::base::dispatchAsyncMain([completion = std::move(completion), valid] { completion(valid); });
    });
}

// An invalid item is reloaded from the current video first. If the state is Ended, the footage is
// reset and the player seeks to zero, and the end registration is made only after that seek
// completes.
void CHVideoPlayerViewController::itemStep(bool valid) {
    if (!valid) reloadFootage();
    showOrHideNextPreviewForFootageTime(m_footageTime);
    if (m_videoPlayerState != CHVideoPlayerStateEnded) {
        registerForEndOfCurrentItem();
        return;
    }
    // A replay after the end: back to the start, then watch for the end again.
    setFootageTime(0);
    auto weak = weakSelf();
    avPlayer->seekToTime(Time::make(0, 1),
                         host::base::bindWeak(weak, [](CHVideoPlayerViewController& self, bool) {
                             self.registerForEndOfCurrentItem();
                         }));
}

// Observes only the current item as the notification's object; assigning the token replaces any
// earlier one.
void CHVideoPlayerViewController::registerForEndOfCurrentItem() {
    const auto& item = avPlayer->currentItem().get();
    if (!item) {
        m_endOfItemToken.reset();
        return;
    }
    auto weak = weakSelf();
    m_endOfItemToken = host::base::NotificationCenter::defaultCenter().addObserver(
        host::media::PLAYER_ITEM_DID_PLAY_TO_END_TIME_NOTIFICATION, item.get(), weak,
        &CHVideoPlayerViewController::videoFinishedPlaying);
}

// The buffering spinner starts when there is no item or it may not keep up. Footage under 201 ms
// counts as Started, so resuming at 5000 ms gives Playing and arms no start report.
void CHVideoPlayerViewController::playStep(float rate, const std::function<void()>& onPlaybackInitiated) {
    auto view = playerView();
    const auto& item = avPlayer->currentItem().get();
    if (!item || !item->isPlaybackLikelyToKeepUp()) view->startAnimatingVideoBufferingInProgressView();
    float effectiveRate = rate;
    if (m_midrollPending) {
        // Nothing plays under the mid-roll: its completion resumes when this start wanted to play.
        videoWasPlayingBeforeMidrollAd = rate > 0;
        effectiveRate = 0;
    }
    avPlayer->setRate(effectiveRate);
    controls().enableControls();
    setVideoPlayerState(m_footageTime < 201 ? CHVideoPlayerStateStarted : CHVideoPlayerStatePlaying);
    const auto& current = avPlayer->currentItem().get();
    if (effectiveRate > 0 && current && current->isPlaybackLikelyToKeepUp() && videoStartAnalyticsPending) {
        sendVideoStartAnalytics();
    }
    // Controls, adjacent-video buttons and the age rating change only on the first start after a
    // video change; clearing the flag keeps later resumes off this path.
    if (currentVideoJustChanged) {
        view->showPlayerControlsWithTimer(true);
        currentVideoJustChanged = false;
        updateNextPreviousButtonState();
        if (m_currentVideo && m_currentVideo->ageRating) {
            view->avPlayerView->showAgeRatingImage(m_currentVideo->ageRatingImage());
        }
    }
    view->startControlsDisappearTimerForcedRestart(false);
    // The block runs last, after the rate and state have been applied.
    if (onPlaybackInitiated) onPlaybackInitiated();
}

// The video counts toward the run of videos without a preroll before the ad is asked for, and the
// count drops to zero when an ad shows. itemStep runs before the ad, so the item and its end
// registration are ready when play resumes.
void CHVideoPlayerViewController::prerollPath(uint64_t start, bool valid, std::function<void()> playStep) {
    (void)start;
    CHModel::sharedInstance().videosConsecutivelyWatchedUninterruptedByPrerollAds += 1;
    analyticsHelper->updatePlumeAnalyticsViewForVideo(m_currentVideo, m_originatingChannel);
    itemStep(valid);
    auto weak = weakSelf();
    auto video = m_currentVideo;
    auto channel = m_originatingChannel;
    // Held weakly: once the controller is gone the completion does nothing and playback is not
    // continued.
    CHPlumeAds::Completion completion = host::base::bindWeak(
        weak, [video, channel, playStep = std::move(playStep)](
                  std::shared_ptr<CHVideoPlayerViewController> self, CHPlumeAdsResult mask) {
            if (mask & CHPlumeAdsResultShow) {
                CHModel::sharedInstance().videosConsecutivelyWatchedUninterruptedByPrerollAds = 0;
                self->analyticsHelper->timeUserAttemptedToStartVideo.reset();
            } else {
                self->analyticsHelper->submitShowAdsSkippedAnalyticsForReason(
                    mask, CHAdPlacementTypePreroll, video, channel, self->controls().autoplayEnabled());
            }
            playStep();
        });
    auto ads = plumeAds();
    if (!ads) {
        // The facade has not made its ads wrapper yet: no ad is ready.
        host::base::dispatchAsyncMain([completion] { completion(CHPlumeAdsResultPlacementNotReady); });
        return;
    }
    ads->showAd(CHAdPlacementTypePreroll, m_currentVideo, m_originatingChannel, std::move(completion));
}

// Clearing the flag keeps one arming from sending the report twice.
void CHVideoPlayerViewController::sendVideoStartAnalytics() {
    analyticsHelper->sendVideoStartAnalyticsAndUpdateStatsForVideo(m_currentVideo, m_originatingChannel,
                                                                   controls().autoplayEnabled());
    videoStartAnalyticsPending = false;
}

// When the item can keep up the spinner stops and a pending start report goes out; otherwise the
// spinner shows only in states other than Loaded and Ended.
void CHVideoPlayerViewController::playbackLikelyToKeepUpChanged() {
    const auto& item = avPlayer->currentItem().get();
    if (item && item->isPlaybackLikelyToKeepUp()) {
        playerView()->stopAnimatingVideoBufferingInProgressView();
        if (videoStartAnalyticsPending) sendVideoStartAnalytics();
    } else if (m_videoPlayerState != CHVideoPlayerStateLoaded && m_videoPlayerState != CHVideoPlayerStateEnded) {
        playerView()->startAnimatingVideoBufferingInProgressView();
    }
}

// Time.

void CHVideoPlayerViewController::addTimeObserverToPlayer() {
    // Adds the observer only once; its interval is TIME_OBSERVER_INTERVAL_SECONDS at nanosecond
    // timescale.
    if (m_videoPlayerTimeObserver) return;
    auto weak = weakSelf();
    m_videoPlayerTimeObserver = avPlayer->addPeriodicTimeObserverForInterval(
        Time::makeWithSeconds(TIME_OBSERVER_INTERVAL_SECONDS, 1000000000),
        host::base::bindWeak(weak, &CHVideoPlayerViewController::observeTime));
}

// The callback's time is ignored and the player's current time is read instead, rounded to
// milliseconds, so 12.3456 s gives 12346. The footage time is set before the checks that follow,
// which each look at the span from the old value to the new.
void CHVideoPlayerViewController::observeTime(Time) {
    const double duration = currentItemDurationSeconds();
    if (!std::isfinite(duration)) return;
    const int64_t millis = saturatingRound(avPlayer->currentTime().seconds() * 1000);
    const int64_t previous = m_footageTime;
    setFootageTime(millis);
    // The change to Playing happens only when the time crosses from 199 ms or less to 201 ms or
    // more while still Started.
    if (millis >= 201 && previous <= 199 && m_videoPlayerState == CHVideoPlayerStateStarted) {
        setVideoPlayerState(CHVideoPlayerStatePlaying);
    }
    loadPostRecommendationVideosIfBetweenFootageTime(previous, millis);
    playAdIfCuedBetweenFootageTime(previous, millis);
    analyticsHelper->handleAnalyticsEventsForFootageTimeBetweenTime(previous, millis, m_currentVideo, duration * 1000,
                                                                    m_originatingChannel, controls().autoplayEnabled());
    showOrHideNextPreviewForFootageTime(millis);
    showOrHideNextAndPrevTitlecardsForFootageTime(millis);
}

// With no item or an unknown duration the completion gets false, posted to the main queue rather
// than called inline.
void CHVideoPlayerViewController::seekToFootageTime(int64_t millis, std::function<void(bool finished)> completion) {
    playerView();
    const auto item = avPlayer->currentItem().get();
    const double duration = currentItemDurationSeconds();
    if (!item || !std::isfinite(duration)) {
        if (completion) host::base::dispatchAsyncMain([completion] { completion(false); });
        return;
    }
    // For example, 90500 ms becomes 90.5 s at the asset's timescale times 16; the zero tolerances
    // before and after ask for the exact time.
    const Time target = Time::makeWithSeconds(static_cast<float>(millis) / 1000.0f,
                                              item->asset()->duration().timescale * 16);
    avPlayer->seekToTime(target, Time::zero(), Time::zero(), std::move(completion));
}

// Next and previous.

std::shared_ptr<CHVideo> CHVideoPlayerViewController::nextVideoInPlaylist() const {
    // The current video is found by value equality; when it is not in the list the index reaches
    // the end and no next video is found. Null entries and entries without a rendition URL are
    // skipped, so in [A, B without URL, C] the video after A is C.
    if (!m_currentVideo) return nullptr;
    size_t index = 0;
    while (index < m_videoPlaylist.size() && !(m_videoPlaylist[index] && *m_videoPlaylist[index] == *m_currentVideo)) {
        ++index;
    }
    for (size_t i = index + 1; i < m_videoPlaylist.size(); ++i) {
        if (m_videoPlaylist[i] && m_videoPlaylist[i]->renditionUrl) return m_videoPlaylist[i];
    }
    return nullptr;
}

std::shared_ptr<CHVideo> CHVideoPlayerViewController::previousVideoInPlaylist() const {
    // The search walks backwards from the entry just before the current one; a current video not
    // in the list gives null.
    if (!m_currentVideo) return nullptr;
    size_t index = 0;
    while (index < m_videoPlaylist.size() && !(m_videoPlaylist[index] && *m_videoPlaylist[index] == *m_currentVideo)) {
        ++index;
    }
    if (index >= m_videoPlaylist.size()) return nullptr;
    for (size_t i = index; i-- > 0;) {
        if (m_videoPlaylist[i] && m_videoPlaylist[i]->renditionUrl) return m_videoPlaylist[i];
    }
    return nullptr;
}

// Direction 1 means previous, anything else means next. With no such video it returns false and
// changes nothing; otherwise the new video takes the preroll path when it starts.
bool CHVideoPlayerViewController::playAdjacentVideo(int direction) {
    auto video = direction == 1 ? previousVideoInPlaylist() : nextVideoInPlaylist();
    if (!video) return false;
    auto previousVideo = m_currentVideo;
    auto previousChannel = m_originatingChannel;
    setCurrentVideo(video);
    // In the history playlist each video brings its own channel instead of keeping the one it
    // started from.
    if (myHistoryPlaylistInUse) setOriginatingChannel(video->channel());
    analyticsHelper->updateContextForNewVideo(video, m_originatingChannel, previousVideo, previousChannel, 0, false,
                                              controls().autoplayEnabled());
    analyticsHelper->timeUserAttemptedToStartVideo = host::base::Date::now();
    reloadFootage();
    startPlayback();
    return true;
}

// The end.

void CHVideoPlayerViewController::videoFinishedPlaying(const host::base::Notification& notification) {
    // One registration, for one item: the end is handled once.
    m_endOfItemToken.reset();
    const auto& item = avPlayer->currentItem().get();
    // A notification for an item other than the current one is ignored after the token is dropped.
    if (!item || notification.object.get() != static_cast<void*>(item.get())) return;
    setVideoPlayerState(CHVideoPlayerStateEnded);
    playerView()->stopAnimatingVideoBufferingInProgressView();
    sendVideoStoppedPlayingAnalytics();
    continueAfterEnd();
}

// With autoplay on and a next video, that video plays. Otherwise autoplay is switched off, and the
// recommendations, title cards and controls are shown with the progress bar hidden.
void CHVideoPlayerViewController::continueAfterEnd() {
    auto& controls = this->controls();
    if (controls.autoplayEnabled() && playAdjacentVideo(0)) return;
    updateStopStartButtonState();
    controls.setAutoplayEnabled(false);
    auto view = playerView();
    view->showPostRecommendationViewAnimated(true);
    showTitleCards();
    controls.hideProgressBar();
    view->showPlayerControlsWithTimer(false);
}

void CHVideoPlayerViewController::showTitleCards() {
    auto view = playerView();
    auto next = nextVideoInPlaylist();
    auto previous = previousVideoInPlaylist();
    // With no neighbor an empty URL is passed for that card.
    view->showNextTitleViewOnRightWithImageUrl(next ? urlText(next->thumbnailUrlLarge) : std::string(), 0);
    view->showPrevTitleViewOnLeftWithImageUrl(previous ? urlText(previous->thumbnailUrlLarge) : std::string(), 0);
}

// Ad breaks.

void CHVideoPlayerViewController::playAdIfCuedBetweenFootageTime(int64_t previousMillis, int64_t nowMillis) {
    // Cue points are compared with footage milliseconds and fire on the span from previous to now,
    // excluding the start and including the end: with previous 29900 and now 30150, a cue at 30000
    // fires. The cues are copied, so changes to the video while the loop runs do not affect it.
    if (!m_currentVideo || m_currentVideo->adCuePoints.empty()) return;
    const auto video = m_currentVideo;
    const auto cues = video->adCuePoints;
    for (double cuePoint : cues) {
        if (!std::isfinite(cuePoint)) continue;
        const int64_t cue = saturatingTruncate(cuePoint);
        if (!(previousMillis < cue && cue <= nowMillis)) continue;
        const auto channel = m_originatingChannel;
        if (m_midrollPending) {
            // One break at a time: this cue passes while the last one's ad shows.
            analyticsHelper->submitShowAdsSkippedAnalyticsForReason(CHPlumeAdsResultShowRefused, CHAdPlacementTypeMidroll,
                                                                    video, channel, controls().autoplayEnabled());
            continue;
        }
        auto ads = plumeAds();
        // No ad wrapper counts as not ready, so when showAd is reached ads is never null.
        const CHPlumeAdsResult decision =
            ads ? ads->shouldShowAdOfType(CHAdPlacementTypeMidroll, video) : CHPlumeAdsResultPlacementNotReady;
        if ((decision & CHPlumeAdsResultShow) == 0) {
            analyticsHelper->submitShowAdsSkippedAnalyticsForReason(decision, CHAdPlacementTypeMidroll, video, channel,
                                                                    controls().autoplayEnabled());
            continue;
        }
        // Whether it was playing is recorded before the pause, so the end of the break can resume
        // as before. The bound timer caps how long the break waits for the ad's completion.
        videoWasPlayingBeforeMidrollAd = avPlayer->rate().get() > 0;
        pausePlayback();
        m_midrollPending = true;
        const uint64_t midroll = ++m_midrollNumber;
        auto weak = weakSelf();
        if (m_midrollBoundTimer) m_midrollBoundTimer->invalidate();
        m_midrollBoundTimer = host::base::Timer::scheduledTimer(
            MIDROLL_COMPLETION_BOUND_SECONDS, false,
            host::base::bindWeak(weak, [midroll](CHVideoPlayerViewController& self, host::base::Timer&) {
                self.checkMidrollBound(midroll);
            }));
        ads->showAd(CHAdPlacementTypeMidroll, video, channel,
                    host::base::bindWeak(
                        weak, [video, channel, midroll](std::shared_ptr<CHVideoPlayerViewController> self,
                                                        CHPlumeAdsResult mask) {
                            if ((mask & CHPlumeAdsResultShow) == 0) {
                                self->analyticsHelper->submitShowAdsSkippedAnalyticsForReason(
                                    mask, CHAdPlacementTypeMidroll, video, channel,
                                    self->controls().autoplayEnabled());
                            }
                            // The break was given up, or its footage is gone: nothing to resume.
                            if (midroll != self->m_midrollNumber || !self->m_midrollPending) return;
                            self->endMidroll(self->videoWasPlayingBeforeMidrollAd);
                        }));
    }
}

// The timer is cancelled even when no break is pending. Raising the number makes a late ad
// completion or bound check for this break do nothing. Resuming goes through startPlayback, so the
// item is checked again.
void CHVideoPlayerViewController::endMidroll(bool resume) {
    if (m_midrollBoundTimer) m_midrollBoundTimer->invalidate();
    m_midrollBoundTimer.reset();
    if (!m_midrollPending) return;
    m_midrollPending = false;
    ++m_midrollNumber;
    if (resume) startPlayback();
}

// A check for an older break, or after the break ended, does nothing. While the ad is still
// visible the timer is set again; otherwise the break ends with the remembered resume choice.
void CHVideoPlayerViewController::checkMidrollBound(uint64_t midroll) {
    if (midroll != m_midrollNumber || !m_midrollPending) return;
    auto ads = plumeAds();
    if (ads && ads->adIsVisibleWithPlacementType(CHAdPlacementTypeMidroll)) {
        // Still on screen: its close will be heard, or the next check ends the wait.
        auto weak = weakSelf();
        m_midrollBoundTimer = host::base::Timer::scheduledTimer(
            MIDROLL_COMPLETION_BOUND_SECONDS, false,
            host::base::bindWeak(weak, [midroll](CHVideoPlayerViewController& self, host::base::Timer&) {
                self.checkMidrollBound(midroll);
            }));
        return;
    }
    endMidroll(videoWasPlayingBeforeMidrollAd);
}

// Cards and recommendations.

void CHVideoPlayerViewController::loadPostRecommendationVideosIfBetweenFootageTime(int64_t previousMillis,
                                                                                   int64_t nowMillis) {
    // Fires once per crossing: previous at most one below RECOMMENDATIONS_PREFETCH_MILLIS and now
    // at or above it.
    if (previousMillis <= RECOMMENDATIONS_PREFETCH_MILLIS - 1 && nowMillis >= RECOMMENDATIONS_PREFETCH_MILLIS) {
        postRecommendationViewController->fetchRecommendedVideosForCurrentVideo(m_currentVideo);
    }
}

// Shown only with autoplay on, a known positive duration and a next video. The duration is rounded
// to whole seconds before the remaining time is taken; the countdown rounds half up. For example,
// a 120.4 s item at 112300 ms leaves 7700 ms, shown as 8 seconds if within NEXT_PREVIEW_MILLIS.
void CHVideoPlayerViewController::showOrHideNextPreviewForFootageTime(int64_t millis) {
    auto& controls = this->controls();
    double duration = currentItemDurationSeconds();
    if (!std::isfinite(duration)) duration = 0;
    auto next = nextVideoInPlaylist();
    if (controls.autoplayEnabled() && duration > 0 && next) {
        const float durationMillis = static_cast<float>(std::lround(duration)) * 1000.0f;
        const int64_t remaining = saturatingTruncate(durationMillis) - millis;
        if (remaining <= NEXT_PREVIEW_MILLIS) {
            // The controls are brought up only when the preview first appears, not on every tick.
            if (controls.nextVideoPreviewView->isHidden()) playerView()->showPlayerControlsWithTimer(false);
            const double seconds = static_cast<double>(static_cast<float>(remaining) / 1000.0f) + 0.5;
            controls.showNextTitlecardPreview(urlText(next->thumbnailUrlSmall),
                                              static_cast<int>(saturatingTruncate(seconds)));
            return;
        }
    }
    controls.hideNextTitlecardPreview();
}

// Autoplay hides both cards. Otherwise they show at the end, or when the asset's duration in
// milliseconds minus the time is under TITLE_CARDS_MILLIS.
void CHVideoPlayerViewController::showOrHideNextAndPrevTitlecardsForFootageTime(int64_t millis) {
    auto view = playerView();
    if (controls().autoplayEnabled()) {
        view->hidePrevTitleView();
        view->hideNextTitleView();
        return;
    }
    bool show = m_videoPlayerState == CHVideoPlayerStateEnded;
    double duration = currentItemDurationSeconds();
    if (!show && std::isfinite(duration) && duration > 0) {
        const auto& item = avPlayer->currentItem().get();
        const double assetSeconds = item ? item->asset()->duration().seconds() : duration;
        const int64_t assetMillis = std::isfinite(assetSeconds) ? saturatingRound(assetSeconds * 1000) : 0;
        show = assetMillis - millis < TITLE_CARDS_MILLIS;
    }
    if (show) {
        showTitleCards();
    } else {
        view->hidePrevTitleView();
        view->hideNextTitleView();
    }
}

// The next and previous buttons appear only with autoplay on and a playable neighbor in that
// direction.
void CHVideoPlayerViewController::updateNextPreviousButtonState() {
    auto& controls = this->controls();
    unsigned visibility = 0;
    if (controls.autoplayEnabled()) {
        if (nextVideoInPlaylist()) visibility |= CHVideoPlayerControlsView::NEXT_VIDEO_BUTTON;
        if (previousVideoInPlaylist()) visibility |= CHVideoPlayerControlsView::PREVIOUS_VIDEO_BUTTON;
    }
    controls.setAdjacentVideoButtonVisibility(visibility);
}

// The playlist becomes the channel's videos, and history mode is turned off. No reload happens
// here: the start's validity check sees the old item's URL, answers false, and itemStep loads the
// new video.
void CHVideoPlayerViewController::loadPostRecommendationVideo(const std::shared_ptr<CHVideo>& video, int index) {
    if (!video) return;
    controls().disableControls();
    auto channel = video->channel();
    auto previousVideo = m_currentVideo;
    auto previousChannel = m_originatingChannel;
    setCurrentVideo(video, channel ? channel->videos : CHVideoList{}, channel, false);
    if (auto target = delegate.lock()) target->videoPlayerPostRecommendationVideoSelected(video, channel);
    // Every tile of the grid counts as a recommendation, the featured videos shown after a failed
    // fetch included.
    analyticsHelper->updateContextForNewVideo(video, channel, previousVideo, previousChannel, index, true,
                                              controls().autoplayEnabled());
    analyticsHelper->timeUserAttemptedToStartVideo = host::base::Date::now();
    startPlayback();
}

void CHVideoPlayerViewController::sendVideoStoppedPlayingAnalytics() {
    // Footage at or under STARTED_STATE_MILLIS sends no stop report; the elapsed time is NaN when
    // there is no item.
    if (m_footageTime <= STARTED_STATE_MILLIS) return;
    const auto& item = avPlayer->currentItem().get();
    const double elapsed = item ? avPlayer->currentTime().seconds() : std::numeric_limits<double>::quiet_NaN();
    analyticsHelper->sendVideoStoppedPlayingAnalyticsForVideo(m_currentVideo, m_originatingChannel,
                                                              currentItemDurationSeconds(), elapsed,
                                                              m_videoPlayerState == CHVideoPlayerStateEnded,
                                                              controls().autoplayEnabled());
}

// Controls.

void CHVideoPlayerViewController::stopStartButtonPressed() {
    // When the player is paused or the state is Ended a start is made, and after the end itemStep
    // seeks back to zero; otherwise it pauses.
    if (avPlayer->rate().get() <= 0 || m_videoPlayerState == CHVideoPlayerStateEnded) {
        startPlayback();
    } else {
        pausePlayback();
    }
}

void CHVideoPlayerViewController::closeButtonPressed() {
    pausePlayback();
    if (auto target = delegate.lock()) target->videoPlayerCloseButtonTapped();
}

void CHVideoPlayerViewController::nextVideoButtonPressed() {
    controls().disableControls();
    pausePlayback();
    sendVideoStoppedPlayingAnalytics();
    playAdjacentVideo(0);
}

void CHVideoPlayerViewController::previousVideoButtonPressed() {
    controls().disableControls();
    pausePlayback();
    sendVideoStoppedPlayingAnalytics();
    playAdjacentVideo(1);
}

// The pause comes after the rate is read, so the rate recorded is the one from before the drag.
void CHVideoPlayerViewController::sliderStartedToMove() {
    // While an earlier drag's seek is on its way the player stands paused for it: keep that
    // drag's rate.
    if (!m_sliderSeekPending) playRateBeforeSeek = avPlayer->rate().get();
    pausePlayback();
}

// Only previews the position; no seek happens until the drag ends. A 200 s item at 0.25 shows
// "00:50".
void CHVideoPlayerViewController::sliderMovedToProportion(double proportion) {
    const double duration = currentItemDurationSeconds();
    if (!std::isfinite(duration)) return;
    auto& controls = this->controls();
    controls.setProgress(duration > 0 ? static_cast<float>(duration * proportion / duration) : 0.0f);
    controls.elapsedTimeLabel->setText(minutesAndSecondsStringFromSeconds(saturatingTruncate(duration * proportion)));
}

// A 200 s item at 0.25 seeks to 50000 ms. Only the latest seek's completion acts. During a
// mid-roll it only records whether to resume; otherwise it starts at the rate from before the
// drag, which with 0 keeps the player paused.
void CHVideoPlayerViewController::sliderFinishedMovingAtProportion(double proportion) {
    const double duration = currentItemDurationSeconds();
    const int64_t millis = std::isfinite(duration) ? saturatingTruncate(duration * 1000 * proportion) : 0;
    const uint64_t seek = ++m_sliderSeekNumber;
    m_sliderSeekPending = true;
    auto weak = weakSelf();
    seekToFootageTime(
        millis, host::base::bindWeak(weak, [seek](std::shared_ptr<CHVideoPlayerViewController> self, bool) {
            if (seek != self->m_sliderSeekNumber) return;
            self->m_sliderSeekPending = false;
            auto ads = plumeAds();
            if (self->m_midrollPending ||
                (ads && ads->adIsVisibleWithPlacementType(CHAdPlacementTypeMidroll))) {
                // The mid-roll's completion resumes.
                self->videoWasPlayingBeforeMidrollAd = self->playRateBeforeSeek > 0;
                return;
            }
            self->startPlaybackWithRate(self->playRateBeforeSeek, nullptr);
        }));
}

// After the end the buttons are left as they are; the disappear timer is always restarted.
void CHVideoPlayerViewController::autoplaySwitchSetToPosition(int) {
    if (m_videoPlayerState != CHVideoPlayerStateEnded) updateNextPreviousButtonState();
    playerView()->startControlsDisappearTimerForcedRestart(true);
}

// The switch may appear only when a playlist exists.
bool CHVideoPlayerViewController::shouldPermitAutoplaySwitchToBecomeVisible() { return !m_videoPlaylist.empty(); }

void CHVideoPlayerViewController::playerViewWasTapped() {
    auto view = playerView();
    if (view->videoPlayerControlsView->isHidden()) {
        // Passes whether the player is playing when the controls are shown.
        view->showPlayerControlsWithTimer(avPlayer->rate().get() > 0);
    } else {
        view->hidePlayerControlsAnimated(true);
    }
}

// Title cards.

void CHVideoPlayerViewController::nextTitleViewCentered() {
    auto next = nextVideoInPlaylist();
    controls().disableControls();
    pausePlayback();
    if (!next) return;
    setCurrentVideo(next);
    reloadFootage();
}

void CHVideoPlayerViewController::previousTitleViewCentered() {
    auto previous = previousVideoInPlaylist();
    controls().disableControls();
    pausePlayback();
    if (!previous) return;
    setCurrentVideo(previous);
    reloadFootage();
}

void CHVideoPlayerViewController::titleViewPlayAnimationComplete() {
    analyticsHelper->timeUserAttemptedToStartVideo = host::base::Date::now();
    startPlayback();
}

// Application activity.

void CHVideoPlayerViewController::applicationWillResignActive() {
    // Does nothing before the view loads, since the controls and player are made in viewDidLoad.
    if (!isViewLoaded()) return;
    pausePlayback();
    playerView()->hidePrevTitleView();
    playerView()->hideNextTitleView();
}

void CHVideoPlayerViewController::applicationDidBecomeActive() {
    if (!isViewLoaded()) return;
    auto view = playerView();
    // After the end, the title cards come back only while the recommendations are on screen.
    if (m_videoPlayerState == CHVideoPlayerStateEnded && view->postRecommendationViewIsVisible()) showTitleCards();
    view->showPlayerControlsWithTimer(false);
}
