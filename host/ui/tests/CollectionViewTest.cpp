/*
 * Tests the collection view with a flow layout: only visible items get cells, scrolling reuses
 * pooled cells, scroll targets are clamped, a footer comes and goes, taps select cells, reloads
 * ask the data source again, and a view is handed out with its layout frame. It also covers a
 * custom layout with decorations, a table of flow-layout line rules, and table view selection
 * order. Each fixture test shows a full-screen collection view in the fixture's window, laid out
 * by run(), with Grid as both data source and delegate.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiTestFixture.h"
#include "host/ui/CollectionView.h"
#include "host/ui/TableView.h"

namespace host::ui {
namespace {

class CountingCell : public CollectionViewCell {
public:
    // Counts reuses so a test can check that pooled cells were prepared before being handed out
    // again.
    void prepareForReuse() override { ++reuses; }
    int reuses = 0;
};

class Footer : public CollectionReusableView {};

// A grid source and flow delegate that records what the collection view tells it.
class Grid : public CollectionViewDataSource, public CollectionViewDelegateFlowLayout {
public:
    // Each section reports count items, 200 unless a test lowers it.
    int64_t numberOfItemsInSection(CollectionView&, int64_t) override { return count; }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& view, const IndexPath& path) override {
        // The cell's frame is recorded as it is dequeued, so a test can compare it with the
        // layout's frame for that path.
        auto cell = view.dequeueReusableCellWithReuseIdentifier("cell", path);
        handedOut.push_back({path, "", cell->frame()});
        return cell;
    }
    std::shared_ptr<CollectionReusableView> viewForSupplementaryElementOfKind(CollectionView& view,
                                                                              const std::string& kind,
                                                                              const IndexPath& path) override {
        auto footer = view.dequeueReusableSupplementaryViewOfKind(kind, "footer", path);
        handedOut.push_back({path, kind, footer->frame()});
        // Lets a test run code inside the supplementary-view request, such as a new layout pass.
        if (onSupplementary) onSupplementary();
        return footer;
    }
    std::optional<Size> sizeForItemAtIndexPath(CollectionView&, CollectionViewLayout&, const IndexPath&) override {
        // Fixed 100×100 items with 10 pt insets; the fixture comment below derives the grid from
        // these values.
        return Size{100, 100};
    }
    std::optional<EdgeInsets> insetForSectionAtIndex(CollectionView&, CollectionViewLayout&, int64_t) override {
        return EdgeInsets{10, 10, 10, 10};
    }
    std::optional<Size> referenceSizeForFooterInSection(CollectionView&, CollectionViewLayout&, int64_t) override {
        return Size{0, 50};
    }
    void didSelectItemAtIndexPath(CollectionView&, const IndexPath& p) override { note("select", p); }
    void didDeselectItemAtIndexPath(CollectionView&, const IndexPath& p) override { note("deselect", p); }
    void willDisplaySupplementaryView(CollectionView&, CollectionReusableView&, const std::string& kind,
                                      const IndexPath& p) override {
        note("display " + kind, p);
    }
    void didEndDisplayingSupplementaryView(CollectionView&, CollectionReusableView&, const std::string& kind,
                                           const IndexPath& p) override {
        note("endDisplay " + kind, p);
    }
    // Only counted: reloadData is expected to end the display of every visible cell.
    void didEndDisplayingCell(CollectionView&, CollectionViewCell&, const IndexPath&) override { ++cellsEnded; }

    void note(const std::string& what, const IndexPath& p) {
        // Journal entries read like "select 0.4": section, then item.
        calls.push_back(what + " " + std::to_string(p.section) + "." + std::to_string(p.item));
    }
    // What the source handed out: path, kind (empty for a cell) and frame as it filled the view.
    struct HandedOut {
        IndexPath path;
        std::string kind;
        Rect frame;
    };
    int64_t count = 200;
    int cellsEnded = 0;
    std::vector<std::string> calls;
    std::vector<HandedOut> handedOut;
    std::function<void()> onSupplementary;
};

// Paths for items from up to to (the end is excluded) in section 0, for example items(0, 18) for
// the first 18.
std::vector<IndexPath> items(int64_t from, int64_t to) {
    std::vector<IndexPath> paths;
    for (int64_t i = from; i < to; ++i) paths.push_back({0, i});
    return paths;
}

// 375 pt wide: three 100 pt items a line, lines 110 pt apart from y 10; 67 lines, then the
// bottom inset and a 50 pt footer: 7430 pt of content.
class CollectionViewTest : public UiTest {
protected:
    // The CountingCell and Footer classes must be registered before the data source dequeues them
    // in the first layout pass, which run() triggers.
    void SetUp() override {
        UiTest::SetUp();
        auto root = std::make_shared<ViewController>();
        showWindow(root);
        collectionView = std::make_shared<CollectionView>(window->bounds(), std::make_shared<CollectionViewFlowLayout>());
        collectionView->registerClassForCellWithReuseIdentifier<CountingCell>("cell");
        collectionView->registerClassForSupplementaryViewOfKind<Footer>(ELEMENT_KIND_SECTION_FOOTER, "footer");
        collectionView->setDataSource(grid);
        collectionView->setDelegate(grid);
        root->view()->addSubview(collectionView);
        run();
    }
    void TearDown() override {
        // Releases the collection view before the base teardown, so it is gone by the time the
        // fixture's window and run loop are torn down.
        collectionView.reset();
        UiTest::TearDown();
    }
    int totalReuses() const {
        int n = 0;
        // Visible cells are all CountingCells because that is the only class registered for
        // "cell".
        for (auto& cell : collectionView->visibleCells()) n += static_cast<CountingCell&>(*cell).reuses;
        return n;
    }

    std::shared_ptr<Grid> grid = std::make_shared<Grid>();
    std::shared_ptr<CollectionView> collectionView;
};

TEST_F(CollectionViewTest, OnlyVisibleItemsHaveCellsAndScrollingReusesThem) {
    // 67 lines: 10 + 67×100 + 66×10 + 10 + 50 = 7430.
    EXPECT_EQ(collectionView->contentSize(), (Size{375, 7430}));
    EXPECT_EQ(collectionView->indexPathsForVisibleItems(), items(0, 18));
    EXPECT_EQ(collectionView->createdViewCountForTesting(), 18u);
    EXPECT_NE(collectionView->cellForItemAtIndexPath({0, 17}), nullptr);
    EXPECT_EQ(collectionView->cellForItemAtIndexPath({0, 18}), nullptr);
    EXPECT_EQ(collectionView->cellForItemAtIndexPath({0, 17})->frame(), Rect(265, 560, 100, 100));

    // One screen down: lines 6 to 12 (y 670 to 1430 meet 667..1334).
    collectionView->setContentOffset({0, 667});
    collectionView->layoutIfNeeded();
    EXPECT_EQ(collectionView->indexPathsForVisibleItems(), items(18, 39));
    EXPECT_EQ(collectionView->cellForItemAtIndexPath({0, 0}), nullptr);
    for (int i = 0; i < 40; ++i) {
        collectionView->setContentOffset({0, 667.0 + i * 100});
        collectionView->layoutIfNeeded();
    }
    // Cells came from the pool after the first two screens, each prepared for reuse.
    EXPECT_LE(collectionView->createdViewCountForTesting(), 40u);
    EXPECT_GT(totalReuses(), 0);
    // Views that scroll off are taken out of the tree, and the footer is off screen, so the only
    // subviews are visible cells.
    EXPECT_EQ(collectionView->subviews().size(), collectionView->visibleCells().size());
}

TEST_F(CollectionViewTest, ScrollToItemIsClampedAndTheFooterComesAndGoes) {
    collectionView->scrollToItemAtIndexPath({0, 199}, SCROLL_POSITION_TOP, false);
    collectionView->layoutIfNeeded();
    EXPECT_EQ(collectionView->contentOffset().y, 7430 - 667);
    auto visible = collectionView->indexPathsForVisibleItems();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.back(), (IndexPath{0, 199}));
    EXPECT_EQ(grid->calls, std::vector<std::string>{"display CollectionElementKindSectionFooter 0.0"});
    ASSERT_EQ(collectionView->visibleSupplementaryViewsOfKind(ELEMENT_KIND_SECTION_FOOTER).size(), 1u);
    // The footer sits below the last line (ending at 7370) and the 10 pt bottom inset, spanning
    // the full width.
    EXPECT_EQ(collectionView->visibleSupplementaryViewsOfKind(ELEMENT_KIND_SECTION_FOOTER)[0]->frame(),
              Rect(0, 7380, 375, 50));

    collectionView->scrollToItemAtIndexPath({0, 0}, SCROLL_POSITION_BOTTOM, false);
    collectionView->layoutIfNeeded();
    EXPECT_EQ(collectionView->contentOffset().y, 0);
    // Scrolling back to the top ends the footer's display.
    EXPECT_EQ(grid->calls.back(), "endDisplay CollectionElementKindSectionFooter 0.0");

    // The centred offset is the item's middle (3690) minus half the screen height.
    collectionView->scrollToItemAtIndexPath({0, 100}, SCROLL_POSITION_CENTERED_VERTICALLY, false);
    // Item 100 is on line 33: y 3640 to 3740.
    EXPECT_DOUBLE_EQ(collectionView->contentOffset().y, 3690 - 667 / 2.0);
    collectionView->scrollToItemAtIndexPath({0, 500}, SCROLL_POSITION_TOP, false);
    // An item past the end leaves the offset where it was.
    EXPECT_DOUBLE_EQ(collectionView->contentOffset().y, 3690 - 667 / 2.0);
}

TEST_F(CollectionViewTest, TapSelectsTheCellUnderTheFinger) {
    // (60, 60) falls in item 0, which spans x 10 to 110 and y 10 to 110.
    ASSERT_TRUE(TouchDriver::tap({60, 60}));
    run(500);
    ASSERT_TRUE(TouchDriver::tap({170, 170}));
    run(500);
    EXPECT_EQ(grid->calls, (std::vector<std::string>{"select 0.0", "deselect 0.0", "select 0.4"}));
    EXPECT_EQ(collectionView->indexPathsForSelectedItems(), items(4, 5));
    EXPECT_TRUE(collectionView->cellForItemAtIndexPath({0, 4})->isSelected());
    EXPECT_FALSE(collectionView->cellForItemAtIndexPath({0, 0})->isSelected());
    // Between the cells, nothing.
    ASSERT_TRUE(TouchDriver::tap({113, 60}));
    // x 113 lies in the gap between 110 and 137.5, so the tap reaches no cell and the delegate
    // hears nothing.
    run(500);
    EXPECT_EQ(grid->calls.size(), 3u);
    EXPECT_EQ(collectionView->indexPathForItemAtPoint({113, 60}), std::nullopt);
    EXPECT_EQ(collectionView->indexPathForItemAtPoint({170, 170}), (IndexPath{0, 4}));
}

TEST_F(CollectionViewTest, ReloadAsksTheDataSourceAgain) {
    grid->count = 4;
    // reloadData drops all 18 visible cells right away, and the new cells only come with the next
    // layout pass, run by run().
    collectionView->reloadData();
    EXPECT_TRUE(collectionView->visibleCells().empty());
    EXPECT_EQ(grid->cellsEnded, 18);
    run();
    EXPECT_EQ(collectionView->indexPathsForVisibleItems(), items(0, 4));
    // A line of one item stands in the middle.
    EXPECT_EQ(collectionView->cellForItemAtIndexPath({0, 3})->frame(), Rect(137.5, 120, 100, 100));
    // Top inset, two lines (100 + 10 + 100), bottom inset, then the footer: 280.
    EXPECT_EQ(collectionView->contentSize().height, 10 + 210 + 10 + 50);
    // The four cells come from the pool of 18, and only the footer, now on screen, is new.
    EXPECT_EQ(collectionView->createdViewCountForTesting(), 19u); // the footer
}

TEST_F(CollectionViewTest, AViewIsHandedOutWithItsLayoutFrame) {
    // New cells, then pooled ones and the footer at the end.
    collectionView->scrollToItemAtIndexPath({0, 199}, SCROLL_POSITION_TOP, false);
    collectionView->layoutIfNeeded();
    ASSERT_GT(grid->handedOut.size(), 18u);
    EXPECT_GT(totalReuses(), 0);
    auto& layout = *collectionView->collectionViewLayout();
    // Cells and the footer alike had their layout frame applied before the data source returned
    // them.
    for (const auto& out : grid->handedOut) {
        auto expected = out.kind.empty() ? layout.layoutAttributesForItemAtIndexPath(out.path)
                                         : layout.layoutAttributesForSupplementaryViewOfKind(out.kind, out.path);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(out.frame, expected->frame) << out.kind << " " << out.path.item;
    }
    EXPECT_EQ(grid->handedOut.back().frame, Rect(0, 7380, 375, 50));
}

TEST_F(CollectionViewTest, AFooterAskedForWhileTheSourceLaysTheGridOutAgainIsShownOnce) {
    // As a page does that moves its own views when the end of the list comes into view.
    bool asking = false;
    // The asking flag stops the nested layout pass from asking for the footer again and recursing
    // without end.
    grid->onSupplementary = [&] {
        if (asking) return;
        asking = true;
        collectionView->collectionViewLayout()->invalidateLayout();
        collectionView->layoutIfNeeded();
        asking = false;
    };
    auto footersInTree = [&] {
        std::vector<View*> found;
        for (auto& view : collectionView->subviews()) {
            if (dynamic_cast<Footer*>(view.get())) found.push_back(view.get());
        }
        return found;
    };
    std::vector<View*> shown;
    for (int round = 0; round < 2; ++round) {
        collectionView->scrollToItemAtIndexPath({0, 199}, SCROLL_POSITION_TOP, false);
        collectionView->layoutIfNeeded();
        auto visible = collectionView->visibleSupplementaryViewsOfKind(ELEMENT_KIND_SECTION_FOOTER);
        ASSERT_EQ(visible.size(), 1u);
        // The nested pass must leave only one footer in the tree, and it must be the one reported
        // as visible.
        EXPECT_EQ(footersInTree(), std::vector<View*>{visible[0].get()});
        EXPECT_EQ(visible[0]->frame(), Rect(0, 7380, 375, 50));
        shown.push_back(visible[0].get());
        collectionView->setContentOffset({0, 0});
        collectionView->layoutIfNeeded();
        EXPECT_TRUE(footersInTree().empty());
    }
    // The footer goes back to the pool when it scrolls off and is handed out again in the second
    // round.
    EXPECT_EQ(shown[0], shown[1]) << "the footer is reused";
    const std::string footer = " CollectionElementKindSectionFooter 0.0";
    // Each display is matched by exactly one end of display, even with the nested layout pass.
    EXPECT_EQ(grid->calls, (std::vector<std::string>{"display" + footer, "endDisplay" + footer, "display" + footer,
                                                     "endDisplay" + footer}));
}

// A layout with its own attributes kind and a decoration beneath every cell.
struct TintedAttributes : CollectionViewLayoutAttributes {
    // A fully transparent colour; BandLayout sets red on one band only.
    Color color{0, 0, 0, 0};
};

class Band : public CollectionReusableView {
public:
    void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes) override {
        CollectionReusableView::applyLayoutAttributes(attributes);
        // This cast holds only because BandLayout's makeLayoutAttributes creates TintedAttributes.
        setBackgroundColor(static_cast<const TintedAttributes&>(attributes).color);
    }
};

class BandLayout : public CollectionViewLayout {
public:
    BandLayout() { registerClassForDecorationViewOfKind<Band>("band"); }
    // Every attributes object the base class creates for this layout is a TintedAttributes, which
    // the casts in this layout and in Band rely on.
    LayoutAttributesPtr makeLayoutAttributes() const override { return std::make_shared<TintedAttributes>(); }
    LayoutAttributesPtr layoutAttributesForDecorationViewOfKindWithIndexPath(const std::string& kind,
                                                                            const IndexPath& path) const override {
        auto a = CollectionViewLayout::layoutAttributesForDecorationViewOfKindWithIndexPath(kind, path);
        // Only the band behind item 1 is red.
        static_cast<TintedAttributes&>(*a).color = path.item == 1 ? Color{1, 0, 0, 1} : Color{0, 0, 0, 0};
        return a;
    }
    void prepareLayout() override {
        ++prepares;
        // Rebuilt on each prepareLayout, so invalidating the layout does not leave stale or
        // duplicate attributes.
        m_all.clear();
        int64_t n = collectionView()->numberOfItemsInSection(0);
        for (int64_t i = 0; i < n; ++i) {
            auto cell = layoutAttributesForCellWithIndexPath({0, i});
            // Cells are 120 pt apart from x 10, so item 2 sits at x 250.
            cell->frame = Rect(10 + 120 * i, 20, 100, 100);
            auto band = layoutAttributesForDecorationViewOfKindWithIndexPath("band", {0, i});
            band->frame = Rect(0, 10, 375, 120);
            // One z step below its cell, so the band is drawn beneath it.
            band->zIndex = cell->zIndex - 1;
            m_all.push_back(cell);
            m_all.push_back(band);
        }
    }
    Size collectionViewContentSize() const override { return {375, 200}; }
    std::vector<LayoutAttributesPtr> layoutAttributesForElementsInRect(const Rect& rect) const override {
        std::vector<LayoutAttributesPtr> found;
        for (auto& a : m_all) {
            // A linear scan; each band's 375-pt-wide frame meets any rectangle that meets the
            // strip from y 10 to 130.
            if (a->frame.intersects(rect)) found.push_back(a);
        }
        return found;
    }
    // Only cell attributes answer an item lookup; a band with the same path is skipped.
    LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const IndexPath& path) const override {
        for (auto& a : m_all) {
            if (a->representedElementCategory == ElementCategory::CELL && a->indexPath == path) return a;
        }
        return nullptr;
    }
    int prepares = 0;

private:
    std::vector<LayoutAttributesPtr> m_all;
};

TEST_F(CollectionViewTest, CustomLayoutPlacesDecorationsBeneathTheCells) {
    auto layout = std::make_shared<BandLayout>();
    grid->count = 3;
    collectionView->setCollectionViewLayout(layout);
    collectionView->reloadData();
    collectionView->layoutIfNeeded();
    // Setting the layout and reloading led to a single prepareLayout before layout.
    EXPECT_EQ(layout->prepares, 1);
    const auto& views = collectionView->subviews();
    ASSERT_EQ(views.size(), 6u);
    // The bands come first among the subviews because their z index is lower than the cells'.
    for (size_t i = 0; i < 3; ++i) EXPECT_NE(dynamic_cast<Band*>(views[i].get()), nullptr) << i;
    for (size_t i = 3; i < 6; ++i) EXPECT_NE(dynamic_cast<CountingCell*>(views[i].get()), nullptr) << i;
    int red = 0;
    for (size_t i = 0; i < 3; ++i) red += views[i]->backgroundColor() == Color{1, 0, 0, 1};
    EXPECT_EQ(red, 1);
    EXPECT_EQ(collectionView->cellForItemAtIndexPath({0, 2})->frame(), Rect(250, 20, 100, 100));
    layout->invalidateLayout();
    collectionView->layoutIfNeeded();
    EXPECT_EQ(layout->prepares, 2);
    // A second prepare still gives three bands and three cells, with no duplicates.
    EXPECT_EQ(collectionView->subviews().size(), 6u);
}

// Sizes and spacing from the layout's own properties.
TEST(FlowLayoutTest, PlacesLinesAsTheTableSays) {
    struct Case {
        const char* name;
        std::vector<Size> sizes;
        double width;
        EdgeInsets inset;
        Size header;
        std::vector<Rect> expected;
        double contentHeight;
    };
    // Line spacing 10, item spacing 20, insets as top, left, bottom, right. Full lines spread
    // their spare width into the gaps; a lone item is centred; a shorter item is centred in its
    // line's height; a header adds its height before the top inset. An item wider than the line
    // gets a line of its own at x 0. Negative or zero sizes become 0×0 items, laid out like the
    // others: widths 0, 0, 100 in 300 pt leave two 100 pt gaps, giving x 0, 100, 200, and y 10
    // centres them in the 20 pt line.
    const std::vector<Case> cases = {
        {"full line justified", {{100, 50}, {100, 50}, {100, 50}}, 340, {}, {},
         {{0, 0, 100, 50}, {120, 0, 100, 50}, {240, 0, 100, 50}}, 50},
        {"two lines, the lone item centred", {{100, 50}, {100, 50}, {100, 30}}, 250, {5, 10, 5, 10}, {},
         {{10, 5, 100, 50}, {140, 5, 100, 50}, {75, 65, 100, 30}}, 100},
        {"shorter item centred in its line", {{100, 50}, {100, 20}}, 300, {}, {},
         {{0, 0, 100, 50}, {200, 15, 100, 20}}, 50},
        {"header first, then the top inset", {{100, 50}}, 200, {10, 0, 0, 0}, {0, 40}, {{50, 50, 100, 50}}, 100},
        {"too wide for the line takes its own", {{50, 10}, {400, 10}, {50, 10}}, 300, {}, {},
         {{125, 0, 50, 10}, {0, 20, 400, 10}, {125, 40, 50, 10}}, 50},
        {"negative and zero sizes give empty items", {{-5, 30}, {0, 0}, {100, 20}}, 300, {}, {},
         {{0, 10, 0, 0}, {100, 10, 0, 0}, {200, 0, 100, 20}}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Source : CollectionViewDataSource, CollectionViewDelegateFlowLayout {
            std::vector<Size> sizes;
            int64_t numberOfItemsInSection(CollectionView&, int64_t) override { return static_cast<int64_t>(sizes.size()); }
            std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView&, const IndexPath&) override {
                return nullptr;
            }
            std::optional<Size> sizeForItemAtIndexPath(CollectionView&, CollectionViewLayout&,
                                                       const IndexPath& p) override {
                // The flow layout asks the delegate for each item's size.
                return sizes[static_cast<size_t>(p.item)];
            }
        };
        auto source = std::make_shared<Source>();
        source->sizes = c.sizes;
        auto layout = std::make_shared<CollectionViewFlowLayout>();
        layout->minimumLineSpacing = 10;
        layout->minimumInteritemSpacing = 20;
        layout->sectionInset = c.inset;
        layout->headerReferenceSize = c.header;
        // The view is not in a window; layout attributes are read straight from the layout.
        auto view = std::make_shared<CollectionView>(Rect(0, 0, c.width, 500), layout);
        view->setDataSource(source);
        view->setDelegate(source);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            auto a = view->layoutAttributesForItemAtIndexPath({0, static_cast<int64_t>(i)});
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->frame, c.expected[i]) << "item " << i;
        }
        EXPECT_EQ(layout->collectionViewContentSize().height, c.contentHeight);
    }
}

class TableSource : public TableViewDataSource, public TableViewDelegate {
public:
    int64_t numberOfRowsInSection(TableView&, int64_t) override { return 4; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& view, const IndexPath& path) override {
        auto cell = view.dequeueReusableCellWithIdentifier("cell", path);
        cell->textLabel()->setText("row " + std::to_string(path.row()));
        return cell;
    }
    // 55 pt rows, so the four rows end at 220 and the last one is only partly inside the 200 pt
    // table.
    std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath&) override { return 55; }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& p) override { calls.push_back("select " + std::to_string(p.row())); }
    void didDeselectRowAtIndexPath(TableView&, const IndexPath& p) override {
        calls.push_back("deselect " + std::to_string(p.row()));
    }
    std::vector<std::string> calls;
};

TEST_F(CollectionViewTest, TableViewTellsDeselectionBeforeSelection) {
    auto source = std::make_shared<TableSource>();
    auto table = std::make_shared<TableView>(Rect(0, 100, 300, 200));
    table->registerClassForCellReuseIdentifier<TableViewCell>("cell");
    table->setDataSource(source);
    table->setDelegate(source);
    table->setSeparatorStyle(TableViewCellSeparatorStyle::NONE);
    window->addSubview(table);
    run();
    EXPECT_EQ(table->indexPathsForVisibleRows().size(), 4u);
    // Row 2 starts at 2 × 55 = 110 within the table.
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(2, 0))->frame(), Rect(0, 110, 300, 55));
    // The table sits at y 100, so window y 160 is table y 60, inside row 1 (55 to 110); window y
    // 220 below is table y 120, inside row 2.
    ASSERT_TRUE(TouchDriver::tap({50, 100 + 60}));
    run(500);
    ASSERT_TRUE(TouchDriver::tap({50, 100 + 120}));
    run(500);
    table->selectRowAtIndexPath(IndexPath::forRow(0, 0), false, 0);
    // Selecting a row in code calls no delegate method, so the journal still ends at "select 2".
    EXPECT_EQ(source->calls, (std::vector<std::string>{"select 1", "deselect 1", "select 2"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::forRow(0, 0));
    EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath::forRow(0, 0))->isSelected());
    EXPECT_FALSE(table->cellForRowAtIndexPath(IndexPath::forRow(2, 0))->isSelected());
    // Detaches the table from the fixture's window before the test ends.
    table->removeFromSuperview();
}

} // namespace
} // namespace host::ui
