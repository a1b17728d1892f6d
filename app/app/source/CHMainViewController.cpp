/*
 * Specializes the shared main controller for this app. It adds a TV-guide page, a logo multi-tap,
 * a notifications prompt and orientation rules: phones may rotate except during playback, and
 * tablets stay in landscape. It also adds a first-time-use hint that plays on the featured page
 * after a quiet delay. Rotation, scrolling, closing the info view and starting the logo animation
 * all restart the hint's timer, and animateFirstTimeUse checks the model flag again when it fires.
 * Themes are picked by orientation here, with a sponsored background in portrait or landscape.
 */
#include "app/app/CHMainViewController.h"

#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHNotificationsManager.h"
#include "app/core/CHPlumeAds.h"
#include "app/core/CHTheme.h"
#include "host/base/BindWeak.h"
#include "host/base/Bundle.h"
#include "host/device/Device.h"
#include "host/ui/Application.h"
#include "host/ui/GestureRecognizer.h"
#include "host/vendor/ImageLoader.h"

#include <cmath>

namespace {

// Content always comes from the shared model's content manager.
CHContentManager& contentManager() { return CHModel::sharedInstance().contentManager(); }

std::string localized(const char* key) {
    auto bundle = host::base::Bundle::mainBundle();
    // Without a main bundle, the key itself is shown as the text.
    return bundle ? bundle->localizedString(key) : key;
}

} // namespace

CHMainViewController::~CHMainViewController() {
    // Cancels a pending hint timer when the controller goes away.
    if (animateFirstTimeUseTimer) animateFirstTimeUseTimer->invalidate();
}

void CHMainViewController::initWithNibName() {
    CHMainViewControllerCommon::initWithNibName();
    // The observer is registered with a weak reference to the controller; a status-bar frame
    // change asks for a new layout.
    std::weak_ptr<CHMainViewController> weak = std::static_pointer_cast<CHMainViewController>(shared_from_this());
    // The platform stand-in tells of a status-bar change once it happened.
    m_statusBarToken = host::base::NotificationCenter::defaultCenter().addObserver(
        host::ui::APPLICATION_DID_CHANGE_STATUS_BAR_FRAME_NOTIFICATION, nullptr, weak,
        &CHMainViewController::statusBarHeightChanged);
}

void CHMainViewController::viewDidLoad() {
    // Set before the base viewDidLoad, which hands pageHeadingStrings to the title bar; the order
    // matches the pages, TV guide first.
    pageHeadingStrings = {localized("tvguide_heading"), localized("featured_heading"), localized("channels_heading"),
                          localized("my_history_heading")};
    CHMainViewControllerCommon::viewDidLoad();
    auto self = std::static_pointer_cast<CHMainViewController>(shared_from_this());
    std::weak_ptr<CHMainViewController> weak = self;
    CHMainView& main = mainView();

    auto doubleTap = std::make_shared<host::ui::TapGestureRecognizer>(
        host::base::bindWeak(weak, [](CHMainViewController& root, host::ui::GestureRecognizer& recognizer) {
            if (recognizer.state() == host::ui::GestureState::ENDED) root.titleBarLogoDoubleTapped();
        }));
    // TITLE_LOGO_TAPS taps on the logo show the version in the info view, acted on only when the
    // gesture has ended.
    doubleTap->numberOfTapsRequired = TITLE_LOGO_TAPS;
    main.titleBarLogoImageView->addGestureRecognizer(doubleTap);

    // avPlayerViewController is created by the base viewDidLoad, so this must come after that
    // call.
    CHPlumeAds::setAdsBaseViewController(avPlayerViewController);
    // The info view starts hidden; mainChildViewControllerState reads its visibility as the Info
    // state.
    main.infoView()->setHidden(true);

    // The TV guide is attached as a child in the same order of steps as the base pages: add, set
    // view, then didMoveToParentViewController.
    tvGuideViewController = CHTVGuideViewController::create(self);
    addChildViewController(tvGuideViewController);
    main.setTvGuideView(tvGuideViewController->view());
    tvGuideViewController->didMoveToParentViewController(this);
}

void CHMainViewController::statusBarHeightChanged() {
    // Layout is only asked for once the view exists; before that, the first layout takes in the
    // new status bar.
    if (isViewLoaded()) view()->setNeedsLayout();
}

uint32_t CHMainViewController::supportedInterfaceOrientations() const {
    // mainChildViewControllerState is not const, hence the cast.
    auto& self = const_cast<CHMainViewController&>(*this);
    // Tablets are always landscape; phones are limited to landscape only while the player is
    // presented.
    if (host::device::interfaceIdiom() != host::device::IDIOM_PHONE ||
        self.mainChildViewControllerState() == CHMainChildStatePlayer) {
        return host::ui::ORIENTATION_MASK_LANDSCAPE;
    }
    return host::ui::ORIENTATION_MASK_ALL_BUT_UPSIDE_DOWN;
}

void CHMainViewController::willRotateToInterfaceOrientation(int32_t orientation, double durationSeconds) {
    CHMainViewControllerCommon::willRotateToInterfaceOrientation(orientation, durationSeconds);
    // Stops the hint, snaps the pages to a whole page of the old width, and reloads the theme for
    // the target orientation, forced and with no completion.
    stopFirstTimeUseAnimation();
    resetContentScrollViewToPage();
    showThemeWithPortraitOrientation(orientation == host::device::PORTRAIT, true, nullptr);
}

void CHMainViewController::didRotateFromInterfaceOrientation(int32_t fromOrientation) {
    CHMainViewControllerCommon::didRotateFromInterfaceOrientation(fromOrientation);
    // The hint's delay starts over after each rotation.
    startAnimateFirstTimeUseTimer();
}

void CHMainViewController::verticalScrollViewDidScroll() {
    // Each vertical scroll stops the hint and restarts its delay, so it shows only after
    // FIRST_TIME_USE_DELAY_SECONDS without scrolling.
    stopFirstTimeUseAnimation();
    startAnimateFirstTimeUseTimer();
}

void CHMainViewController::initNotificationsPromptViewController() {
    notificationsPromptViewController = std::make_shared<CHNotificationsViewController>();
    addChildViewController(notificationsPromptViewController);
    mainView().setNotificationsPromptView(notificationsPromptViewController->view());
    // The prompt starts hidden; its visibility is what mainChildViewControllerState reports as
    // NotificationPrompt.
    notificationsPromptViewController->view()->setHidden(true);
    notificationsPromptViewController->didMoveToParentViewController(this);
    std::weak_ptr<CHMainViewController> weak = std::static_pointer_cast<CHMainViewController>(shared_from_this());
    notificationsPromptViewController->setCloseNotificationPromptBlock(
        host::base::bindWeak(weak, [](std::shared_ptr<CHMainViewController> root) {
            root->notificationsPromptViewController->view()->setHidden(true);
            // On close, an open channel with an identifier has its channel page's notification
            // switch updated for that channel id.
            if (auto open = root->currentlyOpenChannel(); open && open->identifier) {
                root->channelViewController->switchNotificationReceiveAccordingChannelId(*open->identifier);
            }
        }));
}

void CHMainViewController::showNotificationPromptIfNeededForVideo(const std::shared_ptr<CHVideo>& video) {
    // The logo animation and the hint timer start whether or not the prompt then shows.
    startAnimateZibbsEyesLogoAndFirstTimeUseTimer();
    std::optional<std::string> channelId;
    // An open channel decides the channel; otherwise the manager picks one from the video; with
    // neither, channelId stays empty and the manager decides on that.
    if (auto open = currentlyOpenChannel()) {
        channelId = open->identifier;
    } else if (video) {
        channelId = CHNotificationsManager::sharedInstance().whichChannelIdAskForNotificationsForVideo(*video);
    }
    if (!CHNotificationsManager::sharedInstance().shouldAskUserToAllowNotificationsForChannelId(channelId)) return;
    auto channel = contentManager().channelForChannelIdentifier(channelId);
    // A channel id the content manager cannot find shows no prompt.
    if (!channel) return;
    notificationsPromptViewController->reloadNotificationDialogForChannelId(channel);
    notificationsPromptViewController->view()->setHidden(false);
}

void CHMainViewController::openNotificationViewForChannel(const std::shared_ptr<CHChannel>& channel) {
    if (!channel || !channel->identifier) return;
    // Unlike the video path, this asks shouldOpenNotificationViewForChannel and needs the channel
    // to carry an identifier.
    if (!CHNotificationsManager::sharedInstance().shouldOpenNotificationViewForChannel(*channel->identifier)) return;
    notificationsPromptViewController->reloadNotificationDialogForChannelId(channel);
    notificationsPromptViewController->view()->setHidden(false);
}

void CHMainViewController::infoButtonTapped(host::ui::Control&) {
    // The info view opens on its first tab each time; viewAppeared runs after the show animation,
    // if the controller still exists.
    infoViewController->setSelectedIndex(0);
    std::weak_ptr<CHMainViewController> weak = std::static_pointer_cast<CHMainViewController>(shared_from_this());
    mainView().showInfoViewWithCompletionHandler(host::base::bindWeak(
        weak, [](std::shared_ptr<CHMainViewController> root) { root->infoViewController->viewAppeared(); }));
}

void CHMainViewController::closeButtonTapped(host::ui::Control&) {
    std::weak_ptr<CHMainViewController> weak = std::static_pointer_cast<CHMainViewController>(shared_from_this());
    mainView().hideInfoViewWithCompletionHandler(
        host::base::bindWeak(weak, [](std::shared_ptr<CHMainViewController> root) {
            // After the info view hides, the hint timer restarts and the current page's impression
            // and view analytics are sent again.
            root->startAnimateFirstTimeUseTimer();
            root->sendImpressionAnalyticsWithSource(CHImpressionSourceThemeLoaded);
            root->analyticsHelper->updatePlumeAnalyticsViewForDisplayedPage(root->currentPage(), nullptr,
                                                                            nullptr);
        }));
}

void CHMainViewController::startAnimateZibbsEyesLogoAndFirstTimeUseTimer() {
    // Starts this class's hint timer, then the base logo animation.
    startAnimateFirstTimeUseTimer();
    CHMainViewControllerCommon::startAnimateZibbsEyesLogoAndFirstTimeUseTimer();
}

void CHMainViewController::startAnimateFirstTimeUseTimer() {
    // No timer at all once the model flag is off, as after a drag of the pages or a title tap.
    if (!CHModel::sharedInstance().showFirstTimeUseAnimation) return;
    // Cancelling the previous timer keeps at most one hint pending.
    if (animateFirstTimeUseTimer) animateFirstTimeUseTimer->invalidate();
    animateFirstTimeUseTimer.reset();
    std::weak_ptr<CHMainViewController> weak = std::static_pointer_cast<CHMainViewController>(shared_from_this());
    animateFirstTimeUseTimer = host::base::Timer::scheduledTimer(FIRST_TIME_USE_DELAY_SECONDS, false, weak,
                                                                 &CHMainViewController::animateFirstTimeUse);
}

void CHMainViewController::animateFirstTimeUse() {
    // Cleared first, so a later start finds no pending timer to cancel.
    animateFirstTimeUseTimer.reset();
    // Checked again when the timer fires, since a drag or title tap may have turned the flag off
    // during the delay; the hint plays only on the featured page.
    if (CHModel::sharedInstance().showFirstTimeUseAnimation && mainChildViewControllerState() == CHMainChildStateFeatured) {
        mainView().animateFirstTimeUse();
    }
}

void CHMainViewController::resetContentScrollViewToPage() {
    if (!isViewLoaded()) return;
    auto& scroll = *mainView().contentScrollView;
    const double x = scroll.contentOffset().x;
    const double w = scroll.bounds().size.width;
    // Snaps to the nearest whole page: with w = 375 and x = 400, r = 25 < 187.5 and x becomes 375;
    // with x = -10, r = 365 and x becomes 0.
    if (w < 1) return; // no pages to snap to before the first layout
    // Adding w first keeps r non-negative for a small negative offset. Kept in points rather than
    // whole points, so the result lands exactly on a page.
    const double r = std::fmod(x + w, w);
    const double y = scroll.contentOffset().y;
    if (r < w / 2) {
        scroll.setContentOffset(host::ui::Point{x - r, y});
    } else {
        scroll.setContentOffset(host::ui::Point{x + (w - r), y});
    }
}

// The bool argument is ignored; the reload is always forced.
void CHMainViewController::showThemeAndForceDataReload(bool, std::function<void(bool)> completion) {
    showThemeForceDataReload(true, std::move(completion));
}

void CHMainViewController::showThemeForceDataReload(bool force, std::function<void(bool)> completion) {
    // Orientation comes from orientationIsPortrait, so a tablet always gets the landscape
    // background.
    showThemeWithPortraitOrientation(orientationIsPortrait(), force, std::move(completion));
}

void CHMainViewController::showThemeWithPortraitOrientation(bool portrait, bool force,
                                                            std::function<void(bool)> completion) {
    auto channel = contentManager().featuredChannel.get();
    std::optional<host::base::Url> background;
    if (channel && channel->theme) {
        const CHTheme& theme = *channel->theme;
        // Only a sponsored theme passes a background; any other leaves it empty.
        if (theme.isSponsored) background = portrait ? theme.backgroundPortraitImageUrl : theme.backgroundLandscapeImageUrl;
        // In portrait the landscape image is fetched ahead, ready for a rotation that would show
        // it.
        if (portrait && theme.backgroundLandscapeImageUrl) {
            host::vendor::ImageLoader::shared().prefetch({theme.backgroundLandscapeImageUrl->absoluteString()}, true,
                                                         nullptr);
        }
    }
    showThemeWithBackground(background, force, std::move(completion));
}

std::shared_ptr<CHTitleCardControllerProtocol> CHMainViewController::currentChannelsController() {
    // The TV guide page has its own grid, which dismissOpenChannelViewAnimated uses to find the
    // channel's tile.
    if (currentPage() == CHMainChildStateTVGuide) return tvGuideViewController;
    return CHMainViewControllerCommon::currentChannelsController();
}

std::shared_ptr<CHTitleCardControllerProtocol> CHMainViewController::currentVideoTitleCardController() {
    // With a channel open, the channel page takes precedence, as in the base.
    if (!currentlyOpenChannel() && currentPage() == CHMainChildStateTVGuide) return tvGuideViewController;
    return CHMainViewControllerCommon::currentVideoTitleCardController();
}
