/*
 * Shows one channel's videos as a grid of title cards under a themed header. The
 * CHChannelViewController subclass adds a back button, a swipe-right close gesture and a bottom
 * notification panel. The channel lives in observableChannel: setChannel resets the scroll for a
 * different channel and stores it, and the observer registered in init runs channelChanged, which
 * updates the impression helper, loads the theme and reloads the grid. Theme loads carry a
 * generation number, so only the newest load can report, and a successful load triggers the
 * channel impression. While the grid's footer is on screen, the subclass shows the notification
 * panel and pads the play-all button; when the footer leaves, it undoes both.
 */
#include "app/screens/CHChannelViewController.h"

#include "app/core/CHModel.h"
#include "app/core/CHTheme.h"
#include "app/core/CHVideoHistoryManager.h"
#include "host/base/BindWeak.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/ui/Application.h"
#include "host/ui/GestureRecognizer.h"
#include "host/ui/Image.h"
#include "host/ui/Window.h"
#include "host/vendor/ImageLoader.h"

#include <algorithm>

using host::base::Color;
using host::ui::IndexPath;
using host::ui::Point;
using host::ui::Rect;
using host::ui::Size;

namespace {

constexpr Color CLEAR{0, 0, 0, 0};
constexpr Color WHITE{1, 1, 1, 1};
// The play-all button gets this padding while the notification panel shows. footerRequested
// compares against it to act only once per footer appearance.
constexpr double PANEL_PADDING = 60;

// An absent URL becomes an empty string; the theme code tests for emptiness to skip a load.
std::string urlString(const std::optional<host::base::Url>& url) { return url ? url->absoluteString() : ""; }

// Coming-soon videos get an overlay in their cell and are refused by didSelectItemAtIndexPath.
bool isComingSoon(const CHVideo& video) { return video.contentType == CHVideoContentType::COMING_SOON; }

} // namespace

// ---- CHChannelViewControllerCommon ---------------------------------------------------------------

void CHChannelViewControllerCommon::init() {
    CHCollectionViewController::init();
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    // The callback receives the previous and the new channel and forwards only the new one. The
    // registration is stored in m_channelObservation.
    m_channelObservation = observableChannel.observe(host::base::bindWeak(
        weakSelf, [](CHChannelViewControllerCommon& self, const std::shared_ptr<CHChannel>&,
                     const std::shared_ptr<CHChannel>& channel) { self.channelChanged(channel); }));
    impressionAnalyticsHelper = std::make_unique<CHImpressionAnalyticsHelper>();
}

// The grid items are the current channel's videos in order. Without a channel the list is empty,
// so indexPathForObject finds nothing.
std::vector<CHGridItem> CHChannelViewControllerCommon::elementsArray() const {
    auto current = channel();
    if (!current) return {};
    return std::vector<CHGridItem>(current->videos.begin(), current->videos.end());
}

// Both background views are inserted directly below the grid: the default art first, then the
// theme view. The theme view therefore sits above the default and covers it once it has an image
// or colour.
void CHChannelViewControllerCommon::viewDidLoad() {
    CHCollectionViewController::viewDidLoad();
    auto root = view();
    defaultBackgroundImageView = std::make_shared<host::ui::ImageView>(host::ui::Image::imageNamed("background_portrait"));
    root->insertSubviewBelow(defaultBackgroundImageView, thumbnailCollectionView.get());
    backgroundImageView = std::make_shared<host::ui::ImageView>();
    backgroundImageView->setBackgroundColor(CLEAR);
    root->insertSubviewBelow(backgroundImageView, thumbnailCollectionView.get());

    titleContainerView = std::make_shared<host::ui::View>();
    root->addSubview(titleContainerView);
    titleImageView = std::make_shared<host::ui::ImageView>();
    titleImageView->setBackgroundColor(CLEAR);
    titleImageView->setUserInteractionEnabled(true);
    titleImageView->setContentMode(host::ui::ContentMode::SCALE_ASPECT_FIT);
    titleContainerView->addSubview(titleImageView);

    // The data source is an aliasing shared_ptr: it shares the controller's ownership count but
    // points at its data-source base.
    auto self = shared_from_this();
    thumbnailCollectionView->setDataSource(
        std::shared_ptr<host::ui::CollectionViewDataSource>(self, static_cast<host::ui::CollectionViewDataSource*>(this)));
    thumbnailCollectionView->setDelegate(selfAsCollectionDelegate());
    // themeDisplayStatus is 1 while a theme loads, 2 once it has loaded or an impression was sent,
    // and 0 after a failed load.
    themeDisplayStatus = 0;
}

void CHChannelViewControllerCommon::viewWillAppear(bool animated) {
    CHCollectionViewController::viewWillAppear(animated);
    view()->setNeedsLayout();
}

// This is true only on a phone with a regular vertical size class. A tablet always gets false, so
// it never uses the phone-portrait theme or the one-column grid.
bool CHChannelViewControllerCommon::isPhonePortrait() {
    return CHIsPhone() && traitCollection().verticalSizeClass == host::ui::UserInterfaceSizeClass::REGULAR;
}

// The header is 95 tall on a tablet, 65 on a phone in portrait and 55 on a phone in landscape. It
// moves down 20 whenever the status bar's smaller side s is non-zero. The title image is inset 60
// on each side and g vertically. Example: a 375×667 phone in portrait with the status bar gives a
// header at y 20 with height 65, a title image at (60, 5, 255, 55), and the grid at (0, 85, 375,
// 582).
void CHChannelViewControllerCommon::viewWillLayoutSubviews() {
    CHCollectionViewController::viewWillLayoutSubviews();
    const Rect b = view()->bounds();
    const Rect statusBar = host::ui::Application::sharedApplication().statusBarFrame();
    const double s = std::min(statusBar.width(), statusBar.height());
    const double t = !CHIsPhone() ? 95 : (isPhonePortrait() ? 65 : 55);
    titleContainerView->setFrame(Rect(0, s > 0 ? 20 : 0, b.width(), t));
    const double g = CHIsPhone() ? 5 : 15;
    const Rect title = titleContainerView->frame();
    titleImageView->setFrame(Rect(60, g, title.width() - 120, title.height() - 2 * g));
    backgroundImageView->setFrame(b);
    defaultBackgroundImageView->setFrame(b);
    const double bottom = title.maxY();
    // This replaces the full-bounds frame that the base layout pass gave the grid, so the grid
    // starts below the header.
    thumbnailCollectionView->setFrame(Rect(0, bottom, b.width(), b.height() - bottom));
}

// A null channel or one without an identifier never counts as new. Otherwise the channel is new
// when nothing is shown yet or when it compares unequal to the current one. Passing the same
// channel again returns false, so scroll position and panel state are kept.
bool CHChannelViewControllerCommon::isNewChannel(const std::shared_ptr<CHChannel>& channel) const {
    if (!channel || !channel->identifier) return false;
    auto current = this->channel();
    return !current || !(*channel == *current);
}

void CHChannelViewControllerCommon::setChannel(const std::shared_ptr<CHChannel>& channel) {
    if (isNewChannel(channel) && thumbnailCollectionView) {
        // Back to the top without it counting as the user's scroll.
        auto& grid = *thumbnailCollectionView;
        auto gridDelegate = grid.collectionDelegate();
        // With no delegate attached, the reset offset cannot reach scrollViewDidScroll. The
        // play-all button and the subclass's didScroll flag therefore do not see it.
        grid.setDelegate(nullptr);
        grid.setContentOffset(Point{0, 0});
        grid.setDelegate(gridDelegate);
    }
    // Setting the observable is what reaches channelChanged, through the observer registered in
    // init.
    observableChannel.set(channel);
}

// The impression helper receives every value, null included. Theme and grid refresh only for a
// real channel.
void CHChannelViewControllerCommon::channelChanged(const std::shared_ptr<CHChannel>& channel) {
    impressionAnalyticsHelper->setChannel(channel);
    if (!channel) return;
    showTheme();
    if (thumbnailCollectionView) thumbnailCollectionView->reloadData();
}

// ---- Theme ----------------------------------------------------------------------------------------

void CHChannelViewControllerCommon::showTheme() {
    // The impression is sent only when the theme's images loaded successfully; a failed load sends
    // nothing.
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    showThemeWithCompletionBlock(
        host::base::bindWeak(weakSelf, [](CHChannelViewControllerCommon& self, bool success) {
            if (success)
                self.sendChannelImpressionAnalyticsWithSource(CHChannelImpressionSourceOnThemeLoaded);
        }));
}

void CHChannelViewControllerCommon::showThemeWithCompletionBlock(std::function<void(bool)> completion) {
    showThemeForPortraitOrientation(isPhonePortrait(), std::move(completion));
}

void CHChannelViewControllerCommon::showThemeForPortraitOrientation(bool portrait, std::function<void(bool)> completion) {
    // Called for its side effect of loading the view, so the image views used below exist.
    view();
    auto& loader = host::vendor::ImageLoader::shared();
    // A new theme replaces whatever an earlier one still loads.
    const uint64_t generation = ++m_themeGeneration;
    // Cancelling both views' pending loads stops an older image from landing after this theme's
    // images. Callbacks from older loads that still arrive are dropped by the generation check.
    loader.cancel(backgroundImageView.get());
    loader.cancel(titleImageView.get());

    auto current = channel();
    std::shared_ptr<CHTheme> theme = current ? current->theme : nullptr;
    themeDisplayStatus = 1;
    backgroundImageView->setImage(nullptr);
    // This colour shows until a background image arrives. Without a theme it becomes nullopt.
    backgroundImageView->setBackgroundColor(theme ? theme->backgroundColor : std::nullopt);

    const std::string portraitUrl = theme ? urlString(theme->backgroundPortraitImageUrl) : "";
    const std::string landscapeUrl = theme ? urlString(theme->backgroundLandscapeImageUrl) : "";
    const std::string logoUrl = theme ? urlString(theme->logoUrl) : "";
    if (portraitUrl.empty()) backgroundImageView->setImage(nullptr);
    // The logo is cleared only when there is none to load; otherwise it is left for the loader to
    // replace.
    if (logoUrl.empty()) titleImageView->setImage(nullptr);

    // Gradient colours apply immediately, without waiting for images, and only when a play-all
    // button exists.
    if (playAllButton && theme) {
        auto colors = std::make_shared<CHButtonGradientColors>();
        colors->startColor = theme->backgroundGradientStartColor;
        colors->endColor = theme->backgroundGradientEndColor;
        playAllButton->setButtonGradientColors(colors);
    }

    // With nothing to load the theme succeeds, but completion is posted to the main run loop, so
    // the caller never receives it before this method returns.
    if (portraitUrl.empty() && logoUrl.empty()) {
        if (completion) {
            host::base::MainRunLoop::shared().post([completion] { completion(true); });
        }
        return;
    }

    // In portrait the portrait image is used, and the landscape image is prefetched for a later
    // rotation. In landscape the landscape URL is used. Whether any background loads at all is
    // still decided by the portrait URL, through loadBackground below.
    std::string backgroundUrl = portraitUrl;
    if (portrait) {
        if (!landscapeUrl.empty()) loader.prefetch({landscapeUrl}, true, nullptr);
    } else {
        backgroundUrl = landscapeUrl;
    }

    // The theme is shown once every picture it names has loaded: a missing picture counts as
    // done, a failed one fails the theme, and the answer is given once, after the last load.
    struct Loads {
        int pending = 0;
        bool success = true;
    };
    // Both callbacks share this counter. pending is set before either load starts, so a load that
    // completes synchronously takes it from 2 to 1, not to zero.
    auto loads = std::make_shared<Loads>();
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    auto finished = host::base::bindWeak(
        weakSelf, [loads, generation, completion](CHChannelViewControllerCommon& self,
                                                  const std::shared_ptr<const host::ui::Image>& image,
                                                  const std::optional<std::string>&) {
            // A newer call has raised m_themeGeneration, so this result belongs to a replaced
            // theme. It is ignored, and pending is left untouched.
            if (self.m_themeGeneration != generation) return;
            // A single null image fails the whole theme, and success stays false once it has been
            // cleared.
            loads->success = loads->success && image != nullptr;
            // Example: background and logo both load, so pending is 2. The first callback leaves 1
            // and returns; the second reaches 0 and reports.
            if (--loads->pending > 0) return;
            self.themeDisplayStatus = loads->success ? 2 : 0;
            if (completion) completion(loads->success);
        });
    const bool loadBackground = !portraitUrl.empty();
    const bool loadLogo = !logoUrl.empty();
    loads->pending = (loadBackground ? 1 : 0) + (loadLogo ? 1 : 0);
    if (loadBackground) loader.load(backgroundImageView, backgroundUrl, nullptr, true, finished);
    if (loadLogo) loader.load(titleImageView, logoUrl, nullptr, true, finished);
}

// ---- Impression -----------------------------------------------------------------------------------

void CHChannelViewControllerCommon::sendChannelImpressionAnalyticsWithSource(int64_t source) {
    // isViewLoaded is checked first, so short-circuiting keeps the visibility test from loading
    // the view. The view also has to be in a window, not hidden, and the main controller has to be
    // in CHANNEL_PAGE_STATE. The status is set to 2 before the helper decides whether to send.
    auto root = mainViewControllerDelegate.lock();
    const bool visible = isViewLoaded() && view()->window() != nullptr && !view()->isHidden() && root &&
                         root->mainViewState() == CHANNEL_PAGE_STATE;
    themeDisplayStatus = 2;
    if (impressionAnalyticsHelper->shouldSendImpressionAnalyticsWhenChannelViewIsVisible(visible, true)) {
        impressionAnalyticsHelper->sendChannelImpressionAnalyticsWithEventSource(source);
    }
}

// ---- Grid -----------------------------------------------------------------------------------------

int64_t CHChannelViewControllerCommon::numberOfItemsInSection(host::ui::CollectionView&, int64_t) {
    auto current = channel();
    return current ? static_cast<int64_t>(current->videos.size()) : 0;
}

// Dequeues a title-card cell and fills it from the video at indexPath.item.
std::shared_ptr<host::ui::CollectionViewCell> CHChannelViewControllerCommon::cellForItemAtIndexPath(
    host::ui::CollectionView& view, const IndexPath& indexPath) {
    auto cell = std::static_pointer_cast<CHCollectionViewCell>(
        view.dequeueReusableCellWithReuseIdentifier(CELL_IDENTIFIER, indexPath));
    auto current = channel();
    const auto row = static_cast<size_t>(indexPath.item);
    // An out-of-range row or a null video returns the dequeued cell without configuring it.
    if (!current || indexPath.item < 0 || row >= current->videos.size() || !current->videos[row]) return cell;
    const auto& video = *current->videos[row];
    // More than four videos means smaller tiles (see sizeForItemAtIndexPath), so the small
    // thumbnail is used. Four or fewer use the medium one.
    const auto& url = current->videos.size() > 4 ? video.thumbnailUrlSmall : video.thumbnailUrlMedium;
    host::vendor::ImageLoader::shared().load(cell->titleCardImageView, urlString(url),
                                             host::ui::Image::imageNamed("titlecard_placeholder"), true, nullptr);
    const bool comingSoon = isComingSoon(video);
    // The NEW banner shows only for a video the history manager marks as new and that is not
    // coming soon.
    cell->setBannerNewHidden(!(CHModel::sharedInstance().videoHistoryManager().isNewVideo(video) && !comingSoon));
    const double margin = CHIsPhone() ? 1.5 : 2;
    cell->setBorderMargin(CHChannelCellBorderWidth{margin, margin, margin, margin});
    cell->setShadowOffset(Size{6, 4});
    cell->setBackgroundColor(WHITE);
    if (comingSoon) {
        // The title card's current image becomes the overlay's mask.
        cell->showComingSoonOverlayWithPublicationDate(video.publicationDate, cell->titleCardImageView->image());
    } else {
        cell->hideComingSoonOverlay();
    }
    cell->setNeedsLayout();
    return cell;
}

// Column count n: up to 2 videos gives 1 column in phone portrait and 2 otherwise; 3 or 4 videos
// give 2; more give 2 in phone portrait and 3 otherwise. The width divides what is left after n+1
// spacings, clamped at 0, and the height keeps 16:9. Example: 3 videos in landscape gives n = 2,
// width (W − 3·TILE_SPACING)/2, height width·9/16.
std::optional<Size> CHChannelViewControllerCommon::sizeForItemAtIndexPath(host::ui::CollectionView& view,
                                                                          host::ui::CollectionViewLayout&,
                                                                          const IndexPath&) {
    auto current = channel();
    const size_t count = current ? current->videos.size() : 0;
    const bool portrait = isPhonePortrait();
    int n;
    if (count <= 2) {
        n = portrait ? 1 : 2;
    } else if (count <= 4) {
        n = 2;
    } else {
        n = portrait ? 2 : 3;
    }
    const double width = std::max(0.0, (view.bounds().width() - (n + 1) * TILE_SPACING) / n);
    return Size{width, width * 9 / 16};
}

std::optional<host::ui::EdgeInsets> CHChannelViewControllerCommon::insetForSectionAtIndex(
    host::ui::CollectionView&, host::ui::CollectionViewLayout&, int64_t) {
    // The insets and both spacings all equal TILE_SPACING, which is what the n+1 spacings in the
    // width formula assume.
    return host::ui::EdgeInsets{TILE_SPACING, TILE_SPACING, TILE_SPACING, TILE_SPACING};
}

std::optional<double> CHChannelViewControllerCommon::minimumLineSpacingForSectionAtIndex(
    host::ui::CollectionView&, host::ui::CollectionViewLayout&, int64_t) {
    return TILE_SPACING;
}

std::optional<double> CHChannelViewControllerCommon::minimumInteritemSpacingForSectionAtIndex(
    host::ui::CollectionView&, host::ui::CollectionViewLayout&, int64_t) {
    return TILE_SPACING;
}

// Nothing happens without a live, responding delegate, or for an out-of-range row, a null video, a
// coming-soon video or a video without a rendition URL.
void CHChannelViewControllerCommon::didSelectItemAtIndexPath(host::ui::CollectionView& view, const IndexPath& indexPath) {
    auto delegate = playVideoDelegate.lock();
    if (!delegate || !delegate->respondsToPlayVideo()) return;
    auto current = channel();
    const auto row = static_cast<size_t>(indexPath.item);
    if (!current || indexPath.item < 0 || row >= current->videos.size()) return;
    auto video = current->videos[row];
    if (!video || isComingSoon(*video) || !video->renditionUrl) return;
    auto cell = view.cellForItemAtIndexPath(indexPath);
    // The tapped cell, the row and the whole video list are passed. The final argument is false
    // here and true in playAllButtonTapped.
    delegate->hasRequestedToPlayVideo(*this, video, current, current->videos, cell, indexPath.item, false);
    // The NEW banner is hidden right after play is requested, and only if the cell is a
    // CHCollectionViewCellCommon.
    if (auto titleCard = std::dynamic_pointer_cast<CHCollectionViewCellCommon>(cell)) titleCard->setBannerNewHidden(true);
}

// The playlist keeps, in channel order, every video that has a rendition URL, including
// coming-soon ones. An empty playlist does nothing; otherwise the first entry starts at index 0,
// and the button itself is passed as the source view.
void CHChannelViewControllerCommon::playAllButtonTapped(CHRoundedButton& button) {
    auto delegate = playVideoDelegate.lock();
    auto current = channel();
    if (!delegate || !delegate->respondsToPlayVideo() || !current) return;
    CHVideoList playlist;
    for (const auto& video : current->videos) {
        if (video && video->renditionUrl) playlist.push_back(video);
    }
    if (playlist.empty()) return;
    delegate->hasRequestedToPlayVideo(*this, playlist.front(), current, playlist,
                                      std::static_pointer_cast<host::ui::View>(button.shared_from_this()), 0, true);
}

// ---- CHChannelViewController ----------------------------------------------------------------------

void CHChannelViewController::viewDidLoad() {
    // With the footer registered, the grid asks viewForSupplementaryElementOfKind for it. The
    // footer appearing and leaving then drives the notification panel.
    CHChannelViewControllerCommon::viewDidLoad();
    thumbnailCollectionView->registerClassForSupplementaryViewOfKind<host::ui::CollectionReusableView>(
        host::ui::ELEMENT_KIND_SECTION_FOOTER, FOOTER_IDENTIFIER);

    backButton = std::make_shared<host::ui::Button>();
    backButtonLabel = std::make_shared<host::ui::Label>();
    backButtonLabel->setTextColor(WHITE);
    backButtonLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    backButtonLabel->setBackgroundColor(CLEAR);
    const host::ui::Font font = host::ui::Font::fontWithName("StandaloneOnly", 25);
    backButtonLabel->setFont(font);
    // The back arrow comes from the symbol font, with empty text when the key has no symbol. It
    // carries a 70% black shadow offset by 1,1.
    backButtonLabel->setAttributedText({host::ui::TextRun{
        CHSymbolFontManager::symbolicCharacterForKey("back_arrow", "StandaloneOnly").value_or(""), font, WHITE,
        host::ui::TextShadow{Color{0, 0, 0, 0.7}, Size{1, 1}, 0}}});
    backButton->addSubview(backButtonLabel);
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    backButton->addTarget(weakSelf, &CHChannelViewController::backButtonPressed,
                          host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    backButton->setAccessibilityIdentifier("channel_back_button");
    titleContainerView->addSubview(backButton);

    channelReceiveNotificationView = CHChannelReceiveNotificationView::create();
    // The panel locks its delegate before each use, so it holds the controller only weakly, and
    // this aliasing pointer creates no ownership cycle.
    channelReceiveNotificationView->delegate = std::shared_ptr<CHChannelReceiveNotificationProtocol>(
        shared_from_this(), static_cast<CHChannelReceiveNotificationProtocol*>(this));
    view()->addSubview(channelReceiveNotificationView);

    // A rightward swipe on the grid closes the channel, but only once the gesture reaches ENDED.
    auto swipe = std::make_shared<host::ui::SwipeGestureRecognizer>(host::base::bindWeak(
        weakSelf, [](CHChannelViewController& self, host::ui::GestureRecognizer& recognizer) {
            if (recognizer.state() == host::ui::GestureState::ENDED) self.swipeRightDetected();
        }));
    swipe->direction = host::ui::SWIPE_RIGHT;
    thumbnailCollectionView->addGestureRecognizer(swipe);
}

// The back button is a square as tall as the header, at its left edge. The panel is pinned
// full-width to the bottom at HEIGHT and sits above the grid because it was added after it.
void CHChannelViewController::viewWillLayoutSubviews() {
    CHChannelViewControllerCommon::viewWillLayoutSubviews();
    const double side = titleContainerView->frame().height();
    backButton->setFrame(Rect(0, 0, side, side));
    backButtonLabel->setFrame(backButton->bounds());
    const Rect b = view()->bounds();
    channelReceiveNotificationView->setFrame(
        Rect(0, b.height() - CHChannelReceiveNotificationView::HEIGHT, b.width(), CHChannelReceiveNotificationView::HEIGHT));
}

void CHChannelViewController::willRotateToInterfaceOrientation(int32_t orientation, double durationSeconds) {
    CHChannelViewControllerCommon::willRotateToInterfaceOrientation(orientation, durationSeconds);
    // The theme reloads for the new orientation, treated as portrait only on a phone rotating to
    // PORTRAIT. No completion is passed, so no impression is sent.
    showThemeForPortraitOrientation(CHIsPhone() && orientation == host::device::PORTRAIT, nullptr);
    // Makes the next footerRequested relayout even after the user has scrolled.
    didRotate = true;
}

// For a different channel this loads the view, shows play-all without animation, drops any panel
// padding with an immediate relayout, clears both flags and sets the switch. isNewChannel has
// already required an identifier, so *identifier has a value here.
void CHChannelViewController::setChannel(const std::shared_ptr<CHChannel>& channel) {
    if (isNewChannel(channel)) {
        view();
        playAllButton->showAnimated(false);
        if (playAllButton->padding() != 0) {
            playAllButton->setPadding(0);
            layoutAgain();
        }
        didScroll = false;
        didRotate = false;
        switchNotificationReceiveAccordingChannelId(*channel->identifier);
    }
    CHChannelViewControllerCommon::setChannel(channel);
}

void CHChannelViewController::switchNotificationReceiveAccordingChannelId(const std::string& channelId) {
    // Loads the view so the notification panel exists before its switch is set.
    view();
    if (CHModel::sharedInstance().isSubscribedNotificationChannelId(channelId)) {
        channelReceiveNotificationView->setSwitchOn();
    } else {
        channelReceiveNotificationView->setSwitchOff();
    }
}

void CHChannelViewController::scrollViewDidScroll(host::ui::ScrollView& scrollView) {
    CHChannelViewControllerCommon::scrollViewDidScroll(scrollView);
    // Only real delegate callbacks set this. setChannel's offset reset runs with the delegate
    // detached, so it leaves the flag false.
    didScroll = true;
}

// Forces layout now instead of at the next pass, so padding changes take effect at once.
void CHChannelViewController::layoutAgain() {
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
}

std::shared_ptr<host::ui::CollectionReusableView> CHChannelViewController::viewForSupplementaryElementOfKind(
    host::ui::CollectionView& view, const std::string& kind, const IndexPath& indexPath) {
    auto footer = view.dequeueReusableSupplementaryViewOfKind(kind, FOOTER_IDENTIFIER, indexPath);
    // Asked for when the end of the list comes into view.
    if (kind == host::ui::ELEMENT_KIND_SECTION_FOOTER) footerRequested();
    return footer;
}

// A padding equal to PANEL_PADDING marks the panel as already shown, so repeated footer requests
// do nothing. Layout is forced at once when the user has not scrolled, such as a short list whose
// footer is visible from the start, or after a rotation, whose flag is cleared here.
void CHChannelViewController::footerRequested() {
    if (playAllButton->padding() == PANEL_PADDING) return;
    channelReceiveNotificationView->showAnimated(true);
    playAllButton->setPadding(PANEL_PADDING);
    if (!didScroll || didRotate) {
        didRotate = false;
        layoutAgain();
    }
}

std::optional<Size> CHChannelViewController::referenceSizeForFooterInSection(host::ui::CollectionView& view,
                                                                            host::ui::CollectionViewLayout&, int64_t) {
    return Size{view.bounds().width(), FOOTER_HEIGHT};
}

void CHChannelViewController::didEndDisplayingSupplementaryView(host::ui::CollectionView&,
                                                                host::ui::CollectionReusableView&,
                                                                const std::string& kind, const IndexPath&) {
    if (kind == host::ui::ELEMENT_KIND_SECTION_FOOTER) footerLeft();
}

// The padding is removed and the panel fades out. Layout is forced only while the user has not
// scrolled.
void CHChannelViewController::footerLeft() {
    playAllButton->setPadding(0);
    channelReceiveNotificationView->hideAnimated(true);
    if (!didScroll) layoutAgain();
}

// The switch's new value is not used. The switch and the button both open the main controller's
// notification view for the current channel.
void CHChannelViewController::notificationSwitchSubscribed(bool) { openNotificationView(); }

void CHChannelViewController::notificationButtonPressed() { openNotificationView(); }

void CHChannelViewController::openNotificationView() {
    auto root = mainViewControllerDelegate.lock();
    if (root && root->respondsToOpenNotificationViewForChannel()) root->openNotificationViewForChannel(channel());
}

void CHChannelViewController::backButtonPressed() { closeChannel(); }

void CHChannelViewController::swipeRightDetected() { closeChannel(); }

// The back button and the swipe both dismiss with animation, through the weak delegate and only
// when it responds.
void CHChannelViewController::closeChannel() {
    auto target = delegate.lock();
    if (target && target->respondsToDismissOpenChannelViewAnimated()) target->dismissOpenChannelViewAnimated(true);
}
