/*
 * Lays out the TV guide's week grid on phones and tablets. On phones a flow layout adds a
 * full-width band behind every cell of the current week, tinted only in today's section. On
 * tablets a custom layout gives each of the seven days its own column, caches every cell frame in
 * layoutInfo during prepareLayout, and answers rect and index-path queries from that cache; the
 * column height is computed once per preparation and shared by all frames. A background view draws
 * the column dividers and highlights today's column, and a child controller shows the row of
 * weekday names above the columns.
 */
#include "app/screens/CHTVGuideLayouts.h"

#include "app/core/ColorExtensions.h"
#include "app/screens/CHSharedControls.h"
#include "app/screens/CHTVGuideHelper.h"
#include "host/base/Calendar.h"
#include "host/ui/Application.h"
#include "host/ui/Canvas.h"
#include "host/ui/Layer.h"

#include <algorithm>
#include <cmath>

using host::base::Color;
using host::ui::IndexPath;
using host::ui::LayoutAttributesPtr;
using host::ui::Rect;
using host::ui::Size;

namespace {

constexpr Color CLEAR{0, 0, 0, 0};
constexpr Color WHITE{1, 1, 1, 1};
constexpr int64_t DAYS = host::base::Calendar::DAYS_PER_WEEK;

// Parses a hex colour string with the given alpha; a string that fails to parse gives a fully
// transparent colour rather than an error.
Color hexColor(const char* hex, double alpha) {
    return colorFromHexString(std::string(hex), alpha).value_or(CLEAR);
}

} // namespace

// Full local weekday name of the date through the %A format, or an empty string when formatting
// fails.
std::string CHTVGuideWeekdayName(host::base::Date date) {
    return host::base::formatDate(date, "%A", host::base::TimeZone::LOCAL).value_or(std::string());
}

// ---- Phone ----------------------------------------------------------------------------------------

void CHTVGuideCollectionReusableView::applyLayoutAttributes(
    const host::ui::CollectionViewLayoutAttributes& attributes) {
    CollectionReusableView::applyLayoutAttributes(attributes);
    // Only attributes of the guide's own subclass carry a colour; any other attributes leave the
    // background as it was.
    if (const auto* own = dynamic_cast<const CHTVGuideCollectionViewLayoutAttributes*>(&attributes)) {
        setBackgroundColor(own->color);
    }
}

void CHTVGuideIPhoneLayout::prepareLayout() {
    // The decoration kind is registered on the first preparation only; the flag stops later passes
    // from registering it again.
    if (!m_registered) {
        registerClassForDecorationViewOfKind<CHTVGuideCollectionReusableView>(SECTION_BACKGROUND_KIND);
        m_registered = true;
    }
    CollectionViewFlowLayout::prepareLayout();
}

std::vector<LayoutAttributesPtr> CHTVGuideIPhoneLayout::layoutAttributesForElementsInRect(
    const Rect& rect) const {
    auto attributes = CollectionViewFlowLayout::layoutAttributesForElementsInRect(rect);
    auto owner = delegate.lock();
    // Bands are only added for the current week; for next week, or with no delegate left, the flow
    // layout's attributes come back unchanged.
    if (!owner || !owner->isCurrentWeek()) return attributes;
    const double width = collectionViewContentSize().width;
    // The count is taken before the loop because bands are appended to the same vector; looping to
    // its live size would visit the new bands too.
    const size_t shown = attributes.size();
    for (size_t i = 0; i < shown; ++i) {
        // A copy of the pointer, not a reference, so it stays valid when push_back reallocates the
        // vector.
        const auto cell = attributes[i];
        // Headers and other supplementary views carry a kind; only cells get a band.
        if (!cell->representedElementKind.empty()) continue;
        auto band = layoutAttributesForDecorationViewOfKind(SECTION_BACKGROUND_KIND, cell->indexPath);
        // The band spans the full content width from 12 points above the cell to 20 below it: a
        // cell at y 100 and 150 high gives a band from y 88, 182 high.
        band->frame = Rect(0, cell->frame.minY() - 12, width, cell->frame.height() + 12 + 20);
        // One below the cell, so the band draws behind it.
        band->zIndex = cell->zIndex - 1;
        attributes.push_back(std::move(band));
    }
    return attributes;
}

LayoutAttributesPtr CHTVGuideIPhoneLayout::layoutAttributesForDecorationViewOfKind(
    const std::string& kind, const IndexPath& indexPath) const {
    auto attributes = layoutAttributesForDecorationViewOfKindWithIndexPath(kind, indexPath);
    if (auto* own = dynamic_cast<CHTVGuideCollectionViewLayoutAttributes*>(attributes.get())) {
        // Every cell gets a band, but only today's section is tinted; other days get a transparent
        // one.
        own->color = indexPath.section == CHTVGuideHelper::indexForToday() ? hexColor("#5d110e", 1) : CLEAR;
    }
    return attributes;
}

// ---- Tablet ---------------------------------------------------------------------------------------

Rect CHTVGuideIPadLayout::frameForSection(int64_t section, double heightOfSections) const {
    const double width = collectionView() ? collectionView()->bounds().width() : 0;
    // Each day takes a seventh of the view width; with no collection view the width is 0 and every
    // frame collapses: a width of 1022 gives columns 146 wide, section 3 starting at x 438.
    const double column = width / DAYS;
    // A section past the seventh would wrap into a second row, heightOfSections further down.
    return Rect(column * static_cast<double>(section % DAYS), section < DAYS ? 0 : heightOfSections, column,
                heightOfSections);
}

Size CHTVGuideIPadLayout::sizeForCellAtIndexPath(const IndexPath& indexPath) const {
    auto* view = collectionView();
    auto owner = delegate.lock();
    if (!view || !owner) return {};
    // The delegate interface takes a non-const layout, so the const method casts itself for the
    // call.
    auto& self = const_cast<CHTVGuideIPadLayout&>(*this);
    // Sizes come from the delegate; a missing answer counts as zero size.
    const Size size = owner->sizeForItemAtIndexPath(*view, self, indexPath).value_or(Size{});
    // A column too narrow for the margins gives an empty tile, never a negative one.
    return Size{std::max(0.0, size.width), std::max(0.0, size.height)};
}

double CHTVGuideIPadLayout::lineSpacingForSection(int64_t section) const {
    auto* view = collectionView();
    auto owner = delegate.lock();
    if (!view || !owner) return 0;
    auto& self = const_cast<CHTVGuideIPadLayout&>(*this);
    // Gap between tiles stacked in a column, from the delegate; 0 when the view or delegate is
    // gone or gives no answer.
    return owner->minimumLineSpacingForSectionAtIndex(*view, self, section).value_or(0);
}

Rect CHTVGuideIPadLayout::frameForCellAtIndexPath(const IndexPath& indexPath, double heightOfSections) const {
    const Rect section = frameForSection(indexPath.section, heightOfSections);
    const Size size = sizeForCellAtIndexPath(indexPath);
    const double spacing = lineSpacingForSection(indexPath.section);
    // Centred horizontally in the column and stacked from its top, each item one tile height plus
    // one spacing below the last: a 126 by 167 tile, spacing 12 and a column at x 438, 146 wide,
    // put item 2 at x 448, y 358.
    return Rect(section.minX() + (section.width() - size.width) * 0.5,
                section.minY() + (size.height + spacing) * static_cast<double>(indexPath.item), size.width,
                size.height);
}

double CHTVGuideIPadLayout::maxHeightForSectionsStartingFrom(int64_t first, int64_t last) const {
    auto* view = collectionView();
    if (!view) return 0;
    // Only sections the collection view has.
    last = std::min(last, view->numberOfSections() - 1);
    // The busiest section is the first with the most items; a tie keeps the earlier section.
    int64_t busiest = -1;
    int64_t most = 0;
    for (int64_t s = std::max<int64_t>(first, 0); s <= last; ++s) {
        const int64_t count = view->numberOfItemsInSection(s);
        if (count > most) {
            most = count;
            busiest = s;
        }
    }
    // With no items in any section the height is 0.
    if (busiest < 0) return 0;
    // The busiest column's height, using that section's first tile size and spacing for every row:
    // 4 items 167 high with spacing 12 give 716.
    return (sizeForCellAtIndexPath({busiest, 0}).height + lineSpacingForSection(busiest)) *
           static_cast<double>(most);
}

double CHTVGuideIPadLayout::heightOfSections() const {
    const double own = collectionView() ? collectionView()->bounds().height() : 0;
    // At least the view's own height, so the content fills the visible area even for an empty
    // week.
    return std::max(own, maxHeightForSectionsStartingFrom(0, DAYS - 1));
}

void CHTVGuideIPadLayout::prepareLayout() {
    ++m_preparations;
    // The cache is rebuilt from scratch on every pass, so no frame from an earlier width or item
    // count survives.
    layoutInfo.clear();
    auto* view = collectionView();
    if (!view) return;
    // The width these frames are built for; shouldInvalidateLayoutForBoundsChange compares against
    // it.
    m_preparedWidth = view->bounds().width();
    // Once per preparation: every frame below depends on it.
    m_heightOfSections = heightOfSections();
    // Only the cell kind is filled, so queries only ever return cells.
    auto& cells = layoutInfo[CELL_KIND];
    const int64_t sections = view->numberOfSections();
    for (int64_t s = 0; s < sections; ++s) {
        const int64_t items = view->numberOfItemsInSection(s);
        for (int64_t i = 0; i < items; ++i) {
            auto attributes = layoutAttributesForCellWithIndexPath({s, i});
            attributes->frame = frameForCellAtIndexPath({s, i}, m_heightOfSections);
            cells[{s, i}] = std::move(attributes);
        }
    }
}

Size CHTVGuideIPadLayout::collectionViewContentSize() const {
    const double width = collectionView() ? collectionView()->bounds().width() : 0;
    // Height is the value cached by the last prepareLayout, not recomputed here.
    return Size{width, m_heightOfSections};
}

std::vector<LayoutAttributesPtr> CHTVGuideIPadLayout::layoutAttributesForElementsInRect(
    const Rect& rect) const {
    std::vector<LayoutAttributesPtr> found;
    // A linear scan over every cached attribute of every kind.
    for (const auto& [kind, byPath] : layoutInfo) {
        for (const auto& [path, attributes] : byPath) {
            if (attributes->frame.intersects(rect)) found.push_back(attributes);
        }
    }
    return found;
}

LayoutAttributesPtr CHTVGuideIPadLayout::layoutAttributesForItemAtIndexPath(
    const IndexPath& indexPath) const {
    auto kind = layoutInfo.find(CELL_KIND);
    // Before the first preparation, or for a path not cached, the answer is null.
    if (kind == layoutInfo.end()) return nullptr;
    auto found = kind->second.find(indexPath);
    return found == kind->second.end() ? nullptr : found->second;
}

bool CHTVGuideIPadLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const {
    // Only a width change rebuilds the layout; scrolling moves the bounds origin without changing
    // the width, so it causes no relayout.
    return newBounds.width() != m_preparedWidth;
}

// ---- Tablet background ----------------------------------------------------------------------------

std::shared_ptr<CHTVGuideCollectionBackground> CHTVGuideCollectionBackground::create() {
    auto view = std::make_shared<CHTVGuideCollectionBackground>();
    view->selectedBackground = std::make_shared<host::ui::View>();
    view->selectedBackground->setBackgroundColor(hexColor("#5D110E", 0.4));
    view->selectedBackground->setHidden(true);
    // At index 0 the highlight stays beneath every view added later, header, footer and collection
    // view included, and it stays hidden until a day index is given.
    view->insertSubviewAtIndex(view->selectedBackground, 0);
    return view;
}

void CHTVGuideCollectionBackground::drawRect(host::ui::Canvas& canvas, const Rect& rect) {
    const Color stroke = hexColor("#5D110E", 0.4);
    const double w = rect.width();
    const double h = rect.height();
    // Six vertical lines at each seventh of the width split the area into seven day columns, and a
    // rule 46 points down runs under the weekday row.
    for (int i = 1; i <= 6; ++i) {
        host::ui::BezierPath line;
        line.moveTo({w / 7 * i, 0});
        line.lineTo({w / 7 * i, h});
        canvas.strokePath(line, stroke, 0.5);
    }
    host::ui::BezierPath rule;
    rule.moveTo({0, 46});
    rule.lineTo({w, 46});
    canvas.strokePath(rule, stroke, 0.5);
}

void CHTVGuideCollectionBackground::drawTodayBackgroundAtIndex(int64_t index) {
    // Indices outside 0 to 6 hide the highlight; the guide passes 7 for next week, which has no
    // today.
    if (index >= 7 || index < 0) {
        selectedBackground->setHidden(true);
        return;
    }
    const Rect own = frame();
    // Index 2 in a frame 1022 wide gives a highlight from x 292, 146 wide and the full height.
    selectedBackground->setFrame(
        Rect(static_cast<double>(index) * own.width() / 7, 0, own.width() / 7, own.height()));
    selectedBackground->setHidden(false);
}

// ---- Tablet weekday row ---------------------------------------------------------------------------

CHTVGuideHeaderCellView::CHTVGuideHeaderCellView() {
    setBackgroundColor(CLEAR);
    textLabel = std::make_shared<host::ui::Label>();
    textLabel->setBackgroundColor(CLEAR);
    textLabel->setTextColor(WHITE);
    textLabel->setFont(host::ui::Font::fontWithName(CHLocalizedString("font_name"), 20));
    textLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    contentView()->addSubview(textLabel);
}

void CHTVGuideHeaderCellView::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    // The label fills the cell, so its centred text sits in the middle of the day's column.
    textLabel->setFrame(bounds());
}

void CHTVGuideIPadHeaderViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Starts at the full screen size; viewWillLayoutSubviews then fits the collection view to
    // whatever frame the parent sets.
    view()->setFrame(
        host::ui::Rect(host::ui::Point{}, host::ui::Application::sharedApplication().screenBounds().size));
    auto layout = std::make_shared<host::ui::CollectionViewFlowLayout>();
    // No gap between items, so the seven name tiles line up with the seven columns below.
    layout->minimumInteritemSpacing = 0;
    headerCollectionView = std::make_shared<host::ui::CollectionView>(view()->frame(), layout);
    auto self = shared_from_this();
    // Aliasing pointers share ownership with the controller but point at its data-source and
    // delegate interfaces.
    headerCollectionView->setDataSource(std::shared_ptr<host::ui::CollectionViewDataSource>(
        self, static_cast<host::ui::CollectionViewDataSource*>(this)));
    headerCollectionView->setDelegate(std::shared_ptr<host::ui::CollectionViewDelegate>(
        self, static_cast<host::ui::CollectionViewDelegate*>(this)));
    headerCollectionView->registerClassForCellWithReuseIdentifier<CHTVGuideHeaderCellView>(CELL_IDENTIFIER);
    headerCollectionView->setBackgroundColor(CLEAR);
    view()->addSubview(headerCollectionView);
}

void CHTVGuideIPadHeaderViewController::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    headerCollectionView->setFrame(Rect(0, 0, view()->bounds().width(), view()->bounds().height()));
}

int64_t CHTVGuideIPadHeaderViewController::numberOfItemsInSection(host::ui::CollectionView&, int64_t) {
    return DAYS;
}

std::shared_ptr<host::ui::CollectionViewCell> CHTVGuideIPadHeaderViewController::cellForItemAtIndexPath(
    host::ui::CollectionView& view, const IndexPath& indexPath) {
    auto cell = std::static_pointer_cast<CHTVGuideHeaderCellView>(
        view.dequeueReusableCellWithReuseIdentifier(CELL_IDENTIFIER, indexPath));
    const int64_t today = CHTVGuideHelper::indexForToday();
    // "Today" shows only in the current week; for next week every tile names its weekday.
    if (indexPath.item == today && isCurrentWeek) {
        cell->textLabel->setText(CHLocalizedString("tv_guide_today"));
    } else {
        // Other items are named by offsetting now by their distance from today's item: with today
        // at 3, item 5 is two days ahead and item 0 three days back, giving weekday names in
        // section order.
        const auto date = host::base::Calendar::current().dateByAddingDays(
            host::base::Date::now(), static_cast<int>(indexPath.item - today));
        cell->textLabel->setText(CHTVGuideWeekdayName(date));
    }
    return cell;
}

std::optional<Size> CHTVGuideIPadHeaderViewController::sizeForItemAtIndexPath(host::ui::CollectionView&,
                                                                              host::ui::CollectionViewLayout&,
                                                                              const IndexPath&) {
    // The width is floored so seven tiles never exceed the view: 1024 wide gives 146, and 7 times
    // 146 is 1022.
    return Size{std::floor(view()->bounds().width() / DAYS), HEIGHT};
}
