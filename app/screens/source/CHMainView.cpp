/*
 * Lays out the main screen: a title bar picture with an animated logo and buttons, a tab strip
 * below it, a horizontally paged scroll view holding up to four page views, gradient backgrounds
 * behind the pages, a loading spinner and full-screen overlays. Page views and overlays are handed
 * in from outside. Each one is remembered in a weak slot, and its setter swaps it in by removing
 * the previous view and adding the new one at a fixed place in the view tree. layoutSubviews asks
 * the delegate for the orientation, the number of pages and the current page each time it runs.
 * The channel page opens by zooming out of a snapshot of the tapped tile and closes by shrinking
 * toward a target point. CHMainView adds a status bar strip, info and close buttons with a zooming
 * info view, and a repeating swipe hint whose stale callbacks are stopped by a generation counter.
 */
#include "app/screens/CHMainView.h"

#include "app/core/ColorExtensions.h"
#include "app/screens/CHExtensions.h"
#include "host/base/BindWeak.h"
#include "host/base/RunLoop.h"
#include "host/ui/Application.h"
#include "host/vendor/ImageLoader.h"

#include <algorithm>
#include <cmath>

using host::base::Color;
using host::ui::AffineTransform;
using host::ui::Point;
using host::ui::Rect;
using host::ui::Size;
using host::ui::View;

namespace {

constexpr Color CLEAR{0, 0, 0, 0};

// The phone screen class whose landscape title bar has a picture of its own.
constexpr double R4_SCREEN_LONGER_SIDE = 568;

// Height over width of `image`; none for a missing picture or one without a usable width.
std::optional<double> aspect(const std::shared_ptr<const host::ui::Image>& image) {
    if (!image) return std::nullopt;
    const Size size = image->size();
    // The negated test also rejects a NaN width; a 640 by 1136 picture gives 1.775.
    if (!(size.width > 0) || !std::isfinite(size.width) || !std::isfinite(size.height)) return std::nullopt;
    return size.height / size.width;
}

void post(std::function<void()> completion) {
    // The completion runs on a later turn of the main run loop, never inside the caller; an empty
    // function is dropped.
    if (completion) host::base::dispatchAsyncMain(std::move(completion));
}

// Shifting the bounds origin moves the visible region of the view's content while its frame stays
// put; the hint uses it to drag the pages.
void setBoundsX(View& view, double x) {
    const Rect b = view.bounds();
    view.setBounds(Rect(x, b.minY(), b.width(), b.height()));
}

} // namespace

// ---- CHMainBackgroundView -------------------------------------------------------------------------

std::shared_ptr<CHMainBackgroundView> CHMainBackgroundView::create() {
    auto view = std::make_shared<CHMainBackgroundView>();
    view->setBackgroundColor(CLEAR);
    view->imageView = std::make_shared<host::ui::ImageView>();
    view->imageView->setBackgroundColor(CLEAR);
    view->imageView->setContentMode(host::ui::ContentMode::SCALE_TO_FILL);
    view->addSubview(view->imageView);
    return view;
}

// The view's own layer is this gradient, which gradientLayer() depends on. The default hex strings
// are dereferenced without a check, so both must parse.
std::shared_ptr<host::ui::Layer> CHMainBackgroundView::makeLayer() const {
    auto layer = std::make_shared<host::ui::GradientLayer>();
    layer->colors = {*colorFromHexString(std::string(DEFAULT_START_HEX), 1.0),
                     *colorFromHexString(std::string(DEFAULT_END_HEX), 1.0)};
    layer->locations = {0.0, 1.0};
    return layer;
}

host::ui::GradientLayer& CHMainBackgroundView::gradientLayer() const {
    // Valid only because makeLayer always returns a GradientLayer.
    return static_cast<host::ui::GradientLayer&>(*layer());
}

void CHMainBackgroundView::layoutSubviews() {
    View::layoutSubviews();
    imageView->setFrame(bounds());
}

void CHMainBackgroundView::setGradientStartColor(const std::optional<Color>& startColor,
                                                 const std::optional<Color>& endColor) {
    // Both colors are needed; if either is missing the current gradient stays.
    if (!startColor || !endColor) return;
    gradientLayer().colors = {*startColor, *endColor};
    setNeedsDisplay();
}

// ---- CHCanScrollIndicatorView ---------------------------------------------------------------------

std::shared_ptr<CHCanScrollIndicatorView> CHCanScrollIndicatorView::create() {
    auto view = std::make_shared<CHCanScrollIndicatorView>();
    view->setBackgroundColor(CLEAR);
    view->touchImageView = std::make_shared<host::ui::ImageView>(host::ui::Image::imageNamed("press"));
    view->touchImageView->setBackgroundColor(CLEAR);
    view->touchImageView->setHidden(true);
    view->handImageView = std::make_shared<host::ui::ImageView>(host::ui::Image::imageNamed("hand"));
    view->handImageView->setBackgroundColor(CLEAR);
    view->handImageView->setContentMode(host::ui::ContentMode::SCALE_ASPECT_FIT);
    // The hand lies over its touch mark.
    view->addSubview(view->touchImageView);
    view->addSubview(view->handImageView);
    return view;
}

// The hand takes 75% of the width at the bottom left; the touch mark takes 50% and sits on the
// hand at 90% across and 10% down.
void CHCanScrollIndicatorView::layoutSubviews() {
    View::layoutSubviews();
    const double width = bounds().width();
    const double height = bounds().height();
    const double handWidth = 0.75 * width;
    // A missing hand picture gives aspect 0, so the hand gets zero height.
    const double handHeight = handWidth * aspect(handImageView->image()).value_or(0);
    handImageView->setFrame(Rect(0, height - handHeight, handWidth, handHeight));
    const double touchWidth = 0.5 * width;
    // The mark is shortened by a tenth of the hand's height and clamped at 0. With width 100 and
    // both pictures square, the hand is 75 tall and the mark 50 minus 7.5, or 42.5.
    const double touchHeight = std::max(0.0, touchWidth * aspect(touchImageView->image()).value_or(0) - 0.1 * handHeight);
    touchImageView->setBounds(Rect(0, 0, touchWidth, touchHeight));
    const Rect hand = handImageView->frame();
    touchImageView->setCenter(Point{hand.minX() + 0.9 * hand.width(), hand.minY() + 0.1 * hand.height()});
}

// ---- CHMainViewCommon: building -------------------------------------------------------------------

void CHMainViewCommon::initWithFrame() {
    // The order of addSubview fixes the stacking: backgrounds, title bar, pages, hint, shadow,
    // then buttons and status bar, with the spinner on top.
    mainContentContainerView = std::make_shared<View>();
    addSubview(mainContentContainerView);

    mainBackgroundView = CHMainBackgroundView::create();
    mainContentContainerView->addSubview(mainBackgroundView);
    sponsoredBackgroundView = CHMainBackgroundView::create();
    // Stays hidden until showTheme gets a complete theme.
    sponsoredBackgroundView->setHidden(true);
    mainContentContainerView->addSubview(sponsoredBackgroundView);

    titleBarImageView = std::make_shared<host::ui::ImageView>();
    // Needed because the info and close buttons are added inside this image view and would get no
    // touches otherwise.
    titleBarImageView->setUserInteractionEnabled(true);
    mainContentContainerView->addSubview(titleBarImageView);
    titleBarLogoImageView = CHAnimatedZibbsTVLogo::create();
    titleBarLogoImageView->delayInSeconds = LOGO_BLINK_PAUSE_SECONDS;
    titleBarImageView->addSubview(titleBarLogoImageView);

    contentScrollView = std::make_shared<host::ui::ScrollView>();
    contentScrollView->setBackgroundColor(CLEAR);
    // Paging moves one container width at a time, which matches the page frames set in
    // layoutSubviews.
    contentScrollView->setPagingEnabled(true);
    mainContentContainerView->addSubview(contentScrollView);

    // initCanScrollIndicator and initInfoButtonsAndStatusBar are defined by CHMainView below.
    initCanScrollIndicator();

    titleBarShadow = CHTitleBarShadowView::create();
    mainContentContainerView->addSubview(titleBarShadow);

    initInfoButtonsAndStatusBar();

    loadingIndicatorView = std::make_shared<host::ui::ActivityIndicatorView>(host::ui::ActivityIndicatorStyle::WHITE_LARGE);
    loadingIndicatorView->setHidesWhenStopped(true);
    loadingIndicatorView->setHidden(true);
    mainContentContainerView->addSubview(loadingIndicatorView);
}

// ---- CHMainViewCommon: hosted views ---------------------------------------------------------------

void CHMainViewCommon::setPageView(std::weak_ptr<View>& slot, const std::shared_ptr<View>& view) {
    // The slot is weak: the superview owns the page, and the slot only finds it again. Passing the
    // view already held does nothing, and passing null removes the current one.
    auto current = slot.lock();
    if (current == view) return;
    if (current) current->removeFromSuperview();
    slot = view;
    if (view) contentScrollView->addSubview(view);
}

void CHMainViewCommon::setBelowShadow(std::weak_ptr<View>& slot, const std::shared_ptr<View>& view) {
    auto current = slot.lock();
    if (current == view) return;
    if (current) current->removeFromSuperview();
    slot = view;
    // Placed under the title bar shadow, so the shadow draws over the tab strip and the info view.
    if (view) mainContentContainerView->insertSubviewBelow(view, titleBarShadow.get());
}

void CHMainViewCommon::setOnTop(std::weak_ptr<View>& slot, const std::shared_ptr<View>& view, View& parent) {
    auto current = slot.lock();
    if (current == view) return;
    if (current) current->removeFromSuperview();
    slot = view;
    // The parent decides the layer: the channel view sits in the content container, while the bad
    // network view and the prompt go on this view, above everything in the container.
    if (view) parent.addSubview(view);
}

void CHMainViewCommon::setNavigationBarView(const std::shared_ptr<View>& view) { setBelowShadow(m_navigationBarView, view); }
void CHMainViewCommon::setInfoView(const std::shared_ptr<View>& view) { setBelowShadow(m_infoView, view); }
void CHMainViewCommon::setTvGuideView(const std::shared_ptr<View>& view) { setPageView(m_tvGuideView, view); }
void CHMainViewCommon::setFeaturedChannelView(const std::shared_ptr<View>& view) { setPageView(m_featuredChannelView, view); }
void CHMainViewCommon::setChannelsView(const std::shared_ptr<View>& view) { setPageView(m_channelsView, view); }
void CHMainViewCommon::setMyHistoryView(const std::shared_ptr<View>& view) { setPageView(m_myHistoryView, view); }
void CHMainViewCommon::setChannelView(const std::shared_ptr<View>& view) {
    setOnTop(m_channelView, view, *mainContentContainerView);
}
void CHMainViewCommon::setBadNetworkView(const std::shared_ptr<View>& view) { setOnTop(m_badNetworkView, view, *this); }
void CHMainViewCommon::setNotificationsPromptView(const std::shared_ptr<View>& view) {
    setOnTop(m_notificationsPromptView, view, *this);
}

// ---- CHMainViewCommon: layout ---------------------------------------------------------------------

double CHMainViewCommon::titleBarHeight(double width) {
    auto owner = delegate();
    const char* name;
    // The picture depends on orientation and device. Phone landscape on a screen whose longer side
    // rounds to 568 gets its own picture.
    if (owner && owner->orientationIsPortrait()) {
        name = "titlebar_portrait";
    } else if (!CHIsPhone()) {
        name = "titlebar_landscape";
    } else {
        const Rect screen = host::ui::Application::sharedApplication().screenBounds();
        const double longer = std::round(std::max(screen.width(), screen.height()));
        name = longer == R4_SCREEN_LONGER_SIDE ? "titlebar_landscape_R4" : "titlebar_landscape";
    }
    // The pictures do not change while the app runs: a pass that keeps the name keeps the image.
    if (m_titleBarImageName != name || !titleBarImageView->image()) {
        titleBarImageView->setImage(host::ui::Image::imageNamed(name));
        m_titleBarImageName = name;
    }
    // The bar is as tall as the picture scaled to the given width; a 640 by 128 picture at width
    // 320 gives 64.
    if (auto ratio = aspect(titleBarImageView->image())) return width * *ratio;
    // No usable picture: a plain bar, so no frame takes its size from 0 / 0.
    return FALLBACK_TITLE_BAR_HEIGHT + usefulStatusBarHeight();
}

void CHMainViewCommon::layoutSubviews() {
    View::layoutSubviews();
    // Runs first because it can show or hide the status bar, which changes the status bar heights
    // read below.
    adjustStatusBarOnLayout();

    const Rect own = bounds();
    const double width = own.width();
    mainContentContainerView->setFrame(Rect(0, 0, width, own.height()));
    const Rect container = mainContentContainerView->bounds();
    const double containerWidth = container.width();

    const double titleHeight = titleBarHeight(width);
    titleBarImageView->setFrame(Rect(0, 0, containerWidth, titleHeight));
    // The tab strip starts right under the title bar; the shadow below starts at the same y, so it
    // lies over the strip's top edge.
    if (auto bar = navigationBarView()) bar->setFrame(Rect(0, titleHeight, containerWidth, TAB_STRIP_HEIGHT));
    titleBarShadow->setFrame(Rect(0, titleHeight, containerWidth, SHADOW_HEIGHT));

    auto owner = delegate();
    size_t pages = 0;
    // A delegate that does not answer leaves zero pages, so the scroll view gets no content width.
    if (owner && owner->respondsToMainViewPageHeadingStrings()) pages = owner->mainViewPageHeadingStrings().size();
    // Clamped so a title bar taller than the view gives zero-height pages, not negative ones.
    const double pageHeight = std::max(0.0, container.height() - TAB_STRIP_HEIGHT - titleHeight);
    const Rect pagesFrame(0, titleHeight + TAB_STRIP_HEIGHT, containerWidth, pageHeight);
    contentScrollView->setFrame(pagesFrame);
    contentScrollView->setContentSize(Size{containerWidth * static_cast<double>(pages), pageHeight});

    const std::shared_ptr<View> pageViews[] = {tvGuideView(), featuredChannelView(), channelsView(), myHistoryView()};
    for (size_t i = 0; i < std::size(pageViews); ++i) {
        // Pages sit side by side in a fixed order; with width 375 the channels page starts at x
        // 750. A missing view leaves its slot empty.
        if (pageViews[i]) pageViews[i]->setFrame(Rect(containerWidth * static_cast<double>(i), 0, containerWidth, pageHeight));
    }

    if (auto channel = channelView()) channel->setFrame(own);
    if (auto prompt = notificationsPromptView()) prompt->setFrame(own);

    // A page outside 1 to 4 (none chosen yet) leaves the content where it is.
    int64_t page = 1;
    // Pages are counted from 1: page 3 scrolls to two widths in. Without an answer the first page
    // is shown.
    if (owner && owner->respondsToMainViewCurrentlyDisplayedPage()) page = owner->mainViewCurrentlyDisplayedPage();
    if (page >= 1 && page <= 4) {
        contentScrollView->setContentOffset(Point{static_cast<double>(page - 1) * contentScrollView->frame().width(), 0},
                                            false);
    }

    // The backgrounds cover only the pages area, not the title bar or tab strip.
    mainBackgroundView->setFrame(pagesFrame);
    sponsoredBackgroundView->setFrame(pagesFrame);

    loadingIndicatorView->setCenter(
        Point{pagesFrame.width() / 2, pagesFrame.minY() + LOADING_INDICATOR_HEIGHT_RATIO * pagesFrame.height()});

    if (auto badNetwork = badNetworkView()) badNetwork->setFrame(own);

    const double logoWidth = CHIsPhone() ? LOGO_WIDTH_PHONE : LOGO_WIDTH_TABLET;
    const double statusBar = usefulStatusBarHeight();
    titleBarLogoImageView->setFrame(Rect(0, 0, logoWidth, titleHeight));
    titleBarLogoImageView->setCenter(
        Point{titleBarImageView->bounds().width() / 2, statusBar + (titleHeight - statusBar) / 2});
}

// ---- CHMainViewCommon: channel page ---------------------------------------------------------------

void CHMainViewCommon::showChannelViewAnimated(bool animated, const std::shared_ptr<View>& representedByCell,
                                               const std::shared_ptr<View>& inView, std::function<void()> completion) {
    std::shared_ptr<const host::ui::Image> image;
    Rect frame;
    Point center;
    if (representedByCell) {
        // The frame and center are in the cell's superview coordinates, and the other overload
        // converts them from inView, so inView should be that superview. A null cell leaves no
        // image, so the page opens at once.
        image = snapshotImage(*representedByCell);
        frame = representedByCell->frame();
        center = representedByCell->center();
    }
    showChannelViewAnimated(animated, image, frame, center, inView, std::move(completion));
}

void CHMainViewCommon::showChannelViewAtOnce(std::function<void()> completion) {
    if (auto channel = channelView()) {
        // The transform is reset before the frame is set, so the page gets the plain full-bounds
        // frame.
        channel->setTransform(AffineTransform::identity());
        channel->setAlpha(1);
        channel->setHidden(false);
        channel->setFrame(bounds());
    }
    post(std::move(completion));
}

void CHMainViewCommon::showChannelViewAnimated(bool animated, const std::shared_ptr<const host::ui::Image>& image,
                                               Rect imageFrame, Point imageCenter, const std::shared_ptr<View>& inView,
                                               std::function<void()> completion) {
    auto channel = channelView();
    const Rect own = bounds();
    // The tile is converted from inView into this view's coordinates, where the zoom happens.
    const Rect tile = convertRectFromView(imageFrame, inView.get());
    // A tile or a screen without size has nothing to zoom from: the page opens at once.
    const bool zoomable = channel && tile.width() > 0 && tile.height() > 0 && own.width() > 0 && own.height() > 0 &&
                          std::isfinite(tile.width()) && std::isfinite(tile.height());
    if (!animated || !image || !inView || !zoomable) {
        showChannelViewAtOnce(std::move(completion));
        return;
    }

    auto snapshot = std::make_shared<host::ui::ImageView>(image);
    snapshot->setBackgroundColor(CLEAR);
    snapshot->setFrame(tile);
    // Placed just below the channel view so the page fades in over the snapshot.
    mainContentContainerView->insertSubviewBelow(snapshot, channel.get());
    const Point tileCenter = convertPointFromView(imageCenter, inView.get());

    channel->setTransform(AffineTransform::identity());
    channel->setHidden(true);
    channel->setFrame(own);
    // The open frame is read after setting identity and full bounds; it is the frame the animation
    // returns to.
    const Rect openFrame = channel->frame();
    // The page starts shrunk to the tile's width: a 100 point tile on a 400 point screen gives
    // scale 0.25, centered on the tile.
    const double scale = tile.width() / openFrame.width();
    channel->setTransform(AffineTransform::makeScale(scale, scale));
    channel->setCenter(tileCenter);
    channel->setAlpha(0);
    channel->setHidden(false);

    // The snapshot grows so its height reaches CHANNEL_SNAPSHOT_GROWTH times the screen height; a
    // 100 point tile on an 800 point screen scales by 8 times that constant.
    const double growth = CHANNEL_SNAPSHOT_GROWTH * own.height() / tile.height();
    const Point ownCenter{own.midX(), own.midY()};
    const Point snapshotTarget{snapshot->center().x + ownCenter.x - tileCenter.x,
                               snapshot->center().y + ownCenter.y - tileCenter.y};
    View::animateWithDuration(
        CHANNEL_OPEN_SECONDS,
        [channel, openFrame, snapshot, growth, snapshotTarget] {
            channel->setTransform(AffineTransform::identity());
            channel->setFrame(openFrame);
            channel->setAlpha(1);
            snapshot->setTransform(AffineTransform::makeScale(growth, growth));
            snapshot->setCenter(snapshotTarget);
            snapshot->setAlpha(0);
        },
        [weak = std::weak_ptr<View>(shared_from_this()), snapshot, completion = std::move(completion)](bool) {
            // The snapshot is removed even if this view is gone; the page frame is applied again
            // only while the view is alive.
            snapshot->removeFromSuperview();
            auto self = std::static_pointer_cast<CHMainViewCommon>(weak.lock());
            if (self) {
                if (auto page = self->channelView()) page->setFrame(self->bounds());
            }
            if (completion) completion();
        });
}

void CHMainViewCommon::hideChannelViewAnimated(bool animated, Point toCenterPoint, Rect toRect,
                                               std::function<void()> completion) {
    auto channel = channelView();
    if (channel) {
        // The transform is reset first so the width read below is the page's full width, not a
        // leftover scale.
        channel->setTransform(AffineTransform::identity());
        channel->setHidden(false);
    }
    if (!animated || !channel) {
        if (channel) channel->setHidden(true);
        // Without animation the page hides at once, but the completion still comes on a later
        // turn.
        post(std::move(completion));
        return;
    }
    // No tile (a zero rectangle) shrinks the page to nothing at the given point.
    const double frameWidth = channel->frame().width();
    // A 100 point target on a 400 point page gives scale 0.25; a zero rectangle gives 0.
    double scale = frameWidth > 0 ? toRect.width() / frameWidth : 0;
    if (!std::isfinite(scale)) scale = 0;
    if (!std::isfinite(toCenterPoint.x) || !std::isfinite(toCenterPoint.y)) toCenterPoint = channel->center();
    View::animateWithDuration(
        CHANNEL_CLOSE_SECONDS,
        [channel, scale, toCenterPoint] {
            channel->setTransform(AffineTransform::makeScale(scale, scale));
            channel->setCenter(toCenterPoint);
            channel->setAlpha(0);
        },
        [weak = std::weak_ptr<View>(shared_from_this()), channel, completion = std::move(completion)](bool) {
            auto self = std::static_pointer_cast<CHMainViewCommon>(weak.lock());
            auto owner = self ? self->delegate() : nullptr;
            // If the delegate reports a new opening already running, the page is left visible and
            // scaled for that opening to take over.
            const bool opening = owner && owner->respondsToIsChannelOpeningInProgress() && owner->isChannelOpeningInProgress();
            if (!opening) {
                channel->setHidden(true);
                channel->setTransform(AffineTransform::identity());
            }
            if (completion) completion();
        });
}

// ---- CHMainViewCommon: sponsored theme ------------------------------------------------------------

void CHMainViewCommon::showTheme(const std::shared_ptr<CHSponsoredDisplayAttributes>& attributes,
                                 std::function<void(bool success)> completion) {
    auto& picture = sponsoredBackgroundView->imageView;
    // An earlier theme's picture still loading must not land on this one, nor report for it.
    host::vendor::ImageLoader::shared().cancel(picture.get());
    picture->setImage(nullptr);

    // A theme needs both colors and a picture address; anything less hides the sponsored
    // background and still reports success on a later turn.
    if (!attributes || !attributes->startGradientColor || !attributes->endGradientColor ||
        !attributes->backgroundImageUrl) {
        sponsoredBackgroundView->setHidden(true);
        if (completion) host::base::dispatchAsyncMain([completion] { completion(true); });
        return;
    }

    sponsoredBackgroundView->setHidden(false);
    sponsoredBackgroundView->setGradientStartColor(attributes->startGradientColor, attributes->endGradientColor);
    std::weak_ptr<View> weak = shared_from_this();
    host::vendor::ImageLoader::shared().load(
        picture, attributes->backgroundImageUrl->absoluteString(), nullptr, true,
        [weak, completion = std::move(completion)](const std::shared_ptr<const host::ui::Image>& image,
                                                   const std::optional<std::string>& error) {
            // The picture is applied only while this view lives, but the completion runs either
            // way and reports success whenever no error came back.
            if (auto self = std::static_pointer_cast<CHMainViewCommon>(weak.lock())) {
                self->sponsoredBackgroundView->imageView->setImage(image);
            }
            if (completion) completion(!error);
        });
}

// ---- CHMainView -----------------------------------------------------------------------------------

void CHMainView::initCanScrollIndicator() {
    canScrollIndicatorView = CHCanScrollIndicatorView::create();
    mainContentContainerView->addSubview(canScrollIndicatorView);
    canScrollIndicatorView->setHidden(true);
}

void CHMainView::initInfoButtonsAndStatusBar() {
    statusBarBackgroundView = std::make_shared<View>();
    statusBarBackgroundView->setBackgroundColor(Color{0, 0, 0, 1});
    statusBarBackgroundView->setAlpha(STATUS_BAR_STRIP_ALPHA);
    // Added to this view, not the content container, so the strip lies above all content.
    addSubview(statusBarBackgroundView);

    std::weak_ptr<View> weak = shared_from_this();
    // Every button uses the symbol font, targets this view weakly and lives inside the title bar
    // picture; layoutSubviews sets their frames.
    auto makeButton = [&](const char* glyph, void (CHMainView::*action)(host::ui::Control&)) {
        auto button = CHAnimatedButton::initWithFrame(Rect());
        button->titleLabel()->setFont(host::ui::Font::fontWithName("StandaloneOnly", BUTTON_FONT_SIZE));
        button->setTitle(CHSymbolFontManager::symbolicCharacterForKey(glyph, "StandaloneOnly"),
                         host::ui::CONTROL_STATE_NORMAL);
        button->addTarget(weak, action, host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
        titleBarImageView->addSubview(button);
        return button;
    };
    openInfoViewButton = makeButton("info", &CHMainView::infoButtonTapped);
    closeButton = makeButton("close", &CHMainView::closeButtonTapped);
    // The close button shows only while the info view is open.
    closeButton->setHidden(true);
}

double CHMainView::actualStatusBarHeight() const {
    const Rect bar = host::ui::Application::sharedApplication().statusBarFrame();
    // The smaller side is the bar's height whichever way the frame is reported; 320 by 20 gives
    // 20.
    return std::min(bar.width(), bar.height());
}

double CHMainView::usefulStatusBarHeight() const {
    // Any visible status bar counts as the standard height, so a taller actual bar still yields
    // that constant.
    return actualStatusBarHeight() > 0 ? host::ui::Application::STATUS_BAR_HEIGHT : 0;
}

void CHMainView::adjustStatusBarOnLayout() {
    auto owner = delegate();
    // Phones hide the status bar whenever the delegate does not report portrait.
    const bool hide = CHIsPhone() && !(owner && owner->orientationIsPortrait());
    // The player sets the status bar its own way while it is open.
    if (!(owner && owner->isVideoPlayerOpen())) {
        host::ui::Application::sharedApplication().setStatusBarHidden(hide, 0);
        // The strip is hidden when the status bar is hidden or taller than the standard height.
        statusBarBackgroundView->setHidden(hide || actualStatusBarHeight() > usefulStatusBarHeight());
    }
    // The frame is updated even while the player is open, since it only depends on the width and
    // the standard height.
    statusBarBackgroundView->setFrame(Rect(0, 0, bounds().width(), usefulStatusBarHeight()));
}

void CHMainView::layoutSubviews() {
    CHMainViewCommon::layoutSubviews();
    const Rect pages = contentScrollView->frame();
    if (auto info = infoView()) {
        // The info view starts at the top of the tab strip, which is the title bar's bottom, and
        // covers the strip and the pages.
        info->setFrame(Rect(0, pages.minY() - TAB_STRIP_HEIGHT, pages.width(), TAB_STRIP_HEIGHT + pages.height()));
    }
    const double statusBar = usefulStatusBarHeight();
    const double titleWidth = titleBarImageView->bounds().width();
    // Square buttons fill the title bar below the status bar: a 64 point bar with a 20 point
    // status bar gives 44 point buttons, info at the left and close at the right.
    const double side = std::max(0.0, titleBarImageView->bounds().height() - statusBar);
    openInfoViewButton->setFrame(Rect(0, statusBar, side, side));
    closeButton->setFrame(Rect(titleWidth - side, statusBar, side, side));

    Rect hand;
    if (CHIsPhone()) {
        auto owner = delegate();
        const bool portrait = owner && owner->orientationIsPortrait();
        hand = Rect(pages.width() - 120, portrait ? 200 : 170, 100, 100);
    } else {
        hand = Rect(pages.width() - 250, bounds().height() / 2 - 70, 160, 160);
    }
    canScrollIndicatorView->setFrame(hand);
    // Saved so that the hint's last leg and stopFirstTimeUseAnimation can put the hand back.
    canScrollIndicatorViewOriginatingFrame = canScrollIndicatorView->frame();
}

void CHMainView::infoButtonTapped(host::ui::Control& button) {
    auto owner = delegate();
    // Forwarded only when the delegate says it handles the tap.
    if (owner && owner->respondsToInfoButtonTapped()) owner->infoButtonTapped(button);
}

void CHMainView::closeButtonTapped(host::ui::Control& button) {
    auto owner = delegate();
    if (owner && owner->respondsToCloseButtonTapped()) owner->closeButtonTapped(button);
}

void CHMainView::setButtonsTakeTouches(bool take) {
    // Turned off during the info zooms so a second tap cannot start an overlapping animation.
    openInfoViewButton->setUserInteractionEnabled(take);
    closeButton->setUserInteractionEnabled(take);
}

// ---- CHMainView: info screen ----------------------------------------------------------------------

void CHMainView::showInfoViewWithCompletionHandler(std::function<void()> completion) {
    auto info = infoView();
    // The info button lives in the title bar, so its center is converted into this view's
    // coordinates for the info view to zoom from.
    const Point start = convertPointFromView(openInfoViewButton->center(), titleBarImageView.get());
    const Point end = info ? info->center() : Point{};
    setButtonsTakeTouches(false);
    if (info) {
        // The info view starts small and transparent at the info button and grows to its laid-out
        // center while the buttons crossfade.
        info->setTransform(AffineTransform::makeScale(INFO_ZOOM_SCALE, INFO_ZOOM_SCALE));
        info->setCenter(start);
        info->setAlpha(0);
        info->setHidden(false);
    }
    openInfoViewButton->setHidden(false);
    openInfoViewButton->setAlpha(1);
    closeButton->setHidden(false);
    closeButton->setAlpha(0);
    // The animation block holds the view strongly; the completion holds it weakly.
    auto self = std::static_pointer_cast<CHMainView>(shared_from_this());
    std::weak_ptr<CHMainView> weak = self;
    View::animateWithDuration(
        INFO_ZOOM_SECONDS,
        [self, info, end] {
            self->openInfoViewButton->setAlpha(0);
            self->closeButton->setAlpha(1);
            if (info) {
                info->setTransform(AffineTransform::identity());
                info->setAlpha(1);
                info->setCenter(end);
            }
        },
        [weak, completion = std::move(completion)](bool) {
            if (auto me = weak.lock()) {
                me->setButtonsTakeTouches(true);
                // Opening the info view also stops the swipe hint.
                me->stopFirstTimeUseAnimation();
                me->openInfoViewButton->setHidden(true);
                me->openInfoViewButton->setAlpha(1);
            }
            if (completion) completion();
        });
}

void CHMainView::hideInfoViewWithCompletionHandler(std::function<void()> completion) {
    auto info = infoView();
    const Point target = convertPointFromView(closeButton->center(), titleBarImageView.get());
    // The laid-out center is saved so the completion can put the info view back after it shrinks
    // toward the close button.
    const Point home = info ? info->center() : Point{};
    setButtonsTakeTouches(false);
    if (info) {
        info->setTransform(AffineTransform::identity());
        info->setAlpha(1);
    }
    closeButton->setHidden(false);
    closeButton->setAlpha(1);
    openInfoViewButton->setHidden(false);
    openInfoViewButton->setAlpha(0);
    auto self = std::static_pointer_cast<CHMainView>(shared_from_this());
    std::weak_ptr<CHMainView> weak = self;
    View::animateWithDuration(
        INFO_ZOOM_SECONDS,
        [self, info, target] {
            self->closeButton->setAlpha(0);
            self->openInfoViewButton->setAlpha(1);
            if (info) {
                info->setTransform(AffineTransform::makeScale(INFO_ZOOM_SCALE, INFO_ZOOM_SCALE));
                info->setAlpha(0);
                info->setCenter(target);
            }
        },
        [weak, info, home, completion = std::move(completion)](bool) {
            if (auto me = weak.lock()) {
                me->setButtonsTakeTouches(true);
                me->closeButton->setHidden(true);
                me->closeButton->setAlpha(1);
            }
            // The info view is restored to identity, full alpha and its saved center, then hidden,
            // so the next show starts from its laid-out state.
            if (info) {
                info->setTransform(AffineTransform::identity());
                info->setHidden(true);
                info->setAlpha(1);
                info->setCenter(home);
            }
            if (completion) completion();
        });
}

// ---- CHMainView: first-time-use hint --------------------------------------------------------------

void CHMainView::animateFirstTimeUse() {
    // A hint already running is not started again; callbacks clear the flag before calling back
    // in.
    if (firstTimeUserCurrentlyAnimating) return;
    firstTimeUserCurrentlyAnimating = true;
    // Each run gets a new generation; callbacks from older runs see they are stale and stop.
    const uint64_t generation = ++m_hintGeneration;
    canScrollIndicatorView->setHidden(false);
    canScrollIndicatorView->showTouch();
    const double distance = CHIsPhone() ? HINT_DISTANCE_PHONE : HINT_DISTANCE_TABLET;
    auto featured = featuredChannelView();
    // Without a featured page, the scroll view's width, the x of the second page, is used.
    const double featuredX = featured ? featured->frame().minX() : contentScrollView->frame().width();
    hintDragLeg(generation, featuredX, distance);
}

void CHMainView::endHint(uint64_t generation) {
    // Only the current run may clear the flag, so a stale callback cannot end a newer hint.
    if (hintIsCurrent(generation)) firstTimeUserCurrentlyAnimating = false;
}

void CHMainView::hintDragLeg(uint64_t generation, double featuredX, double distance) {
    auto self = std::static_pointer_cast<CHMainView>(shared_from_this());
    std::weak_ptr<CHMainView> weak = self;
    // User interaction stays allowed so a touch on the pages during the hint is not blocked.
    static constexpr uint32_t options = host::ui::ANIMATION_ALLOW_USER_INTERACTION;
    // Leg 1: the featured page is dragged left, the channels page peeks in, the hand follows.
    View::animateWithDuration(
        HINT_DRAG_SECONDS, 0, options,
        [self, featuredX, distance] {
            // The pages are pushed by distance past the featured page while the hand moves left by
            // the same distance.
            setBoundsX(*self->contentScrollView, featuredX + distance);
            const Point hand = self->canScrollIndicatorView->center();
            self->canScrollIndicatorView->setCenter(Point{hand.x - distance, hand.y});
        },
        host::base::bindWeak(weak, [weak, generation, featuredX](std::shared_ptr<CHMainView> me,
                                                                 bool finished) {
            // An interrupted or stale leg ends the hint here.
            if (!finished || !me->hintIsCurrent(generation)) {
                // Put the featured page back, unless a newer hint already runs.
                if (!(me->firstTimeUserCurrentlyAnimating && !me->hintIsCurrent(generation))) {
                    setBoundsX(*me->contentScrollView, featuredX);
                }
                me->endHint(generation);
                return;
            }
            // The touch mark goes away before the page springs back.
            me->canScrollIndicatorView->hideTouch();
            // Leg 2: the page springs back.
            View::animateWithDuration(
                HINT_RETURN_SECONDS, 0, options,
                [me, featuredX] { setBoundsX(*me->contentScrollView, featuredX); },
                host::base::bindWeak(weak, [weak, generation](std::shared_ptr<CHMainView> me, bool finished) {
                    if (!finished || !me->hintIsCurrent(generation)) {
                        me->endHint(generation);
                        return;
                    }
                    // Leg 3: after a pause the hand goes back to where it started.
                    View::animateWithDuration(
                        HINT_HAND_SECONDS, HINT_HAND_DELAY_SECONDS, options,
                        [me] {
                            // The hand returns to the frame saved by layoutSubviews.
                            me->canScrollIndicatorView->setFrame(me->canScrollIndicatorViewOriginatingFrame);
                        },
                        host::base::bindWeak(weak, [weak, generation](CHMainView& me, bool finished) {
                            if (!finished || !me.hintIsCurrent(generation)) {
                                me.endHint(generation);
                                return;
                            }
                            // Again on the next turn, until it is stopped.
                            host::base::dispatchAsyncMain(
                                host::base::bindWeak(weak, [generation](CHMainView& me) {
                                    if (!me.hintIsCurrent(generation)) return;
                                    // The flag is cleared so animateFirstTimeUse passes its guard
                                    // and starts a new generation.
                                    me.firstTimeUserCurrentlyAnimating = false;
                                    me.animateFirstTimeUse();
                                }));
                        }));
                }));
        }));
}

void CHMainView::stopFirstTimeUseAnimation() {
    // Bumping the generation makes every pending leg callback stale. After a stop the flag is
    // false, so a first-leg callback still puts the pages back at the featured page.
    ++m_hintGeneration;
    firstTimeUserCurrentlyAnimating = false;
    contentScrollView->layer()->removeAllAnimations();
    canScrollIndicatorView->layer()->removeAllAnimations();
    // The hand is hidden and put back at its saved frame, ready for the next start.
    canScrollIndicatorView->setHidden(true);
    canScrollIndicatorView->setFrame(canScrollIndicatorViewOriginatingFrame);
}
