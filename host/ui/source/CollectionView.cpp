/*
 * Shows a scrolling grid of cells and supplementary and decoration views, and a flow layout that
 * stacks each section as header, insets, wrapped lines of items, then footer. reloadData clears
 * the shown views and marks the item counts and layout stale. layoutSubviews then loads the
 * counts, prepares the layout and sets the content size. It then compares the layout's attributes
 * for the current bounds with the map of shown views: new elements get views, moved ones get new
 * attributes, and views that leave go back to pools keyed by category and identifier for later
 * dequeues. Selection is a list of index paths, applied to cells as they appear. The layout holds
 * a raw pointer back to its view, set and cleared by the view.
 */
#include "host/ui/CollectionView.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "host/ui/Diagnostics.h"

namespace host::ui {
namespace {

bool isFinite(const Rect& r) {
    // Frames with NaN or infinite parts are never applied to a view nor shown.
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// A size a delegate gave: one with a negative, zero or non-finite part is empty.
Size sanitized(Size s) {
    // For example {-5, 10} and {10, NaN} both become {0, 0}; a zero-size item still takes its
    // place in a line.
    auto good = [](double v) { return std::isfinite(v) && v > 0; };
    if (!good(s.width) || !good(s.height)) return {};
    return s;
}

// A header or footer size: only its height counts.
Size sanitizedReference(Size s) { return {0, std::isfinite(s.height) && s.height > 0 ? s.height : 0}; }

// Negative or non-finite spacing becomes 0.
double sanitized(double v) { return std::isfinite(v) && v > 0 ? v : 0.0; }

EdgeInsets sanitized(EdgeInsets e) {
    // Unlike sizes, negative insets are kept; only non-finite parts become 0.
    auto part = [](double v) { return std::isfinite(v) ? v : 0.0; };
    return {part(e.top), part(e.left), part(e.bottom), part(e.right)};
}

// Whether an element at `frame` shows in `rect`; an empty element counts where its origin lies.
bool meets(const Rect& frame, const Rect& rect) {
    // Items sanitized to zero size still count where their origin lies, with edges included. An
    // empty frame at (10, 5) shows in a rect spanning 0 to 10.
    if (frame.width() == 0 || frame.height() == 0) {
        Point o = frame.origin;
        return o.x >= rect.minX() && o.x <= rect.maxX() && o.y >= rect.minY() && o.y <= rect.maxY();
    }
    return frame.intersects(rect);
}

// The prefixes keep pools apart, so a cell and a decoration both named "A" never share a pool.
std::string cellPoolKey(const std::string& identifier) { return "cell/" + identifier; }
std::string supplementaryPoolKey(const std::string& kind, const std::string& identifier) {
    return "supplementary/" + kind + "/" + identifier;
}
std::string decorationPoolKey(const std::string& kind) { return "decoration/" + kind; }

} // namespace

// Reusable views and cells.

void CollectionReusableView::applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes) {
    // A non-finite frame leaves the old frame in place, while alpha, hidden and z-index always
    // apply. The z-index is what insertByZIndex orders by.
    if (isFinite(attributes.frame)) setFrame(attributes.frame);
    setAlpha(attributes.alpha);
    setHidden(attributes.hidden);
    layoutZIndexInternal = attributes.zIndex;
}

const std::shared_ptr<View>& CollectionViewCell::contentView() {
    if (!m_contentView) {
        // Created on first use at subview index 0, so views added to the cell later sit above it.
        // The flexible mask makes it follow the cell's bounds.
        m_contentView = std::make_shared<View>(Rect(Point{}, bounds().size));
        m_contentView->setAutoresizingMask(FLEXIBLE_WIDTH | FLEXIBLE_HEIGHT);
        m_contentView->setBackgroundColor(std::nullopt);
        insertSubviewAtIndex(m_contentView, 0);
    }
    return m_contentView;
}

// Layouts.

void CollectionViewLayout::invalidateLayout() {
    // A layout not attached to a view does nothing. Otherwise the next layout pass runs
    // prepareLayout again.
    if (!m_collectionView) return;
    m_collectionView->m_layoutStale = true;
    m_collectionView->setNeedsLayout();
}

LayoutAttributesPtr CollectionViewLayout::layoutAttributesForCellWithIndexPath(const IndexPath& indexPath) const {
    // Gives fresh attributes with only the path and category set; the flow layout fills in the
    // frame afterwards.
    auto a = makeLayoutAttributes();
    a->indexPath = indexPath;
    a->representedElementCategory = ElementCategory::CELL;
    return a;
}

LayoutAttributesPtr CollectionViewLayout::layoutAttributesForSupplementaryViewOfKindWithIndexPath(
    const std::string& kind, const IndexPath& indexPath) const {
    auto a = makeLayoutAttributes();
    a->indexPath = indexPath;
    a->representedElementCategory = ElementCategory::SUPPLEMENTARY_VIEW;
    a->representedElementKind = kind;
    return a;
}

LayoutAttributesPtr CollectionViewLayout::layoutAttributesForDecorationViewOfKindWithIndexPath(
    const std::string& kind, const IndexPath& indexPath) const {
    auto a = makeLayoutAttributes();
    a->indexPath = indexPath;
    a->representedElementCategory = ElementCategory::DECORATION_VIEW;
    a->representedElementKind = kind;
    return a;
}

const ReusableViewFactory* CollectionViewLayout::decorationFactory(const std::string& kind) const {
    auto it = m_decorationFactories.find(kind);
    // The pointer points into the map, so it stays valid only until the map changes.
    return it == m_decorationFactories.end() ? nullptr : &it->second;
}

void CollectionViewFlowLayout::prepareLayout() {
    // Clearing first means a detached layout reports no sections and a zero content size.
    m_sections.clear();
    m_contentSize = {};
    CollectionView* view = collectionView();
    if (!view) return;
    auto delegate = std::dynamic_pointer_cast<CollectionViewDelegateFlowLayout>(view->collectionDelegate());
    double width = view->bounds().width();
    // The width is recorded for shouldInvalidateLayoutForBoundsChange, so only width changes cause
    // a new layout.
    m_preparedWidth = width;
    int64_t sections = view->numberOfSections();
    m_sections.resize(static_cast<size_t>(sections));
    double y = 0;
    for (int64_t s = 0; s < sections; ++s) {
        Section& section = m_sections[static_cast<size_t>(s)];
        section.minY = y;
        EdgeInsets inset = sectionInset;
        double lineSpacing = minimumLineSpacing;
        double interSpacing = minimumInteritemSpacing;
        Size header = headerReferenceSize;
        Size footer = footerReferenceSize;
        if (delegate) {
            // Each value the delegate leaves empty falls back to the layout's own property for
            // that section.
            inset = delegate->insetForSectionAtIndex(*view, *this, s).value_or(inset);
            lineSpacing = delegate->minimumLineSpacingForSectionAtIndex(*view, *this, s).value_or(lineSpacing);
            interSpacing = delegate->minimumInteritemSpacingForSectionAtIndex(*view, *this, s).value_or(interSpacing);
            header = delegate->referenceSizeForHeaderInSection(*view, *this, s).value_or(header);
            footer = delegate->referenceSizeForFooterInSection(*view, *this, s).value_or(footer);
        }
        inset = sanitized(inset);
        lineSpacing = sanitized(lineSpacing);
        interSpacing = sanitized(interSpacing);
        header = sanitizedReference(header);
        footer = sanitizedReference(footer);

        if (header.height > 0) {
            // Headers and footers span the full width, use item 0 of their section, and exist only
            // when their height is positive.
            section.header = layoutAttributesForSupplementaryViewOfKindWithIndexPath(ELEMENT_KIND_SECTION_HEADER, {s, 0});
            section.header->frame = Rect(0, y, width, header.height);
            y += header.height;
        }
        y += inset.top;
        // A section with no items still takes its header, top and bottom insets and footer.
        double available = width - inset.left - inset.right;
        int64_t count = view->numberOfItemsInSection(s);
        std::vector<Size> sizes(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            Size size = itemSize;
            if (delegate) size = delegate->sizeForItemAtIndexPath(*view, *this, {s, i}).value_or(size);
            sizes[static_cast<size_t>(i)] = sanitized(size);
        }
        section.items.reserve(sizes.size());
        size_t i = 0;
        while (i < sizes.size()) {
            // The line takes items while they fit; the first always does.
            size_t end = i + 1;
            double used = sizes[i].width;
            double itemsWidth = sizes[i].width;
            double lineHeight = sizes[i].height;
            // Sizes worked out in single precision overshoot by millionths of a point: within
            // this an item still fits.
            constexpr double FIT_TOLERANCE = 1e-3;
            // For example, with available width 300 and spacing 10, items of width 100 and 100 fit
            // (210), but a third would need 320 and starts the next line.
            while (end < sizes.size() && used + interSpacing + sizes[end].width <= available + FIT_TOLERANCE) {
                used += interSpacing + sizes[end].width;
                itemsWidth += sizes[end].width;
                lineHeight = std::max(lineHeight, sizes[end].height);
                ++end;
            }
            size_t n = end - i;
            double x = inset.left;
            double gap = 0;
            if (n == 1) {
                x += std::max(0.0, (available - sizes[i].width) / 2);
            } else {
                // One item is centred; two or more spread so the first sits at the left inset and
                // the last ends at the right edge. For 100 and 100 in 300 the gap is 100, giving x
                // of left and left + 200. A lone 100 sits at left + 100.
                gap = (available - itemsWidth) / static_cast<double>(n - 1);
            }
            for (size_t k = i; k < end; ++k) {
                auto a = layoutAttributesForCellWithIndexPath({s, static_cast<int64_t>(k)});
                // Each item is centred vertically in its line, whose height is the tallest item in
                // it.
                a->frame = Rect(x, y + (lineHeight - sizes[k].height) / 2, sizes[k].width, sizes[k].height);
                section.items.push_back(std::move(a));
                x += sizes[k].width + gap;
            }
            y += lineHeight;
            i = end;
            // Line spacing goes only between lines, never after the last one.
            if (i < sizes.size()) y += lineSpacing;
        }
        y += inset.bottom;
        if (footer.height > 0) {
            section.footer = layoutAttributesForSupplementaryViewOfKindWithIndexPath(ELEMENT_KIND_SECTION_FOOTER, {s, 0});
            section.footer->frame = Rect(0, y, width, footer.height);
            y += footer.height;
        }
        // minY and maxY bound the whole section, header and footer included, so queries can skip
        // sections outside a rect.
        section.maxY = y;
    }
    m_contentSize = {width, y};
}

std::vector<LayoutAttributesPtr> CollectionViewFlowLayout::layoutAttributesForElementsInRect(const Rect& rect) const {
    std::vector<LayoutAttributesPtr> result;
    // A null rect matches nothing.
    if (rect.isNull()) return result;
    for (const Section& section : m_sections) {
        if (section.maxY < rect.minY() || section.minY > rect.maxY()) continue;
        if (section.header && meets(section.header->frame, rect)) result.push_back(section.header);
        // Items run top to bottom: skip to the first line that can reach the rectangle.
        auto first = std::partition_point(section.items.begin(), section.items.end(), [&](const LayoutAttributesPtr& a) {
            return a->frame.maxY() < rect.minY() - 1e-9 && a->frame.width() > 0;
        });
        for (auto it = first; it != section.items.end(); ++it) {
            const Rect& f = (*it)->frame;
            // The scan stops at the first item that starts below the rect.
            if (f.minY() > rect.maxY()) break;
            if (meets(f, rect)) result.push_back(*it);
        }
        if (section.footer && meets(section.footer->frame, rect)) result.push_back(section.footer);
    }
    return result;
}

LayoutAttributesPtr CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int64_t>(m_sections.size())) return nullptr;
    const Section& section = m_sections[static_cast<size_t>(indexPath.section)];
    if (indexPath.item < 0 || indexPath.item >= static_cast<int64_t>(section.items.size())) return nullptr;
    // The same shared attributes come back until the next prepareLayout; updateVisibleViewsOnce
    // compares them by pointer.
    return section.items[static_cast<size_t>(indexPath.item)];
}

LayoutAttributesPtr CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                                        const IndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int64_t>(m_sections.size())) return nullptr;
    const Section& section = m_sections[static_cast<size_t>(indexPath.section)];
    // The item of the index path is not used; a missing header or footer gives null.
    if (kind == ELEMENT_KIND_SECTION_HEADER) return section.header;
    if (kind == ELEMENT_KIND_SECTION_FOOTER) return section.footer;
    return nullptr;
}

bool CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const {
    // Changes in scroll origin or height alone never invalidate.
    return newBounds.width() != m_preparedWidth;
}

// The collection view.

CollectionView::CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout)
    : ScrollView(frame), m_layout(std::move(layout)) {
    // With no layout given, a flow layout is used, so m_layout is never null afterwards.
    if (!m_layout) m_layout = std::make_shared<CollectionViewFlowLayout>();
    m_layout->setCollectionViewInternal(this);
}

CollectionView::~CollectionView() {
    // The back pointer is cleared only if the layout still points here.
    if (m_layout && m_layout->collectionView() == this) m_layout->setCollectionViewInternal(nullptr);
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
    // Null or the current layout is ignored. Otherwise the old one is detached, the new one
    // attached and invalidated.
    if (!layout || layout == m_layout) return;
    if (m_layout->collectionView() == this) m_layout->setCollectionViewInternal(nullptr);
    m_layout = std::move(layout);
    m_layout->setCollectionViewInternal(this);
    m_layout->invalidateLayout();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate) {
    // Stored both as the collection delegate and as the scroll delegate.
    m_collectionDelegate = delegate;
    ScrollView::setDelegate(delegate);
}

void CollectionView::registerClassForCellWithReuseIdentifier(ReusableViewFactory factory, const std::string& identifier) {
    m_cellFactories[identifier] = std::move(factory);
}

void CollectionView::registerClassForSupplementaryViewOfKind(ReusableViewFactory factory, const std::string& kind,
                                                             const std::string& identifier) {
    // Registered under "kind/identifier"; registering again replaces the earlier factory.
    m_supplementaryFactories[kind + "/" + identifier] = std::move(factory);
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeue(const std::string& poolKey, ReusableViewFactory* factory,
                                                                const std::string& identifier) {
    auto pool = m_pool.find(poolKey);
    // Pooled views are reused last-in first-out and reset with prepareForReuse before the factory
    // is tried.
    if (pool != m_pool.end() && !pool->second.empty()) {
        auto view = std::move(pool->second.back());
        pool->second.pop_back();
        view->prepareForReuse();
        return view;
    }
    // Throws when nothing is registered or the factory makes no view. The reuse identifier is set
    // only on creation, and m_createdViews counts creations.
    if (!factory || !*factory) throw std::logic_error("no view registered for " + poolKey);
    auto view = (*factory)();
    if (!view) throw std::logic_error("the registration for " + poolKey + " made no view");
    view->setReuseIdentifierInternal(identifier);
    ++m_createdViews;
    return view;
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                                           const IndexPath& indexPath) {
    auto it = m_cellFactories.find(identifier);
    auto view = dequeue(cellPoolKey(identifier), it == m_cellFactories.end() ? nullptr : &it->second, identifier);
    auto cell = std::dynamic_pointer_cast<CollectionViewCell>(view);
    // Throws when the registered factory makes a reusable view that is not a cell.
    if (!cell) throw std::logic_error("the registration for " + identifier + " made no cell");
    // Attributes are applied only while the prepared layout is current. When it is stale,
    // updateVisibleViewsOnce applies them once the view is shown.
    if (!m_layoutStale) applyPreparedAttributes(*cell, m_layout->layoutAttributesForItemAtIndexPath(indexPath));
    return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& kind, const std::string& identifier, const IndexPath& indexPath) {
    auto it = m_supplementaryFactories.find(kind + "/" + identifier);
    auto view = dequeue(supplementaryPoolKey(kind, identifier),
                        it == m_supplementaryFactories.end() ? nullptr : &it->second, identifier);
    if (!m_layoutStale) {
        applyPreparedAttributes(*view, m_layout->layoutAttributesForSupplementaryViewOfKind(kind, indexPath));
    }
    return view;
}

void CollectionView::applyPreparedAttributes(CollectionReusableView& view, const LayoutAttributesPtr& attributes) {
    if (attributes) view.applyLayoutAttributes(*attributes);
}

void CollectionView::enqueue(const std::string& poolKey, std::shared_ptr<CollectionReusableView> view) {
    m_pool[poolKey].push_back(std::move(view));
}

void CollectionView::reloadData() {
    // The strong self keeps the view alive through didEndDisplaying callbacks that may drop its
    // last owner.
    auto self = weak_from_this().lock();
    // m_shown is moved out first, so callbacks during retire already see nothing shown.
    auto shown = std::move(m_shown);
    m_shown.clear();
    for (auto& [key, entry] : shown) retire(key, entry, true);
    m_selected.clear();
    m_countsLoaded = false;
    m_layoutStale = true;
    // A null shown rect forces the next update to run even if the bounds have not moved.
    m_shownRect = Rect::null();
    setNeedsLayout();
}

void CollectionView::loadCounts() {
    m_countsLoaded = true;
    m_counts.clear();
    auto source = dataSource();
    if (!source) return;
    // Negative counts become 0, and no data source means no sections. The counts stay cached until
    // reloadData.
    int64_t sections = std::max<int64_t>(0, source->numberOfSectionsInCollectionView(*this));
    m_counts.resize(static_cast<size_t>(sections));
    for (int64_t s = 0; s < sections; ++s) {
        m_counts[static_cast<size_t>(s)] = std::max<int64_t>(0, source->numberOfItemsInSection(*this, s));
    }
}

int64_t CollectionView::numberOfSections() {
    if (!m_countsLoaded) loadCounts();
    return static_cast<int64_t>(m_counts.size());
}

int64_t CollectionView::numberOfItemsInSection(int64_t section) {
    if (!m_countsLoaded) loadCounts();
    if (section < 0 || section >= static_cast<int64_t>(m_counts.size())) return 0;
    return m_counts[static_cast<size_t>(section)];
}

void CollectionView::prepareIfNeeded() {
    if (!m_layoutStale) return;
    // The flag is cleared before preparing, so an invalidateLayout during prepareLayout leaves the
    // layout stale for the next pass.
    m_layoutStale = false;
    if (!m_countsLoaded) loadCounts();
    m_layout->prepareLayout();
    setContentSize(m_layout->collectionViewContentSize());
    // The shown rect is reset so shown views are compared again against the new attributes.
    m_shownRect = Rect::null();
}

void CollectionView::boundsSizeChanged(Size oldSize) {
    ScrollView::boundsSizeChanged(oldSize);
    // The layout decides; the flow layout invalidates only when the width changes.
    if (m_layout->shouldInvalidateLayoutForBoundsChange(bounds())) m_layout->invalidateLayout();
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // The base class lays out first, then the layout is prepared, then views are shown for the
    // current bounds.
    prepareIfNeeded();
    updateVisibleViews();
}

std::shared_ptr<CollectionReusableView> CollectionView::makeView(const CollectionViewLayoutAttributes& a) {
    switch (a.representedElementCategory) {
    case ElementCategory::CELL: {
        auto source = dataSource();
        if (!source) return nullptr;
        return source->cellForItemAtIndexPath(*this, a.indexPath);
    }
    case ElementCategory::SUPPLEMENTARY_VIEW: {
        auto source = dataSource();
        if (!source) return nullptr;
        return source->viewForSupplementaryElementOfKind(*this, a.representedElementKind, a.indexPath);
    }
    case ElementCategory::DECORATION_VIEW: {
        const ReusableViewFactory* factory = m_layout->decorationFactory(a.representedElementKind);
        if (!factory) return nullptr;
        // dequeue takes a non-const factory pointer, so a copy of the layout's factory is passed.
        ReusableViewFactory copy = *factory;
        return dequeue(decorationPoolKey(a.representedElementKind), &copy, a.representedElementKind);
    }
    }
    return nullptr;
}

void CollectionView::insertByZIndex(const std::shared_ptr<CollectionReusableView>& view, int64_t zIndex) {
    const auto& children = subviews();
    // Above the topmost shown element whose z-index is not higher; at the back when there is none.
    for (size_t i = children.size(); i-- > 0;) {
        auto* other = dynamic_cast<CollectionReusableView*>(children[i].get());
        if (!other || !other->shownInternal || other == view.get()) continue;
        if (other->layoutZIndexInternal <= zIndex) {
            insertSubviewAtIndex(view, i + 1);
            return;
        }
    }
    insertSubviewAtIndex(view, 0);
}

void CollectionView::retire(const Key& key, Shown& shown, bool tellDelegate) {
    auto view = shown.view;
    // Marked not shown before the callbacks, so a data source may hand the view out again.
    view->shownInternal = false;
    view->removeFromSuperview();
    if (tellDelegate) {
        if (auto delegate = collectionDelegate()) {
            if (key.category == ElementCategory::CELL) {
                if (auto* cell = dynamic_cast<CollectionViewCell*>(view.get())) {
                    delegate->didEndDisplayingCell(*this, *cell, key.indexPath);
                }
            } else if (key.category == ElementCategory::SUPPLEMENTARY_VIEW) {
                delegate->didEndDisplayingSupplementaryView(*this, *view, key.kind, key.indexPath);
            }
        }
    }
    switch (key.category) {
    // Cells and supplementary views are pooled under the view's own reuse identifier; decorations
    // are pooled by kind.
    case ElementCategory::CELL: enqueue(cellPoolKey(view->reuseIdentifier()), view); break;
    case ElementCategory::SUPPLEMENTARY_VIEW:
        enqueue(supplementaryPoolKey(key.kind, view->reuseIdentifier()), view);
        break;
    case ElementCategory::DECORATION_VIEW: enqueue(decorationPoolKey(key.kind), view); break;
    }
}

void CollectionView::updateVisibleViews() {
    // A data source or delegate that lays the collection view out again from inside the update
    // (a footer asked for moves the page around it) gets a second update after this one, never
    // one nested in it: a nested one would ask again for the views the outer one is still making.
    if (m_updatingVisibleViews) {
        m_visibleViewsStale = true;
        return;
    }
    // The strong self keeps the view alive through data-source and delegate callbacks. The guard
    // struct clears the flag even if an update throws.
    auto self = weak_from_this().lock();
    struct Updating {
        bool& flag;
        explicit Updating(bool& f) : flag(f) { flag = true; }
        ~Updating() { flag = false; }
    } updating(m_updatingVisibleViews);
    do {
        m_visibleViewsStale = false;
        updateVisibleViewsOnce();
    } while (m_visibleViewsStale);
}

void CollectionView::updateVisibleViewsOnce() {
    Rect visible = bounds();
    // Bounds equal to those last handled mean nothing to do; m_shownRect is set to null elsewhere
    // to force an update.
    if (visible == m_shownRect) return;
    m_shownRect = visible;
    auto attributes = m_layout->layoutAttributesForElementsInRect(visible);
    // Marks the entries still wanted; the rest leave.
    std::vector<const Key*> kept;
    kept.reserve(attributes.size());
    std::vector<std::pair<Key, LayoutAttributesPtr>> added;
    for (auto& a : attributes) {
        // Null attributes, attributes outside the bounds and non-finite frames are skipped, so
        // whatever they mark leaves.
        if (!a || !meets(a->frame, visible) || !isFinite(a->frame)) continue;
        Key key{a->representedElementCategory, a->representedElementKind, a->indexPath};
        auto it = m_shown.find(key);
        if (it == m_shown.end()) {
            added.emplace_back(std::move(key), a);
            continue;
        }
        // Map nodes never move, so key addresses stay valid as markers while nothing is erased.
        kept.push_back(&it->first);
        // New attributes are detected by pointer. A changed z-index also moves the view in the
        // subview order.
        if (it->second.attributes != a) {
            it->second.attributes = a;
            int64_t oldZ = it->second.view->layoutZIndexInternal;
            it->second.view->applyLayoutAttributes(*a);
            if (oldZ != a->zIndex) insertByZIndex(it->second.view, a->zIndex);
        }
    }
    if (kept.size() != m_shown.size()) {
        // Sorting by address allows the binary search below. Leaving keys are gathered before any
        // are erased, because retire calls out to the delegate.
        std::sort(kept.begin(), kept.end());
        std::vector<Key> leaving;
        for (auto& [key, entry] : m_shown) {
            if (!std::binary_search(kept.begin(), kept.end(), &key)) leaving.push_back(key);
        }
        for (auto& key : leaving) {
            auto it = m_shown.find(key);
            Shown entry = std::move(it->second);
            m_shown.erase(it);
            retire(key, entry, true);
        }
    }
    for (auto& [key, a] : added) {
        // Keys already shown by the time they are reached are skipped.
        if (m_shown.count(key)) continue;
        auto view = makeView(*a);
        // A null view, or one already shown elsewhere, is skipped and its element stays unshown.
        if (!view || view->shownInternal) continue;
        view->applyLayoutAttributes(*a);
        view->shownInternal = true;
        insertByZIndex(view, a->zIndex);
        m_shown[key] = Shown{view, a};
        auto delegate = collectionDelegate();
        if (key.category == ElementCategory::CELL) {
            auto* cell = dynamic_cast<CollectionViewCell*>(view.get());
            if (!cell) continue;
            // The selection state comes from m_selected, so items selected while off screen appear
            // selected.
            cell->setSelected(std::find(m_selected.begin(), m_selected.end(), key.indexPath) != m_selected.end());
            if (delegate) delegate->willDisplayCell(*this, *cell, key.indexPath);
        } else if (key.category == ElementCategory::SUPPLEMENTARY_VIEW && delegate) {
            delegate->willDisplaySupplementaryView(*this, *view, key.kind, key.indexPath);
        }
    }
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(const IndexPath& indexPath) const {
    auto it = m_shown.find(Key{ElementCategory::CELL, "", indexPath});
    if (it == m_shown.end()) return nullptr;
    return std::dynamic_pointer_cast<CollectionViewCell>(it->second.view);
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
    std::vector<std::shared_ptr<CollectionViewCell>> cells;
    for (auto& [key, entry] : m_shown) {
        if (key.category != ElementCategory::CELL) continue;
        if (auto cell = std::dynamic_pointer_cast<CollectionViewCell>(entry.view)) cells.push_back(cell);
    }
    return cells;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
    // The map orders cells first, by path.
    std::vector<IndexPath> paths;
    for (auto& [key, entry] : m_shown) {
        if (key.category == ElementCategory::CELL) paths.push_back(key.indexPath);
    }
    return paths;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) const {
    for (auto& [key, entry] : m_shown) {
        if (entry.view.get() == cell && key.category == ElementCategory::CELL) return key.indexPath;
    }
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point point) {
    prepareIfNeeded();
    std::optional<IndexPath> found;
    int64_t foundZ = 0;
    // The layout is prepared first, and only cells whose frame contains the point count, hidden
    // ones excluded. Between overlapping cells the later one with an equal or higher z-index wins.
    for (auto& a : m_layout->layoutAttributesForElementsInRect(Rect(point.x, point.y, 1, 1))) {
        if (!a || a->representedElementCategory != ElementCategory::CELL || a->hidden) continue;
        if (!a->frame.contains(point)) continue;
        if (!found || a->zIndex >= foundZ) {
            found = a->indexPath;
            foundZ = a->zIndex;
        }
    }
    return found;
}

LayoutAttributesPtr CollectionView::layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) {
    prepareIfNeeded();
    return m_layout->layoutAttributesForItemAtIndexPath(indexPath);
}

std::vector<std::shared_ptr<CollectionReusableView>> CollectionView::visibleSupplementaryViewsOfKind(
    const std::string& kind) const {
    std::vector<std::shared_ptr<CollectionReusableView>> views;
    for (auto& [key, entry] : m_shown) {
        if (key.category == ElementCategory::SUPPLEMENTARY_VIEW && key.kind == kind) views.push_back(entry.view);
    }
    return views;
}

void CollectionView::scrollToItemAtIndexPath(const IndexPath& indexPath, uint32_t position, bool animated) {
    auto a = layoutAttributesForItemAtIndexPath(indexPath);
    // Items with no attributes or a non-finite frame are ignored.
    if (!a || !isFinite(a->frame)) return;
    Rect f = a->frame;
    Rect b = bounds();
    EdgeInsets inset = contentInset();
    Point offset = contentOffset();
    // On each axis the flags are tried in order, top then bottom then centre, and an axis with no
    // flag keeps its offset. An item at minY 500 with a top inset of 20 gives offset.y 480.
    if (position & SCROLL_POSITION_TOP) {
        offset.y = f.minY() - inset.top;
    } else if (position & SCROLL_POSITION_BOTTOM) {
        offset.y = f.maxY() - b.height() + inset.bottom;
    } else if (position & SCROLL_POSITION_CENTERED_VERTICALLY) {
        offset.y = f.midY() - b.height() / 2;
    }
    if (position & SCROLL_POSITION_LEFT) {
        offset.x = f.minX() - inset.left;
    } else if (position & SCROLL_POSITION_RIGHT) {
        offset.x = f.maxX() - b.width() + inset.right;
    } else if (position & SCROLL_POSITION_CENTERED_HORIZONTALLY) {
        offset.x = f.midX() - b.width() / 2;
    }
    // The offset is clamped by clampedContentOffset before it is set.
    setContentOffset(clampedContentOffset(offset), animated);
}

void CollectionView::selectItemAtIndexPath(const IndexPath& indexPath, bool animated, uint32_t position) {
    // Programmatic selection never calls the delegate. In single selection, shown cells of other
    // items are deselected first.
    if (!m_allowsSelection) return;
    if (!m_allowsMultipleSelection) {
        for (auto& other : m_selected) {
            if (other == indexPath) continue;
            if (auto cell = cellForItemAtIndexPath(other)) cell->setSelected(false);
        }
        m_selected.clear();
    }
    // Paths are kept in selection order without duplicates. A cell not shown gets its state when
    // it appears.
    if (std::find(m_selected.begin(), m_selected.end(), indexPath) == m_selected.end()) m_selected.push_back(indexPath);
    if (auto cell = cellForItemAtIndexPath(indexPath)) cell->setSelected(true);
    if (position != SCROLL_POSITION_NONE) scrollToItemAtIndexPath(indexPath, position, animated);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& indexPath, bool animated) {
    (void)animated;
    auto it = std::find(m_selected.begin(), m_selected.end(), indexPath);
    // Deselecting an item that is not selected does nothing.
    if (it == m_selected.end()) return;
    m_selected.erase(it);
    if (auto cell = cellForItemAtIndexPath(indexPath)) cell->setSelected(false);
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
    auto paths = m_selected;
    // Returns a sorted copy; m_selected itself keeps selection order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

void CollectionView::selectByUser(const IndexPath& indexPath) {
    if (!m_allowsSelection) return;
    // The strong self keeps the view alive across the delegate callbacks.
    auto self = weak_from_this().lock();
    auto delegate = collectionDelegate();
    if (delegate && !delegate->shouldSelectItemAtIndexPath(*this, indexPath)) return;
    bool already = std::find(m_selected.begin(), m_selected.end(), indexPath) != m_selected.end();
    // With multiple selection, a tap on a selected item deselects it and reports only didDeselect.
    if (m_allowsMultipleSelection && already) {
        deselectItemAtIndexPath(indexPath, false);
        if (delegate) delegate->didDeselectItemAtIndexPath(*this, indexPath);
        return;
    }
    if (!m_allowsMultipleSelection) {
        // The loop walks a copy because deselectItemAtIndexPath erases from m_selected. Tapping
        // the one selected item again still reports didSelect.
        auto others = m_selected;
        for (auto& other : others) {
            if (other == indexPath) continue;
            deselectItemAtIndexPath(other, false);
            if (delegate) delegate->didDeselectItemAtIndexPath(*this, other);
        }
    }
    selectItemAtIndexPath(indexPath, false, SCROLL_POSITION_NONE);
    if (delegate) delegate->didSelectItemAtIndexPath(*this, indexPath);
}

void CollectionView::tapAtPoint(Point point) {
    // Only a shown cell takes a tap.
    std::optional<IndexPath> hit;
    int64_t hitZ = 0;
    // Uses the attributes stored when each cell was shown. Hidden cells are skipped, and between
    // overlapping cells the later one with an equal or higher z-index wins.
    for (auto& [key, entry] : m_shown) {
        if (key.category != ElementCategory::CELL || entry.view->isHidden()) continue;
        if (!entry.attributes->frame.contains(point)) continue;
        if (!hit || entry.attributes->zIndex >= hitZ) {
            hit = key.indexPath;
            hitZ = entry.attributes->zIndex;
        }
    }
    if (hit) selectByUser(*hit);
}

} // namespace host::ui
