/*
 * Shows a week of TV channels as seven day sections with a button underneath that switches between
 * this week and next. loadWeekContentFromDate groups the catalogue's channels into
 * recentContentDict by days from the week's base date, and the data-source methods turn each
 * section back into a day offset through CHTVGuideHelper to read that map; a day without channels
 * shows one placeholder tile. Phones use a flow layout with a header per day and keep scrolling to
 * today until the user drags; tablets use the column layout, a background with today's column
 * highlighted and a row of weekday names. Channel look-ups map a channel back to its tiles for
 * transitions and scrolling.
 */
#include "app/screens/CHTVGuideViewController.h"

#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHVideoModel.h"
#include "app/core/ColorExtensions.h"
#include "app/screens/CHTVGuideHelper.h"
#include "host/base/BindWeak.h"
#include "host/ui/Image.h"
#include "host/vendor/ImageLoader.h"

#include <algorithm>

using host::base::Calendar;
using host::base::Color;
using host::base::Date;
using host::ui::IndexPath;
using host::ui::Rect;
using host::ui::Size;

namespace {

constexpr Color CLEAR{0, 0, 0, 0};
constexpr Color WHITE{1, 1, 1, 1};
constexpr int64_t DAYS = Calendar::DAYS_PER_WEEK;
constexpr double HEADER_HEIGHT = 40;
constexpr double LINE_SPACING = 12;
constexpr double ITEM_SPACING = 10;
// Extra points scrolled past a tile brought into view, so it does not sit flush against the edge.
constexpr double SCROLL_NUDGE = 6;
constexpr const char* SYMBOL_FONT = "StandaloneOnly";

} // namespace

// ---- Week switch ----------------------------------------------------------------------------------

std::shared_ptr<CHTVGuideWeekSwitchView> CHTVGuideWeekSwitchView::create() {
    auto view = std::make_shared<CHTVGuideWeekSwitchView>();
    view->setBackgroundColor(CLEAR);
    view->chevronRight = CHSymbolFontManager::symbolicCharacterForKey("chevron-right", SYMBOL_FONT);
    view->chevronLeft = CHSymbolFontManager::symbolicCharacterForKey("chevron-left", SYMBOL_FONT);
    view->switchButton = CHRoundedButton::init();
    view->switchButton->setText(CHLocalizedString("tv_guide_next_week"));
    view->switchButton->setIcon(view->chevronRight, SYMBOL_FONT);
    std::weak_ptr<CHTVGuideWeekSwitchView> weakView = view;
    // The button gets only a weak reference to the view that owns it.
    view->switchButton->addTarget(weakView, &CHTVGuideWeekSwitchView::changeSelectedValue,
                                  host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    view->switchButton->setContainerView(view);
    view->switchButton->showAnimated(false);
    view->switchButton->setMoveIcon(true);
    view->switchButton->setAccessibilityIdentifier("tv_guide_next_week");
    view->addSubview(view->switchButton);
    return view;
}

void CHTVGuideWeekSwitchView::layoutSubviews() {
    View::layoutSubviews();
    const bool phone = CHIsPhone();
    const double height = phone ? 36 : 43;
    const double bottom = phone ? 34 : 30;
    // The button sits at the bottom, 36 points high and 34 from the bottom on phones, 43 and 30 on
    // tablets: a phone view 100 high puts it at y 30.
    switchButton->setFrame(Rect(0, bounds().height() - height - bottom,
                                switchButton->visibleButtonView()->bounds().width(), height));
    switchButton->showAnimated(false);
}

void CHTVGuideWeekSwitchView::changeSelectedValue() {
    auto target = delegate.lock();
    // The delegate hears the tap before the flag flips; the button then shows the other week's
    // label with the chevron pointing toward it, and the state toggles even with no delegate left.
    if (isCurrentWeek) {
        if (target) target->nextWeekTapped();
        isCurrentWeek = false;
        switchButton->setText(CHLocalizedString("tv_guide_current_week"));
        switchButton->setIcon(chevronLeft, SYMBOL_FONT);
        switchButton->setMoveIcon(false);
    } else {
        if (target) target->currentWeekTapped();
        isCurrentWeek = true;
        switchButton->setText(CHLocalizedString("tv_guide_next_week"));
        switchButton->setIcon(chevronRight, SYMBOL_FONT);
        switchButton->setMoveIcon(true);
    }
}

// ---- Phone day header -----------------------------------------------------------------------------

CHTVGuideSectionHeaderView::CHTVGuideSectionHeaderView() {
    setBackgroundColor(colorFromHexString(std::string("#67150E"), 1).value_or(CLEAR));
    containerView = std::make_shared<host::ui::View>();
    containerView->setBackgroundColor(CLEAR);
    textLabel = std::make_shared<CHSlightlyLargerLabel>();
    textLabel->setBackgroundColor(CLEAR);
    textLabel->setTextColor(WHITE);
    textLabel->setFont(host::ui::Font::fontWithName(CHLocalizedString("font_name"), 20));
    textLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    textLabel->setNumberOfLines(0);
    containerView->addSubview(textLabel);
    addSubview(containerView);
}

void CHTVGuideSectionHeaderView::layoutSubviews() {
    CollectionReusableView::layoutSubviews();
    // The label first gets the full bounds and then shrinks to its text; the container takes that
    // width at a 20-point left margin and the full height, and the label is centred in it, so the
    // day name sits left-aligned and vertically centred.
    textLabel->setFrame(Rect(0, 0, bounds().width(), bounds().height()));
    textLabel->sizeToFit();
    containerView->setFrame(Rect(20, 0, textLabel->frame().width(), bounds().height()));
    textLabel->setCenter({containerView->bounds().width() / 2, containerView->bounds().height() / 2});
}

// ---- The guide ------------------------------------------------------------------------------------

std::shared_ptr<CHTVGuideViewController> CHTVGuideViewController::create(
    const std::shared_ptr<CHChannelDelegateProtocol>& delegate) {
    auto guide = std::make_shared<CHTVGuideViewController>();
    // init runs only after make_shared, because weak_from_this inside it stays empty until a
    // shared pointer owns the object.
    guide->init();
    guide->delegate = delegate;
    return guide;
}

void CHTVGuideViewController::init() {
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    // The catalogue's channel list is watched through a weak reference, and every change goes to
    // channelsChanged.
    m_channelsObservation = CHModel::sharedInstance().contentManager().channels.observe(
        weakSelf, &CHTVGuideViewController::channelsChanged);
    isThisWeek = true;
}

void CHTVGuideViewController::channelsChanged() {
    // Every change reloads the week, an emptied catalogue included: tiles of channels gone from
    // the catalogue must not stay tappable.
    loadWeekContentFromDate(isThisWeek ? Date::now() : CHTVGuideHelper::getNextWeek());
    // Before viewDidLoad there is no collection view; the content loaded above is read when it is
    // built.
    if (!collectionView) return;
    collectionView->reloadData();
    // Keeps following today only until the user has dragged the list.
    if (!userHasScrolledAtLeastOnce) scrollToToday();
}

void CHTVGuideViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(CLEAR);
    auto self = std::static_pointer_cast<CHTVGuideViewController>(shared_from_this());
    footer = CHTVGuideWeekSwitchView::create();
    // Aliasing pointer: shares the controller's ownership while pointing at its delegate
    // interface.
    footer->delegate = std::shared_ptr<CHTVGuideViewWeekSwitchDelegate>(self, this);
    std::shared_ptr<host::ui::CollectionViewLayout> layout;
    if (!CHIsPhone()) {
        auto pad = std::make_shared<CHTVGuideIPadLayout>();
        pad->delegate = std::shared_ptr<CHTVGuideIPadLayoutDelegate>(self, this);
        layout = pad;
        backgroundLines = CHTVGuideCollectionBackground::create();
        backgroundLines->setBackgroundColor(CLEAR);
        view()->addSubview(backgroundLines);
        // On tablets the footer and the weekday row live inside the background view, above its day
        // highlight.
        backgroundLines->addSubview(footer);
        header = std::make_shared<CHTVGuideIPadHeaderViewController>();
        header->isCurrentWeek = isThisWeek;
        addChildViewController(header);
        backgroundLines->addSubview(header->view());
    } else {
        auto phone = std::make_shared<CHTVGuideIPhoneLayout>();
        phone->delegate = std::shared_ptr<CHTVGuideIPhoneLayoutDelegate>(self, this);
        layout = phone;
    }
    collectionView = std::make_shared<host::ui::CollectionView>(view()->bounds(), layout);
    if (CHIsPhone()) {
        collectionView->registerClassForSupplementaryViewOfKind<CHTVGuideSectionHeaderView>(
            host::ui::ELEMENT_KIND_SECTION_HEADER, HEADER_IDENTIFIER);
    }
    collectionView->registerClassForCellWithReuseIdentifier([] { return CHCollectionViewCell::create(); },
                                                            CELL_IDENTIFIER);
    collectionView->setBackgroundColor(CLEAR);
    collectionView->setShowsHorizontalScrollIndicator(false);
    collectionView->setShowsVerticalScrollIndicator(false);
    collectionView->setDelegate(std::shared_ptr<host::ui::CollectionViewDelegate>(
        self, static_cast<host::ui::CollectionViewDelegate*>(
                  static_cast<host::ui::CollectionViewDelegateFlowLayout*>(this))));
    collectionView->setDataSource(std::shared_ptr<host::ui::CollectionViewDataSource>(self, this));
    if (!CHIsPhone()) {
        // Below the footer, so the week button stays on top of the tiles.
        backgroundLines->insertSubviewBelow(collectionView, footer.get());
    } else {
        view()->addSubview(collectionView);
        view()->addSubview(footer);
    }
    footer->switchButton->showAnimated(false);
    // Does nothing on tablets; on phones it brings today's section to the top.
    scrollToToday();
}

void CHTVGuideViewController::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    // Invalidated on every pass so tile sizes, which follow the width and size class, are computed
    // again.
    collectionView->collectionViewLayout()->invalidateLayout();
    const Rect bounds = view()->bounds();
    if (!CHIsPhone()) {
        // Tablet tiles start 56 points down, under the weekday row, and lose the same 56 of
        // height: a view 700 high gives 644.
        collectionView->setFrame(Rect(0, 56, bounds.width(), bounds.height() - 46 - 10));
        header->view()->setFrame(Rect(0, 0, bounds.width(), CHTVGuideIPadHeaderViewController::HEIGHT));
        backgroundLines->setFrame(bounds);
        // Next week passes 7, which hides the highlight.
        backgroundLines->drawTodayBackgroundAtIndex(isThisWeek ? CHTVGuideHelper::indexForToday() : 7);
        backgroundLines->setNeedsDisplay();
    } else {
        collectionView->setFrame(bounds);
    }
    // The pill takes its width from the button's text and its height from the button's frame,
    // which the switch view sets: both laid out before the pill is read.
    footer->setNeedsLayout();
    footer->layoutIfNeeded();
    footer->switchButton->layoutIfNeeded();
    const Rect pill = footer->switchButton->visibleButtonView()->frame();
    const Rect own = view()->frame();
    // The footer takes the pill's size, centred horizontally and flush with the bottom: a view
    // 1024 wide and a pill 200 wide give x 412.
    footer->setFrame(Rect(own.width() / 2 - pill.width() / 2, bounds.height() - pill.height(), pill.width(),
                          pill.height()));
}

void CHTVGuideViewController::didRotateFromInterfaceOrientation(int32_t fromOrientation) {
    ViewController::didRotateFromInterfaceOrientation(fromOrientation);
    // Re-aims at today only while the user has not scrolled, then reloads so tiles take the sizes
    // of the new orientation.
    if (!userHasScrolledAtLeastOnce) scrollToToday();
    collectionView->reloadData();
}

// ---- Week -----------------------------------------------------------------------------------------

int64_t CHTVGuideViewController::dayIndexForSection(int64_t section) const {
    return CHTVGuideHelper::dayIndex(section);
}

int64_t CHTVGuideViewController::dayIndexForSectionForDate(int64_t section, Date date) {
    // The same offset as dayIndexForSection, measured from the given date's weekday rather than
    // today's.
    return section - CHTVGuideHelper::indexForDate(date);
}

void CHTVGuideViewController::loadWeekContentFromDate(Date base) {
    const Calendar calendar = Calendar::current();
    const Date midnight = CHTVGuideHelper::calculateMidnightForDate(base);
    const int64_t first = dayIndexForSectionForDate(0, base);
    // Keys are days from the base date's midnight, and first and end bound the calendar week
    // holding base: with base at weekday index 3, keys run from -3 up to but not including 4,
    // matching sections 0 to 6.
    const int64_t end = dayIndexForSectionForDate(DAYS, base);
    std::map<int64_t, CHChannelList> content;
    // Channels come from the shared content manager; null channels and videos are skipped.
    for (const auto& channel : CHModel::sharedInstance().contentManager().channels.get()) {
        if (!channel) continue;
        for (const auto& video : channel->videos) {
            // A video without a publication date belongs to no day.
            if (!video || !video->publicationDate) continue;
            const Date published = CHTVGuideHelper::calculateMidnightForDate(*video->publicationDate);
            int64_t k = calendar.daysBetween(midnight, published);
            if (k < first || k >= end) continue;
            if (k == 0 && calendar.hoursBetween(midnight, published) < 0) k = -1;
            // The tile shows the video's own channel, looked up from the video; a video whose
            // channel cannot be found is dropped.
            auto home = CHVideoModel::channel(*video);
            if (!home) continue;
            auto& day = content[k];
            // A channel appears once per day however many of its videos fall on that day.
            const bool listed =
                std::any_of(day.begin(), day.end(), [&](const auto& c) { return c && *c == *home; });
            if (!listed) day.push_back(home);
        }
    }
    // The whole map is replaced, so a day that lost all its videos drops out.
    recentContentDict = std::move(content);
}

std::shared_ptr<CHChannel> CHTVGuideViewController::channelAt(const IndexPath& indexPath) const {
    // Null before any week is loaded and for a negative item.
    if (!recentContentDict || indexPath.item < 0) return nullptr;
    auto day = recentContentDict->find(dayIndexForSection(indexPath.section));
    if (day == recentContentDict->end()) return nullptr;
    const auto item = static_cast<size_t>(indexPath.item);
    // A path counted before a reload (or before midnight moved today) may lie past the list.
    return item < day->second.size() ? day->second[item] : nullptr;
}

int64_t CHTVGuideViewController::numberOfSectionsInCollectionView(host::ui::CollectionView&) {
    return DAYS;
}

int64_t CHTVGuideViewController::numberOfItemsInSection(host::ui::CollectionView&, int64_t section) {
    // Always at least one item: a day with no channels gets a single tile, which channelAt answers
    // with null and which is drawn as the no-episodes placeholder.
    if (!recentContentDict) return 1;
    auto day = recentContentDict->find(dayIndexForSection(section));
    if (day == recentContentDict->end() || day->second.empty()) return 1;
    return static_cast<int64_t>(day->second.size());
}

std::optional<Date> CHTVGuideViewController::publishTimeForComingSoonVideoInChannelForToday(
    const CHChannel& channel) {
    // Only the first coming-soon video is looked at: its publication date comes back when it falls
    // today, otherwise the result is empty.
    for (const auto& video : channel.videos) {
        if (!video || video->contentType != CHVideoContentType::COMING_SOON) continue;
        if (video->publicationDate && Calendar::current().isDateInToday(*video->publicationDate)) {
            return video->publicationDate;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::shared_ptr<host::ui::CollectionViewCell> CHTVGuideViewController::cellForItemAtIndexPath(
    host::ui::CollectionView& view, const IndexPath& indexPath) {
    auto cell = std::static_pointer_cast<CHCollectionViewCell>(
        view.dequeueReusableCellWithReuseIdentifier(CELL_IDENTIFIER, indexPath));
    auto channel = channelAt(indexPath);
    if (!channel) {
        // The placeholder tile: any image load still pending for this reused cell is cancelled so
        // it cannot fill in a title card.
        host::vendor::ImageLoader::shared().cancel(cell->titleCardImageView.get());
        cell->noEpisodesAvailableImageView->setHidden(false);
        cell->noEpisodesAvailableLabel->setHidden(false);
        cell->noEpisodesAvailableLabel->setText(CHLocalizedString("tv_guide_no_episodes"));
        cell->titleCardImageView->setHidden(true);
        cell->hideComingSoonOverlay();
        return cell;
    }
    cell->setBackgroundColor(CLEAR);
    cell->noEpisodesAvailableLabel->setHidden(true);
    cell->noEpisodesAvailableImageView->setHidden(true);
    cell->titleCardImageView->setHidden(false);
    cell->setBorderMargin(CHChannelCellBorderWidth{0, 0, 0, 0});
    cell->setNeedsLayout();
    // Used in the completion to decide whether the coming-soon overlay may show.
    const bool today = indexPath.section == CHTVGuideHelper::indexForToday();
    std::weak_ptr<CHCollectionViewCell> weakCell = cell;
    // A channel without a thumbnail passes an empty URL.
    const std::string url = channel->thumbnailUrl ? channel->thumbnailUrl->absoluteString() : "";
    host::vendor::ImageLoader::shared().load(
        cell->titleCardImageView, url, host::ui::Image::imageNamed("channels_placeholder"), true,
        host::base::bindWeak(weakCell, [channel, today](CHCollectionViewCell& target,
                                                        const std::shared_ptr<const host::ui::Image>& image,
                                                        const std::optional<std::string>& error) {
            // A failed load leaves the cell as set up above, without the channel-card look or an
            // overlay.
            if (error || !image) return;
            target.setIsChannelCard(true);
            const auto comingSoon =
                today ? publishTimeForComingSoonVideoInChannelForToday(*channel) : std::nullopt;
            if (comingSoon) {
                target.showComingSoonOverlayWithPublicationDate(comingSoon, image);
            } else {
                target.hideComingSoonOverlay();
            }
        }));
    return cell;
}

std::shared_ptr<host::ui::CollectionReusableView> CHTVGuideViewController::viewForSupplementaryElementOfKind(
    host::ui::CollectionView& view, const std::string& kind, const IndexPath& indexPath) {
    // Tablets register no section headers; their weekday names come from the header controller's
    // row.
    if (!CHIsPhone()) return nullptr;
    auto header = std::static_pointer_cast<CHTVGuideSectionHeaderView>(
        view.dequeueReusableSupplementaryViewOfKind(kind, HEADER_IDENTIFIER, indexPath));
    const int64_t today = CHTVGuideHelper::indexForToday();
    // "Today" only in the current week; any other header names its weekday, found by offsetting
    // now by the section's distance from today's.
    if (indexPath.section == today && isThisWeek) {
        header->textLabel->setText(CHLocalizedString("tv_guide_today"));
    } else {
        header->textLabel->setText(CHTVGuideWeekdayName(
            Calendar::current().dateByAddingDays(Date::now(), static_cast<int>(indexPath.section - today))));
    }
    header->setNeedsLayout();
    return header;
}

void CHTVGuideViewController::didSelectItemAtIndexPath(host::ui::CollectionView& view,
                                                       const IndexPath& indexPath) {
    auto channel = channelAt(indexPath);
    if (!channel) return; // the empty-day tile, or a stale path
    auto target = delegate.lock();
    if (!target || !target->respondsToOpenChannelViewForChannelRepresentedByCell()) return;
    // Remembered so that, when a channel sits on several days, the look-ups below pick the day the
    // user opened it from.
    lastOpenedChannelDayIndex = dayIndexForSection(indexPath.section);
    target->openChannelViewForChannel(channel, view.cellForItemAtIndexPath(indexPath), collectionView);
}

// ---- Sizes ----------------------------------------------------------------------------------------

int64_t CHTVGuideViewController::numberOfItemsPerRowForSection(int64_t) const {
    if (!CHIsPhone()) return 1;
    // Tablets stack one tile per column; phones show 3 per row when the vertical size class is
    // regular and 5 otherwise.
    return traitCollection().verticalSizeClass == host::ui::UserInterfaceSizeClass::REGULAR ? 3 : 5;
}

Size CHTVGuideViewController::cellSizeForSection(int64_t section) const {
    const double width = collectionView ? collectionView->bounds().width() : 0;
    const double available = CHIsPhone() ? width : width / DAYS;
    const auto n = static_cast<double>(numberOfItemsPerRowForSection(section));
    // Tiles fill the row after 10-point side insets and 10-point gaps at a 90:119 aspect, never
    // below zero: a 375-wide phone with 3 per row gives about 111.7 by 147.6, a tablet column of
    // 146.3 gives about 126.3 by 167.
    const double tile = std::max(0.0, (available - 10 - 10 - 10 * (n - 1)) / n);
    return Size{tile, tile * 119 / 90};
}

std::optional<Size> CHTVGuideViewController::sizeForItemAtIndexPath(host::ui::CollectionView&,
                                                                    host::ui::CollectionViewLayout&,
                                                                    const IndexPath& indexPath) {
    return cellSizeForSection(indexPath.section);
}

std::optional<double> CHTVGuideViewController::minimumLineSpacingForSectionAtIndex(
    host::ui::CollectionView&, host::ui::CollectionViewLayout&, int64_t) {
    return LINE_SPACING;
}

std::optional<double> CHTVGuideViewController::minimumInteritemSpacingForSectionAtIndex(
    host::ui::CollectionView&, host::ui::CollectionViewLayout&, int64_t) {
    return ITEM_SPACING;
}

std::optional<host::ui::EdgeInsets> CHTVGuideViewController::insetForSectionAtIndex(
    host::ui::CollectionView& view, host::ui::CollectionViewLayout&, int64_t section) {
    // An empty section would get a top inset one tile high, keeping its room; the data source
    // above reports at least one item per section.
    const double top =
        view.numberOfItemsInSection(section) == 0 ? cellSizeForSection(section).height + 12 : 12;
    return host::ui::EdgeInsets{top, 10, 12, 10};
}

std::optional<Size> CHTVGuideViewController::referenceSizeForHeaderInSection(host::ui::CollectionView& view,
                                                                             host::ui::CollectionViewLayout&,
                                                                             int64_t) {
    return Size{view.bounds().width(), HEADER_HEIGHT};
}

// ---- Scrolling ------------------------------------------------------------------------------------

void CHTVGuideViewController::scrollToSectionForDay(int64_t section) {
    if (!CHIsPhone() || !collectionView) return;
    // The layout is prepared and applied first so the header's attributes exist even before the
    // collection view has been laid out.
    collectionView->collectionViewLayout()->prepareLayout();
    collectionView->layoutIfNeeded();
    auto attributes = collectionView->collectionViewLayout()->layoutAttributesForSupplementaryViewOfKind(
        host::ui::ELEMENT_KIND_SECTION_HEADER, IndexPath{section, 0});
    if (!attributes) return;
    // Puts the day's header at the top edge, without animation; without header attributes the
    // offset is left alone.
    collectionView->setContentOffset({0, attributes->frame.minY()}, false);
}

void CHTVGuideViewController::scrollToToday() {
    scrollToSectionForDay(CHTVGuideHelper::indexForToday());
}

void CHTVGuideViewController::scrollViewWillBeginDragging(host::ui::ScrollView&) {
    // From here on, channel changes and rotation no longer scroll back to today.
    userHasScrolledAtLeastOnce = true;
}

void CHTVGuideViewController::scrollViewDidScroll(host::ui::ScrollView& scrollView) {
    // Only the user's scrolls slide the button away: it comes back when the finger lifts or the
    // list comes to rest, and a scroll of the guide's own (to today after a turn) has neither, so
    // the button would stay out of sight until the next drag.
    if (!scrollView.isDragging() && !scrollView.isDecelerating()) return;
    footer->switchButton->associatedScrollViewDidScroll(&scrollView);
}

void CHTVGuideViewController::scrollViewDidEndDragging(host::ui::ScrollView& scrollView, bool) {
    // Ending a drag or coming to rest lets the button bring itself back.
    footer->switchButton->associatedScrollViewDidEndDragging(&scrollView);
}

void CHTVGuideViewController::scrollViewDidEndDecelerating(host::ui::ScrollView& scrollView) {
    footer->switchButton->associatedScrollViewDidEndDecelerating(&scrollView);
}

// ---- Week switch ----------------------------------------------------------------------------------

void CHTVGuideViewController::setIsThisWeek(bool thisWeek) {
    isThisWeek = thisWeek;
    if (!header) return;
    // The weekday row reloads so its "today" label appears or goes.
    header->isCurrentWeek = thisWeek;
    if (header->headerCollectionView) header->headerCollectionView->reloadData();
}

void CHTVGuideViewController::currentWeekTapped() {
    // The flag is set before any reload so tiles and headers built afterwards read the new week;
    // then come the content, the highlight, the cross-fade that shows it, and on phones the
    // scroll.
    setIsThisWeek(true);
    loadWeekContentFromDate(Date::now());
    if (backgroundLines) backgroundLines->drawTodayBackgroundAtIndex(CHTVGuideHelper::indexForToday());
    buttonWasTapped();
    if (CHIsPhone()) scrollToToday();
}

void CHTVGuideViewController::nextWeekTapped() {
    setIsThisWeek(false);
    loadWeekContentFromDate(CHTVGuideHelper::getNextWeek());
    if (backgroundLines) backgroundLines->drawTodayBackgroundAtIndex(7);
    buttonWasTapped();
    // Next week has no today, so the phone list starts at its first day.
    if (CHIsPhone()) scrollToSectionForDay(0);
}

void CHTVGuideViewController::buttonWasTapped() {
    if (!collectionView) return;
    std::weak_ptr<host::ui::CollectionView> weakView = collectionView;
    // Reloads inside a half-second cross-fade, the reload bound through a weak reference to the
    // collection view.
    host::ui::View::transitionWithView(collectionView, 0.5, host::ui::ANIMATION_TRANSITION_CROSS_DISSOLVE,
                                       host::base::bindWeak(weakView, &host::ui::CollectionView::reloadData),
                                       nullptr);
}

// ---- Look-ups -------------------------------------------------------------------------------------

std::vector<IndexPath> CHTVGuideViewController::indexPathsForChannel(const CHGridItem& item) const {
    std::vector<IndexPath> paths;
    // Only grid items holding a channel can match; any other kind gives no paths.
    const auto* wanted = std::get_if<std::shared_ptr<CHChannel>>(&item);
    if (!wanted || !*wanted || !recentContentDict) return paths;
    // Turns map keys back into sections: the offset is today's weekday index, or that of the same
    // weekday a week on, so key k sits in section offset plus k; with today at 3, key -2 is
    // section 1.
    const int64_t offset = CHTVGuideHelper::indexForWeek(isThisWeek);
    // The map is ordered by key, so paths come out earliest day first.
    for (const auto& [k, channels] : *recentContentDict) {
        for (size_t i = 0; i < channels.size(); ++i) {
            if (channels[i] && *channels[i] == **wanted)
                paths.push_back(IndexPath{offset + k, static_cast<int64_t>(i)});
        }
    }
    return paths;
}

std::optional<IndexPath> CHTVGuideViewController::likelyIndexPathOfQueriedChannel(
    const CHGridItem& item) const {
    const auto paths = indexPathsForChannel(item);
    if (paths.empty()) return std::nullopt;
    // With one match there is nothing to choose; with several, the day the user last opened wins,
    // else the earliest.
    if (paths.size() >= 2) {
        for (const auto& path : paths) {
            if (dayIndexForSection(path.section) == lastOpenedChannelDayIndex) return path;
        }
    }
    return paths.front();
}

std::shared_ptr<host::ui::View> CHTVGuideViewController::titleCardCellViewForItem(const CHGridItem& item) {
    if (!collectionView) return nullptr;
    const auto paths = indexPathsForChannel(item);
    if (paths.empty()) return nullptr;
    std::shared_ptr<host::ui::View> cell;
    if (paths.size() >= 2) {
        // The likely tile is tried first; when it gives no cell, the first path is used.
        if (auto likely = likelyIndexPathOfQueriedChannel(item))
            cell = collectionView->cellForItemAtIndexPath(*likely);
    }
    if (!cell) cell = collectionView->cellForItemAtIndexPath(paths.front());
    return cell;
}

void CHTVGuideViewController::scrollToRelatedCellForItem(const CHGridItem& item) {
    if (!collectionView) return;
    const auto paths = indexPathsForChannel(item);
    if (paths.empty()) return;
    IndexPath target = paths.front();
    if (paths.size() >= 2) target = likelyIndexPathOfQueriedChannel(item).value_or(target);
    const auto visible = collectionView->indexPathsForVisibleItems();
    uint32_t position = host::ui::SCROLL_POSITION_TOP;
    auto cell = std::find(visible.begin(), visible.end(), target) != visible.end()
                    ? collectionView->cellForItemAtIndexPath(target)
                    : nullptr;
    // A visible tile lying wholly inside the view needs no scroll; one hanging below the bottom is
    // scrolled to the bottom, one cut off at the top to the top.
    if (cell) {
        const Rect frame = collectionView->convertRectToView(cell->frame(), view().get());
        if (frame.maxY() > view()->bounds().height()) {
            position = host::ui::SCROLL_POSITION_BOTTOM;
        } else if (frame.minY() < 0) {
            position = host::ui::SCROLL_POSITION_TOP;
        } else {
            return;
        }
    } else if (!visible.empty()) {
        position =
            target < visible.front() ? host::ui::SCROLL_POSITION_TOP : host::ui::SCROLL_POSITION_BOTTOM;
    }
    // With no tile on screen the top position serves.
    auto self = std::static_pointer_cast<CHTVGuideViewController>(shared_from_this());
    // The delegate is detached during the guide's own scroll so its scroll callbacks do not see
    // it, then restored with the same cast as in viewDidLoad from the pointer taken above.
    collectionView->setDelegate(nullptr);
    collectionView->scrollToItemAtIndexPath(target, position, false);
    const auto offset = collectionView->contentOffset();
    // The nudge goes 6 points further, up when aligned to the top and down at the bottom, so the
    // tile clears the edge.
    const double nudge = position == host::ui::SCROLL_POSITION_TOP ? -SCROLL_NUDGE : SCROLL_NUDGE;
    collectionView->setContentOffset({offset.x, offset.y + nudge});
    collectionView->setDelegate(std::shared_ptr<host::ui::CollectionViewDelegate>(
        self, static_cast<host::ui::CollectionViewDelegate*>(
                  static_cast<host::ui::CollectionViewDelegateFlowLayout*>(this))));
    // Applies the layout for the new offset straight away.
    collectionView->layoutIfNeeded();
}
