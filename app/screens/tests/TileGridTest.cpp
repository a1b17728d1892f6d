/*
 * Tests the tile grid controller and its cells. TestGrid supplies the items, a fixed 288 x 162
 * tile size and a padding of 16, and sets itself as the collection view's data source and delegate
 * once its view loads. TileGridTest::build puts a fresh grid into a 320-wide window, 400 high,
 * then reloads and lays it out, so every test that looks at tiles or offsets must call build
 * first. The cell tests create CHCollectionViewCell on its own, and ComingSoonTest drives the
 * coming-soon overlay against a manual wall clock.
 */
#include "app/screens/CHCollectionViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScreensTest.h"

namespace screens_test {
namespace {

using host::base::Calendar;
using host::base::Date;
using host::ui::IndexPath;
using host::ui::Rect;
using host::ui::Size;

// Builds a new video with only its identifier set; build numbers these v0, v1, … so each item in a
// grid has its own identifier.
std::shared_ptr<CHVideo> video(const std::string& id) {
    auto v = std::make_shared<CHVideo>();
    v->identifier = id;
    return v;
}

// A grid of 288 x 162 tiles, one per row, in one or two sections, with a padding of 16.
class TestGrid : public CHCollectionViewController, public host::ui::CollectionViewDataSource {
public:
    std::vector<CHGridItem> elementsArray() const override { return items; }
    double verticalCellPadding() const override { return 16; }
    // The base viewDidLoad runs first so that thumbnailCollectionView exists before the data
    // source is set; hadButtonAtLoad records whether playAllButton was already built when the view
    // loaded.
    void viewDidLoad() override {
        CHCollectionViewController::viewDidLoad();
        ++viewDidLoadCalls;
        hadButtonAtLoad = playAllButton != nullptr;
        // The aliasing shared_ptr shares the controller's ownership but points at its data-source
        // base; shared_from_this needs the controller to be owned by a shared_ptr already, as it
        // is after create.
        thumbnailCollectionView->setDataSource(std::shared_ptr<host::ui::CollectionViewDataSource>(
            shared_from_this(), static_cast<host::ui::CollectionViewDataSource*>(this)));
        thumbnailCollectionView->setDelegate(selfAsCollectionDelegate());
    }
    int64_t numberOfSectionsInCollectionView(host::ui::CollectionView&) override { return sections; }
    int64_t numberOfItemsInSection(host::ui::CollectionView&, int64_t section) override {
        const auto n = static_cast<int64_t>(items.size());
        if (sections == 1) return n;
        // With two sections the first holds at most the first two items and the second holds the
        // rest, clamped at zero: 6 items split 2 and 4, so item 5 is {1, 3}.
        return section == 0 ? std::min<int64_t>(n, 2) : std::max<int64_t>(n - 2, 0);
    }
    std::shared_ptr<host::ui::CollectionViewCell> cellForItemAtIndexPath(host::ui::CollectionView& view,
                                                                         const IndexPath& indexPath) override {
        return view.dequeueReusableCellWithReuseIdentifier(CELL_IDENTIFIER, indexPath);
    }
    std::optional<Size> sizeForItemAtIndexPath(host::ui::CollectionView&, host::ui::CollectionViewLayout&,
                                               const IndexPath&) override {
        return Size{288, 162};
    }

    std::vector<CHGridItem> items;
    int64_t sections = 1;
    int viewDidLoadCalls = 0;
    bool hadButtonAtLoad = false;
};

class TileGridTest : public ScreensTest {
protected:
    // Each call replaces root and grid, so one test can build twice; items go in after create, and
    // the reloadData below is what shows them.
    void build(size_t count, int64_t sections) {
        useDevice(Device{host::device::IDIOM_PHONE, 320, 568});
        root = std::make_shared<host::ui::ViewController>();
        showInWindow(root);
        grid = CHCollectionViewController::create<TestGrid>(nullptr);
        for (size_t i = 0; i < count; ++i) grid->items.push_back(video("v" + std::to_string(i)));
        grid->sections = sections;
        root->addChildViewController(grid);
        root->view()->addSubview(grid->view());
        // This 400-high frame is the viewport that the scroll expectations below are measured
        // against.
        grid->view()->setFrame(Rect(0, 0, 320, 400));
        grid->thumbnailCollectionView->reloadData();
        grid->view()->layoutIfNeeded();
        grid->thumbnailCollectionView->layoutIfNeeded();
    }
    CHGridItem item(size_t i) const { return grid->items[i]; }
    double offset() const { return grid->thumbnailCollectionView->contentOffset().y; }
    // The layout after the offset change lets the visible cells follow the new offset before tiles
    // are looked up.
    void setOffset(double y) {
        grid->thumbnailCollectionView->setContentOffset(host::ui::Point{0, y});
        grid->thumbnailCollectionView->layoutIfNeeded();
    }

    std::shared_ptr<host::ui::ViewController> root;
    std::shared_ptr<TestGrid> grid;
};

TEST_F(TileGridTest, InitialiserLoadsTheViewAfterTheButtonExists) {
    build(3, 1);
    EXPECT_EQ(grid->viewDidLoadCalls, 1);
    EXPECT_TRUE(grid->hadButtonAtLoad);
    EXPECT_EQ(grid->playAllButton->accessibilityIdentifier(), "play_all_button");
    EXPECT_EQ(grid->playAllButton->dumpText(), "Play all");
    EXPECT_EQ(grid->playAllButton->frame().height(), 36);
    // The button is 36 high, so its centre at 400 - 18 - 10 = 372 puts its bottom edge 10 above
    // the bottom of the view.
    EXPECT_EQ(grid->playAllButton->center().y, 400 - 18 - 10);
}

TEST_F(TileGridTest, IndexPathsOfItems) {
    build(6, 2);
    struct Case {
        size_t index;
        IndexPath path;
    };
    // Index 2 is the first item past the two in section 0, so it maps to {1, 0}.
    for (const Case& c : {Case{0, {0, 0}}, Case{1, {0, 1}}, Case{2, {1, 0}}, Case{5, {1, 3}}}) {
        EXPECT_EQ(grid->indexPathForObject(item(c.index)), c.path) << c.index;
    }
    EXPECT_EQ(grid->indexPathForObject(video("unknown")), std::nullopt);
    // A grid item holding a null channel has no index path either.
    EXPECT_EQ(grid->indexPathForObject(CHGridItem(std::shared_ptr<CHChannel>())), std::nullopt);
    // With one section, the same item index 2 maps to {0, 2}.
    build(6, 1);
    EXPECT_EQ(grid->indexPathForObject(item(2)), (IndexPath{0, 2}));
}

TEST_F(TileGridTest, UnknownOrStaleItemsHaveNoTileAndNeverScroll) {
    build(4, 1);
    // Any scroll would move the offset away from 100, so the checks below show that nothing
    // scrolled.
    setOffset(100);
    EXPECT_EQ(grid->titleCardCellViewForItem(video("unknown")), nullptr);
    grid->scrollToRelatedCellForItem(video("unknown"));
    EXPECT_EQ(offset(), 100);
    // The list grew before the grid reloaded: the new item has no tile yet.
    grid->items.push_back(video("late"));
    EXPECT_EQ(grid->titleCardCellViewForItem(grid->items.back()), nullptr);
    grid->scrollToRelatedCellForItem(grid->items.back());
    EXPECT_EQ(offset(), 100);
    // A known item still has a tile, which shows the null results above come from the items and
    // not from an empty grid.
    EXPECT_TRUE(grid->titleCardCellViewForItem(item(1)));
}

TEST_F(TileGridTest, ScrollToBringsTheTileInWithHalfThePadding) {
    build(10, 1);
    // Tiles 162 high, 10 apart: tile i spans [172 i, 172 i + 162]; the view is 400 high.
    struct Case {
        double start;
        size_t index;
        double expected;
    };
    // Example for index 2 from offset 0: the tile spans 344 to 506, past the 400-high view, so the
    // bottom-aligned offset is 106, plus 8 gives 114.
    const std::vector<Case> cases = {
        {0, 1, 0},                  // fully visible: no scrolling
        {0, 2, 344 + 162 - 400 + 8}, // cut at the bottom: bottom position, then 8 down
        {200, 1, 172 - 8},          // cut at the top: top position, then 8 up
        {1000, 0, 0 - 8},           // off screen before the first visible: top
        {0, 8, 1376 + 162 - 400 + 8}, // off screen after: bottom
    };
    for (const Case& c : cases) {
        setOffset(c.start);
        grid->scrollToRelatedCellForItem(item(c.index));
        EXPECT_TRUE(Near(offset(), c.expected)) << c.start << " " << c.index;
        // Scrolling must leave the grid as the collection view's delegate.
        EXPECT_EQ(grid->thumbnailCollectionView->collectionDelegate().get(),
                  static_cast<host::ui::CollectionViewDelegate*>(grid.get()));
    }
}

TEST_F(TileGridTest, TitleCardCellLayout) {
    useDevice(Device{host::device::IDIOM_PHONE, 320, 568});
    auto cell = CHCollectionViewCell::create();
    cell->setFrame(Rect(0, 0, 288, 162));
    cell->setBorderMargin(CHChannelCellBorderWidth{1.5, 1.5, 1.5, 1.5});
    cell->layoutIfNeeded();
    // A border of 1.5 on every side shrinks the 288 x 162 image to 285 x 159.
    EXPECT_EQ(cell->titleCardImageView->frame(), Rect(1.5, 1.5, 285, 159));
    // The 40-high gradient from y 120.5 ends at 160.5, inside the 1.5 bottom border.
    EXPECT_EQ(cell->gradientView->frame(), Rect(1.5, 120.5, 285, 40));
    EXPECT_TRUE(Near(cell->bannerNew->frame().origin.x, 208.37));
    EXPECT_TRUE(Near(cell->bannerNew->frame().width(), 81.13));
    EXPECT_EQ(cell->bannerNew->frame().height(), 81);
    cell->setBorderMargin(CHChannelCellBorderWidth{0, 0, 0, 0});
    cell->layoutIfNeeded();
    // With no border the no-episodes image takes the top 102 points and the label the 60 below it.
    EXPECT_EQ(cell->noEpisodesAvailableImageView->frame(), Rect(0, 0, 288, 102));
    EXPECT_EQ(cell->noEpisodesAvailableLabel->frame(), Rect(0, 102, 288, 60));
    // Two lines of whole words: what does not fit is left out, never cut with an ellipsis.
    EXPECT_EQ(cell->noEpisodesAvailableLabel->numberOfLines(), 2);
    EXPECT_EQ(cell->noEpisodesAvailableLabel->lineBreakMode(), host::ui::LineBreakMode::WORD_WRAP);
    EXPECT_TRUE(cell->clipsToBounds());
}

TEST_F(TileGridTest, CountsAndShadows) {
    auto cell = CHCollectionViewCell::create();
    cell->setFrame(Rect(0, 0, 288, 162));
    // Both -1 and 0 count as no views: the label, icon and gradient are hidden for any count of
    // zero or less.
    for (int64_t count : {-1, 0, 3}) {
        cell->setViewCount(count);
        const bool hidden = count <= 0;
        EXPECT_EQ(cell->viewCountLabel->isHidden(), hidden) << count;
        EXPECT_EQ(cell->iconLabel->isHidden(), hidden);
        EXPECT_EQ(cell->gradientView->isHidden(), hidden);
    }
    // The label keeps the text of the last count set, 3.
    EXPECT_EQ(cell->viewCountLabel->text(), "3");
    // A zero offset gives a shadow radius of 0; the offset {1, 2} gives radius 1 with full opacity
    // and a shadow path.
    cell->setShadowOffset(Size{0, 0});
    EXPECT_EQ(cell->layer()->shadowRadius(), 0);
    cell->setShadowOffset(Size{1, 2});
    EXPECT_EQ(cell->layer()->shadowRadius(), 1);
    EXPECT_EQ(cell->layer()->shadowOpacity(), 1);
    EXPECT_TRUE(cell->layer()->shadowPath());
}

class ComingSoonTest : public ScreensTest {
protected:
    // Builds a date in the current calendar with seconds set to 0.
    static Date at(int year, int month, int day, int hour = 0, int minute = 0) {
        return Calendar::current().dateFromComponents(host::base::DateComponents{year, month, day, hour, minute, 0});
    }
    std::string message(const CHCollectionViewCell& cell) const { return cell.comingSoonView->messageLabel->text(); }
};

TEST_F(ComingSoonTest, HoursUnderADayThenCalendarDays) {
    auto cell = CHCollectionViewCell::create();
    // Publications within a day count in hours: 30 minutes ahead and 10 minutes in the past both
    // read 1 hour. Later ones count calendar days: 30 March 09:00 is 3 days from 27 March 22:00,
    // though only about 59 hours away.
    const Date now = at(2026, 3, 27, 22);  // Berlin, two days before the spring change
    host::base::ManualWallClock clock(now);
    struct Case {
        std::optional<Date> publication;
        int unit;
        int64_t amount;
        const char* text;
    };
    const std::vector<Case> cases = {
        {now.addingMillis(30 * 60000), 1, 1, "New episode in 1 hour"},
        {now.addingMillis(-10 * 60000), 1, 1, "New episode in 1 hour"},
        {now.addingMillis(23 * 3600000LL), 1, 23, "New episode in 23 hours"},
        {at(2026, 3, 30, 9), 0, 3, "New episode in 3 days"},
        {at(2026, 3, 29, 23), 0, 2, "New episode in 2 days"},
    };
    for (const Case& c : cases) {
        cell->showComingSoonOverlayWithPublicationDate(c.publication, nullptr);
        EXPECT_FALSE(cell->comingSoonView->isHidden());
        EXPECT_EQ(cell->comingSoonView->timeUnit, c.unit) << c.text;
        EXPECT_EQ(cell->comingSoonView->timeAmount, c.amount) << c.text;
        EXPECT_EQ(message(*cell), c.text);
    }
    // The attributed text left by the last case has three runs, and the middle one is the bold
    // amount "2".
    const auto runs = cell->comingSoonView->messageLabel->attributedText();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].text, "2");
    EXPECT_EQ(runs[1].font.fontName, "Scowlfinch-Bold");
    // No publication date hides the overlay.
    cell->showComingSoonOverlayWithPublicationDate(std::nullopt, nullptr);
    EXPECT_TRUE(cell->comingSoonView->isHidden());
}

} // namespace
} // namespace screens_test
