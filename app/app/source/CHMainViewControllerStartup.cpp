// The root view controller's side that runs at each activation and when a video is asked for:
// the start-up tasks, the move to a link's destination, the player's presentation and dismissal,
// the player's callbacks and the minimum-version check.

#include "app/app/CHMainViewControllerCommon.h"

#include "app/core/CHApplicationLaunchState.h"
#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "app/core/CHVideoModel.h"
#include "host/base/BindWeak.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/ui/Application.h"

namespace {

// Looks up the shared model's content manager on each call, so the deferred lambdas below reach it
// without capturing it.
CHContentManager& contentManager() { return CHModel::sharedInstance().contentManager(); }

// Where an activation's impression comes from: back from the background, or a fresh launch.
int64_t activationImpressionSource() {
    // Read at the moment it is called, so a link's completion running later reports the launch
    // state at that time.
    return CHApplicationLaunchState::currentAppWasResumed() ? CHImpressionSourceActivated
                                                            : CHImpressionSourceThemeLoaded;
}

bool isPhone() { return host::device::interfaceIdiom() == host::device::IDIOM_PHONE; }

} // namespace

// Start-up tasks.

void CHMainViewControllerCommon::performPostLoadStartupTasks() {
    // May be null when no link started this activation; the check below also drops a payload whose
    // destination names no page.
    auto payload = CHDeepLinkManager::sharedInstance().linkPayload();
    // A link this app cannot read (a reminder without one, a URL of another scheme or none) names
    // no page: the activation is one without a link.
    if (payload && payload->destinationView().mainViewPage == CHMainViewPageNone) payload = nullptr;

    // Whatever waited for the previous activation is dropped.
    viewAppearedStartupBlock = nullptr;
    delayedDeepLinkOpenChannelBlock = nullptr;
    delayedDeepLinkOpenVideoBlock = nullptr;

    // Analytics start first, then every action the retry manager is holding is replayed before
    // this activation queues its own.
    CHPlume::sharedInstance().plumeAnalytics()->start();
    badNetworkRetryManager->retryAllActions();

    // Each fetch runs through the retry manager under a tag; on failure it calls the retry block
    // the manager handed in, which is checked because it may be empty.
    badNetworkRetryManager->executeAction(
        [](CHRetryManager::RetryBlock retry) {
            contentManager().retrieveChannelsWithCompletion([retry](bool success, const CHChannelList&) {
                if (!success && retry) retry();
            });
        },
        "channels");

    // Deferred callbacks hold only this weak pointer, so a queued fetch or link step does not keep
    // the controller alive and does nothing once it is gone.
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    // Only whether a link exists is captured, not the payload itself.
    const bool hasPayload = payload != nullptr;
    badNetworkRetryManager->executeAction(
        [weak, hasPayload](CHRetryManager::RetryBlock retry) {
            // Recorded before the fetch: only the first arrival of the featured channel retargets
            // analytics. When it was already loaded, the no-link branch below already targeted it.
            const bool hadFeatured = contentManager().featuredChannel.get() != nullptr;
            contentManager().retrieveFeaturedChannelWithCompletion(
                [weak, hasPayload, hadFeatured, retry](bool success, const std::shared_ptr<CHChannel>&) {
                    if (!success) {
                        if (retry) retry();
                        return;
                    }
                    auto root = weak.lock();
                    // With a link, the transition's completion chooses the targeted channel
                    // instead.
                    if (!root || hasPayload || hadFeatured) return;
                    const int64_t state = root->mainChildViewControllerState();
                    // Retargets only while the child state lies in the inclusive range from
                    // TVGuide to MyHistory; this relies on those constants being numbered
                    // contiguously.
                    if (state >= CHMainChildStateTVGuide && state <= CHMainChildStateMyHistory) {
                        root->analyticsHelper->changeTargetedChannelToChannel(contentManager().featuredChannel.get());
                    }
                });
        },
        "featured");

    if (payload) {
        // Marks the link as in transition until the completion below clears it.
        payload->setOpenLinkViewTransitionInProgress(true);
        // Passing false for excludeVideoPlayer closes any open player and lets the link's video
        // play.
        transitionToAppView(payload->destinationView(), false,
                            [weak, payload](const std::shared_ptr<CHChannel>& channel,
                                            const std::shared_ptr<CHVideo>& video) {
                                payload->setOpenLinkViewTransitionInProgress(false);
                                auto root = weak.lock();
                                if (!root) return;
                                root->analyticsHelper->updatePlumeAnalyticsViewForDisplayedPage(root->m_currentPage,
                                                                                                channel, video);
                                root->analyticsHelper->submitLaunchAnalytics();
                                // When a video played, neither the activation impression nor a
                                // retarget is sent here.
                                if (!video) {
                                    root->sendImpressionAnalyticsWithSource(activationImpressionSource());
                                    // No channel targets the featured channel.
                                    root->analyticsHelper->changeTargetedChannelToChannel(channel);
                                }
                            });
    } else {
        // A fresh launch without a link lands on Featured and starts tracking; a resume keeps the
        // page already shown.
        if (!CHApplicationLaunchState::currentAppWasResumed()) {
            setCurrentPage(CHMainViewPageFeatured);
            analyticsHelper->updatePlumeAnalyticsViewForDisplayedPage(CHMainViewPageFeatured, nullptr, nullptr);
            analyticsHelper->changeTargetedChannelToChannel(contentManager().featuredChannel.get());
            CHPlume::sharedInstance().plumeTracking()->startTracking();
        }
        // Both outcomes submit launch analytics and then an impression; with a link this waits for
        // the transition's completion.
        analyticsHelper->submitLaunchAnalytics();
        sendImpressionAnalyticsWithSource(activationImpressionSource());
    }

    // Runs on every activation, after the start-up tasks are queued.
    checkIfAppIsLatestVersion();
}

// Minimum version.

void CHMainViewControllerCommon::checkIfAppIsLatestVersion() {
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    // Either outcome is harmless to repeat: showing returns when a screen exists, and removing
    // returns when none does.
    CHMinimumRequiredVersion::checkMinimumRequiredVersion(
        host::base::bindWeak(weak, [](std::shared_ptr<CHMainViewControllerCommon> root, bool acceptable) {
            if (acceptable) {
                root->removeForcedUpdateScreen();
            } else {
                root->showForcedUpdateScreen();
            }
        }));
}

void CHMainViewControllerCommon::showForcedUpdateScreen() {
    // Asked by the screen itself, not by the state: a bad-network overlay shown above it ranks
    // first in the state, and a second screen would outlive the next passing check.
    if (forcedUpdateVC) return;
    // Hides the bad-network overlays on both the root and the player, and pauses playback, before
    // the screen goes up.
    badNetworkViewController->hideWithCompletionHandler(nullptr);
    if (avPlayerViewController->badNetworkViewController) {
        avPlayerViewController->badNetworkViewController->hideWithCompletionHandler(nullptr);
    }
    avPlayerViewController->pausePlayback();
    avPlayerViewController->setModalPresentationStyle(host::ui::ModalPresentationStyle::FULL_SCREEN);
    // Any presented controller, the player included, is closed without animation so that nothing
    // covers the screen.
    if (presentedViewController()) dismissViewControllerAnimated(false, nullptr);
    forcedUpdateVC = std::make_shared<CHForcedUpdateViewController>();
    // Child containment order: add the child, notify it, then insert its view.
    addChildViewController(forcedUpdateVC);
    forcedUpdateVC->didMoveToParentViewController(this);
    const auto& screen = forcedUpdateVC->view();
    view()->addSubview(screen);
    // The frame fills the root's bounds, and the autoresizing mask keeps it filling them across
    // rotation and resizing.
    screen->setFrame(view()->bounds());
    screen->setAutoresizingMask(host::ui::FLEXIBLE_WIDTH | host::ui::FLEXIBLE_HEIGHT);
}

void CHMainViewControllerCommon::removeForcedUpdateScreen() {
    // Lets every passing check call this even when no screen is shown.
    if (!forcedUpdateVC) return;
    // Undoes the containment in reverse order; the reset lets a later failing check build a fresh
    // screen.
    forcedUpdateVC->view()->removeFromSuperview();
    forcedUpdateVC->removeFromParentViewController();
    forcedUpdateVC.reset();
}

// Links.

void CHMainViewControllerCommon::transitionToAppView(const CHAppView& appView, bool excludeVideoPlayer,
                                                     AppViewCompletion completion) {
    // A destination without a page (a link this app cannot read) keeps the page shown.
    if (appView.mainViewPage >= CHMainViewPageTVGuide && appView.mainViewPage <= CHMainViewPageMyHistory) {
        // The page changes only for values in the inclusive range from TVGuide to MyHistory.
        setCurrentPage(appView.mainViewPage);
    }
    if (auto open = currentlyOpenChannel()) {
        // The open channel stays only when the link names the same channel. For example, with "a"
        // open, a link to "a" keeps it, while a link to "b", or one with no channel, closes it.
        if (!appView.channelId || open->identifier != appView.channelId) dismissOpenChannelViewAnimated(false);
    }
    if (!excludeVideoPlayer) dismissVideoPlayerAnimated(false);
    // With excludeVideoPlayer set and a video id given, neither callback below calls completion;
    // the only caller here that sets it passes none.
    const bool playVideo = !excludeVideoPlayer && appView.videoId.has_value();

    // With nothing to open, the completion runs at once with neither a channel nor a video.
    if (!appView.channelId && !playVideo && completion) completion(nullptr, nullptr);

    if (appView.channelId) {
        // Uses the link's video id rather than playVideo: when a video follows, the completion is
        // left to the play step.
        const bool hasVideo = appView.videoId.has_value();
        // The link's channel opens first; a video then reopens through its own channel inside
        // openAndPlay.
        openDeepLinkChannel(appView.channelId, [hasVideo, completion](const std::shared_ptr<CHChannel>& channel) {
            if (!hasVideo && completion) completion(channel, nullptr);
        });
    }
    if (!playVideo) return;

    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    // Plays `video` once its channel is open; the completion learns whether it played.
    auto openAndPlay = host::base::bindWeak(weak, [weak, completion](
                                                      std::shared_ptr<CHMainViewControllerCommon> root,
                                                      const std::shared_ptr<CHVideo>& video,
                                                      bool mayWaitForAppearance) {
        // The video's own channel decides which channel view is opened before playback; without
        // one, an empty id is passed.
        auto channel = CHVideoModel::channel(*video);
        root->openDeepLinkChannel(
            channel ? channel->identifier : std::nullopt,
            host::base::bindWeak(weak, [video, mayWaitForAppearance, completion](
                                           std::shared_ptr<CHMainViewControllerCommon> root,
                                           const std::shared_ptr<CHChannel>& opened) {
                // Waits for the view to appear only on the first attempt, and only when it has not
                // appeared yet; the deferred attempt passes false and plays at once.
                root->playDeepLinkVideo(video, mayWaitForAppearance && !root->viewHasAppeared,
                                        [video, opened, completion](bool played) {
                                            if (completion) completion(opened, played ? video : nullptr);
                                        });
            }));
    });

    // A video already listed plays now, and may wait for the view to appear.
    if (auto video = contentManager().videoForVideoIdentifier(appView.videoId)) {
        openAndPlay(video, true);
        return;
    }
    const std::optional<std::string> videoId = appView.videoId;
    // Otherwise the attempt is parked; only one waits at a time, a later link replaces it, and the
    // next activation clears it.
    delayedDeepLinkOpenVideoBlock = [weak, videoId, openAndPlay, completion] {
        // Clearing the block may destroy this closure: take what it holds first.
        auto play = openAndPlay;
        auto done = completion;
        auto root = weak.lock();
        if (!root) return;
        const std::optional<std::string> id = videoId;
        // Cleared before playing, so a transition started from inside can park a new attempt.
        root->delayedDeepLinkOpenVideoBlock = nullptr;
        auto video = contentManager().videoForVideoIdentifier(id);
        if (!video) {
            // Still not listed: the link ends here without a video rather than waiting on.
            if (done) done(nullptr, nullptr);
            return;
        }
        // Passes false: once the list has arrived, playback does not wait for appearance.
        play(video, false);
    };
}

void CHMainViewControllerCommon::openDeepLinkChannel(const std::optional<std::string>& channelId,
                                                     std::function<void(const std::shared_ptr<CHChannel>&)> onOpened) {
    // A known channel opens at once; onOpened runs from the channel view's completion.
    if (auto channel = contentManager().channelForChannelIdentifier(channelId)) {
        openChannelViewForChannel(channel, nullptr, nullptr, [channel, onOpened] { onOpened(channel); });
        return;
    }
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    // Parked in a single slot: a later call replaces it, and the next activation clears it.
    delayedDeepLinkOpenChannelBlock = [weak, channelId, onOpened] {
        auto opened = onOpened;
        const std::optional<std::string> id = channelId;
        auto root = weak.lock();
        if (!root) return;
        // Cleared before opening, so the step can park another attempt.
        root->delayedDeepLinkOpenChannelBlock = nullptr;
        auto channel = contentManager().channelForChannelIdentifier(id);
        // A channel still missing runs the step at once with none.
        root->openChannelViewForChannel(channel, nullptr, nullptr, [channel, opened] { opened(channel); });
    };
}

void CHMainViewControllerCommon::playDeepLinkVideo(const std::shared_ptr<CHVideo>& video, bool waitForAppearance,
                                                   std::function<void(bool played)> result) {
    auto channel = CHVideoModel::channel(*video);
    // The playlist is the channel's videos, or just this video when it has no channel.
    const CHVideoList playlist = channel ? channel->videos : CHVideoList{video};
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    auto play = host::base::bindWeak(weak, [video, playlist, channel,
                                            result](std::shared_ptr<CHMainViewControllerCommon> root) {
        const int64_t state = root->mainChildViewControllerState();
        // The forced-update and bad-network states refuse playback, so the link's completion
        // receives no video.
        if (state == CHMainChildStateForcedUpdate || state == CHMainChildStateBadNetwork) {
            result(false);
            return;
        }
        // Plays without a source tile, without autoplay, with tile index -1, outside the history
        // playlist and without animation; result(true) runs once playback has started.
        root->playFootageForVideo(video, playlist, nullptr, false, channel, -1, false, false,
                                  [result] { result(true); });
    });
    if (!waitForAppearance) {
        play();
        return;
    }
    // Held until the view appears; both this step and the arrival of a new activation clear it.
    viewAppearedStartupBlock = [weak, play] {
        auto run = play;
        auto root = weak.lock();
        if (!root) return;
        root->viewAppearedStartupBlock = nullptr;
        run();
    };
}

// Player.

void CHMainViewControllerCommon::hasRequestedToPlayVideo(host::ui::ViewController& viewController,
                                                         const std::shared_ptr<CHVideo>& video,
                                                         const std::shared_ptr<CHChannel>& channel,
                                                         const std::vector<std::shared_ptr<CHVideo>>& playlist,
                                                         const std::shared_ptr<host::ui::View>& openedFromView,
                                                         int64_t selectedTileIndex, bool playAllEnabled) {
    // The history playlist is in use only when the requesting controller is the history controller
    // itself, compared by address.
    const bool myHistory = myHistoryViewController && &viewController == myHistoryViewController.get();
    // Requests from the screens animate; a link's playback does not.
    playFootageForVideo(video, playlist, openedFromView, playAllEnabled, channel, selectedTileIndex, myHistory, true,
                        nullptr);
}

void CHMainViewControllerCommon::playFootageForVideo(const std::shared_ptr<CHVideo>& video, const CHVideoList& playlist,
                                                     const std::shared_ptr<host::ui::View>& openedFromView,
                                                     bool playAll, const std::shared_ptr<CHChannel>& fromChannel,
                                                     int64_t selectedTileIndex, bool myHistoryPlaylistInUse,
                                                     bool animated, std::function<void()> onVideoLaunched) {
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    // Only the latest request waits; each new one overwrites the last and replays through this
    // method once the dismissal ends.
    if (m_playerDismissalPending) {
        // The leaving player would refuse the presentation and clear the new video at its end.
        m_playAfterDismissal =
            host::base::bindWeak(weak, [video, playlist, openedFromView, playAll, fromChannel,
                                        selectedTileIndex, myHistoryPlaylistInUse, animated,
                                        onVideoLaunched](std::shared_ptr<CHMainViewControllerCommon> root) {
                root->playFootageForVideo(video, playlist, openedFromView, playAll, fromChannel, selectedTileIndex,
                                          myHistoryPlaylistInUse, animated, onVideoLaunched);
            });
        return;
    }
    auto& player = *avPlayerViewController;
    // The video and playlist are set before presenting, so the player has them when playback
    // starts.
    player.setCurrentVideo(video, playlist, fromChannel, myHistoryPlaylistInUse);
    player.setModalPresentationStyle(host::ui::ModalPresentationStyle::CUSTOM);
    player.setTransitioningDelegate(videoPlayerAnimator);

    // A phone in portrait turns to landscape below, which moves the tile: it zooms from nothing.
    const bool phone = isPhone();
    const bool startedInPortrait = phone && orientationIsPortrait();
    std::weak_ptr<host::ui::View> tile = openedFromView;
    // Evaluated when the animator asks for a source view. Off a phone it returns the tile. On a
    // phone it returns none when the player started in portrait or the device is portrait now, and
    // the tile otherwise; the tile is held weakly.
    videoPlayerAnimator->sourceViewBlock = [weak, tile, phone, startedInPortrait]() -> std::shared_ptr<host::ui::View> {
        if (!phone) return tile.lock();
        auto root = weak.lock();
        if (startedInPortrait || !root || root->orientationIsPortrait()) return nullptr;
        return tile.lock();
    };
    // Autoplay presentations do not zoom from the tile.
    videoPlayerAnimator->animateSourceViewWithVideoPlayer = !playAll;
    player.hidePlayerControls();
    // The last animated close left the player's view hidden; a presentation without the
    // animator (a link's) would show nothing.
    player.view()->setHidden(false);
    // Rotation is requested after the block already records the portrait start.
    if (startedInPortrait) host::ui::Application::sharedApplication().setDeviceOrientation(host::device::LANDSCAPE_RIGHT);

    std::weak_ptr<CHVideoPlayerViewController> weakPlayer = avPlayerViewController;
    presentViewController(
        avPlayerViewController, animated,
        host::base::bindWeak(weakPlayer, [playAll, onVideoLaunched](
                                             std::shared_ptr<CHVideoPlayerViewController> presented) {
            // Autoplay follows playAll; onVideoLaunched runs after playback has begun.
            presented->startPlaybackWithAutoplayEnabled(playAll, [onVideoLaunched] {
                if (onVideoLaunched) onVideoLaunched();
            });
        }));
    stopFirstTimeUseAnimation();
    stopAnimateZibbsEyesLogo();
    // Records the channel, the video, the playlist kind, autoplay and the tile index for
    // analytics.
    analyticsHelper->updatePlumeCurrentContextForChannel(fromChannel, video, myHistoryPlaylistInUse, playAll,
                                                         selectedTileIndex);
}

void CHMainViewControllerCommon::dismissVideoPlayerAnimated(bool animated) {
    view()->setNeedsLayout();
    // Taken before the player is cleared, for the notification prompt shown after the dismissal.
    auto watched = avPlayerViewController->currentVideo();
    analyticsHelper->updatePlumeAnalyticsViewForDisplayedPage(m_currentPage, currentlyOpenChannel(), nullptr);
    avPlayerViewController->pausePlayback();

    // Only the presented player is dismissed; closing one that is not shown ends here.
    const bool dismissing = presentedViewController() == avPlayerViewController && !m_playerDismissalPending;
    // A second call while a dismissal is pending only pauses playback, updates analytics and lays
    // out again.
    if (dismissing) m_playerDismissalPending = true;
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    auto dismissStep = host::base::bindWeak(weak, [weak, animated, watched, dismissing](
                                                      std::shared_ptr<CHMainViewControllerCommon> root) {
        if (dismissing) {
            // Checked again when the step runs, because the animated path runs it a turn later.
            if (root->presentedViewController() == root->avPlayerViewController &&
                !host::ui::ViewController::isTransitionInProgress()) {
                root->dismissViewControllerAnimated(
                    animated,
                    host::base::bindWeak(weak, [watched](std::shared_ptr<CHMainViewControllerCommon> root) {
                        root->avPlayerViewController->clearVideoPlayer();
                        root->sendImpressionAnalyticsWithSource(CHImpressionSourceVideoWatched);
                        root->analyticsHelper->changeTargetedChannelToChannel(root->currentlyOpenChannel());
                        root->showNotificationPromptIfNeededForVideo(watched);
                        // Ends the pending state on either branch, so a queued play request runs.
                        root->playerDismissalEnded();
                    }));
            } else {
                // Gone meanwhile, or the platform would refuse: nothing will complete.
                root->playerDismissalEnded();
            }
        }
        root->view()->setNeedsLayout();
    });

    if (animated) {
        auto current = avPlayerViewController->currentVideo();
        // Scrolls the title-card grid to the current video, so the cell can serve as the zoom
        // target.
        if (auto cards = currentVideoTitleCardController()) cards->scrollToRelatedCellForItem(CHGridItem(current));
        // Deferred one main-loop turn, so the scroll settles before the cell is looked up.
        host::base::dispatchAsyncMain(
            host::base::bindWeak(weak, [weak, dismissStep](std::shared_ptr<CHMainViewControllerCommon> root) {
                // Replaces the block set at presentation: the close zooms toward the current
                // video's title card, or toward nothing when no cell exists.
                root->videoPlayerAnimator->sourceViewBlock = [weak]() -> std::shared_ptr<host::ui::View> {
                    auto root = weak.lock();
                    if (!root) return nullptr;
                    auto cards = root->currentVideoTitleCardController();
                    if (!cards) return nullptr;
                    return cards->titleCardCellViewForItem(
                        CHGridItem(root->avPlayerViewController->currentVideo()));
                };
                dismissStep();
            }));
    } else {
        dismissStep();
    }

    // Watch counts and the history changed.
    host::base::dispatchAsyncMain(
        host::base::bindWeak(weak, [](std::shared_ptr<CHMainViewControllerCommon> root) {
            // Each screen is refreshed only when it exists.
            if (root->channelViewController && root->channelViewController->thumbnailCollectionView) {
                root->channelViewController->thumbnailCollectionView->reloadData();
            }
            if (root->featuredViewController) root->featuredViewController->refreshFeaturedChannel();
        }));
}

void CHMainViewControllerCommon::playerDismissalEnded() {
    m_playerDismissalPending = false;
    // The stored request is taken out and the slot reset explicitly, since a moved-from
    // std::function is left unspecified; the flag is already false, so the replayed play presents
    // rather than queueing again.
    if (auto play = std::move(m_playAfterDismissal)) {
        m_playAfterDismissal = nullptr;
        play();
    }
}

void CHMainViewControllerCommon::videoPlayerCloseButtonTapped() {
    // Zooms back only when it zoomed in.
    dismissVideoPlayerAnimated(videoPlayerAnimator->videoPlayerIsOpenAndWasOpenedWithAnAnimation);
}

void CHMainViewControllerCommon::videoPlayerOriginatingChannelChangedToChannel(
    const std::shared_ptr<CHChannel>& channel) {
    // A null channel leaves the target unchanged.
    if (channel) analyticsHelper->changeTargetedChannelToChannel(channel);
}

void CHMainViewControllerCommon::videoPlayerPostRecommendationVideoSelected(const std::shared_ptr<CHVideo>& video,
                                                                           const std::shared_ptr<CHChannel>& channel) {
    // Without both a video and a channel there is no destination.
    if (!video || !channel) return;
    CHAppView appView;
    // The destination is the Channels page with the selected channel and video.
    appView.mainViewPage = CHMainViewPageChannels;
    appView.channelId = channel->identifier;
    appView.videoId = video->identifier;
    // The player stays open; the main screen beneath it opens the channel.
    transitionToAppView(appView, true, nullptr);
}
