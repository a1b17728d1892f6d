#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ui/CollectionView.h"
#include "host/ui/Label.h"

namespace host::ui {

class TableView;

enum class TableViewCellSelectionStyle { NONE = 0, BLUE = 1, GRAY = 2 };

// A row of a table view: a content view holding a text label, and a selected state.
class TableViewCell : public View {
public:
    TableViewCell() = default;
    explicit TableViewCell(const Rect& frame) : View(frame) {}
    std::string className() const override { return "TableViewCell"; }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifierInternal(std::string id) { m_reuseIdentifier = std::move(id); }
    virtual void prepareForReuse() {}

    // Made on first use; the content view follows the cell's size, the label fills it.
    const std::shared_ptr<View>& contentView();
    const std::shared_ptr<Label>& textLabel();
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected) { m_selected = selected; }
    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { m_selectionStyle = style; }
    int64_t indentationLevel() const { return m_indentationLevel; }
    void setIndentationLevel(int64_t level) { m_indentationLevel = level; }

    void layoutSubviews() override;

private:
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    bool m_selected = false;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::BLUE;
    int64_t m_indentationLevel = 0;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int64_t numberOfRowsInSection(TableView& view, int64_t section) = 0;
    // A cell from `dequeueReusableCellWithIdentifier`, filled for the row.
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& view, const IndexPath& indexPath) = 0;
};

// All optional; an unanswered height (nullopt) is the table's row height. Main thread only.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<double> heightForRowAtIndexPath(TableView& view, const IndexPath& indexPath) {
        (void)view;
        (void)indexPath;
        return std::nullopt;
    }
    virtual void willDisplayCell(TableView& view, TableViewCell& cell, const IndexPath& indexPath) {
        (void)view;
        (void)cell;
        (void)indexPath;
    }
    virtual void didSelectRowAtIndexPath(TableView& view, const IndexPath& indexPath) {
        (void)view;
        (void)indexPath;
    }
    virtual void didDeselectRowAtIndexPath(TableView& view, const IndexPath& indexPath) {
        (void)view;
        (void)indexPath;
    }
};

enum class TableViewCellSeparatorStyle { NONE = 0, SINGLE_LINE = 1 };

// One section of rows, top to bottom, each the delegate's height or `rowHeight`. Cells exist only
// for the rows that meet the visible rectangle and are reused by identifier. A tap selects its
// row (the delegate hears of the deselected row first, then the selected one); selection from
// code tells the delegate nothing. Main thread only.
class TableView : public ScrollView {
public:
    static constexpr double DEFAULT_ROW_HEIGHT = 44;

    explicit TableView(const Rect& frame) : ScrollView(frame) {}
    std::string className() const override { return "TableView"; }

    std::shared_ptr<TableViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource) { m_dataSource = std::move(dataSource); }
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return m_tableDelegate.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate);

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height) { m_rowHeight = height; }
    TableViewCellSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style) { m_separatorStyle = style; }

    void registerClassForCellReuseIdentifier(std::function<std::shared_ptr<TableViewCell>()> factory,
                                             const std::string& identifier);
    template <typename T>
    void registerClassForCellReuseIdentifier(const std::string& identifier) {
        registerClassForCellReuseIdentifier([] { return std::make_shared<T>(); }, identifier);
    }
    // A pooled cell (after `prepareForReuse`) or a new one; throws std::logic_error for an
    // identifier never registered.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                     const IndexPath& indexPath);

    void reloadData();
    int64_t numberOfRowsInSection(int64_t section);
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath) const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    Rect rectForRowAtIndexPath(const IndexPath& indexPath);

    void selectRowAtIndexPath(const IndexPath& indexPath, bool animated, uint32_t position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }

    void layoutSubviews() override;

protected:
    void tapAtPoint(Point point) override;

private:
    void loadRows();
    void retire(int64_t row);

    std::weak_ptr<TableViewDataSource> m_dataSource;
    std::weak_ptr<TableViewDelegate> m_tableDelegate;
    double m_rowHeight = DEFAULT_ROW_HEIGHT;
    TableViewCellSeparatorStyle m_separatorStyle = TableViewCellSeparatorStyle::SINGLE_LINE;
    std::map<std::string, std::function<std::shared_ptr<TableViewCell>()>> m_factories;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> m_pool;
    std::map<int64_t, std::shared_ptr<TableViewCell>> m_shown;
    // The top of each row and, last, the bottom of the last one.
    std::vector<double> m_rowTops;
    bool m_rowsLoaded = false;
    std::optional<IndexPath> m_selected;
};

} // namespace host::ui
