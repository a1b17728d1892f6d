/*
 * Provides the grid base that the channel screens build on, together with the title-card cells
 * they fill. CHCollectionViewController creates a flow-layout grid in viewDidLoad and reloads it
 * on appear and on rotation. When a play-all button was made through
 * initWithPlayAllButtonAndPlayVideoDelegate, it keeps that button pinned near the bottom and
 * forwards scroll events to it. Subclasses supply elementsArray, which indexPathForObject searches
 * to find, fetch or scroll to an item's tile. Cells stack an image, a coming-soon overlay that
 * counts days or hours, and a bottom gradient with a view count and eye icon; CHCollectionViewCell
 * adds a NEW banner and an empty-state picture and label.
 */
#include "app/screens/CHCollectionViewController.h"

#include "app/core/ColorExtensions.h"
#include "app/screens/CHTVGuideHelper.h"
#include "host/base/BindWeak.h"
#include "host/ui/Image.h"

#include <algorithm>

using host::base::Color;
using host::ui::IndexPath;
using host::ui::Rect;
using host::ui::Size;

namespace {

constexpr Color CLEAR{0, 0, 0, 0};
constexpr Color WHITE{1, 1, 1, 1};

} // namespace

// Items holding different variant alternatives are never equal. Two nulls are equal, while a null
// and a non-null are not; otherwise the items are equal when they share a pointer or their
// pointees compare equal. std::get cannot throw because the indices were checked first.
bool CHGridItemsEqual(const CHGridItem& a, const CHGridItem& b) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&b](const auto& left) {
            const auto& right = std::get<std::decay_t<decltype(left)>>(b);
            if (!left || !right) return !left && !right;
            return left == right || *left == *right;
        },
        a);
}

// ---- CHCollectionViewController -------------------------------------------------------------------

std::shared_ptr<host::ui::CollectionViewDelegate> CHCollectionViewController::selfAsCollectionDelegate() {
    // An aliasing pointer: it shares the controller's ownership but points at its delegate base.
    return std::shared_ptr<host::ui::CollectionViewDelegate>(shared_from_this(),
                                                             static_cast<host::ui::CollectionViewDelegate*>(this));
}

// Order matters: init first, then the button, and view() only after the button exists, so the
// viewDidLoad it triggers sees playAllButton and adds it.
void CHCollectionViewController::initWithPlayAllButtonAndPlayVideoDelegate(
    const std::shared_ptr<CHPlayVideoDelegateProtocol>& delegate) {
    init();
    playVideoDelegate = delegate;
    playAllButton = CHRoundedButton::init();
    playAllButton->setText(CHLocalizedString("play_all_button"));
    playAllButton->setIcon(CHSymbolFontManager::symbolicCharacterForKey("play_all", "VideoPlayer"), "VideoPlayer");
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    playAllButton->addTarget(
        host::base::bindWeak(weakSelf,
                             [](CHCollectionViewController& self, host::ui::Control& sender) {
                                 self.playAllButtonTapped(static_cast<CHRoundedButton&>(sender));
                             }),
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    // Loads the view: the subclass's viewDidLoad runs here, after the button exists.
    playAllButton->setContainerView(view());
    playAllButton->setAccessibilityIdentifier(PLAY_ALL_IDENTIFIER);
}

void CHCollectionViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    thumbnailCollectionView = std::make_shared<host::ui::CollectionView>(
        view()->bounds(), std::make_shared<host::ui::CollectionViewFlowLayout>());
    thumbnailCollectionView->registerClassForCellWithReuseIdentifier(
        [] { return CHCollectionViewCell::create(); }, CELL_IDENTIFIER);
    thumbnailCollectionView->setBackgroundColor(CLEAR);
    thumbnailCollectionView->setShowsHorizontalScrollIndicator(false);
    thumbnailCollectionView->setShowsVerticalScrollIndicator(false);
    view()->addSubview(thumbnailCollectionView);
    // Without a play-all button the method stops once the grid is added.
    if (!playAllButton) return;
    playAllButton->showAnimated(false);
    view()->addSubview(playAllButton);
}

void CHCollectionViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Reloading on every appearance picks up model changes made while the screen was away.
    thumbnailCollectionView->reloadData();
}

void CHCollectionViewController::didRotateFromInterfaceOrientation(int32_t fromOrientation) {
    ViewController::didRotateFromInterfaceOrientation(fromOrientation);
    thumbnailCollectionView->reloadData();
}

// The grid fills the view, and its layout is invalidated on each pass so tile sizes follow the
// current width. Play-all is h tall with its bottom b above the view's bottom: 36 and 34 on a
// phone, 43 and 30 otherwise. Example: a phone view 667 tall puts it at y = 597.
void CHCollectionViewController::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    thumbnailCollectionView->setFrame(view()->bounds());
    thumbnailCollectionView->collectionViewLayout()->invalidateLayout();
    if (!playAllButton) return;
    const bool phone = CHIsPhone();
    const double h = phone ? 36 : 43;
    const double b = phone ? 34 : 30;
    // Laid out first so the visible button view's width is current when it sets the frame width.
    playAllButton->layoutIfNeeded();
    playAllButton->setFrame(
        Rect(0, view()->bounds().height() - h - b, playAllButton->visibleButtonView()->bounds().width(), h));
    playAllButton->showAnimated(false);
}

// The three scroll callbacks forward to the play-all button only when one exists.
void CHCollectionViewController::scrollViewDidScroll(host::ui::ScrollView& scrollView) {
    if (!playAllButton) return;
    playAllButton->associatedScrollViewDidScroll(&scrollView);
}

void CHCollectionViewController::scrollViewDidEndDragging(host::ui::ScrollView& scrollView, bool) {
    if (!playAllButton) return;
    playAllButton->associatedScrollViewDidEndDragging(&scrollView);
}

void CHCollectionViewController::scrollViewDidEndDecelerating(host::ui::ScrollView& scrollView) {
    if (!playAllButton) return;
    playAllButton->associatedScrollViewDidEndDecelerating(&scrollView);
}

// The item's position in elementsArray becomes a path. The first two items, and every item in a
// grid with fewer than two sections, map to section 0 at the same index. From the third item on,
// in a grid of two or more sections, they map to section 1 at index−2. Example: index 5 in a
// two-section grid becomes item 3 of section 1.
std::optional<IndexPath> CHCollectionViewController::indexPathForObject(const CHGridItem& item) {
    const auto elements = elementsArray();
    auto it = std::find_if(elements.begin(), elements.end(),
                           [&item](const CHGridItem& element) { return CHGridItemsEqual(element, item); });
    if (it == elements.end()) return std::nullopt;
    const auto index = static_cast<int64_t>(it - elements.begin());
    // Without a grid, one section is assumed, but the check below then returns nullopt anyway.
    const int64_t sections = thumbnailCollectionView ? thumbnailCollectionView->numberOfSections() : 1;
    IndexPath path = index < 2 || sections < 2 ? IndexPath::forItem(index, 0) : IndexPath::forItem(index - 2, 1);
    // A list that changed before the grid reloaded: no tile for a path past the grid's items.
    if (!thumbnailCollectionView || path.section >= sections ||
        path.item >= thumbnailCollectionView->numberOfItemsInSection(path.section)) {
        return std::nullopt;
    }
    return path;
}

std::shared_ptr<host::ui::View> CHCollectionViewController::titleCardCellViewForItem(const CHGridItem& item) {
    auto path = indexPathForObject(item);
    if (!path) return nullptr;
    return thumbnailCollectionView->cellForItemAtIndexPath(*path);
}

// A fully visible tile is left alone. A tile that is visible but cut off scrolls to the bottom
// when it overhangs below the view, and to the top when it overhangs above. A tile that is not
// visible goes to the top when its path precedes the first path in indexPathsForVisibleItems, and
// to the bottom otherwise.
void CHCollectionViewController::scrollToRelatedCellForItem(const CHGridItem& item) {
    auto path = indexPathForObject(item);
    if (!path) return;
    auto& grid = thumbnailCollectionView;
    const auto visible = grid->indexPathsForVisibleItems();
    uint32_t position = host::ui::SCROLL_POSITION_TOP;
    if (std::find(visible.begin(), visible.end(), *path) != visible.end()) {
        auto cell = grid->cellForItemAtIndexPath(*path);
        if (!cell) return;
        // The cell frame is converted to the controller's view, so it can be compared with that
        // view's bounds.
        const Rect frame = grid->convertRectToView(cell->frame(), view().get());
        if (frame.origin.y + frame.size.height > view()->bounds().height()) {
            position = host::ui::SCROLL_POSITION_BOTTOM;
        } else if (frame.origin.y < 0) {
            position = host::ui::SCROLL_POSITION_TOP;
        } else {
            return;
        }
    } else if (!visible.empty()) {
        position = *path < visible.front() ? host::ui::SCROLL_POSITION_TOP : host::ui::SCROLL_POSITION_BOTTOM;
    }
    // With no tile visible there is nothing to compare with: the top position.
    auto delegate = grid->collectionDelegate();
    // The delegate is detached so the programmatic scroll and the nudge reach no scroll callbacks.
    grid->setDelegate(nullptr);
    grid->scrollToItemAtIndexPath(*path, position, false);
    // The nudge is half the vertical padding past the tile's edge: upward at the top, downward at
    // the bottom. Example: the phone channel list's padding of 12 gives 6 points.
    const double shift = verticalCellPadding() / 2;
    auto offset = grid->contentOffset();
    offset.y += position == host::ui::SCROLL_POSITION_TOP ? -shift : shift;
    grid->setContentOffset(offset);
    grid->setDelegate(delegate);
    grid->layoutIfNeeded();
}

// ---- Cells ----------------------------------------------------------------------------------------

std::shared_ptr<host::ui::Layer> CHCellGradientView::makeLayer() const {
    // The gradient runs from clear to opaque black across the layer.
    auto layer = std::make_shared<host::ui::GradientLayer>();
    layer->colors = {CLEAR, Color{0, 0, 0, 1}};
    layer->locations = {0, 1};
    return layer;
}

// The overlay is 60% black, with a centred white label of unlimited lines at 16 points on a phone
// and 19 otherwise. The masking layer is created here but attached only by
// createMaskedImageWithMask.
std::shared_ptr<CHComingSoonView> CHComingSoonView::create() {
    auto view = std::make_shared<CHComingSoonView>();
    view->setBackgroundColor(Color{0, 0, 0, 0.6});
    view->fontSize = CHIsPhone() ? 16 : 19;
    view->messageLabel = std::make_shared<host::ui::Label>();
    view->messageLabel->setBackgroundColor(CLEAR);
    view->messageLabel->setTextColor(WHITE);
    view->messageLabel->setFont(host::ui::Font::fontWithName(view->messageLabelFontName(), view->fontSize));
    view->messageLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    view->messageLabel->setNumberOfLines(0);
    view->addSubview(view->messageLabel);
    view->maskingLayer = std::make_shared<host::ui::Layer>();
    return view;
}

std::string CHComingSoonView::messageLabelFontName() const { return CHLocalizedString("comingsoon_font_name"); }

void CHComingSoonView::layoutSubviews() {
    View::layoutSubviews();
    const Rect b = bounds();
    // As a channel panel, the label is inset 16×6 on a phone and 21×7 otherwise; in all other
    // cases it fills the overlay.
    if (isChannelPanel) {
        const double x = CHIsPhone() ? 16 : 21;
        const double y = CHIsPhone() ? 6 : 7;
        messageLabel->setFrame(Rect(x, y, b.width() - 2 * x, b.height() - 2 * y));
    } else {
        messageLabel->setFrame(Rect(0, 0, b.width(), b.height()));
    }
    maskingLayer->setFrame(b);
}

void CHComingSoonView::setTimeAmount(int64_t amount) {
    timeAmount = amount;
    updateMessage();
}

void CHComingSoonView::setTimeUnit(int unit) {
    timeUnit = unit;
    updateMessage();
}

void CHComingSoonView::setIsChannelPanel(bool channelPanel) {
    isChannelPanel = channelPanel;
    setNeedsLayout();
}

void CHComingSoonView::setFontSize(double size) {
    fontSize = size;
    messageLabel->setFont(host::ui::Font::fontWithName(messageLabelFontName(), fontSize));
    updateMessage();
}

// Unit 0 picks the day keys and unit 1 the hour keys, with the singular key only for exactly 1.
// Any other unit clears the text. Example: amount 3 with unit 0 uses the plural day key, replaces
// <n> with "3", and bolds the first "3" in the result.
void CHComingSoonView::updateMessage() {
    std::string key;
    if (timeUnit == 0) key = timeAmount == 1 ? "channel_new_episode_titlecard_infotext_day" : "channel_new_episode_titlecard_infotext_days";
    if (timeUnit == 1) key = timeAmount == 1 ? "channel_new_episode_titlecard_infotext_hour" : "channel_new_episode_titlecard_infotext_hours";
    if (key.empty()) {
        messageLabel->setText("");
        return;
    }
    const std::string number = std::to_string(timeAmount);
    std::string text = CHLocalizedString(key);
    // The search resumes after the inserted number, so replaced text is not scanned again.
    for (size_t at = 0; (at = text.find("<n>", at)) != std::string::npos; at += number.size()) {
        text.replace(at, 3, number);
    }
    const host::ui::Font font = messageLabel->font();
    const Color color = messageLabel->textColor();
    const size_t at = text.find(number);
    // A text without the number gets no bold run.
    if (at == std::string::npos) {
        messageLabel->setAttributedText({host::ui::TextRun{text, font, color, std::nullopt}});
        return;
    }
    host::ui::AttributedString runs;
    // Empty text before or after the number gets no run.
    if (at > 0) runs.push_back({text.substr(0, at), font, color, std::nullopt});
    runs.push_back({number, host::ui::Font::fontWithName("Scowlfinch-Bold", fontSize), color, std::nullopt});
    if (at + number.size() < text.size()) runs.push_back({text.substr(at + number.size()), font, color, std::nullopt});
    messageLabel->setAttributedText(std::move(runs));
}

// The mask image becomes the contents of maskingLayer, which then masks this view's layer.
// layoutSubviews sizes it to the bounds.
void CHComingSoonView::createMaskedImageWithMask(const std::shared_ptr<const host::ui::Image>& mask) {
    maskingLayer->setContents(mask);
    layer()->setMask(maskingLayer);
    setNeedsLayout();
}

// Subviews are added in stacking order: image, overlay, gradient, count and icon. The last four
// start hidden.
void CHCollectionViewCellCommon::initWithFrame() {
    const bool phone = CHIsPhone();
    titleCardImageView = std::make_shared<host::ui::ImageView>();
    titleCardImageView->setBackgroundColor(CLEAR);
    addSubview(titleCardImageView);
    comingSoonView = CHComingSoonView::create();
    comingSoonView->setHidden(true);
    addSubview(comingSoonView);
    gradientView = std::make_shared<CHCellGradientView>();
    gradientView->setBackgroundColor(CLEAR);
    gradientView->setUserInteractionEnabled(false);
    gradientView->setHidden(true);
    addSubview(gradientView);
    viewCountLabel = std::make_shared<host::ui::Label>();
    viewCountLabel->setFont(host::ui::Font::fontWithName("OpenSans-Semibold", phone ? 11 : 15.5));
    viewCountLabel->setTextColor(WHITE);
    viewCountLabel->setBackgroundColor(CLEAR);
    viewCountLabel->setHidden(true);
    addSubview(viewCountLabel);
    iconLabel = std::make_shared<host::ui::Label>();
    iconLabel->setText(CHSymbolFontManager::symbolicCharacterForKey("eye_watched", "StandaloneOnly").value_or(""));
    iconLabel->setFont(host::ui::Font::fontWithName("StandaloneOnly", phone ? 13 : 17.5));
    iconLabel->setTextColor(WHITE);
    iconLabel->setBackgroundColor(CLEAR);
    iconLabel->setHidden(true);
    addSubview(iconLabel);
    setBackgroundColor(CLEAR);
}

// The image and the overlay fill the bounds minus borderMargin. The count label is 4.5 wider than
// its fitted text and sits 1 above the bottom margin at the right, with the eye icon just to its
// left. The gradient covers the bottom 40 inside the margins. Example: a 200×112.5 cell with
// margin 2 gives an image of (2, 2, 196, 108.5).
void CHCollectionViewCellCommon::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    const auto& m = borderMargin;
    const Rect image(m.left, m.top, w - m.left - m.right, h - m.top - m.bottom);
    titleCardImageView->setFrame(image);
    comingSoonView->setFrame(image);
    const Size fitted = viewCountLabel->sizeThatFits(Size{w, h});
    const double countWidth = fitted.width + 4.5;
    const double countHeight = fitted.height;
    const Rect count(w - m.right - countWidth, h - m.bottom - countHeight - 1, countWidth, countHeight);
    viewCountLabel->setFrame(count);
    const double eye = CHIsPhone() ? 15.5 : 21;
    iconLabel->setFrame(Rect(count.origin.x - eye, count.origin.y + 0.5, eye, countHeight));
    gradientView->setFrame(Rect(m.left, h - m.bottom - 40, w - m.left - m.right, 40));
}

void CHCollectionViewCellCommon::prepareForReuse() {
    CollectionViewCell::prepareForReuse();
    titleCardImageView->setImage(host::ui::Image::imageNamed("titlecard_placeholder"));
}

void CHCollectionViewCellCommon::setBorderMargin(CHChannelCellBorderWidth margin) {
    borderMargin = margin;
    setNeedsLayout();
}

void CHCollectionViewCellCommon::setShadowOffset(Size offset) {
    shadowOffset = offset;
    auto& l = layer();
    l->setShadowOffset(offset);
    // The blur is 0 for a zero offset and 1 otherwise. The shadow path uses the bounds at the time
    // of this call.
    l->setShadowRadius(offset == Size{} ? 0 : 1);
    l->setShadowColor(Color{0, 0, 0, 0.6});
    l->setShadowOpacity(1);
    l->setShadowPath(host::ui::BezierPath::rect(bounds()));
    setNeedsDisplay();
}

void CHCollectionViewCellCommon::setViewCount(int64_t count) {
    viewCount = count;
    viewCountLabel->setText(std::to_string(count));
    // A count of zero or less hides the label, the gradient and the icon together.
    const bool hidden = count <= 0;
    viewCountLabel->setHidden(hidden);
    gradientView->setHidden(hidden);
    iconLabel->setHidden(hidden);
    setNeedsLayout();
}

void CHCollectionViewCellCommon::setIsChannelCard(bool channelCard) {
    isChannelCard = channelCard;
    comingSoonView->setIsChannelPanel(channelCard);
}

void CHCollectionViewCellCommon::setBannerNewHidden(bool hidden) { bannerNewHidden = hidden; }

// Without a publication date the overlay is hidden. Hours are shown when less than one whole day
// remains, with a minimum of 1. Otherwise the figure is the day difference between the two
// midnights, so a publication 30 hours away that crosses two midnights is counted from midnight to
// midnight, not from the 30 hours.
void CHCollectionViewCellCommon::showComingSoonOverlayWithPublicationDate(
    std::optional<host::base::Date> publication, const std::shared_ptr<const host::ui::Image>& mask) {
    if (!publication) {
        hideComingSoonOverlay();
        return;
    }
    const host::base::Calendar calendar = host::base::Calendar::current();
    const host::base::Date now = host::base::Date::now();
    // Whole days of the day unit: a day counts once the same wall time has come round.
    int days = calendar.daysBetween(now, *publication);
    // If adding the counted days to now passes the publication time, the last day is not yet whole
    // and is dropped.
    if (days > 0 && calendar.dateByAddingDays(now, days) > *publication) --days;
    if (days <= 0) {
        const int64_t hours = calendar.hoursBetween(now, *publication);
        comingSoonView->setTimeUnit(1);
        comingSoonView->setTimeAmount(hours <= 0 ? 1 : hours);
    } else {
        comingSoonView->setTimeUnit(0);
        comingSoonView->setTimeAmount(calendar.daysBetween(CHTVGuideHelper::calculateMidnightForDate(now),
                                                           CHTVGuideHelper::calculateMidnightForDate(*publication)));
    }
    comingSoonView->createMaskedImageWithMask(mask);
    comingSoonView->setHidden(false);
}

void CHCollectionViewCellCommon::hideComingSoonOverlay() { comingSoonView->setHidden(true); }

std::shared_ptr<CHCollectionViewCell> CHCollectionViewCell::create() {
    auto cell = std::make_shared<CHCollectionViewCell>();
    cell->initWithFrame();
    return cell;
}

// setClipsToBounds(true) trims the NEW banner, which is placed to overhang the cell's top and
// right edges.
void CHCollectionViewCell::initWithFrame() {
    CHCollectionViewCellCommon::initWithFrame();
    const bool phone = CHIsPhone();
    bannerNew = std::make_shared<host::ui::ImageView>(host::ui::Image::imageNamed("new_banner"));
    bannerNew->setBackgroundColor(CLEAR);
    bannerNew->setContentMode(host::ui::ContentMode::SCALE_ASPECT_FIT);
    bannerNew->setHidden(true);
    addSubview(bannerNew);
    noEpisodesAvailableLabel = std::make_shared<host::ui::Label>();
    noEpisodesAvailableLabel->setBackgroundColor(CLEAR);
    noEpisodesAvailableLabel->setFont(host::ui::Font::fontWithName(CHLocalizedString("font_name"), phone ? 13 : 18));
    noEpisodesAvailableLabel->setText(CHLocalizedString("tv_guide_no_episodes"));
    // Falls back to white when the hex string does not parse.
    noEpisodesAvailableLabel->setTextColor(colorFromHexString(std::string("#A05C53"), 1.0).value_or(WHITE));
    noEpisodesAvailableLabel->setHidden(true);
    noEpisodesAvailableLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    noEpisodesAvailableLabel->setLineBreakMode(host::ui::LineBreakMode::WORD_WRAP);
    noEpisodesAvailableLabel->setNumberOfLines(2);
    addSubview(noEpisodesAvailableLabel);
    noEpisodesAvailableImageView = std::make_shared<host::ui::ImageView>(host::ui::Image::imageNamed("wrenna_sad"));
    noEpisodesAvailableImageView->setContentMode(host::ui::ContentMode::SCALE_ASPECT_FIT);
    noEpisodesAvailableImageView->setBackgroundColor(CLEAR);
    noEpisodesAvailableImageView->setHidden(true);
    addSubview(noEpisodesAvailableImageView);
    setClipsToBounds(true);
}

void CHCollectionViewCell::layoutSubviews() {
    CHCollectionViewCellCommon::layoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    // The banner is w/3.55 wide and half the height tall, moved up by the top margin and right by
    // the left margin, so it reaches past the cell's top-right corner. Example: w = 200 and a
    // margin of 2 give width 56.34, x 145.66, y −2.
    bannerNew->setFrame(Rect(borderMargin.left + w - w / 3.55, -borderMargin.top, w / 3.55, h / 2));
    // The empty-state picture takes everything above the bottom 60 points, and its label takes
    // those 60.
    noEpisodesAvailableImageView->setFrame(Rect(0, 0, w, h - 60));
    noEpisodesAvailableLabel->setFrame(Rect(0, h - 60, w, 60));
}

void CHCollectionViewCell::setBannerNewHidden(bool hidden) {
    // Keeps the stored flag and the banner view's visibility in step.
    CHCollectionViewCellCommon::setBannerNewHidden(hidden);
    bannerNew->setHidden(hidden);
}
