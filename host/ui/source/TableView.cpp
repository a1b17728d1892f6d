/*
 * Lays out a single-section table of variable-height rows and recycles their cells. loadRows asks
 * the data source for the row count and each row's height, stores running offsets in m_rowTops and
 * sets the content size. layoutSubviews binary-searches those offsets against the visible bounds,
 * retires cells that went off screen into per-identifier pools, and asks the data source for cells
 * of rows that came on. dequeueReusableCellWithIdentifier hands back a pooled cell or builds one
 * from the factory registered for that identifier. Selection is kept as an index path apart from
 * the cells, so a row scrolled back in is drawn with its selected state.
 */
#include "host/ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace host::ui {

// Made on first use at the cell's size at that moment and set to follow the cell's size. It goes
// in at index 0, behind any subviews the cell already has, so hitTest tries it last.
const std::shared_ptr<View>& TableViewCell::contentView() {
    if (!m_contentView) {
        m_contentView = std::make_shared<View>(Rect(Point{}, bounds().size));
        m_contentView->setAutoresizingMask(FLEXIBLE_WIDTH | FLEXIBLE_HEIGHT);
        insertSubviewAtIndex(m_contentView, 0);
    }
    return m_contentView;
}

const std::shared_ptr<Label>& TableViewCell::textLabel() {
    if (!m_textLabel) {
        // Inset 15 on the left and spanning the width less 30, clamped at 0, so a 20-wide cell
        // gets a 0-wide label. Adding it creates contentView first if needed.
        m_textLabel = std::make_shared<Label>(Rect(15, 0, std::max(0.0, bounds().width() - 30), bounds().height()));
        contentView()->addSubview(m_textLabel);
    }
    return m_textLabel;
}

// Only the label's height follows the cell. Its x and width keep whatever they already were.
void TableViewCell::layoutSubviews() {
    if (m_textLabel) {
        Rect f = m_textLabel->frame();
        m_textLabel->setFrame(Rect(f.origin.x, 0, f.width(), bounds().height()));
    }
}

// The delegate is stored for the table's own row-height, display and selection callbacks, and also
// handed to ScrollView for its own.
void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
    m_tableDelegate = delegate;
    ScrollView::setDelegate(delegate);
}

void TableView::registerClassForCellReuseIdentifier(std::function<std::shared_ptr<TableViewCell>()> factory,
                                                    const std::string& identifier) {
    // Registering an identifier again replaces the earlier factory.
    m_factories[identifier] = std::move(factory);
}

// A pooled cell is taken last-retired-first and reset with prepareForReuse. Otherwise the factory
// builds a new cell and stamps it with the identifier, which retire later uses to pick its pool.
// Throws std::logic_error when no factory is registered, the factory is empty or it returns null.
// The index path plays no part.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                            const IndexPath& indexPath) {
    (void)indexPath;
    // operator[] creates an empty pool the first time an identifier is looked up.
    auto& pool = m_pool[identifier];
    if (!pool.empty()) {
        auto cell = std::move(pool.back());
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = m_factories.find(identifier);
    if (it == m_factories.end() || !it->second) throw std::logic_error("no cell registered for " + identifier);
    auto cell = it->second();
    if (!cell) throw std::logic_error("the registration for " + identifier + " made no cell");
    cell->setReuseIdentifierInternal(identifier);
    return cell;
}

void TableView::loadRows() {
    m_rowsLoaded = true;
    // m_rowTops holds rows + 1 offsets, and row r spans m_rowTops[r] to m_rowTops[r+1]. With no
    // data source it stays {0}, which means zero rows. Example: heights 44, 0 and 30 give {0, 44,
    // 44, 74} and a content height of 74.
    m_rowTops.assign(1, 0);
    auto source = dataSource();
    if (!source) return;
    // A negative row count is treated as 0. Only section 0 is asked.
    int64_t rows = std::max<int64_t>(0, source->numberOfRowsInSection(*this, 0));
    auto delegate = tableDelegate();
    double y = 0;
    for (int64_t r = 0; r < rows; ++r) {
        double h = m_rowHeight;
        // A delegate that returns an empty optional leaves the row at the table's default
        // m_rowHeight.
        if (delegate) h = delegate->heightForRowAtIndexPath(*this, IndexPath::forRow(r, 0)).value_or(h);
        // NaN, infinite and negative heights collapse to 0. This keeps m_rowTops sorted, which the
        // upper_bound searches in layoutSubviews and tapAtPoint need.
        if (!std::isfinite(h) || h < 0) h = 0;
        y += h;
        m_rowTops.push_back(y);
    }
    setContentSize({bounds().width(), y});
}

// Takes the row's cell out of the view tree and into the pool named by its reuse identifier. A row
// with no shown cell is ignored.
void TableView::retire(int64_t row) {
    auto it = m_shown.find(row);
    if (it == m_shown.end()) return;
    auto cell = std::move(it->second);
    m_shown.erase(it);
    cell->removeFromSuperview();
    m_pool[cell->reuseIdentifier()].push_back(std::move(cell));
}

// Shown cells go back to their pools rather than being dropped. The row offsets are rebuilt lazily
// by the next layout or query that needs them.
void TableView::reloadData() {
    while (!m_shown.empty()) retire(m_shown.begin()->first);
    m_rowsLoaded = false;
    setNeedsLayout();
}

int64_t TableView::numberOfRowsInSection(int64_t section) {
    if (section != 0) return 0;
    if (!m_rowsLoaded) loadRows();
    // Offsets minus one is the row count as of the last loadRows.
    return static_cast<int64_t>(m_rowTops.size()) - 1;
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& indexPath) {
    int64_t rows = numberOfRowsInSection(indexPath.section);
    // Another section, or a row outside 0..rows-1, gives Rect::null(). A valid row gets a
    // full-width rect.
    if (indexPath.section != 0 || indexPath.row() < 0 || indexPath.row() >= rows) return Rect::null();
    auto r = static_cast<size_t>(indexPath.row());
    return Rect(0, m_rowTops[r], bounds().width(), m_rowTops[r + 1] - m_rowTops[r]);
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (!m_rowsLoaded) loadRows();
    auto self = weak_from_this().lock();
    Rect visible = bounds();
    int64_t rows = static_cast<int64_t>(m_rowTops.size()) - 1;
    // Rows meeting the visible rectangle: from the one holding its top edge on.
    auto first = std::upper_bound(m_rowTops.begin(), m_rowTops.end(), visible.minY());
    // upper_bound finds the first offset above the top edge, so the row just before it holds that
    // edge. Example: offsets {0,44,88,132} and minY 50 give index 2, so firstRow is 1. A negative
    // minY clamps to row 0. A minY past every offset gives firstRow == rows, and nothing is shown.
    int64_t firstRow = std::max<int64_t>(0, static_cast<int64_t>(first - m_rowTops.begin()) - 1);
    // lastRow ends one past the last row whose top lies above the bottom edge. With the offsets
    // above, minY 50 and maxY 150, rows 1 and 2 show and lastRow is 3.
    int64_t lastRow = firstRow;
    while (lastRow < rows && m_rowTops[static_cast<size_t>(lastRow)] < visible.maxY()) ++lastRow;
    // Leaving rows are gathered first and retired afterwards, because retire erases from m_shown
    // while it is being walked.
    std::vector<int64_t> leaving;
    for (auto& [row, cell] : m_shown) {
        if (row < firstRow || row >= lastRow) leaving.push_back(row);
    }
    for (int64_t row : leaving) retire(row);
    auto source = dataSource();
    // A row that already has a cell only has its frame refreshed. A row whose cell comes back null
    // stays empty and is asked for again on the next layout.
    for (int64_t row = firstRow; row < lastRow && source; ++row) {
        Rect frame = rectForRowAtIndexPath(IndexPath::forRow(row, 0));
        auto it = m_shown.find(row);
        if (it != m_shown.end()) {
            it->second->setFrame(frame);
            continue;
        }
        auto cell = source->cellForRowAtIndexPath(*this, IndexPath::forRow(row, 0));
        if (!cell) continue;
        cell->setFrame(frame);
        // The selected state comes from m_selected, not from whatever state the recycled cell
        // still had.
        cell->setSelected(m_selected && m_selected->row() == row);
        addSubview(cell);
        m_shown[row] = cell;
        if (auto delegate = tableDelegate()) delegate->willDisplayCell(*this, *cell, IndexPath::forRow(row, 0));
    }
}

// Only cells on screen are returned. A valid row that is scrolled off gives null.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const {
    if (indexPath.section != 0) return nullptr;
    auto it = m_shown.find(indexPath.row());
    return it == m_shown.end() ? nullptr : it->second;
}

// Built from the cells currently shown, so it reflects the last layout pass rather than the
// current bounds.
std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> paths;
    for (auto& [row, cell] : m_shown) paths.push_back(IndexPath::forRow(row, 0));
    return paths;
}

// Records the selection even when the row has no cell on screen, and layoutSubviews applies it
// once the cell appears. animated and position are ignored, and no delegate callback is sent.
void TableView::selectRowAtIndexPath(const IndexPath& indexPath, bool animated, uint32_t position) {
    (void)animated;
    (void)position;
    if (m_selected && *m_selected != indexPath) {
        if (auto cell = cellForRowAtIndexPath(*m_selected)) cell->setSelected(false);
    }
    m_selected = indexPath;
    if (auto cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(true);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated) {
    (void)animated;
    // Does nothing unless indexPath is the current selection.
    if (!m_selected || *m_selected != indexPath) return;
    m_selected.reset();
    if (auto cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(false);
}

// Maps point.y to a row with the same offset search as layoutSubviews. A different earlier
// selection is deselected first, with didDeselectRowAtIndexPath. didSelectRowAtIndexPath then
// fires, even when the tapped row was already selected. Example: offsets {0,44,88} and y 44 give
// row 1. A y below 0 or past the last row is ignored.
void TableView::tapAtPoint(Point point) {
    if (!m_rowsLoaded) loadRows();
    auto it = std::upper_bound(m_rowTops.begin(), m_rowTops.end(), point.y);
    int64_t row = static_cast<int64_t>(it - m_rowTops.begin()) - 1;
    int64_t rows = static_cast<int64_t>(m_rowTops.size()) - 1;
    if (point.y < 0 || row < 0 || row >= rows) return;
    auto self = weak_from_this().lock();
    auto delegate = tableDelegate();
    IndexPath path = IndexPath::forRow(row, 0);
    if (m_selected && *m_selected != path) {
        IndexPath old = *m_selected;
        deselectRowAtIndexPath(old, false);
        if (delegate) delegate->didDeselectRowAtIndexPath(*this, old);
    }
    selectRowAtIndexPath(path, false, 0);
    if (delegate) delegate->didSelectRowAtIndexPath(*this, path);
}

} // namespace host::ui
