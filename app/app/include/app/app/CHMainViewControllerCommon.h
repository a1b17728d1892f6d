#pragma once

#include "app/core/CHAnalyticsHelpers.h"
#include "app/core/CHChannel.h"
#include "app/core/CHDeepLinkManager.h"
#include "app/core/CHRetryManager.h"
#include "app/player/CHVideoPlayerViewController.h"
#include "app/screens/CHBadNetworkViewController.h"
#include "app/screens/CHChannelViewController.h"
#include "app/screens/CHChannelsViewController.h"
#include "app/screens/CHFeaturedViewController.h"
#include "app/screens/CHInfoViewController.h"
#include "app/screens/CHMainView.h"
#include "app/screens/CHMyHistoryViewController.h"
#include "app/screens/CHNotificationsViewController.h"
#include "app/screens/CHTVGuideViewController.h"
#include "app/screens/CHTitleBarViewController.h"
#include "app/screens/CHVideoPlayerPresentationAnimator.h"
#include "host/base/NotificationCenter.h"
#include "host/base/Observable.h"
#include "host/ui/ScrollView.h"
#include "host/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What is on screen, as `mainChildViewControllerState` answers.
enum CHMainChildViewControllerState : int64_t {
    CHMainChildStateNone = 0,
    CHMainChildStateTVGuide = 1,
    CHMainChildStateFeatured = 2,
    CHMainChildStateChannels = 3,
    CHMainChildStateMyHistory = 4,
    CHMainChildStatePlayer = 5,
    CHMainChildStateInfo = 6,
    CHMainChildStateBadNetwork = 7,
    CHMainChildStateForcedUpdate = 8,
    CHMainChildStateNotificationPrompt = 9,
    CHMainChildStateChannelPage = 10,
};

// Where an impression of the featured channel comes from.
enum CHImpressionSource : int64_t {
    CHImpressionSourceVideoWatched = 1,
    CHImpressionSourceThemeLoaded = 2,
    CHImpressionSourceActivated = 3,
};

// The window's root view controller: the title bar, the four pages side by side (TV guide,
// featured, channels, my history), the channel page, the info screen, the bad-network screens,
// the notification prompt and the player. It keeps the page shown, answers what is on screen,
// loads the featured channel's sponsored look, opens and closes the channel page and turns the
// retry queue's length into the bad-network screens.
//
// Made by `create<Controller>()`, which constructs the controller and then runs its initialiser,
// so the initialiser can hand out weak references to it. Main thread only.
class CHMainViewControllerCommon : public host::ui::ViewController,
                                   public host::ui::ScrollViewDelegate,
                                   public CHChannelDelegateProtocol,
                                   public CHChannelViewDelegate,
                                   public CHAVPlayerViewControllerDelegate,
                                   public CHMainViewProtocol,
                                   public CHPlayVideoDelegateProtocol,
                                   public CHRetryManagerProtocol,
                                   public CHMainViewControllerDelegateProtocol {
public:
    static constexpr double TITLE_TAP_SECONDS = 0.4;

    template <typename C>
    static std::shared_ptr<C> create() {
        auto controller = std::make_shared<C>();
        static_cast<CHMainViewControllerCommon&>(*controller).initWithNibName();
        return controller;
    }

    ~CHMainViewControllerCommon() override;
    std::string className() const override { return "CHMainViewControllerCommon"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    CHMainView& mainView();

    // Pages and title bar.
    int64_t currentPage() const { return m_currentPage; }
    void setCurrentPage(int64_t page);
    void titleButtonTappedAtIndex(int64_t index);
    void scrollViewDidScroll(host::ui::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(host::ui::ScrollView& scrollView) override;
    // A drag that comes to rest on a page (no deceleration to follow) takes the page as the end
    // of deceleration does; otherwise the end of deceleration takes it.
    void scrollViewDidEndDragging(host::ui::ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(host::ui::ScrollView& scrollView) override;
    void titleBarLogoDoubleTapped();
    virtual void startAnimateZibbsEyesLogoAndFirstTimeUseTimer();
    void stopAnimateZibbsEyesLogo();

    // State and queries.
    int64_t mainChildViewControllerState();
    std::shared_ptr<CHChannel> currentlyOpenChannel() const;
    virtual std::shared_ptr<CHTitleCardControllerProtocol> currentChannelsController();
    virtual std::shared_ptr<CHTitleCardControllerProtocol> currentVideoTitleCardController();
    virtual void sendImpressionAnalyticsWithSource(int64_t source);

    // Theme: the featured channel's sponsored look; `completion` (may be null) runs once per call.
    virtual void showThemeAndForceDataReload(bool force, std::function<void(bool)> completion);

    // Channel page.
    void openChannelViewForChannel(const std::shared_ptr<CHChannel>& channel,
                                   const std::shared_ptr<host::ui::View>& representedByCell,
                                   const std::shared_ptr<host::ui::View>& inView) override;
    void openChannelViewForChannel(const std::shared_ptr<CHChannel>& channel,
                                   const std::shared_ptr<host::ui::View>& representedByCell,
                                   const std::shared_ptr<host::ui::View>& inView, std::function<void()> onChannelOpened);
    void openChannelViewForChannel(const std::shared_ptr<CHChannel>& channel,
                                   const std::shared_ptr<const host::ui::Image>& image, host::ui::Rect imageFrame,
                                   host::ui::Point imageCenter, const std::shared_ptr<host::ui::View>& inView) override;
    void openChannelViewForChannel(const std::shared_ptr<CHChannel>& channel, std::function<void()> onChannelOpened);
    void dismissOpenChannelViewAnimated(bool animated) override;

    // Retry queue.
    void storedRetryOperationsCountChanged(size_t count) override;
    void storedRetryOperationsCountChanged(int64_t count);
    void hideCompletitionHandlerWithOperationsCount(int64_t count);

    // What the main view asks.
    const std::vector<std::string>& mainViewPageHeadingStrings() override { return pageHeadingStrings; }
    int64_t mainViewCurrentlyDisplayedPage() override { return m_currentPage; }
    bool orientationIsPortrait() override;
    bool isChannelOpeningInProgress() override { return channelOpeningInProgress; }
    bool isVideoPlayerOpen() override;

    // What the featured page and the channel page ask.
    int64_t mainViewState() override { return mainChildViewControllerState(); }

    // Activation.
    void applicationDidBecomeActive();
    void applicationWillResignActive();
    // Run at every activation: the analytics session, the catalogue loads, the pending link or
    // the launch defaults, then the version check.
    virtual void performPostLoadStartupTasks();
    // Asks for the least version: below it the forced-update screen covers everything until a
    // later check passes.
    void checkIfAppIsLatestVersion();

    // Moves the main screen to `appView`: its page, its channel and, unless `excludeVideoPlayer`,
    // its video, closing the player first. `completion` (may be null) gets the channel opened and
    // the video played, each null when none; a channel or video not in the catalogue yet waits for
    // the next channel list.
    using AppViewCompletion =
        std::function<void(const std::shared_ptr<CHChannel>& channel, const std::shared_ptr<CHVideo>& video)>;
    void transitionToAppView(const CHAppView& appView, bool excludeVideoPlayer, AppViewCompletion completion);

    // Player hand-off. `onVideoLaunched` (may be null) runs once playback has started.
    void hasRequestedToPlayVideo(host::ui::ViewController& viewController, const std::shared_ptr<CHVideo>& video,
                                 const std::shared_ptr<CHChannel>& channel,
                                 const std::vector<std::shared_ptr<CHVideo>>& playlist,
                                 const std::shared_ptr<host::ui::View>& openedFromView, int64_t selectedTileIndex,
                                 bool playAllEnabled) override;
    void playFootageForVideo(const std::shared_ptr<CHVideo>& video, const CHVideoList& playlist,
                             const std::shared_ptr<host::ui::View>& openedFromView, bool playAll,
                             const std::shared_ptr<CHChannel>& fromChannel, int64_t selectedTileIndex,
                             bool myHistoryPlaylistInUse, bool animated, std::function<void()> onVideoLaunched);
    void dismissVideoPlayerAnimated(bool animated);

    // What the player tells.
    void videoPlayerCloseButtonTapped() override;
    void videoPlayerOriginatingChannelChangedToChannel(const std::shared_ptr<CHChannel>& channel) override;
    void videoPlayerPostRecommendationVideoSelected(const std::shared_ptr<CHVideo>& video,
                                                    const std::shared_ptr<CHChannel>& channel) override;
    void videoPlayerDismissed() override {}

    // Hooks of the concrete controller.
    virtual void initNotificationsPromptViewController() {}
    virtual void showNotificationPromptIfNeededForVideo(const std::shared_ptr<CHVideo>& video) { (void)video; }

    std::shared_ptr<CHTitleBarViewController> navigationBarViewController;
    std::shared_ptr<CHTVGuideViewController> tvGuideViewController;
    std::shared_ptr<CHFeaturedViewController> featuredViewController;
    std::shared_ptr<CHChannelsViewController> channelsViewController;
    std::shared_ptr<CHMyHistoryViewController> myHistoryViewController;
    std::shared_ptr<CHChannelViewController> channelViewController;
    std::shared_ptr<CHInfoViewController> infoViewController;
    std::shared_ptr<CHBadNetworkViewController> badNetworkViewController;
    std::shared_ptr<CHNotificationsViewController> notificationsPromptViewController;
    std::shared_ptr<CHForcedUpdateViewController> forcedUpdateVC;
    std::shared_ptr<CHVideoPlayerViewController> avPlayerViewController;
    std::shared_ptr<CHVideoPlayerPresentationAnimator> videoPlayerAnimator;
    std::shared_ptr<CHRetryManager> badNetworkRetryManager;
    std::shared_ptr<CHMainViewAnalyticsHelper> analyticsHelper;
    std::shared_ptr<CHImpressionAnalyticsHelper> impressionAnalyticsHelper;
    std::vector<std::string> pageHeadingStrings;
    int64_t themeLoadStatus = 0;
    bool channelOpeningInProgress = false;
    bool viewHasAppeared = false;
    std::function<void()> delayedDeepLinkOpenChannelBlock;
    std::function<void()> delayedDeepLinkOpenVideoBlock;
    std::function<void()> viewAppearedStartupBlock;

protected:
    // Runs once after construction: helpers, observations and the retry queue.
    virtual void initWithNibName();
    // The theme load with the sponsored background `backgroundImageUrl` (none: no picture).
    void showThemeWithBackground(const std::optional<host::base::Url>& backgroundImageUrl, bool force,
                                 std::function<void(bool)> completion);
    // The scroll view's width, or 0 while it is under a point (before the first layout).
    double usablePageWidth() const;
    void stopFirstTimeUseAnimation();

private:
    void featuredChannelChanged();
    void channelOpened(const std::shared_ptr<CHChannel>& channel);
    void channelsChanged();
    void stopLoadingIndicatorWhenLoaded();
    // The page the content rests on becomes the current page; a changed page sends the
    // impression and the analytics view.
    void takePageFromRestingContent();
    // Deep-link steps: open a channel by id, then `onOpened` with it (null when it never came);
    // play a video, reporting whether it played.
    void openDeepLinkChannel(const std::optional<std::string>& channelId,
                             std::function<void(const std::shared_ptr<CHChannel>&)> onOpened);
    void playDeepLinkVideo(const std::shared_ptr<CHVideo>& video, bool waitForAppearance,
                           std::function<void(bool played)> result);
    void showForcedUpdateScreen();
    void removeForcedUpdateScreen();
    void playerDismissalEnded();

    int64_t m_currentPage = 0;
    host::base::ObservationToken m_featuredToken;
    host::base::ObservationToken m_channelsToken;
    host::base::ObservationToken m_bannerToken;
    host::base::NotificationToken m_becameActiveToken;
    host::base::NotificationToken m_resignActiveToken;
    // From a dismissal of the presented player to its completion; a play request meanwhile waits
    // in m_playAfterDismissal (the latest one wins).
    bool m_playerDismissalPending = false;
    std::function<void()> m_playAfterDismissal;
};
