#pragma once

#include "host/base/Calendar.h"
#include "host/base/Color.h"
#include "host/ui/CollectionView.h"
#include "host/ui/Label.h"
#include "host/ui/ViewController.h"

#include <map>
#include <memory>
#include <string>

// The TV guide's two collection layouts and the tablet's fixed parts (weekday row, column lines
// and today band). Main thread only.

// The phone layout asks whether the current week is shown (today's band shows only then).
class CHTVGuideIPhoneLayoutDelegate {
public:
    virtual ~CHTVGuideIPhoneLayoutDelegate() = default;
    virtual bool isCurrentWeek() = 0;
};

// The tablet layout asks the flow questions of tile size and line spacing; an unanswered one
// (nullopt) gives the zero size and no spacing.
using CHTVGuideIPadLayoutDelegate = host::ui::CollectionViewDelegateFlowLayout;

// Attributes with the colour of the band behind a tile.
class CHTVGuideCollectionViewLayoutAttributes : public host::ui::CollectionViewLayoutAttributes {
public:
    host::base::Color color{0, 0, 0, 0};
};

// The band behind a tile: takes the attributes' colour.
class CHTVGuideCollectionReusableView : public host::ui::CollectionReusableView {
public:
    std::string className() const override { return "CHTVGuideCollectionReusableView"; }
    void applyLayoutAttributes(const host::ui::CollectionViewLayoutAttributes& attributes) override;
};

// The phone's flow layout with a band behind every tile in the current week; coloured only in
// today's section.
class CHTVGuideIPhoneLayout : public host::ui::CollectionViewFlowLayout {
public:
    static constexpr const char* SECTION_BACKGROUND_KIND = "section_background";

    // Weak: the guide owns the collection view, which owns this layout.
    std::weak_ptr<CHTVGuideIPhoneLayoutDelegate> delegate;

    void prepareLayout() override;
    std::vector<host::ui::LayoutAttributesPtr> layoutAttributesForElementsInRect(
        const host::ui::Rect& rect) const override;
    host::ui::LayoutAttributesPtr layoutAttributesForDecorationViewOfKind(
        const std::string& kind, const host::ui::IndexPath& indexPath) const override;
    host::ui::LayoutAttributesPtr makeLayoutAttributes() const override {
        return std::make_shared<CHTVGuideCollectionViewLayoutAttributes>();
    }

private:
    bool m_registered = false;
};

// The tablet layout: the days side by side as equal columns, tiles centred one below the other,
// all columns scrolling together. Every frame is computed once per preparation.
class CHTVGuideIPadLayout : public host::ui::CollectionViewFlowLayout {
public:
    static constexpr const char* CELL_KIND = "CHCellKind";

    // Weak: the guide owns the collection view, which owns this layout.
    std::weak_ptr<CHTVGuideIPadLayoutDelegate> delegate;
    std::map<std::string, std::map<host::ui::IndexPath, host::ui::LayoutAttributesPtr>> layoutInfo;

    void prepareLayout() override;
    host::ui::Size collectionViewContentSize() const override;
    std::vector<host::ui::LayoutAttributesPtr> layoutAttributesForElementsInRect(
        const host::ui::Rect& rect) const override;
    host::ui::LayoutAttributesPtr layoutAttributesForItemAtIndexPath(
        const host::ui::IndexPath& indexPath) const override;
    bool shouldInvalidateLayoutForBoundsChange(const host::ui::Rect& newBounds) const override;

    host::ui::Rect frameForSection(int64_t section, double heightOfSections) const;
    host::ui::Size sizeForCellAtIndexPath(const host::ui::IndexPath& indexPath) const;
    double lineSpacingForSection(int64_t section) const;
    host::ui::Rect frameForCellAtIndexPath(const host::ui::IndexPath& indexPath,
                                           double heightOfSections) const;
    double maxHeightForSectionsStartingFrom(int64_t first, int64_t last) const;
    double heightOfSections() const;
    // How many preparations ran (benchmarks).
    size_t preparationCountForTesting() const { return m_preparations; }

private:
    double m_heightOfSections = 0;
    double m_preparedWidth = -1;
    size_t m_preparations = 0;
};

// Behind the tablet guide: the column lines, the header rule and today's band.
class CHTVGuideCollectionBackground : public host::ui::View {
public:
    static std::shared_ptr<CHTVGuideCollectionBackground> create();
    std::string className() const override { return "CHTVGuideCollectionBackground"; }
    void drawRect(host::ui::Canvas& canvas, const host::ui::Rect& rect) override;
    // Column `index` of 7; 7 or more hides the band.
    void drawTodayBackgroundAtIndex(int64_t index);

    std::shared_ptr<host::ui::View> selectedBackground;
};

// A weekday name in the tablet's header row.
class CHTVGuideHeaderCellView : public host::ui::CollectionViewCell {
public:
    CHTVGuideHeaderCellView();
    std::string className() const override { return "CHTVGuideHeaderCellView"; }
    std::string dumpText() const override { return textLabel->text(); }
    void layoutSubviews() override;

    std::shared_ptr<host::ui::Label> textLabel;
};

// The tablet's row of weekday names above the columns.
class CHTVGuideIPadHeaderViewController : public host::ui::ViewController,
                                          public host::ui::CollectionViewDataSource,
                                          public host::ui::CollectionViewDelegateFlowLayout {
public:
    static constexpr const char* CELL_IDENTIFIER = "cellIdentifier";
    static constexpr double HEIGHT = 46;

    std::string className() const override { return "CHTVGuideIPadHeaderViewController"; }
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    int64_t numberOfItemsInSection(host::ui::CollectionView& view, int64_t section) override;
    std::shared_ptr<host::ui::CollectionViewCell> cellForItemAtIndexPath(
        host::ui::CollectionView& view, const host::ui::IndexPath& indexPath) override;
    std::optional<host::ui::Size> sizeForItemAtIndexPath(host::ui::CollectionView& view,
                                                         host::ui::CollectionViewLayout& layout,
                                                         const host::ui::IndexPath& indexPath) override;

    std::shared_ptr<host::ui::CollectionView> headerCollectionView;
    bool isCurrentWeek = true;
};

// The full weekday name of `date` in the process locale.
std::string CHTVGuideWeekdayName(host::base::Date date);
