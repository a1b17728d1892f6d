/*
 * Plays one video ad full-screen, with an optional control overlay and an optional web end card
 * shown after it. setMode configures the overlay and the completion and auto-hide settings. load
 * turns a URL into an asset and loads it asynchronously; onAssetLoaded then builds the item and
 * player, observes their status, rate and buffering, and arms a loading timeout. present shows the
 * controller and plays once the item is ready, and a one-second time observer drives quartile
 * tracking. Every end, whether played out, skipped or failed, goes through handleVideoEnd, which
 * shows the end card or dismisses and reports once the view is gone. m_loadState is 0 idle, 1
 * loading, 2 ready and 3 failed; an end that arrives mid-transition is held in
 * m_shouldDismissWhenVisible until viewDidAppear.
 */
#include "VTRVideoPlayerController.h"

#include <cmath>

#include "ads/detail/AdsUtils.h"
#include "host/base/PlatformLog.h"
#include "host/media/MediaNotifications.h"
#include "host/media/PlayerLayer.h"
#include "host/ui/Application.h"
#include "host/ui/Window.h"
#include "lang/Log.h"
#include "util/JSON.h"

namespace kcs::ads {

namespace {

const char* const TAG = "Ads/VideoPlayer";

// Renders an optional media error as domain, code and quoted description, or "(null)" when there
// is none; used only in platform log lines.
std::string describe(const std::optional<host::media::MediaError>& error) {
    if (!error) return "(null)";
    return error->domain + " " + std::to_string(error->code) + " \"" + error->description + "\"";
}

// The percentage truncated toward zero, within the int range.
int truncatedPercent(float percent) {
    // NaN would make the truncation meaningless, so it becomes 0. Otherwise 74.9 truncates to 74,
    // which misses a completion threshold of 75.
    if (std::isnan(percent)) return 0;
    return clampedInt(std::trunc(static_cast<double>(percent)));
}

} // namespace

// The black background shows in the bars that aspect-fit scaling leaves around the video.
VTRVideoPlayerView::VTRVideoPlayerView() {
    setBackgroundColor(host::base::Color{0, 0, 0, 1});
}

// The view is backed by a player layer that starts with no player; onAssetLoaded attaches m_player
// to it through a cast of view()->layer(), and fullyStop detaches it again.
std::shared_ptr<host::ui::Layer> VTRVideoPlayerView::makeLayer() const {
    auto layer = host::media::PlayerLayer::playerLayerWithPlayer(nullptr);
    layer->setVideoGravity(host::media::VideoGravity::RESIZE_ASPECT);
    return layer;
}

// Must be built through this factory so the controller is owned by a shared_ptr, which self() and
// every weak capture rely on. The delegate is held as a plain pointer and is not owned.
std::shared_ptr<VTRVideoPlayerController> VTRVideoPlayerController::initWithDelegate(
    VTRVideoPlayerControllerDelegate* delegate) {
    auto controller = std::make_shared<VTRVideoPlayerController>();
    controller->m_delegate = delegate;
    controller->setModalTransitionStyle(host::ui::ModalTransitionStyle::CROSS_DISSOLVE);
    return controller;
}

// The overlay's delegate is cleared because the view it was added to may still hold the overlay
// after this controller is gone.
VTRVideoPlayerController::~VTRVideoPlayerController() {
    cancelLoadingTimeout();
    m_spinner.reset();
    fullyStop();
    if (m_overlay) m_overlay->setDelegate(nullptr);
    m_overlay.reset();
    destroyEndCard();
}

// shared_from_this throws std::bad_weak_ptr unless a shared_ptr already owns the controller, so
// self() cannot be used during construction.
std::shared_ptr<VTRVideoPlayerController> VTRVideoPlayerController::self() {
    return std::static_pointer_cast<VTRVideoPlayerController>(shared_from_this());
}

// Any mode other than MODE_WITH_OVERLAY only removes the overlay, leaving the threshold and
// auto-hide values as they were. In overlay mode, {"videoCompletePercentage": 80,
// "autoHideSeconds": 5} yields a threshold of 80.0 and an auto-hide of 5.
void VTRVideoPlayerController::setMode(int mode, const std::string& properties) {
    if (mode != MODE_WITH_OVERLAY) {
        if (m_overlay) {
            m_overlay->setDelegate(nullptr);
            m_overlay->removeFromSuperview();
            m_overlay.reset();
        }
        return;
    }
    if (!m_overlay) {
        m_overlay = std::make_shared<AdsVideoOverlay>();
        m_overlay->setDelegate(this);
        // When the view is not loaded yet, loadView adds the overlay instead.
        if (isViewLoaded()) view()->addSubview(m_overlay);
    }
    m_overlay->setProperties(properties);
    // Each ad starts from the defaults, so one ad's settings never reach the next.
    m_videoCompletionThreshold = DEFAULT_COMPLETION_THRESHOLD;
    m_autoHideEndCard = 0;
    if (properties.empty()) return;
    try {
        const util::JSON json = util::JSON::parse(properties);
        if (const auto* value = json.find("videoCompletePercentage"))
            m_videoCompletionThreshold = static_cast<float>(clampedInt(value->getNumber().value));
        if (const auto* value = json.find("autoHideSeconds")) m_autoHideEndCard = clampedInt(value->getNumber().value);
    } catch (const util::JSON::JSONException&) {
        // The overlay has its settings; the rest keeps the defaults.
    }
}

bool VTRVideoPlayerController::load(const std::string& text) {
    // A new load is accepted only when idle or failed; while a load is pending or an item is
    // ready, it returns false and changes nothing.
    if (m_loadState != 0 && m_loadState != 3) return false;
    const auto url = AdsUtils::stringToURL(text);
    // A bare path with no scheme is rejected here, before any asset is created.
    if (!url || !url->scheme() || url->scheme()->empty()) {
        LANG_LOG(TAG, lang::log::ERROR, "Failed to create an NSURL for the given resource");
        return false;
    }
    setupPlayerWithURL(*url);
    return true;
}

void VTRVideoPlayerController::setupPlayerWithURL(const host::base::Url& url) {
    // onAssetLoaded only acts while the state is still 1, so any stop that resets the state
    // cancels this load.
    m_loadState = 1;
    auto asset = host::media::Asset::assetWithURL(url);
    m_asset = asset;
    std::weak_ptr<VTRVideoPlayerController> weak = self();
    // The asset keeps its completions until its load ends: holding it strongly from one would keep
    // both alive for good when the load never ends. The controller's `m_asset` keeps it meanwhile.
    std::weak_ptr<host::media::Asset> weakAsset = asset;
    asset->loadValuesAsynchronously({host::media::ASSET_KEY_TRACKS, host::media::ASSET_KEY_PLAYABLE}, [weak, weakAsset] {
        // Handling moves to the main queue, whatever thread the completion runs on.
        host::base::dispatchAsyncMain([weak, weakAsset] {
            auto controller = weak.lock();
            auto loaded = weakAsset.lock();
            if (controller && loaded) controller->onAssetLoaded(loaded);
        });
    });
}

void VTRVideoPlayerController::onAssetLoaded(const std::shared_ptr<host::media::Asset>& asset) {
    // A load that a stop or a later load replaced answers into nothing.
    if (asset != m_asset || m_loadState != 1) return;
    host::media::MediaError error;
    const auto status = asset->statusOfValue(host::media::ASSET_KEY_TRACKS, &error);
    // Any status other than LOADED counts as a failed load, including a cancelled one.
    if (status != host::media::KeyValueStatus::LOADED) {
        host::base::platformLog("status = " + std::to_string(static_cast<long>(status)) + ", error = " + describe(error));
        loadingFailed();
        return;
    }
    std::weak_ptr<VTRVideoPlayerController> weak = self();
    m_playerItem = host::media::PlayerItem::playerItemWithAsset(asset);
    // Any status change cancels the timeout. Ready moves the state to 2 and starts playing if the
    // ad is already on screen; if it is not, present() starts playing later.
    m_statusObservation = m_playerItem->status().observe([weak](const auto&, const auto& status) {
        auto controller = weak.lock();
        if (!controller) return;
        controller->cancelLoadingTimeout();
        if (status != host::media::PlayerItemStatus::READY_TO_PLAY) {
            host::base::platformLog("AVPlayerItem failed: " + describe(controller->m_playerItem->error()));
            controller->loadingFailed();
            return;
        }
        controller->m_loadState = 2;
        if (controller->m_presented) controller->startPlaying();
    });
    m_player = host::media::Player::playerWithItem(m_playerItem);
    // Any rate change counts as progress and cancels the loading timeout.
    m_rateObservation = m_player->rate().observe([weak](float, float rate) {
        auto controller = weak.lock();
        if (!controller) return;
        controller->cancelLoadingTimeout();
        // A stall or an interruption: the user may leave at once.
        if (controller->m_playing && rate == 0 && controller->m_overlay) controller->m_overlay->enableSkipButton();
    });
    // The media stand-in keeps the rate through a stall and clears "likely to keep up" instead.
    m_keepUpObservation = m_playerItem->playbackLikelyToKeepUp().observe([weak](bool was, bool likely) {
        auto controller = weak.lock();
        if (controller && was && !likely && controller->m_playing && controller->m_overlay)
            controller->m_overlay->enableSkipButton();
    });
    if (auto layer = std::dynamic_pointer_cast<host::media::PlayerLayer>(view()->layer())) {
        layer->setPlayer(m_player);
        layer->setVideoGravity(host::media::VideoGravity::RESIZE_ASPECT);
    }
    // The end and failure notifications are scoped to this item, while the activation
    // notifications are app-wide. The tokens live in m_notifications, and clearing it in fullyStop
    // drops them.
    auto& center = host::base::NotificationCenter::defaultCenter();
    const void* item = m_playerItem.get();
    m_notifications.push_back(center.addObserver(host::media::PLAYER_ITEM_DID_PLAY_TO_END_TIME_NOTIFICATION, item,
                                                 [weak](const host::base::Notification&) {
                                                     if (auto c = weak.lock()) c->onPlayedToEnd(false);
                                                 }));
    m_notifications.push_back(center.addObserver(host::media::PLAYER_ITEM_FAILED_TO_PLAY_TO_END_TIME_NOTIFICATION, item,
                                                 [weak](const host::base::Notification&) {
                                                     if (auto c = weak.lock()) c->onPlayedToEnd(true);
                                                 }));
    m_notifications.push_back(center.addObserver(host::ui::APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION, nullptr,
                                                 [weak](const host::base::Notification&) {
                                                     if (auto c = weak.lock()) c->applicationDidBecomeActive();
                                                 }));
    m_notifications.push_back(center.addObserver(host::ui::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION, nullptr,
                                                 [weak](const host::base::Notification&) {
                                                     if (auto c = weak.lock()) c->applicationWillResignActive();
                                                 }));
    // Only one timeout is pending at a time. It is cancelled by the first status or rate change;
    // if it fires first, it drops its own handle and fails the load.
    cancelLoadingTimeout();
    m_loadingTimeout = host::base::Timer::scheduledTimer(LOADING_TIMEOUT_SECONDS, false, [weak](host::base::Timer&) {
        if (auto controller = weak.lock()) {
            controller->m_loadingTimeout.reset();
            controller->loadingFailed();
        }
    });
}

void VTRVideoPlayerController::cancelLoadingTimeout() {
    // Invalidating before dropping the handle keeps a scheduled closure from running later; with
    // no timer this does nothing.
    if (m_loadingTimeout) m_loadingTimeout->invalidate();
    m_loadingTimeout.reset();
}

void VTRVideoPlayerController::loadingFailed() {
    // If the ad is not shown, the failure is only recorded, and a later present() then ends as
    // "Show without load". During a transition it waits for viewDidAppear; otherwise the ad ends
    // as failed at 0 percent.
    m_loadState = 3;
    if (!m_presented) return;
    if (m_isBeingPresentedOrDismissed)
        m_shouldDismissWhenVisible = true;
    else
        handleVideoEnd(true, false, 0);
}

void VTRVideoPlayerController::present() {
    if (m_presented) return;
    if (m_isBeingPresentedOrDismissed) {
        // Still leaving the screen after the last show: this one cannot start.
        endFailedShow();
        return;
    }
    if (m_loadState == 0 || m_loadState == 3) {
        LANG_LOG(TAG, lang::log::ERROR, "Show without load");
        endFailedShow();
        return;
    }
    // The flags are reset before presenting because the appearance callbacks that presentation
    // triggers read them.
    view()->setHidden(false);
    m_endCardIsVisible = false;
    m_shouldDismissWhenVisible = false;
    m_completedEmitted = false;
    m_failedAtPlayEnd = false;
    m_presented = true;
    AdsUtils::presentViewController(self(), true);
    if (!presentingViewController()) {
        // No screen took it (none to present on, or one busy with a transition): nothing plays
        // unseen, and the show ends as failed.
        LANG_LOG(TAG, lang::log::ERROR, "Show without a screen to present on");
        m_presented = false;
        fullyStop();
        endFailedShow();
        return;
    }
    // While the load is still in state 1, the status observer starts playback once the item is
    // ready.
    if (m_loadState == 2) startPlaying();
}

void VTRVideoPlayerController::endFailedShow() {
    // On the next turn: the caller is still inside its own show, which must be over before its end.
    std::weak_ptr<VTRVideoPlayerController> weak = self();
    host::base::dispatchAsyncMain([weak] {
        auto controller = weak.lock();
        if (!controller) return;
        // A failed show reports an Error tracking event, then an end marked failed at 0 percent.
        controller->signalTrackEvent("Error");
        if (controller->m_delegate) controller->m_delegate->onVideoEnded(true, 0);
    });
}

void VTRVideoPlayerController::dismiss() {
    // m_presented is cleared before dismissing, so viewDidDisappear then stops everything. A
    // dismiss that arrives mid-transition is replayed through handleVideoEnd in viewDidAppear.
    if (!m_presented) return;
    if (m_isBeingPresentedOrDismissed) {
        m_shouldDismissWhenVisible = true;
        return;
    }
    m_presented = false;
    AdsUtils::dismissViewController(self(), true);
}

void VTRVideoPlayerController::startPlaying() {
    // An existing time observer means playback already started; without a player, nothing is
    // loaded.
    if (m_timer || !m_player) return;
    if (m_spinner) m_spinner->stopAnimating();
    m_playing = true;
    m_player->play();
    if (m_overlay) m_overlay->onStart(duration());
    doUpdate();
    std::weak_ptr<VTRVideoPlayerController> weak = self();
    // Time::make(1, 1) sets the observer's interval, so doUpdate runs periodically for quartiles
    // and the overlay. Impression and start are sent only after the first update.
    m_timer = m_player->addPeriodicTimeObserverForInterval(host::media::Time::make(1, 1), [weak](host::media::Time) {
        if (auto controller = weak.lock()) controller->doUpdate();
    });
    signalTrackEvent("Impression");
    signalTrackEvent("start");
}

void VTRVideoPlayerController::doUpdate() {
    if (!m_playerItem) return;
    const double current = m_playerItem->currentTime().seconds();
    const double total = m_playerItem->duration().seconds();
    // A zero or NaN duration skips quartile tracking, but the overlay still gets its update. Each
    // update advances at most one quartile, and a later quartile needs the earlier one first. For
    // example, a 2 s clip updates at 0 and 50 percent, neither matches, and no quartile ever
    // fires.
    if (total > 0) {
        const float p = static_cast<float>(current / total) * 100;
        if (p >= 25 && p < 50 && m_quartile == 0) {
            signalTrackEvent("firstQuartile");
            ++m_quartile;
        } else if (p >= 50 && p < 75 && m_quartile == 1) {
            signalTrackEvent("midpoint");
            ++m_quartile;
        } else if (p >= 75 && p < 100 && m_quartile == 2) {
            signalTrackEvent("thirdQuartile");
            ++m_quartile;
        }
    }
    if (m_overlay) m_overlay->onUpdate(current, total);
}

float VTRVideoPlayerController::percentCompleted() const {
    if (!m_playerItem) return 0;
    const double total = m_playerItem->duration().seconds();
    // The negated test also catches a NaN duration. As an example, 12 s into 30 s gives 40.
    if (!(total > 0)) return 0;
    return static_cast<float>(m_playerItem->currentTime().seconds() / total) * 100;
}

double VTRVideoPlayerController::duration() const {
    if (m_loadState != 2 || !m_playerItem) return 0;
    const double seconds = m_playerItem->duration().seconds();
    // Reports 0 until the item is ready, and 0 for an indefinite duration.
    return std::isnan(seconds) ? 0 : seconds;
}

void VTRVideoPlayerController::onPlayedToEnd(bool failed) {
    // failed is true only for the failed-to-play-to-end notification.
    if (failed) host::base::platformLog("video failed to play to end: " + describe(m_playerItem ? m_playerItem->error() : std::nullopt));
    // Taken before a transition defers the end, so a deferred end reports what was watched.
    m_percentCompletedAtPlayEnd = truncatedPercent(percentCompleted());
    m_failedAtPlayEnd = failed;
    if (m_isBeingPresentedOrDismissed) {
        m_shouldDismissWhenVisible = true;
        return;
    }
    // The last update lets the overlay see the final position before the end is handled.
    doUpdate();
    handleVideoEnd(failed, false, m_percentCompletedAtPlayEnd);
}

void VTRVideoPlayerController::onSkipped() {
    // A skip does not wait out a transition, and it always ends as not failed.
    m_percentCompletedAtPlayEnd = truncatedPercent(percentCompleted());
    signalTrackEvent("skip");
    handleVideoEnd(false, true, m_percentCompletedAtPlayEnd);
}

void VTRVideoPlayerController::onLinkTapped() {
    // The percent passed here is the raw float, not truncated.
    if (m_delegate) m_delegate->onCustomControlClicked("link", percentCompleted());
}

void VTRVideoPlayerController::handleVideoEnd(bool failed, bool, int percent) {
    // At most one of Error or complete is sent per show, since present() resets the flag. With a
    // threshold of 90, ending at 89 percent sends neither.
    if (!m_completedEmitted) {
        if (failed)
            signalTrackEvent("Error");
        else if (static_cast<float>(percent) >= m_videoCompletionThreshold)
            signalTrackEvent("complete");
        m_completedEmitted = true;
    }
    // The end card shows only after onWebViewPageLoaded(true). presentEndCard clears this flag, so
    // when the end card closes and viewDidAppear calls back in, the second pass reports the end
    // and dismisses.
    if (m_showEndCard) {
        presentEndCard();
    } else {
        signalVideoEnded(failed, percent);
        dismiss();
    }
}

void VTRVideoPlayerController::signalTrackEvent(const std::string& event) {
    if (m_delegate) m_delegate->onVideoTrackEvent(event);
}

void VTRVideoPlayerController::signalVideoEnded(bool failed, int percent) {
    // Run from viewDidDisappear by this controller itself, so the delegate is read then.
    m_onVideoEndedCallback = [this, failed, percent] {
        if (m_delegate) m_delegate->onVideoEnded(failed, static_cast<float>(percent));
    };
}

// Stopping returns the state to 0 so a new load() is accepted, and it leaves m_presented
// untouched.
void VTRVideoPlayerController::fullyStop() {
    m_playing = false;
    m_notifications.clear();
    if (m_overlay) m_overlay->onEnd();
    // The time observer is removed from the player that added it, so this must happen before that
    // player is dropped.
    if (m_timer && m_player) m_player->removeTimeObserver(m_timer);
    m_timer.reset();
    if (isViewLoaded()) {
        if (auto layer = std::dynamic_pointer_cast<host::media::PlayerLayer>(view()->layer())) layer->setPlayer(nullptr);
    }
    m_rateObservation.reset();
    m_keepUpObservation.reset();
    if (m_player) m_player->pause();
    m_player.reset();
    m_statusObservation.reset();
    m_playerItem.reset();
    m_asset.reset();
    // A pending timeout belongs to the load just stopped, not to the next one.
    cancelLoadingTimeout();
    m_loadState = 0;
    m_quartile = 0;
    destroyEndCard();
}

void VTRVideoPlayerController::loadEndCard(const std::string& landingPage, const std::string& rmStandard) {
    destroyEndCard();
    m_webView = VTRWebViewController::initEndCardWithDelegate(
        std::shared_ptr<VTRWebViewControllerDelegate>(self(), static_cast<VTRWebViewControllerDelegate*>(this)));
    m_webView->setRichMediaStandard(rmStandard);
    // With "mraid" the landing page is HTML markup; any other standard treats it as a URL.
    if (rmStandard == "mraid")
        m_webView->loadHTML(landingPage, std::nullopt);
    else
        m_webView->load(landingPage);
    if (m_autoHideEndCard > 0) {
        util::JSON properties;
        // An auto-hide of 5 is passed on as the JSON object {"autoHideSeconds": 5}; 0 or less
        // passes nothing.
        properties["autoHideSeconds"] = util::JSON(m_autoHideEndCard);
        m_webView->setUIProperties(properties.toString(false));
    }
}

void VTRVideoPlayerController::onWebViewPageLoaded(bool ok) {
    // The page's load result decides whether handleVideoEnd shows the end card.
    m_showEndCard = ok;
    if (m_delegate) m_delegate->onEndCardReady(ok);
}

void VTRVideoPlayerController::presentEndCard() {
    if (!m_showEndCard || !m_webView) return;
    std::weak_ptr<VTRVideoPlayerController> weak = self();
    // The player view is hidden only once the end card is up.
    m_webView->present(self(), [weak] {
        if (auto controller = weak.lock(); controller && controller->isViewLoaded()) controller->view()->setHidden(true);
    });
    // With this flag set, the controller's next appearance, when the end card leaves, finishes the
    // end through viewDidAppear as not failed.
    m_shouldDismissWhenVisible = true;
    m_endCardIsVisible = true;
    m_showEndCard = false;
}

void VTRVideoPlayerController::destroyEndCard() {
    // Clearing the delegate first keeps callbacks from the old web view from reaching this
    // controller.
    if (m_webView) m_webView->setDelegate({});
    m_webView.reset();
    m_showEndCard = false;
    m_endCardIsVisible = false;
}

void VTRVideoPlayerController::onWebViewLinkClicked(const std::string& url) {
    const std::string decoded = decodeBridgeArgument(url);
    // A link that decodes to an empty string is dropped.
    if (!decoded.empty() && m_delegate) m_delegate->onEndCardClick(decoded);
}

void VTRVideoPlayerController::onKavelTrackEvent(const std::string& type, const std::string& eventId) {
    if (m_delegate) m_delegate->onEndCardTrackEvent(type, eventId);
}

void VTRVideoPlayerController::loadView() {
    auto view = std::make_shared<VTRVideoPlayerView>();
    view->setFrame(host::ui::Application::sharedApplication().screenBounds());
    setView(view);
    std::weak_ptr<VTRVideoPlayerController> weak = self();
    // Only finished taps reach the overlay, together with whether the video is playing; the
    // controller, as the recognizer's delegate, filters out taps on controls.
    m_tapRecognizer = std::make_shared<host::ui::TapGestureRecognizer>([weak](host::ui::GestureRecognizer& r) {
        auto controller = weak.lock();
        if (controller && r.state() == host::ui::GestureState::ENDED && controller->m_overlay)
            controller->m_overlay->onTap(controller->m_playing);
    });
    m_tapRecognizer->setDelegate(std::weak_ptr<host::ui::GestureRecognizerDelegate>(self()));
    view->addGestureRecognizer(m_tapRecognizer);
    m_spinner = std::make_shared<host::ui::ActivityIndicatorView>(host::ui::ActivityIndicatorStyle::WHITE_LARGE);
    m_spinner->setHidesWhenStopped(true);
    view->addSubview(m_spinner);
    // The overlay is added here when setMode ran before the view was loaded.
    if (m_overlay) view->addSubview(m_overlay);
}

void VTRVideoPlayerController::viewDidLayoutSubviews() {
    const host::ui::Rect bounds = view()->bounds();
    if (m_overlay) m_overlay->setFrame(bounds);
    if (m_spinner) {
        const host::ui::Rect frame = m_spinner->frame();
        // The spinner is centred and then rounded by integral(); for example, 568×320 bounds and a
        // 37×37 spinner give an origin of 265.5, 141.5 before rounding.
        m_spinner->setFrame(host::ui::Rect(bounds.midX() - frame.width() / 2, bounds.midY() - frame.height() / 2,
                                           frame.width(), frame.height())
                                .integral());
    }
}

void VTRVideoPlayerController::viewWillAppear(bool) {
    // This flag is set at the start of both showing and hiding, and cleared when either ends.
    m_isBeingPresentedOrDismissed = true;
    // The spinner runs only while the item is not ready and no deferred end is waiting.
    if (m_spinner && m_loadState != 2 && !m_shouldDismissWhenVisible) m_spinner->startAnimating();
    if (m_overlay) m_overlay->setFrame(view()->bounds());
}

void VTRVideoPlayerController::viewDidAppear(bool) {
    m_isBeingPresentedOrDismissed = false;
    if (m_shouldDismissWhenVisible) {
        m_shouldDismissWhenVisible = false;
        // Returning from a visible end card never counts as failed; otherwise the end fails if the
        // load failed or playback failed to reach its end.
        const bool failed = !m_endCardIsVisible && (m_loadState == 3 || m_failedAtPlayEnd);
        handleVideoEnd(failed, false, m_percentCompletedAtPlayEnd);
    } else if (m_loadState == 2) {
        m_playing = true;
        if (m_player) m_player->play();
    }
}

void VTRVideoPlayerController::viewWillDisappear(bool) {
    m_isBeingPresentedOrDismissed = true;
    // Playback pauses while the screen leaves, and viewDidAppear resumes it if the controller
    // comes back.
    if (m_loadState == 2 && m_playing) {
        m_playing = false;
        if (m_player) m_player->pause();
    }
}

void VTRVideoPlayerController::viewDidDisappear(bool) {
    // The report may lead the delegate to release its reference, so a strong one is kept until
    // this method returns.
    auto keepAlive = self();
    m_isBeingPresentedOrDismissed = false;
    if (m_overlay) m_overlay->onHidden();
    // Playback is stopped only on a real dismissal; when the end card covers the controller,
    // m_presented is still true and nothing stops.
    if (!m_presented) fullyStop();
    // Exchanging the report out before running it ensures it runs at most once.
    if (auto report = std::exchange(m_onVideoEndedCallback, nullptr)) report();
    if (m_spinner) m_spinner->stopAnimating();
}

void VTRVideoPlayerController::applicationDidBecomeActive() {
    // Playback resumes only when the item is ready and the view is in a window.
    if (m_loadState == 2 && isViewLoaded() && view()->window()) {
        m_playing = true;
        if (m_player) m_player->play();
    }
}

void VTRVideoPlayerController::applicationWillResignActive() {
    m_playing = false;
    if (m_player) m_player->pause();
    if (m_overlay) m_overlay->onHidden();
}

// The controller follows the root controller when the root allows any landscape orientation;
// otherwise it allows every orientation. For example, a portrait-only root yields 0 & landscape,
// so all orientations are allowed, and the root being this controller yields 0 the same way.
uint32_t VTRVideoPlayerController::supportedInterfaceOrientations() const {
    auto root = AdsUtils::getRootViewController();
    const uint32_t rootMask = root && root.get() != this ? root->supportedInterfaceOrientations() : 0;
    return (rootMask & host::ui::ORIENTATION_MASK_LANDSCAPE) != 0 ? rootMask : host::ui::ORIENTATION_MASK_ALL;
}

bool VTRVideoPlayerController::gestureRecognizerShouldReceiveTouch(host::ui::GestureRecognizer&,
                                                                   const host::ui::Touch& touch) {
    auto view = touch.view.lock();
    // Touches on controls are left to the controls themselves, so the overlay's buttons work under
    // the tap recognizer.
    return !dynamic_cast<host::ui::Control*>(view.get());
}

} // namespace kcs::ads
