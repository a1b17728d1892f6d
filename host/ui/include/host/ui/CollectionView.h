#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host/ui/ScrollView.h"

namespace host::ui {

class CollectionView;

// An item's place: its section and its index within the section. A value, ordered by section,
// then item.
struct IndexPath {
    int64_t section = 0;
    int64_t item = 0;
    // The table view's name for `item`.
    int64_t row() const { return item; }
    static IndexPath forItem(int64_t item, int64_t section) { return {section, item}; }
    static IndexPath forRow(int64_t row, int64_t section) { return {section, row}; }
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

// The kinds of supplementary view the flow layout places.
inline constexpr const char* ELEMENT_KIND_SECTION_HEADER = "CollectionElementKindSectionHeader";
inline constexpr const char* ELEMENT_KIND_SECTION_FOOTER = "CollectionElementKindSectionFooter";

enum class ElementCategory { CELL, SUPPLEMENTARY_VIEW, DECORATION_VIEW };

// Where a layout puts one element. Layouts may derive their own kind with more fields (made by
// their attributes factory). Main thread only.
class CollectionViewLayoutAttributes {
public:
    virtual ~CollectionViewLayoutAttributes() = default;

    Rect frame;
    int64_t zIndex = 0;
    double alpha = 1;
    bool hidden = false;
    IndexPath indexPath;
    ElementCategory representedElementCategory = ElementCategory::CELL;
    // The kind of a supplementary or decoration view; empty for a cell.
    std::string representedElementKind;

    Point center() const { return {frame.midX(), frame.midY()}; }
    Size size() const { return frame.size; }
};

using LayoutAttributesPtr = std::shared_ptr<CollectionViewLayoutAttributes>;

// A view a collection view places from layout attributes and reuses by identifier.
class CollectionReusableView : public View {
public:
    using View::View;
    std::string className() const override { return "CollectionReusableView"; }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifierInternal(std::string id) { m_reuseIdentifier = std::move(id); }
    // Called before the view is handed out again.
    virtual void prepareForReuse() {}
    // Takes frame, alpha, hidden state and z-index from the layout; subclasses read their own
    // fields and call this one.
    virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);

    // Used by the collection view: the z-index last applied, and whether it shows the view now.
    int64_t layoutZIndexInternal = 0;
    bool shownInternal = false;

private:
    std::string m_reuseIdentifier;
};

// A collection view's item: a content view for the subclass's views, and a selected state.
class CollectionViewCell : public CollectionReusableView {
public:
    CollectionViewCell() = default;
    explicit CollectionViewCell(const Rect& frame) : CollectionReusableView(frame) {}
    std::string className() const override { return "CollectionViewCell"; }
    // The view the cell's content goes into; it follows the cell's size.
    const std::shared_ptr<View>& contentView();
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected) { m_selected = selected; }
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted) { m_highlighted = highlighted; }

private:
    std::shared_ptr<View> m_contentView;
    bool m_selected = false;
    bool m_highlighted = false;
};

using ReusableViewFactory = std::function<std::shared_ptr<CollectionReusableView>()>;

// Computes where a collection view's cells, supplementary and decoration views go. A layout
// serves one collection view, which prepares it before asking and again after `invalidateLayout`.
// Main thread only.
class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;

    // The collection view this layout serves (null before it is installed).
    CollectionView* collectionView() const { return m_collectionView; }

    virtual void prepareLayout() {}
    virtual Size collectionViewContentSize() const { return {}; }
    // The attributes of every element whose frame meets `rect`.
    virtual std::vector<LayoutAttributesPtr> layoutAttributesForElementsInRect(const Rect& rect) const {
        (void)rect;
        return {};
    }
    virtual LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) const {
        (void)indexPath;
        return nullptr;
    }
    virtual LayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                           const IndexPath& indexPath) const {
        (void)kind;
        (void)indexPath;
        return nullptr;
    }
    virtual LayoutAttributesPtr layoutAttributesForDecorationViewOfKind(const std::string& kind,
                                                                        const IndexPath& indexPath) const {
        (void)kind;
        (void)indexPath;
        return nullptr;
    }
    // Whether a change of the collection view's bounds to `newBounds` calls for a new layout.
    virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const {
        (void)newBounds;
        return false;
    }
    // Marks the layout stale: the collection view prepares it again at its next layout pass.
    virtual void invalidateLayout();

    // The attributes factory: a layout with its own kind of attributes makes them here.
    virtual LayoutAttributesPtr makeLayoutAttributes() const {
        return std::make_shared<CollectionViewLayoutAttributes>();
    }
    // New attributes of the factory's kind for a cell, a supplementary or a decoration view, with
    // category, kind and path set (a layout may fill in its own fields after).
    virtual LayoutAttributesPtr layoutAttributesForCellWithIndexPath(const IndexPath& indexPath) const;
    virtual LayoutAttributesPtr layoutAttributesForSupplementaryViewOfKindWithIndexPath(
        const std::string& kind, const IndexPath& indexPath) const;
    virtual LayoutAttributesPtr layoutAttributesForDecorationViewOfKindWithIndexPath(const std::string& kind,
                                                                                    const IndexPath& indexPath) const;

    // Decoration views are made by the layout's registration, never by the data source.
    void registerClassForDecorationViewOfKind(ReusableViewFactory factory, const std::string& kind) {
        m_decorationFactories[kind] = std::move(factory);
    }
    template <typename T>
    void registerClassForDecorationViewOfKind(const std::string& kind) {
        registerClassForDecorationViewOfKind([] { return std::make_shared<T>(); }, kind);
    }
    const ReusableViewFactory* decorationFactory(const std::string& kind) const;

    // Used by the collection view.
    void setCollectionViewInternal(CollectionView* view) { m_collectionView = view; }

private:
    CollectionView* m_collectionView = nullptr;
    std::map<std::string, ReusableViewFactory> m_decorationFactories;
};

// The questions a flow layout asks its collection view's delegate. An unanswered question
// (nullopt) takes the layout's own property. Main thread only.
class CollectionViewDelegateFlowLayout;

// Items in lines from top to bottom, each line filled left to right. A line of several items is
// justified (the items spread to both section insets); a line of one item is centred. An item
// wider than the line takes a line of its own; sizes that are negative or not finite count as
// zero. Each section: header, top inset, lines, bottom inset, footer. Main thread only.
class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
    Size headerReferenceSize;
    Size footerReferenceSize;

    void prepareLayout() override;
    Size collectionViewContentSize() const override { return m_contentSize; }
    std::vector<LayoutAttributesPtr> layoutAttributesForElementsInRect(const Rect& rect) const override;
    LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) const override;
    LayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                   const IndexPath& indexPath) const override;
    // A change of width lays the lines out again.
    bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const override;

private:
    struct Section {
        LayoutAttributesPtr header;
        LayoutAttributesPtr footer;
        std::vector<LayoutAttributesPtr> items;
        double minY = 0;
        double maxY = 0;
    };
    std::vector<Section> m_sections;
    Size m_contentSize;
    double m_preparedWidth = 0;
};

// Where the data comes from. Main thread only.
class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int64_t numberOfSectionsInCollectionView(CollectionView& view) {
        (void)view;
        return 1;
    }
    virtual int64_t numberOfItemsInSection(CollectionView& view, int64_t section) = 0;
    // A cell from `dequeueReusableCellWithReuseIdentifier`, filled for the item.
    virtual std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& view,
                                                                       const IndexPath& indexPath) = 0;
    virtual std::shared_ptr<CollectionReusableView> viewForSupplementaryElementOfKind(CollectionView& view,
                                                                                      const std::string& kind,
                                                                                      const IndexPath& indexPath) {
        (void)view;
        (void)kind;
        (void)indexPath;
        return nullptr;
    }
};

// Selection and display news; all optional. Main thread only.
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual bool shouldSelectItemAtIndexPath(CollectionView& view, const IndexPath& indexPath) {
        (void)view;
        (void)indexPath;
        return true;
    }
    virtual void didSelectItemAtIndexPath(CollectionView& view, const IndexPath& indexPath) {
        (void)view;
        (void)indexPath;
    }
    virtual void didDeselectItemAtIndexPath(CollectionView& view, const IndexPath& indexPath) {
        (void)view;
        (void)indexPath;
    }
    virtual void willDisplayCell(CollectionView& view, CollectionViewCell& cell, const IndexPath& indexPath) {
        (void)view;
        (void)cell;
        (void)indexPath;
    }
    virtual void didEndDisplayingCell(CollectionView& view, CollectionViewCell& cell, const IndexPath& indexPath) {
        (void)view;
        (void)cell;
        (void)indexPath;
    }
    virtual void willDisplaySupplementaryView(CollectionView& view, CollectionReusableView& supplementary,
                                              const std::string& kind, const IndexPath& indexPath) {
        (void)view;
        (void)supplementary;
        (void)kind;
        (void)indexPath;
    }
    virtual void didEndDisplayingSupplementaryView(CollectionView& view, CollectionReusableView& supplementary,
                                                   const std::string& kind, const IndexPath& indexPath) {
        (void)view;
        (void)supplementary;
        (void)kind;
        (void)indexPath;
    }
};

class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
public:
    virtual std::optional<Size> sizeForItemAtIndexPath(CollectionView& view, CollectionViewLayout& layout,
                                                       const IndexPath& indexPath) {
        (void)view;
        (void)layout;
        (void)indexPath;
        return std::nullopt;
    }
    virtual std::optional<EdgeInsets> insetForSectionAtIndex(CollectionView& view, CollectionViewLayout& layout,
                                                             int64_t section) {
        (void)view;
        (void)layout;
        (void)section;
        return std::nullopt;
    }
    virtual std::optional<double> minimumLineSpacingForSectionAtIndex(CollectionView& view,
                                                                      CollectionViewLayout& layout, int64_t section) {
        (void)view;
        (void)layout;
        (void)section;
        return std::nullopt;
    }
    virtual std::optional<double> minimumInteritemSpacingForSectionAtIndex(CollectionView& view,
                                                                           CollectionViewLayout& layout,
                                                                           int64_t section) {
        (void)view;
        (void)layout;
        (void)section;
        return std::nullopt;
    }
    virtual std::optional<Size> referenceSizeForHeaderInSection(CollectionView& view, CollectionViewLayout& layout,
                                                                int64_t section) {
        (void)view;
        (void)layout;
        (void)section;
        return std::nullopt;
    }
    virtual std::optional<Size> referenceSizeForFooterInSection(CollectionView& view, CollectionViewLayout& layout,
                                                                int64_t section) {
        (void)view;
        (void)layout;
        (void)section;
        return std::nullopt;
    }
};

// Scroll positions, as the platform numbers them.
enum CollectionViewScrollPosition : uint32_t {
    SCROLL_POSITION_NONE = 0,
    SCROLL_POSITION_TOP = 1 << 0,
    SCROLL_POSITION_CENTERED_VERTICALLY = 1 << 1,
    SCROLL_POSITION_BOTTOM = 1 << 2,
    SCROLL_POSITION_LEFT = 1 << 3,
    SCROLL_POSITION_CENTERED_HORIZONTALLY = 1 << 4,
    SCROLL_POSITION_RIGHT = 1 << 5,
};

// A scroll view of cells placed by a layout object. At each layout pass it prepares a stale
// layout, then keeps views only for the elements whose attributes meet the visible rectangle:
// new ones come from the data source (cells, supplementary views) or the layout's registration
// (decorations), leaving ones go to the reuse pool; the delegate hears of both. An element keeps
// its view for as long as it stays shown, so each element in use (a section's footer, say) has
// exactly one view, even when the data source or delegate lays the collection view out again
// while it is asked. Views lie in the order of their z-index. A tap on a cell selects it.
// Main thread only.
class CollectionView : public ScrollView {
public:
    CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout);
    ~CollectionView() override;
    std::string className() const override { return "CollectionView"; }

    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return m_layout; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);

    std::shared_ptr<CollectionViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource) { m_dataSource = std::move(dataSource); }
    // Also the scroll view's delegate (null clears both).
    std::shared_ptr<CollectionViewDelegate> collectionDelegate() const { return m_collectionDelegate.lock(); }
    void setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate);

    void registerClassForCellWithReuseIdentifier(ReusableViewFactory factory, const std::string& identifier);
    template <typename T>
    void registerClassForCellWithReuseIdentifier(const std::string& identifier) {
        registerClassForCellWithReuseIdentifier([] { return std::make_shared<T>(); }, identifier);
    }
    void registerClassForSupplementaryViewOfKind(ReusableViewFactory factory, const std::string& kind,
                                                 const std::string& identifier);
    template <typename T>
    void registerClassForSupplementaryViewOfKind(const std::string& kind, const std::string& identifier) {
        registerClassForSupplementaryViewOfKind([] { return std::make_shared<T>(); }, kind, identifier);
    }
    // A pooled view (after `prepareForReuse`) or a new one from the registration, with the
    // prepared layout's attributes for `indexPath` already applied (so the view has its size
    // while the data source fills it). Throws std::logic_error for an identifier never
    // registered (a programmer error).
    std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                               const IndexPath& indexPath);
    std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryViewOfKind(const std::string& kind,
                                                                                   const std::string& identifier,
                                                                                   const IndexPath& indexPath);

    // Drops every shown view and the counts; asks again at the next layout pass.
    void reloadData();
    int64_t numberOfSections();
    int64_t numberOfItemsInSection(int64_t section);

    // The cell shown for the item, or null when it is not on screen.
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(const IndexPath& indexPath) const;
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    // In ascending order.
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell* cell) const;
    // The item whose frame holds `point` (content coordinates), topmost first.
    std::optional<IndexPath> indexPathForItemAtPoint(Point point);
    LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const IndexPath& indexPath);
    // The supplementary views shown now, with their kinds and paths.
    std::vector<std::shared_ptr<CollectionReusableView>> visibleSupplementaryViewsOfKind(const std::string& kind) const;

    // Scrolls so that the item stands at `position`, within the content.
    void scrollToItemAtIndexPath(const IndexPath& indexPath, uint32_t position, bool animated);

    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { m_allowsMultipleSelection = allows; }
    // Programmatic selection tells the delegate nothing.
    void selectItemAtIndexPath(const IndexPath& indexPath, bool animated, uint32_t position);
    void deselectItemAtIndexPath(const IndexPath& indexPath, bool animated);
    std::vector<IndexPath> indexPathsForSelectedItems() const;

    // How many views were ever made from registrations (tests and benchmarks).
    size_t createdViewCountForTesting() const { return m_createdViews; }

    void layoutSubviews() override;

protected:
    void tapAtPoint(Point point) override;
    void boundsSizeChanged(Size oldSize) override;

private:
    struct Key {
        ElementCategory category;
        std::string kind;
        IndexPath indexPath;
        friend bool operator<(const Key& a, const Key& b) {
            return std::tie(a.category, a.indexPath, a.kind) < std::tie(b.category, b.indexPath, b.kind);
        }
    };
    struct Shown {
        std::shared_ptr<CollectionReusableView> view;
        LayoutAttributesPtr attributes;
    };
    void prepareIfNeeded();
    void loadCounts();
    void updateVisibleViews();
    void updateVisibleViewsOnce();
    void applyPreparedAttributes(CollectionReusableView& view, const LayoutAttributesPtr& attributes);
    std::shared_ptr<CollectionReusableView> makeView(const CollectionViewLayoutAttributes& attributes);
    void insertByZIndex(const std::shared_ptr<CollectionReusableView>& view, int64_t zIndex);
    void retire(const Key& key, Shown& shown, bool tellDelegate);
    void enqueue(const std::string& poolKey, std::shared_ptr<CollectionReusableView> view);
    std::shared_ptr<CollectionReusableView> dequeue(const std::string& poolKey, ReusableViewFactory* factory,
                                                    const std::string& identifier);
    void selectByUser(const IndexPath& indexPath);

    std::shared_ptr<CollectionViewLayout> m_layout;
    std::weak_ptr<CollectionViewDataSource> m_dataSource;
    std::weak_ptr<CollectionViewDelegate> m_collectionDelegate;
    std::map<std::string, ReusableViewFactory> m_cellFactories;
    std::map<std::string, ReusableViewFactory> m_supplementaryFactories; // by kind + "/" + identifier
    std::map<std::string, std::vector<std::shared_ptr<CollectionReusableView>>> m_pool;
    std::map<Key, Shown> m_shown;
    std::vector<IndexPath> m_selected;
    std::vector<int64_t> m_counts;
    bool m_countsLoaded = false;
    bool m_layoutStale = true;
    // An update of the shown views is running; one asked for meanwhile runs after it.
    bool m_updatingVisibleViews = false;
    bool m_visibleViewsStale = false;
    bool m_allowsSelection = true;
    bool m_allowsMultipleSelection = false;
    Rect m_shownRect = Rect::null();
    size_t m_createdViews = 0;

    friend class CollectionViewLayout;
};

} // namespace host::ui
