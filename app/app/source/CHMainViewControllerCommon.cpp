/*
 * Runs the main screen shared by the app's main controllers. viewDidLoad builds every child
 * controller and wires each to this controller. The horizontal content scroll offset maps to
 * one-based pages, and the page number drives analytics and the choice of title-card controller.
 * mainChildViewControllerState works out what is on screen from the presented and visible
 * children, in a fixed order, and falls back to the page under the scroll offset. Themes join the
 * theme view's and the sponsored logo's asynchronous loads into one completion, and a channel
 * opens through the retry manager, whose stored-operation count decides whether the bad-network
 * view shows.
 */
#include "app/app/CHMainViewControllerCommon.h"

#include "app/core/CHChannelBanner.h"
#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHTheme.h"
#include "host/base/BindWeak.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/ui/Application.h"

#include <cmath>

namespace {

using host::ui::Point;
using host::ui::Rect;

CHContentManager& contentManager() { return CHModel::sharedInstance().contentManager(); }

} // namespace

CHMainViewControllerCommon::~CHMainViewControllerCommon() = default;

void CHMainViewControllerCommon::initWithNibName() {
    // The helpers must exist before viewDidLoad, which writes to analyticsHelper.
    analyticsHelper = std::make_shared<CHMainViewAnalyticsHelper>();
    impressionAnalyticsHelper = std::make_shared<CHImpressionAnalyticsHelper>();
    auto self = std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    std::weak_ptr<CHMainViewControllerCommon> weak = self;
    // The tokens held in members keep the subscriptions; each observer gets only a weak pointer to
    // this controller.
    m_featuredToken =
        contentManager().featuredChannel.observe(weak, &CHMainViewControllerCommon::featuredChannelChanged);
    m_channelsToken = contentManager().channels.observe(weak, &CHMainViewControllerCommon::channelsChanged);
    auto& center = host::base::NotificationCenter::defaultCenter();
    // Each activation re-runs performPostLoadStartupTasks; each resign stops the hint and the logo
    // animation.
    m_becameActiveToken = center.addObserver(host::base::APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION, nullptr,
                                             weak, &CHMainViewControllerCommon::applicationDidBecomeActive);
    m_resignActiveToken = center.addObserver(host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION, nullptr,
                                             weak, &CHMainViewControllerCommon::applicationWillResignActive);
    badNetworkRetryManager = std::make_shared<CHRetryManager>();
    // The retry manager reports changes in its stored operations back through
    // storedRetryOperationsCountChanged.
    badNetworkRetryManager->setDelegate(std::weak_ptr<CHRetryManagerProtocol>(self));
}

void CHMainViewControllerCommon::loadView() {
    // mainView() static_casts view() to CHMainView, which holds because the view is created here
    // as one, sized to the screen.
    auto view = CHMainViewCommon::create<CHMainView>(host::ui::Application::sharedApplication().screenBounds());
    view->setDelegate(std::weak_ptr<CHMainViewProtocol>(
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this())));
    setView(view);
}

CHMainView& CHMainViewControllerCommon::mainView() { return static_cast<CHMainView&>(*view()); }

void CHMainViewControllerCommon::viewDidLoad() {
    host::ui::ViewController::viewDidLoad();
    auto self = std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    std::weak_ptr<CHMainViewControllerCommon> weak = self;
    CHMainView& main = mainView();

    navigationBarViewController = std::make_shared<CHTitleBarViewController>();
    // Uses pageHeadingStrings, which a subclass must fill before calling this.
    navigationBarViewController->setTitleButtonLabels(pageHeadingStrings);
    addChildViewController(navigationBarViewController);
    navigationBarViewController->didMoveToParentViewController(this);
    // Title taps come back through a weak binding as a zero-based index.
    navigationBarViewController->titleBarButtonTappedBlock =
        host::base::bindWeak(weak, [](std::shared_ptr<CHMainViewControllerCommon> root, int64_t index) {
            root->titleButtonTappedAtIndex(index);
        });
    main.setNavigationBarView(navigationBarViewController->view());

    // Scrolling of the paged content reaches scrollViewDidScroll and the dragging callbacks below.
    main.contentScrollView->setDelegate(std::weak_ptr<host::ui::ScrollViewDelegate>(self));

    channelsViewController = CHCollectionViewController::createPlain<CHChannelsViewController>();
    addChildViewController(channelsViewController);
    main.setChannelsView(channelsViewController->view());
    channelsViewController->didMoveToParentViewController(this);
    channelsViewController->setDelegate(self);

    // The channel page is made here but not attached; it becomes a child only while a channel
    // opens or is open, and that parenthood is what currentlyOpenChannel and the ChannelPage state
    // test.
    channelViewController = CHCollectionViewController::create<CHChannelViewController>(self);
    channelViewController->delegate = std::weak_ptr<CHChannelViewDelegate>(self);
    channelViewController->mainViewControllerDelegate = std::weak_ptr<CHMainViewControllerDelegateProtocol>(self);
    main.setChannelView(channelViewController->view());
    channelViewController->view()->setHidden(true);

    featuredViewController = CHCollectionViewController::create<CHFeaturedViewController>(
        self, [](const CHChannelBanner& banner) { banner.submitImpressionAnalyticsEvent(); },
        [](const CHChannelBanner& banner) { banner.submitClickAnalyticsEvent(); });
    featuredViewController->mainViewControllerDelegate = std::weak_ptr<CHMainViewControllerDelegateProtocol>(self);
    featuredViewController->channelDelegateProtocol = std::weak_ptr<CHChannelDelegateProtocol>(self);
    // Keeps the analytics helper's banner flag in step with the featured banner; the next line
    // seeds it with the current value.
    m_bannerToken = featuredViewController->bannerVisible.observe(
        host::base::bindWeak(weak, [](std::shared_ptr<CHMainViewControllerCommon> root, bool, bool visible) {
            root->analyticsHelper->featuredBannerVisible = visible;
        }));
    analyticsHelper->featuredBannerVisible = featuredViewController->bannerVisible.get();
    addChildViewController(featuredViewController);
    main.setFeaturedChannelView(featuredViewController->view());
    featuredViewController->didMoveToParentViewController(this);

    myHistoryViewController = CHCollectionViewController::create<CHMyHistoryViewController>(self);
    addChildViewController(myHistoryViewController);
    main.setMyHistoryView(myHistoryViewController->view());
    myHistoryViewController->didMoveToParentViewController(this);

    // The player is never added as a child; it is presented, and mainChildViewControllerState
    // detects it as the presented controller.
    avPlayerViewController = CHVideoPlayerViewController::create();
    avPlayerViewController->delegate = std::weak_ptr<CHAVPlayerViewControllerDelegate>(self);
    // The player's retry button and the main bad-network view's button both retry every stored
    // action.
    avPlayerViewController->setRetryButtonTappedAction(
        host::base::bindWeak(weak, [](std::shared_ptr<CHMainViewControllerCommon> root) {
            root->badNetworkRetryManager->retryAllActions();
        }));

    infoViewController = std::make_shared<CHInfoViewController>();
    addChildViewController(infoViewController);
    main.setInfoView(infoViewController->view());
    infoViewController->didMoveToParentViewController(this);

    initNotificationsPromptViewController();

    badNetworkViewController = std::make_shared<CHBadNetworkViewController>();
    badNetworkViewController->setRetryButtonTappedAction(
        host::base::bindWeak(weak, [](std::shared_ptr<CHMainViewControllerCommon> root) {
            root->badNetworkRetryManager->retryAllActions();
        }));
    addChildViewController(badNetworkViewController);
    badNetworkViewController->didMoveToParentViewController(this);
    // Hidden until the retry manager reports a count of at least 1.
    badNetworkViewController->view()->setHidden(true);
    main.setBadNetworkView(badNetworkViewController->view());

    videoPlayerAnimator = std::make_shared<CHVideoPlayerPresentationAnimator>();
    // themeLoadStatus: 0 for none or failed, 1 while loading, 2 when loaded.
    themeLoadStatus = 0;
    viewHasAppeared = false;
}

void CHMainViewControllerCommon::viewWillAppear(bool animated) {
    host::ui::ViewController::viewWillAppear(animated);
    auto& content = contentManager();
    // The spinner runs until there is both a featured channel and a non-empty channel list;
    // stopLoadingIndicatorWhenLoaded stops it on a change of either.
    if (!content.featuredChannel.get() || content.channels.get().empty()) {
        mainView().loadingIndicatorView->startAnimating();
    }
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    // Impressions are sent only when the theme finished loading.
    showThemeAndForceDataReload(true,
                                host::base::bindWeak(weak, [](CHMainViewControllerCommon& root, bool loaded) {
                                    if (loaded)
                                        root.sendImpressionAnalyticsWithSource(CHImpressionSourceThemeLoaded);
                                }));
}

void CHMainViewControllerCommon::viewDidAppear(bool animated) {
    host::ui::ViewController::viewDidAppear(animated);
    viewHasAppeared = true;
    if (viewAppearedStartupBlock) {
        // The block clears itself: run a copy.
        auto block = viewAppearedStartupBlock;
        block();
    }
}

void CHMainViewControllerCommon::applicationDidBecomeActive() { performPostLoadStartupTasks(); }

void CHMainViewControllerCommon::applicationWillResignActive() {
    stopFirstTimeUseAnimation();
    stopAnimateZibbsEyesLogo();
}

void CHMainViewControllerCommon::stopLoadingIndicatorWhenLoaded() {
    auto& content = contentManager();
    if (isViewLoaded() && content.featuredChannel.get() && !content.channels.get().empty()) {
        mainView().loadingIndicatorView->stopAnimating();
    }
}

void CHMainViewControllerCommon::featuredChannelChanged() {
    stopLoadingIndicatorWhenLoaded();
    // Each featured change retargets impressions and reloads the theme; when done, the logo and
    // hint restart only if a featured channel is still set.
    impressionAnalyticsHelper->setChannel(contentManager().featuredChannel.get());
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    showThemeAndForceDataReload(
        true, host::base::bindWeak(weak, [](std::shared_ptr<CHMainViewControllerCommon> root, bool loaded) {
            if (contentManager().featuredChannel.get()) root->startAnimateZibbsEyesLogoAndFirstTimeUseTimer();
            if (loaded) root->sendImpressionAnalyticsWithSource(CHImpressionSourceThemeLoaded);
        }));
}

void CHMainViewControllerCommon::channelsChanged() {
    stopLoadingIndicatorWhenLoaded();
    // A deep link that came before the channels waits here as a block, and a video link is taken
    // over a channel link; copying keeps the function valid if the block resets its member while
    // running.
    if (delayedDeepLinkOpenVideoBlock) {
        auto block = delayedDeepLinkOpenVideoBlock;
        block();
    } else if (delayedDeepLinkOpenChannelBlock) {
        auto block = delayedDeepLinkOpenChannelBlock;
        block();
    }
}

// Pages and title bar.

double CHMainViewControllerCommon::usablePageWidth() const {
    // 0 means there are no pages yet, before load or before the first layout; callers skip the
    // page arithmetic on 0.
    if (!isViewLoaded()) return 0;
    auto& main = static_cast<CHMainView&>(*const_cast<CHMainViewControllerCommon*>(this)->view());
    const double width = main.contentScrollView->frame().size.width;
    return width >= 1 ? width : 0;
}

void CHMainViewControllerCommon::setCurrentPage(int64_t page) {
    // An unchanged page leaves the scroll offset alone.
    if (page == m_currentPage) return;
    m_currentPage = page;
    // Page n sits at x = (n - 1) × width: with width 375, page 1 is at 0 and page 3 at 750. The
    // jump is not animated, and before load only the number changes.
    const double width = isViewLoaded() ? mainView().contentScrollView->frame().size.width : 0;
    if (isViewLoaded()) mainView().contentScrollView->setContentOffset(Point{double(page - 1) * width, 0}, false);
}

void CHMainViewControllerCommon::stopFirstTimeUseAnimation() {
    if (isViewLoaded()) mainView().stopFirstTimeUseAnimation();
}

void CHMainViewControllerCommon::titleButtonTappedAtIndex(int64_t index) {
    // Title index i stands for page i + 1; tapping the current page does nothing.
    if (index + 1 == m_currentPage) return;
    stopFirstTimeUseAnimation();
    // Any title tap turns the first-time-use hint off in the model.
    CHModel::sharedInstance().showFirstTimeUseAnimation = false;
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    auto scrollView = mainView().contentScrollView;
    // Scrolls to x = index × width over TITLE_TAP_SECONDS: index 2 with width 1024 gives 2048. The
    // page number and analytics change only if the animation finishes.
    host::ui::View::animateWithDuration(
        TITLE_TAP_SECONDS, 0, host::ui::ANIMATION_CURVE_EASE_IN_OUT,
        [scrollView, index] {
            scrollView->setContentOffset(Point{double(index) * scrollView->frame().size.width, 0}, false);
        },
        host::base::bindWeak(weak, [index](std::shared_ptr<CHMainViewControllerCommon> root, bool finished) {
            if (!finished) return;
            root->setCurrentPage(index + 1);
            root->sendImpressionAnalyticsWithSource(CHImpressionSourceThemeLoaded);
            root->analyticsHelper->updatePlumeAnalyticsViewForDisplayedPage(root->m_currentPage, nullptr, nullptr);
        }));
}

void CHMainViewControllerCommon::scrollViewDidScroll(host::ui::ScrollView& scrollView) {
    if (!isViewLoaded() || &scrollView != mainView().contentScrollView.get()) return;
    const double width = usablePageWidth();
    if (width == 0) return; // no pages yet
    // scrollIndex counts pages from 0, so it is 1 at the second page. There the sponsored
    // background's alpha is 1; at 0 or 2 it is 0, and at 0.5 it is 0.5.
    const double scrollIndex = scrollView.contentOffset().x / width;
    navigationBarViewController->setScrollIndex(scrollIndex);
    mainView().sponsoredBackgroundView->setAlpha(1 - std::fabs(scrollIndex - 1));
}

void CHMainViewControllerCommon::scrollViewWillBeginDragging(host::ui::ScrollView&) {
    stopFirstTimeUseAnimation();
    // Dragging turns the hint off, as a title tap does.
    CHModel::sharedInstance().showFirstTimeUseAnimation = false;
}

void CHMainViewControllerCommon::scrollViewDidEndDragging(host::ui::ScrollView&, bool decelerate) {
    // When the drag will decelerate, the page is taken later, when deceleration ends.
    if (!decelerate) takePageFromRestingContent();
}

void CHMainViewControllerCommon::scrollViewDidEndDecelerating(host::ui::ScrollView&) { takePageFromRestingContent(); }

void CHMainViewControllerCommon::takePageFromRestingContent() {
    const int64_t previous = m_currentPage;
    const int64_t state = mainChildViewControllerState();
    // The states TVGuide to Channels become the page; any other state, None included, counts as
    // MyHistory. Analytics go out only when the page number changed.
    setCurrentPage(state >= CHMainChildStateTVGuide && state <= CHMainChildStateChannels ? state
                                                                                          : CHMainChildStateMyHistory);
    if (m_currentPage != previous) {
        sendImpressionAnalyticsWithSource(CHImpressionSourceThemeLoaded);
        analyticsHelper->updatePlumeAnalyticsViewForDisplayedPage(m_currentPage, nullptr, nullptr);
    }
}

void CHMainViewControllerCommon::titleBarLogoDoubleTapped() { infoViewController->showVersion(); }

void CHMainViewControllerCommon::startAnimateZibbsEyesLogoAndFirstTimeUseTimer() {
    if (isViewLoaded()) mainView().titleBarLogoImageView->startAnimatingZibbsEyesLogo();
}

void CHMainViewControllerCommon::stopAnimateZibbsEyesLogo() {
    if (isViewLoaded()) mainView().titleBarLogoImageView->stopAnimateZibbsEyesLogo();
}

// State and queries.

int64_t CHMainViewControllerCommon::mainChildViewControllerState() {
    // Checked in order: a presented player outranks a visible bad-network view, which outranks
    // forced update, the prompt, an open channel page and the info view; only when none applies
    // does the scroll offset decide.
    auto presented = presentedViewController();
    if (presented && presented == avPlayerViewController) return CHMainChildStatePlayer;
    if (badNetworkViewController && !badNetworkViewController->view()->isHidden()) return CHMainChildStateBadNetwork;
    if (forcedUpdateVC) return CHMainChildStateForcedUpdate;
    if (notificationsPromptViewController && !notificationsPromptViewController->view()->isHidden()) {
        return CHMainChildStateNotificationPrompt;
    }
    if (channelViewController && channelViewController->parentViewController().get() == this) {
        return CHMainChildStateChannelPage;
    }
    if (infoViewController && !infoViewController->view()->isHidden()) return CHMainChildStateInfo;
    const double width = usablePageWidth();
    if (width == 0) return CHMainChildStateNone;
    // Rounds to the nearest page: width 375 and x 560 give 1.49, so page 1 and TVGuide + 1; a page
    // outside 0 to 3 gives None.
    const long page = std::lround(mainView().contentScrollView->contentOffset().x / width);
    if (page >= 0 && page <= 3) return CHMainChildStateTVGuide + page;
    return CHMainChildStateNone;
}

std::shared_ptr<CHChannel> CHMainViewControllerCommon::currentlyOpenChannel() const {
    // A channel counts as open only while the channel page is this controller's child.
    if (!channelViewController || channelViewController->parentViewController().get() != this) return nullptr;
    return channelViewController->channel();
}

std::shared_ptr<CHTitleCardControllerProtocol> CHMainViewControllerCommon::currentChannelsController() {
    // The base has a grid only on the Channels page.
    if (m_currentPage == CHMainChildStateChannels) return channelsViewController;
    return nullptr;
}

std::shared_ptr<CHTitleCardControllerProtocol> CHMainViewControllerCommon::currentVideoTitleCardController() {
    if (currentlyOpenChannel()) return channelViewController;
    if (m_currentPage == CHMainChildStateFeatured) return featuredViewController;
    if (m_currentPage == CHMainChildStateMyHistory) return myHistoryViewController;
    return nullptr;
}

void CHMainViewControllerCommon::sendImpressionAnalyticsWithSource(int64_t source) {
    const int64_t state = mainChildViewControllerState();
    // On a channel page the impression goes through that page; elsewhere the helper decides from
    // whether the featured page shows and whether the theme is loaded (status 2).
    if (state == CHMainChildStateChannelPage) {
        channelViewController->sendChannelImpressionAnalyticsWithSource(source);
        return;
    }
    if (impressionAnalyticsHelper->shouldSendImpressionAnalyticsWhenChannelViewIsVisible(
            state == CHMainChildStateFeatured, themeLoadStatus == 2)) {
        impressionAnalyticsHelper->sendChannelImpressionAnalyticsWithEventSource(source);
    }
}

bool CHMainViewControllerCommon::orientationIsPortrait() {
    // Only a phone in a regular vertical size class is portrait; a tablet never is.
    return host::device::interfaceIdiom() == host::device::IDIOM_PHONE &&
           traitCollection().verticalSizeClass == host::ui::UserInterfaceSizeClass::REGULAR;
}

bool CHMainViewControllerCommon::isVideoPlayerOpen() {
    // A player being dismissed no longer counts as open, so bad-network state goes to the main
    // screen instead.
    return mainChildViewControllerState() == CHMainChildStatePlayer && !avPlayerViewController->isBeingDismissed();
}

// Theme.

void CHMainViewControllerCommon::showThemeAndForceDataReload(bool force, std::function<void(bool)> completion) {
    auto channel = contentManager().featuredChannel.get();
    std::optional<host::base::Url> background;
    // The base always uses the landscape background, and only for a sponsored theme.
    if (channel && channel->theme && channel->theme->isSponsored) background = channel->theme->backgroundLandscapeImageUrl;
    showThemeWithBackground(background, force, std::move(completion));
}

void CHMainViewControllerCommon::showThemeWithBackground(const std::optional<host::base::Url>& backgroundImageUrl,
                                                         bool force, std::function<void(bool)> completion) {
    auto channel = contentManager().featuredChannel.get();
    if (!channel) {
        // Without a featured channel the completion gets false, posted to the main queue rather
        // than called inline.
        if (completion) host::base::dispatchAsyncMain([completion] { completion(false); });
        return;
    }
    // A channel without a theme gets a default CHTheme, so the plain path still runs.
    auto theme = channel->theme ? channel->theme : std::make_shared<CHTheme>();
    auto attributes = std::make_shared<CHSponsoredDisplayAttributes>();
    // A theme that is not sponsored leaves the attributes empty: no background, gradient or bar
    // colour.
    if (theme->isSponsored) {
        attributes->backgroundImageUrl = backgroundImageUrl;
        attributes->startGradientColor = theme->backgroundGradientStartColor;
        attributes->endGradientColor = theme->backgroundGradientEndColor;
        attributes->navigationBarColor = theme->navigationBarColor;
    }
    themeLoadStatus = 1;

    struct Flags {
        bool themeDone = false;
        bool themeSucceeded = false;
        bool logoDone = false;
        bool logoSucceeded = false;
    };
    // The theme view and the sponsored logo load at the same time; the shared flags let whichever
    // finishes second report. Without a logo URL, the theme callback reports alone.
    auto flags = std::make_shared<Flags>();
    const bool hasLogo = theme->logoUrl.has_value();
    const bool hasBackground = attributes->backgroundImageUrl.has_value();
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());

    mainView().showTheme(attributes, [weak, flags, hasLogo, completion](bool success) {
        flags->themeDone = true;
        flags->themeSucceeded = success;
        // While the logo is still loading, this result waits in the flags for the logo callback.
        if (hasLogo && !flags->logoDone) return;
        const bool combined = hasLogo ? (success && flags->logoSucceeded) : success;
        // The status is set only if the controller still exists.
        if (auto root = weak.lock()) root->themeLoadStatus = success ? 2 : 0;
        if (completion) completion(combined);
    });
    if (hasLogo) {
        featuredViewController->loadSponsoredLogoForceReload(
            force, [weak, flags, hasBackground, completion](bool success) {
                flags->logoDone = true;
                flags->logoSucceeded = success;
                // While the theme is still loading, this result waits in the flags for the theme
                // callback.
                if (!flags->themeDone) return;
                const bool combined = hasBackground ? (success && flags->themeSucceeded) : success;
                if (auto root = weak.lock()) root->themeLoadStatus = success ? 2 : 0;
                if (completion) completion(combined);
            });
    }
    // The bar colour is set at once; it is unset when the theme is not sponsored.
    navigationBarViewController->setThemedBackgroundColor(attributes->navigationBarColor);
}

// Channel page.

void CHMainViewControllerCommon::openChannelViewForChannel(const std::shared_ptr<CHChannel>& channel,
                                                           std::function<void()> onChannelOpened) {
    // A null channel or an opening under way does nothing but call onChannelOpened, so a caller's
    // continuation still runs.
    if (!channel || channelOpeningInProgress) {
        if (onChannelOpened) onChannelOpened();
        return;
    }
    channelViewController->setChannel(channel);
    // Stays set until channelOpened clears it; while set, further opens are refused and a dismiss
    // leaves the channel page attached.
    channelOpeningInProgress = true;
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    // A channel without an identifier is fetched with an empty id.
    const std::string channelId = channel->identifier.value_or("");
    // The fetch runs under the retry manager with key "channel:" plus the id, and a failure hands
    // back through retry. On success the refreshed channel replaces the one shown only if the same
    // channel id is still open.
    badNetworkRetryManager->executeAction(
        [weak, channelId](CHRetryManager::RetryBlock retry) {
            contentManager().retrieveChannelWithId(
                channelId, [weak, retry](bool success, const std::shared_ptr<CHChannel>& refreshed) {
                    if (!success) {
                        if (retry) retry();
                        return;
                    }
                    auto root = weak.lock();
                    if (!root || !refreshed) return;
                    auto open = root->currentlyOpenChannel();
                    if (open && open->identifier && refreshed->identifier && *open->identifier == *refreshed->identifier) {
                        root->channelViewController->setChannel(refreshed);
                        root->analyticsHelper->changeTargetedChannelToChannel(refreshed);
                    }
                });
        },
        "channel:" + channelId);
    // Once attached, currentlyOpenChannel reports this channel, before the fetch answers.
    addChildViewController(channelViewController);
    channelViewController->didMoveToParentViewController(this);
}

void CHMainViewControllerCommon::openChannelViewForChannel(const std::shared_ptr<CHChannel>& channel,
                                                           const std::shared_ptr<host::ui::View>& representedByCell,
                                                           const std::shared_ptr<host::ui::View>& inView) {
    openChannelViewForChannel(channel, representedByCell, inView, nullptr);
}

void CHMainViewControllerCommon::openChannelViewForChannel(const std::shared_ptr<CHChannel>& channel,
                                                           const std::shared_ptr<host::ui::View>& representedByCell,
                                                           const std::shared_ptr<host::ui::View>& inView,
                                                           std::function<void()> onChannelOpened) {
    if (!channel || channelOpeningInProgress) {
        if (onChannelOpened) onChannelOpened();
        return;
    }
    openChannelViewForChannel(channel, nullptr);
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    // Animates from the cell only when both the cell and its container are given; afterwards
    // channelOpened runs if the controller still exists, and onChannelOpened runs in any case.
    mainView().showChannelViewAnimated(representedByCell && inView, representedByCell, inView,
                                       [weak, channel, onChannelOpened] {
                                           if (auto root = weak.lock()) root->channelOpened(channel);
                                           if (onChannelOpened) onChannelOpened();
                                       });
}

void CHMainViewControllerCommon::openChannelViewForChannel(const std::shared_ptr<CHChannel>& channel,
                                                           const std::shared_ptr<const host::ui::Image>& image,
                                                           Rect imageFrame, Point imageCenter,
                                                           const std::shared_ptr<host::ui::View>& inView) {
    // This overload takes no callback, so a refused open just returns.
    if (!channel || channelOpeningInProgress) return;
    openChannelViewForChannel(channel, nullptr);
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    mainView().showChannelViewAnimated(
        image && inView, image, imageFrame, imageCenter, inView,
        host::base::bindWeak(weak, [channel](std::shared_ptr<CHMainViewControllerCommon> root) {
            root->channelOpened(channel);
        }));
}

void CHMainViewControllerCommon::channelOpened(const std::shared_ptr<CHChannel>& channel) {
    // Ends the opening and points analytics at the channel on the current page.
    channelOpeningInProgress = false;
    analyticsHelper->updatePlumeAnalyticsViewForDisplayedPage(m_currentPage, channel, nullptr);
    analyticsHelper->changeTargetedChannelToChannel(channel);
}

void CHMainViewControllerCommon::dismissOpenChannelViewAnimated(bool animated) {
    auto open = currentlyOpenChannel();
    std::shared_ptr<host::ui::View> tile;
    // The channel's tile in the current grid is scrolled into view, and its centre (in this view's
    // coordinates) and frame become the closing animation's target; with no grid or tile both stay
    // zero.
    if (auto grid = currentChannelsController(); grid && open) {
        grid->scrollToRelatedCellForItem(CHGridItem(open));
        tile = grid->titleCardCellViewForItem(CHGridItem(open));
    }
    Point center{0, 0};
    Rect rect{{0, 0}, {0, 0}};
    if (tile) {
        auto superview = tile->superview();
        center = superview ? superview->convertPointToView(tile->center(), view().get()) : tile->center();
        rect = tile->frame();
    }
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    mainView().hideChannelViewAnimated(
        animated, center, rect,
        host::base::bindWeak(weak, [](std::shared_ptr<CHMainViewControllerCommon> root) {
            root->analyticsHelper->updatePlumeAnalyticsViewForDisplayedPage(root->m_currentPage, nullptr,
                                                                            nullptr);
            // An open started during the closing animation reuses the same channel controller, so
            // it is removed only when no opening is under way.
            if (!root->channelOpeningInProgress)
                root->channelViewController->removeFromParentViewController();
        }));
    // The channel is cleared and analytics retarget the featured channel at once, before the
    // animation ends.
    channelViewController->setChannel(nullptr);
    analyticsHelper->changeTargetedChannelToChannel(contentManager().featuredChannel.get());
}

// Retry queue.

void CHMainViewControllerCommon::storedRetryOperationsCountChanged(size_t count) {
    storedRetryOperationsCountChanged(static_cast<int64_t>(count));
}

void CHMainViewControllerCommon::storedRetryOperationsCountChanged(int64_t count) {
    // Any stored operation stops the hint and logo and shows the bad-network view, inside the
    // player when it is open and on the main screen otherwise.
    if (count >= 1) {
        stopFirstTimeUseAnimation();
        stopAnimateZibbsEyesLogo();
        if (isVideoPlayerOpen()) {
            avPlayerViewController->badNetworkViewController->show();
        } else {
            badNetworkViewController->show();
        }
        return;
    }
    std::weak_ptr<CHMainViewControllerCommon> weak =
        std::static_pointer_cast<CHMainViewControllerCommon>(shared_from_this());
    // Below 1, both bad-network views hide, and each hide's completion calls the handler, which
    // restarts the logo and hint only when the count is exactly 0.
    auto hidden = host::base::bindWeak(weak, [count](std::shared_ptr<CHMainViewControllerCommon> root) {
        root->hideCompletitionHandlerWithOperationsCount(count);
    });
    // The player's bad-network view may not exist yet.
    if (avPlayerViewController->badNetworkViewController) {
        avPlayerViewController->badNetworkViewController->hideWithCompletionHandler(hidden);
    }
    badNetworkViewController->hideWithCompletionHandler(hidden);
}

void CHMainViewControllerCommon::hideCompletitionHandlerWithOperationsCount(int64_t count) {
    if (count == 0) startAnimateZibbsEyesLogoAndFirstTimeUseTimer();
}
