/*
 * Drives the featured-channel screen: a thumbnail grid of the featured channel's videos, an
 * optional sponsor-logo header, and, when the channel has a banner, a slanted banner view placed
 * in the grid's top content inset. The Common class supplies the grid's data source and delegate
 * callbacks, reading the model's featured channel afresh on every call. CHFeaturedViewController
 * overrides these to split tablet grids into two sections and to manage the banner. The banner's
 * frame, visibility and button theme are recomputed on layout, scroll and rotation, and when the
 * observed featured channel changes after viewDidLoad. Taps go to weakly held delegates.
 */
#include "app/screens/CHFeaturedViewController.h"

#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "app/core/CHTheme.h"
#include "app/core/CHVideoHistoryManager.h"
#include "app/screens/CHExtensions.h"
#include "host/base/BindWeak.h"
#include "host/base/RunLoop.h"
#include "host/ui/Image.h"
#include "host/vendor/ImageLoader.h"

#include <algorithm>
#include <numbers>

using host::base::Color;
using host::ui::IndexPath;
using host::ui::Point;
using host::ui::Rect;
using host::ui::Size;

namespace {

constexpr double INSET = 16;
constexpr double HEADER_HEIGHT = 60;
constexpr Color CLEAR{0, 0, 0, 0};
constexpr Color WHITE{1, 1, 1, 1};
constexpr Color BLACK{0, 0, 0, 1};

// Every helper below goes through this, so results always follow the current featured channel
// rather than a cached copy.
std::shared_ptr<CHChannel> featured() { return CHModel::sharedInstance().contentManager().featuredChannel.get(); }

CHVideoList featuredVideos() {
    auto channel = featured();
    // With no featured channel the list is empty, so item counts come out as zero.
    return channel ? channel->videos : CHVideoList{};
}

bool hasBanner() {
    auto channel = featured();
    return channel && channel->channelBanner;
}

// A missing URL becomes an empty string, which is passed on to the image loader unchanged.
std::string urlString(const std::optional<host::base::Url>& url) { return url ? url->absoluteString() : ""; }

// Degrees to radians, for the button tilt: -11 gives about -0.192.
double degrees(double d) { return d * std::numbers::pi / 180; }

} // namespace

// ---- CHFeaturedCollectionViewHeader --------------------------------------------------------------

CHFeaturedCollectionViewHeader::CHFeaturedCollectionViewHeader()
    : sponsoredLogoImageView(std::make_shared<host::ui::ImageView>()) {
    sponsoredLogoImageView->setBackgroundColor(CLEAR);
    sponsoredLogoImageView->setContentMode(host::ui::ContentMode::SCALE_ASPECT_FIT);
}

void CHFeaturedCollectionViewHeader::layoutSubviews() {
    CollectionReusableView::layoutSubviews();
    // Added on the first layout only; the superview check stops it from being added twice.
    if (!sponsoredLogoImageView->superview()) addSubview(sponsoredLogoImageView);
    const Rect b = bounds();
    // The logo fills the header below an 8-point top gap. The clamp keeps the height at zero for
    // headers shorter than 8, such as the zero-height header shown when the channel is
    // unsponsored.
    sponsoredLogoImageView->setFrame(Rect(0, 8, b.width(), std::max(b.height() - 8, 0.0)));
}

// ---- CHFeaturedBanner ----------------------------------------------------------------------------

std::shared_ptr<CHFeaturedBanner> CHFeaturedBanner::initWithCutAway(double cutAway) {
    // Builds the view tree. The image sits in a container that is masked to the slanted shape,
    // with the white edge line on top. The button is added to the banner itself, so it lies
    // outside the mask.
    auto banner = std::make_shared<CHFeaturedBanner>();
    banner->cutAway = cutAway;
    banner->containerView = std::make_shared<host::ui::View>();
    banner->addSubview(banner->containerView);
    banner->bannerImageView = std::make_shared<host::ui::ImageView>();
    banner->bannerImageView->setContentMode(host::ui::ContentMode::SCALE_ASPECT_FILL);
    banner->containerView->addSubview(banner->bannerImageView);
    banner->headerMaskLayer = std::make_shared<host::ui::ShapeLayer>();
    banner->headerMaskLayer->fillColor = BLACK;
    // Only the area filled by the mask path shows. An opaque fill leaves that area fully visible.
    banner->containerView->layer()->setMask(banner->headerMaskLayer);
    banner->whiteLine = std::make_shared<host::ui::ShapeLayer>();
    banner->whiteLine->lineWidth = 2;
    banner->whiteLine->strokeColor = WHITE;
    // No fill, so only the stroke draws the slanted bottom edge.
    banner->whiteLine->fillColor = std::nullopt;
    banner->containerView->layer()->addSublayer(banner->whiteLine);

    banner->bannerButton = CHRoundedButton::init();
    banner->bannerButton->setBackgroundColor(CLEAR);
    banner->bannerButton->setAccessibilityIdentifier(BUTTON_IDENTIFIER);
    banner->bannerButton->setText(CHLocalizedString("channel_banner_watch_now_button"));
    banner->bannerButton->setContainerView(banner);
    banner->addSubview(banner->bannerButton);
    // The button is given a weak reference as its target rather than the owning pointer.
    std::weak_ptr<CHFeaturedBanner> weakBanner = banner;
    banner->bannerButton->addTarget(weakBanner, &CHFeaturedBanner::bannerButtonTapped,
                                    host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    return banner;
}

void CHFeaturedBanner::layoutSubviews() {
    View::layoutSubviews();
    const Rect b = bounds();
    const double w = b.width();
    const double h = b.height();
    const double c = CHIsPhone() ? 20 : 40;
    // The image is larger than the banner by c in each dimension and centered, so it overhangs 10
    // or 20 points per side. Example: a 320x200 phone banner gives a 340x220 image centered at
    // (160,100). This overhang covers the motion-effect shift from parallaxBanner.
    bannerImageView->setBounds(Rect(0, 0, w + c, h + c));
    bannerImageView->setCenter(Point{w / 2, h / 2});
    containerView->setFrame(b);
    headerMaskLayer->setFrame(Rect(0, 0, w, h));
    // The mask is a quadrilateral: the full top edge, the right edge down to h - cutAway, and the
    // left edge down to h. Example: w 320, h 200, cutAway 60 puts the right corner at y 140.
    host::ui::BezierPath mask;
    mask.moveTo(Point{0, 0});
    mask.lineTo(Point{w, 0});
    mask.lineTo(Point{w, h - cutAway});
    mask.lineTo(Point{0, h});
    headerMaskLayer->path = mask;
    whiteLine->setFrame(Rect(0, 0, w, h));
    // The white line traces the same slanted bottom edge as the mask, from bottom-left up to the
    // right corner.
    host::ui::BezierPath line;
    line.moveTo(Point{0, h});
    line.lineTo(Point{w, h - cutAway});
    whiteLine->path = line;
    // The button's position depends on the bounds and cutAway, so it is placed again after every
    // layout.
    positionButtonForCurrentOrientation();
}

void CHFeaturedBanner::positionButtonForCurrentOrientation() {
    const bool phone = CHIsPhone();
    // The transform is reset first, so the 100-point frame is set on the unrotated button and only
    // then rotated.
    bannerButton->setTransform(host::ui::AffineTransform::identity());
    bannerButton->setFrame(Rect(0, 0, 100, phone ? 32 : 43));
    double angle = -4;
    if (phone) {
        auto page = delegate.lock();
        const bool portrait = page && page->respondsToOrientationIsPortrait() && page->orientationIsPortrait();
        // Tilts: tablet -4°, phone portrait -11°, phone landscape -6°. A dead delegate, or one
        // that does not implement the check, counts as landscape.
        angle = portrait ? -11 : -6;
    }
    bannerButton->setTransform(host::ui::AffineTransform::makeRotation(degrees(angle)));
    const Rect b = bounds();
    // Centered horizontally, halfway up the cut-away band: h 200 with cutAway 60 gives y 170.
    bannerButton->setCenter(Point{b.width() / 2, b.height() - cutAway / 2});
}

void CHFeaturedBanner::switchToImageForUrl(const std::string& url) {
    loadImageForUrl(url);
    parallaxBanner();
}

void CHFeaturedBanner::loadImageForUrl(const std::string& url) {
    // The placeholder image shows until the URL finishes loading.
    host::vendor::ImageLoader::shared().load(bannerImageView, url, host::ui::Image::imageNamed("titlecard_placeholder"),
                                             true, nullptr);
}

void CHFeaturedBanner::parallaxBanner() {
    std::weak_ptr<host::ui::ImageView> weakImage = bannerImageView;
    // Two animations: the first clears old motion effects, the second adds new ones. Both hold the
    // image view only weakly.
    host::ui::View::animateWithDuration(
        0.5, host::base::bindWeak(weakImage, &host::ui::ImageView::removeAllMotionEffects));
    const double range = CHIsPhone() ? 1 : 5;
    host::ui::View::animateWithDuration(
        0.5, host::base::bindWeak(weakImage, [range](host::ui::ImageView& image) {
            // The shift is ±1 point on phone and ±5 on tablet, well inside the 10/20-point
            // overhang set in layoutSubviews.
            image.addMotionEffect(host::ui::MotionEffect{"center.x", true, -range, range});
            image.addMotionEffect(host::ui::MotionEffect{"center.y", false, -range, range});
        }));
}

void CHFeaturedBanner::bannerButtonTapped() {
    auto page = delegate.lock();
    // Forwarded only when the page is alive and implements the callback.
    if (page && page->respondsToWatchNowButtonTapped()) page->watchNowButtonTapped();
}

// ---- CHFeaturedViewControllerCommon --------------------------------------------------------------

std::vector<CHGridItem> CHFeaturedViewControllerCommon::elementsArray() const {
    // Grid items are the featured videos, in the channel's order.
    auto videos = featuredVideos();
    return std::vector<CHGridItem>(videos.begin(), videos.end());
}

std::shared_ptr<CHChannel> CHFeaturedViewControllerCommon::channel() const { return featured(); }

void CHFeaturedViewControllerCommon::viewDidLoad() {
    CHCollectionViewController::viewDidLoad();
    auto self = shared_from_this();
    thumbnailCollectionView->setDataSource(
        std::shared_ptr<host::ui::CollectionViewDataSource>(self, static_cast<host::ui::CollectionViewDataSource*>(this)));
    thumbnailCollectionView->setDelegate(selfAsCollectionDelegate());
    thumbnailCollectionView->registerClassForSupplementaryViewOfKind<CHFeaturedCollectionViewHeader>(
        host::ui::ELEMENT_KIND_SECTION_HEADER, CHFeaturedCollectionViewHeader::IDENTIFIER);
}

void CHFeaturedViewControllerCommon::viewWillLayoutSubviews() {
    CHCollectionViewController::viewWillLayoutSubviews();
    // The grid fills the controller's view.
    thumbnailCollectionView->setFrame(Rect(0, 0, view()->bounds().width(), view()->bounds().height()));
}

std::shared_ptr<CHVideo> CHFeaturedViewControllerCommon::getVideoAtIndexPath(const IndexPath& indexPath,
                                                                              const std::shared_ptr<CHChannel>& channel) {
    // A null channel, or an item that is negative or past the end, yields null. The cell then
    // loads an empty URL.
    if (!channel || indexPath.item < 0 || static_cast<size_t>(indexPath.item) >= channel->videos.size()) return nullptr;
    return channel->videos[static_cast<size_t>(indexPath.item)];
}

std::string CHFeaturedViewControllerCommon::getThumbnailUrlAtIndexPath(const IndexPath&, const std::shared_ptr<CHChannel>&,
                                                                       const CHVideo& video) {
    return urlString(video.thumbnailUrlSmall);
}

double CHFeaturedViewControllerCommon::getItemWidthForSection(int64_t, double collectionWidth) {
    // Four columns after 80 points of margins and gaps: a width of 1024 gives 236.
    return (collectionWidth - 80) / 4;
}

int64_t CHFeaturedViewControllerCommon::getNumberOfItemsInSection(int64_t) {
    return static_cast<int64_t>(featuredVideos().size());
}

bool CHFeaturedViewControllerCommon::hasSponsorHeader() const {
    auto channel = featured();
    // Needs a sponsored theme and a logo URL. This decides whether the section-0 header gets any
    // height.
    return channel && channel->theme && channel->theme->isSponsored && channel->theme->logoUrl;
}

int64_t CHFeaturedViewControllerCommon::numberOfSectionsInCollectionView(host::ui::CollectionView&) { return 1; }

int64_t CHFeaturedViewControllerCommon::numberOfItemsInSection(host::ui::CollectionView&, int64_t section) {
    return getNumberOfItemsInSection(section);
}

std::shared_ptr<host::ui::CollectionViewCell> CHFeaturedViewControllerCommon::cellForItemAtIndexPath(
    host::ui::CollectionView& view, const IndexPath& indexPath) {
    // Unchecked cast; it assumes the class registered for CELL_IDENTIFIER is a
    // CHCollectionViewCell.
    auto cell = std::static_pointer_cast<CHCollectionViewCell>(
        view.dequeueReusableCellWithReuseIdentifier(CELL_IDENTIFIER, indexPath));
    auto channel = featured();
    auto video = getVideoAtIndexPath(indexPath, channel);
    const std::string url = video ? getThumbnailUrlAtIndexPath(indexPath, channel, *video) : "";
    host::vendor::ImageLoader::shared().load(cell->titleCardImageView, url,
                                             host::ui::Image::imageNamed("titlecard_placeholder"), true, nullptr);
    // The "new" badge shows only when a video exists and the history manager reports it as new.
    cell->setBannerNewHidden(!(video && CHModel::sharedInstance().videoHistoryManager().isNewVideo(*video)));
    cell->setShadowOffset(Size{6, 4});
    const double margin = CHIsPhone() ? 1.5 : 2;
    cell->setBorderMargin(CHChannelCellBorderWidth{margin, margin, margin, margin});
    cell->setBackgroundColor(WHITE);
    cell->setNeedsLayout();
    return cell;
}

std::shared_ptr<host::ui::CollectionReusableView> CHFeaturedViewControllerCommon::viewForSupplementaryElementOfKind(
    host::ui::CollectionView& view, const std::string& kind, const IndexPath& indexPath) {
    auto header = std::static_pointer_cast<CHFeaturedCollectionViewHeader>(
        view.dequeueReusableSupplementaryViewOfKind(kind, CHFeaturedCollectionViewHeader::IDENTIFIER, indexPath));
    auto channel = featured();
    const std::string url = channel && channel->theme ? urlString(channel->theme->logoUrl) : "";
    host::vendor::ImageLoader::shared().load(header->sponsoredLogoImageView, url, nullptr, true, nullptr);
    header->setNeedsLayout();
    return header;
}

std::optional<Size> CHFeaturedViewControllerCommon::sizeForItemAtIndexPath(host::ui::CollectionView& view,
                                                                          host::ui::CollectionViewLayout&,
                                                                          const IndexPath& indexPath) {
    const double width = getItemWidthForSection(indexPath.section, view.bounds().width());
    // 16:9 tiles: a width of 236 gives a height of 132.75.
    return Size{width, width * 9 / 16};
}

std::optional<host::ui::EdgeInsets> CHFeaturedViewControllerCommon::insetForSectionAtIndex(
    host::ui::CollectionView&, host::ui::CollectionViewLayout&, int64_t section) {
    // Only section 0 gets a top inset. A later section is separated only by the previous section's
    // 16-point bottom inset.
    return host::ui::EdgeInsets{section == 0 ? INSET : 0, INSET, INSET, INSET};
}

std::optional<double> CHFeaturedViewControllerCommon::minimumLineSpacingForSectionAtIndex(
    host::ui::CollectionView&, host::ui::CollectionViewLayout&, int64_t) {
    return INSET;
}

std::optional<double> CHFeaturedViewControllerCommon::minimumInteritemSpacingForSectionAtIndex(
    host::ui::CollectionView&, host::ui::CollectionViewLayout&, int64_t) {
    return 0;
}

std::optional<Size> CHFeaturedViewControllerCommon::referenceSizeForHeaderInSection(host::ui::CollectionView& view,
                                                                                   host::ui::CollectionViewLayout&,
                                                                                   int64_t section) {
    // Only section 0 has a header. It is 60 high when sponsored with a logo and zero otherwise,
    // which hides it.
    if (section != 0) return Size{0, 0};
    return Size{view.bounds().width(), hasSponsorHeader() ? HEADER_HEIGHT : 0};
}

void CHFeaturedViewControllerCommon::didSelectItemAtIndexPath(host::ui::CollectionView& view,
                                                              const IndexPath& indexPath) {
    auto delegate = playVideoDelegate.lock();
    if (!delegate || !delegate->respondsToPlayVideo()) return;
    auto channel = featured();
    auto videos = featuredVideos();
    int64_t index = indexPath.item;
    // Turns the section-relative item into a flat index into the video list. On a split tablet
    // grid, section 1 item 0 becomes index 2. Only section 0's count is added, which matches the
    // at most two sections used here.
    if (indexPath.section > 0) index += view.numberOfItemsInSection(0);
    // A stale path (the channel changed before the grid reloaded) plays nothing.
    if (index < 0 || static_cast<size_t>(index) >= videos.size()) return;
    auto video = videos[static_cast<size_t>(index)];
    // Videos without a rendition URL are not requested; the tap is ignored.
    if (!video || !video->renditionUrl) return;
    auto cell = std::dynamic_pointer_cast<CHCollectionViewCellCommon>(view.cellForItemAtIndexPath(indexPath));
    // The cell may be null when it is not on screen. The final false marks a single-video request;
    // play-all passes true.
    delegate->hasRequestedToPlayVideo(*this, video, channel, videos, cell, index, false);
    // The "new" badge is cleared after the request is made.
    if (cell) cell->setBannerNewHidden(true);
}

void CHFeaturedViewControllerCommon::scrollViewDidScroll(host::ui::ScrollView& scrollView) {
    CHCollectionViewController::scrollViewDidScroll(scrollView);
    auto main = mainViewControllerDelegate.lock();
    if (main && main->respondsToVerticalScrollViewDidScroll()) main->verticalScrollViewDidScroll();
}

// ---- CHFeaturedViewController --------------------------------------------------------------------

CHFeaturedViewController::~CHFeaturedViewController() {
    // Clears the banner's link back to this controller before it is destroyed.
    if (featuredBanner) featuredBanner->delegate.reset();
}

void CHFeaturedViewController::init() {
    CHFeaturedViewControllerCommon::init();
    // The observation holds the controller only weakly.
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    // Registered before `didAppFinishedResuming` is set: the initial value is not acted on.
    m_featuredObservation = CHModel::sharedInstance().contentManager().featuredChannel.observe(
        weakSelf, &CHFeaturedViewController::featuredChannelChanged, host::base::ObservingOptions::INITIAL);
}

void CHFeaturedViewController::viewDidLoad() {
    CHFeaturedViewControllerCommon::viewDidLoad();
    // From here on, channel changes trigger refreshes. The theme and banner are then loaded for
    // the current channel.
    didAppFinishedResuming = true;
    loadPlayAllButtonTheme();
    loadChannelBanner();
}

void CHFeaturedViewController::viewWillLayoutSubviews() {
    CHFeaturedViewControllerCommon::viewWillLayoutSubviews();
    // The banner spans the grid's width, which the layout may just have changed.
    updateChannelBanner();
}

void CHFeaturedViewController::featuredChannelChanged() {
    // Changes that arrive before viewDidLoad are skipped, including the INITIAL callback, because
    // viewDidLoad loads the current state itself.
    if (!didAppFinishedResuming) return;
    refreshFeaturedChannel();
}

void CHFeaturedViewController::refreshFeaturedChannel() {
    // Reload first, so section and item counts follow the new channel; both depend on hasBanner.
    if (thumbnailCollectionView) thumbnailCollectionView->reloadData();
    loadPlayAllButtonTheme();
    // Three cases: a banner with a view is repositioned, a banner without a view is created, and
    // no banner hides and tears down any existing view.
    if (hasBanner()) {
        if (featuredBanner) {
            updateChannelBanner();
        } else {
            loadChannelBanner();
        }
    } else {
        setFeaturedBannerVisible(false);
        if (featuredBanner) resetFeaturedBanner();
    }
}

void CHFeaturedViewController::didRotateFromInterfaceOrientation(int32_t fromOrientation) {
    CHFeaturedViewControllerCommon::didRotateFromInterfaceOrientation(fromOrientation);
    rotateChannelBanner();
}

void CHFeaturedViewController::scrollViewDidScroll(host::ui::ScrollView& scrollView) {
    CHFeaturedViewControllerCommon::scrollViewDidScroll(scrollView);
    updateChannelBanner();
}

bool CHFeaturedViewController::isPhonePortrait() {
    // "Phone portrait" means a phone with a regular vertical size class.
    return CHIsPhone() && traitCollection().verticalSizeClass == host::ui::UserInterfaceSizeClass::REGULAR;
}

int64_t CHFeaturedViewController::numberOfSectionsInCollectionView(host::ui::CollectionView&) {
    if (CHIsPhone()) return 1;
    // A tablet without a banner splits the grid: two large tiles first, then the rest.
    return hasBanner() ? 1 : 2;
}

int64_t CHFeaturedViewController::getNumberOfItemsInSection(int64_t section) {
    const auto count = static_cast<int64_t>(featuredVideos().size());
    if (CHIsPhone() || hasBanner()) return count;
    // Example: 7 videos give 2 and 5; 1 video gives 1 and 0.
    return section == 0 ? std::min<int64_t>(count, 2) : std::max<int64_t>(count - 2, 0);
}

std::shared_ptr<CHVideo> CHFeaturedViewController::getVideoAtIndexPath(const IndexPath& indexPath,
                                                                        const std::shared_ptr<CHChannel>& channel) {
    IndexPath path = indexPath;
    // Section 1 starts after section 0's two items, matching getNumberOfItemsInSection. Phones and
    // banner tablets have one section, so no shift applies.
    if (!CHIsPhone() && indexPath.section > 0) path.item += 2;
    return CHFeaturedViewControllerCommon::getVideoAtIndexPath(path, channel);
}

std::string CHFeaturedViewController::getThumbnailUrlAtIndexPath(const IndexPath& indexPath,
                                                                 const std::shared_ptr<CHChannel>& channel,
                                                                 const CHVideo& video) {
    // Medium thumbnails go to every phone tile and to the two large tablet tiles (section 0
    // without a banner). Small thumbnails go everywhere else.
    if (!CHIsPhone() && (indexPath.section != 0 || (channel && channel->channelBanner))) {
        return urlString(video.thumbnailUrlSmall);
    }
    return urlString(video.thumbnailUrlMedium);
}

double CHFeaturedViewController::getItemWidthForSection(int64_t section, double w) {
    if (!CHIsPhone()) {
        // Examples: width 1024 gives 236 for four columns, or 488 for the two large tiles. Phone
        // portrait at 375 gives 343. Phone landscape at 667 gives 201.
        if (hasBanner() || section != 0) return (w - 80) / 4;
        return (w - 48) / 2;
    }
    if (isPhonePortrait()) return w - 32;
    return (w - 64) / 3;
}

void CHFeaturedViewController::didSelectItemAtIndexPath(host::ui::CollectionView& view, const IndexPath& indexPath) {
    // Adds nothing; the flat-index mapping in Common already covers the split sections.
    CHFeaturedViewControllerCommon::didSelectItemAtIndexPath(view, indexPath);
}

void CHFeaturedViewController::playAllButtonTapped(CHRoundedButton& button) {
    auto delegate = playVideoDelegate.lock();
    if (!delegate || !delegate->respondsToPlayVideo()) return;
    CHVideoList playlist;
    for (const auto& video : featuredVideos()) {
        // Null and unplayable videos are left out, so the playlist and its index 0 refer to the
        // filtered list.
        if (video && video->renditionUrl) playlist.push_back(video);
    }
    if (playlist.empty()) return;
    delegate->hasRequestedToPlayVideo(*this, playlist.front(), featured(), playlist,
                                      std::static_pointer_cast<host::ui::View>(button.shared_from_this()), 0, true);
}

std::shared_ptr<CHButtonGradientColors> CHFeaturedViewController::getButtonTheme() const {
    auto channel = featured();
    // Unsponsored channels get no theme. Colors the theme lacks keep CHButtonGradientColors'
    // defaults.
    if (!channel || !channel->theme || !channel->theme->isSponsored) return nullptr;
    auto colors = std::make_shared<CHButtonGradientColors>();
    if (channel->theme->backgroundGradientStartColor) colors->startColor = *channel->theme->backgroundGradientStartColor;
    if (channel->theme->backgroundGradientEndColor) colors->endColor = *channel->theme->backgroundGradientEndColor;
    return colors;
}

void CHFeaturedViewController::loadPlayAllButtonTheme() {
    if (playAllButton) playAllButton->setButtonGradientColors(getButtonTheme());
}

double CHFeaturedViewController::getHeaderHeight() {
    if (!CHIsPhone()) return 350;
    if (isPhonePortrait()) return 250;
    // Header heights: tablet 350, phone portrait 250, phone landscape 180 on small screens and 200
    // otherwise.
    return CHSmallScreenUtil::isLessThan3_5InchScreen(view()->bounds().size, true) ? 180 : 200;
}

std::string CHFeaturedViewController::bannerImageUrl() {
    auto channel = featured();
    if (!channel || !channel->channelBanner) return "";
    // Only phone portrait uses the portrait image; tablets always use the landscape one.
    return urlString(isPhonePortrait() ? channel->channelBanner->portraitImage : channel->channelBanner->landscapeImage);
}

bool CHFeaturedViewController::orientationIsPortrait() { return isPhonePortrait(); }

void CHFeaturedViewController::updateCollectionContentInfo() {
    const double h = getHeaderHeight();
    // A top inset equal to the header height leaves room for the banner above the grid, and an
    // offset of -h scrolls so all of it shows.
    thumbnailCollectionView->setContentInset(host::ui::EdgeInsets{h, 0, 0, 0});
    thumbnailCollectionView->setContentOffset(Point{0, -h});
}

void CHFeaturedViewController::loadChannelBanner() {
    auto channel = featured();
    if (!channel || !channel->channelBanner || !thumbnailCollectionView) return;
    updateCollectionContentInfo();
    // The slant drops 60 points on phone and 93 on tablet.
    featuredBanner = CHFeaturedBanner::initWithCutAway(CHIsPhone() ? 60 : 93);
    featuredBanner->setHidden(false);
    // Lets the banner reach this controller for watch-now taps and the orientation check.
    featuredBanner->delegate = std::static_pointer_cast<CHFeaturedViewController>(shared_from_this());
    featuredBanner->switchToImageForUrl(bannerImageUrl());
    // Added inside the grid, so the banner scrolls with the content within the negative-y inset
    // area.
    thumbnailCollectionView->addSubview(featuredBanner);
    updateChannelBanner();
    featuredBanner->setAccessibilityIdentifier(CHFeaturedBanner::IDENTIFIER);
    // The impression event is sent at most once per time isAppResumed is set, since the flag is
    // cleared first.
    if (isAppResumed) {
        isAppResumed = false;
        if (submitImpressionAnalyticsEvent) submitImpressionAnalyticsEvent(*channel->channelBanner);
    }
}

void CHFeaturedViewController::updateChannelBanner() {
    if (!hasBanner() || !featuredBanner || !thumbnailCollectionView) return;
    const double h = getHeaderHeight();
    const double w = thumbnailCollectionView->bounds().width();
    const double y = thumbnailCollectionView->contentOffset().y;
    // At offset 0 the banner sits just above the visible area at full height. At a negative offset
    // it spans from y down to 0. Example with h 250: resting at -250 gives a full-size frame, and
    // pulling to -300 stretches it to 300 high.
    if (y == 0) {
        featuredBanner->setFrame(Rect(0, -h, w, h));
    } else {
        // Scrolled past the content start, the banner has no height (never a negative one).
        featuredBanner->setFrame(Rect(0, y, w, std::max(-y, 0.0)));
    }
    // Visible only while some of the inset area is on screen.
    setFeaturedBannerVisible(y < 0);
    // The button theme is applied again on every update, so it follows the current channel's
    // sponsorship.
    featuredBanner->bannerButton->setButtonGradientColors(getButtonTheme());
}

void CHFeaturedViewController::setFeaturedBannerVisible(bool visible) {
    // Acts only on a change, so playAllButton and bannerVisible are updated once per transition.
    // Play-all stays hidden while the banner shows.
    if (visible == featuredBannerVisible) return;
    featuredBannerVisible = visible;
    if (playAllButton) playAllButton->setHidden(visible);
    bannerVisible.set(visible);
}

void CHFeaturedViewController::rotateChannelBanner() {
    if (!hasBanner() || !featuredBanner) return;
    // Rotation changes the header height and the portrait/landscape image, so the inset, frame and
    // image are all redone.
    updateCollectionContentInfo();
    updateChannelBanner();
    featuredBanner->switchToImageForUrl(bannerImageUrl());
}

void CHFeaturedViewController::resetFeaturedBanner() {
    if (!featuredBanner) return;
    featuredBanner->setHidden(true);
    featuredBanner->bannerButton->setHidden(true);
    featuredBanner->bannerButton->removeFromSuperview();
    featuredBanner->removeFromSuperview();
    featuredBanner->delegate.reset();
    featuredBanner.reset();
    // Returns the grid to zero inset and offset, so it starts at the top with no banner space.
    thumbnailCollectionView->setContentInset(host::ui::EdgeInsets{0, 0, 0, 0});
    thumbnailCollectionView->setContentOffset(Point{0, 0});
}

void CHFeaturedViewController::watchNowButtonTapped() {
    auto channel = featured();
    if (!channel || !channel->channelBanner || !featuredBanner) return;
    const auto& banner = *channel->channelBanner;
    // Only CHANNEL_LINK actions are handled; a missing action compares unequal and returns.
    if (banner.action != std::optional<std::string>("CHANNEL_LINK")) return;
    auto target = CHModel::sharedInstance().contentManager().channelForChannelIdentifier(banner.target);
    auto opener = channelDelegateProtocol.lock();
    if (!target || !opener || !opener->respondsToOpenChannelViewForChannelWithImage()) return;
    auto& button = *featuredBanner->bannerButton;
    // Passes a snapshot of the button along with its frame and center.
    opener->openChannelViewForChannel(target, snapshotImage(button), button.frame(), button.center(), featuredBanner);
    auto view = std::make_shared<CHPlumeAnalyticsView>();
    view->channelIdentifier = target->identifier;
    view->baseContext = CHPlumeAnalyticsBaseContextChannels;
    // The analytics current view is set to the target channel before the click event is submitted.
    if (auto analytics = CHPlume::sharedInstance().plumeAnalytics()) analytics->setCurrentView(view);
    if (submitClickAnalyticsEvent) submitClickAnalyticsEvent(banner);
}

void CHFeaturedViewController::loadSponsoredLogoForceReload(bool forceReload, std::function<void(bool)> completion) {
    auto channel = featured();
    const bool sponsored = channel && channel->theme && channel->theme->isSponsored;
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    auto reload = host::base::bindWeak(weakSelf, [forceReload](CHFeaturedViewController& self) {
        // The grid reloads only when a forced reload is asked for; the callback holds the
        // controller weakly.
        if (forceReload && self.thumbnailCollectionView) self.thumbnailCollectionView->reloadData();
    });
    if (sponsored && channel->theme->logoUrl) {
        host::vendor::ImageLoader::shared().prefetch(
            {channel->theme->logoUrl->absoluteString()}, true,
            [reload, completion](size_t finished, size_t skipped) {
                reload();
                // Success only when the single URL finished and nothing was skipped.
                if (completion) completion(finished == 1 && skipped == 0);
            });
        return;
    }
    // Unsponsored, or sponsored without a logo: nothing to fetch.
    reload();
    // Even with nothing to fetch, completion runs asynchronously on the main thread, never before
    // this method returns.
    if (completion) host::base::dispatchAsyncMain([completion] { completion(true); });
}
