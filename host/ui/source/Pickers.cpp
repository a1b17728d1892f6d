#include "host/ui/Pickers.h"

#include <algorithm>

namespace host::ui {

int PickerView::numberOfComponents() {
    auto source = m_dataSource.lock();
    return source ? std::max(0, source->numberOfComponentsInPickerView(*this)) : 0;
}

int PickerView::numberOfRowsInComponent(int component) {
    auto source = m_dataSource.lock();
    if (!source || component < 0 || component >= numberOfComponents()) return 0;
    return std::max(0, source->numberOfRowsInComponent(*this, component));
}

void PickerView::reloadAllComponents() {
    int components = numberOfComponents();
    m_selected.resize(static_cast<size_t>(components), 0);
    for (int c = 0; c < components; ++c) {
        int rows = numberOfRowsInComponent(c);
        auto& selected = m_selected[static_cast<size_t>(c)];
        selected = rows == 0 ? 0 : std::min(selected, rows - 1);
    }
    setNeedsDisplay();
}

void PickerView::selectRow(int row, int component, bool animated) {
    (void)animated;
    int rows = numberOfRowsInComponent(component);
    if (row < 0 || row >= rows) return;
    if (m_selected.size() <= static_cast<size_t>(component)) m_selected.resize(static_cast<size_t>(component) + 1, 0);
    m_selected[static_cast<size_t>(component)] = row;
}

int PickerView::selectedRowInComponent(int component) {
    if (numberOfRowsInComponent(component) == 0) return -1;
    return static_cast<size_t>(component) < m_selected.size() ? m_selected[static_cast<size_t>(component)] : 0;
}

std::optional<std::string> PickerView::titleForRow(int row, int component) {
    auto delegate = m_delegate.lock();
    return delegate ? delegate->titleForRow(*this, row, component) : std::nullopt;
}

bool PickerView::pickRowForTesting(int row, int component) {
    if (row < 0 || row >= numberOfRowsInComponent(component)) return false;
    auto self = shared_from_this();
    selectRow(row, component, true);
    if (auto delegate = m_delegate.lock()) delegate->didSelectRow(*this, row, component);
    return true;
}

host::base::Date DatePicker::clamp(host::base::Date date) const {
    if (m_minimum && date < *m_minimum) date = *m_minimum;
    if (m_maximum && date > *m_maximum) date = *m_maximum;
    return date;
}

void DatePicker::setDate(host::base::Date date, bool animated) {
    (void)animated;
    m_date = clamp(date);
}

void DatePicker::pickDateForTesting(host::base::Date date) {
    m_date = clamp(date);
    sendActionsForControlEvents(CONTROL_EVENT_VALUE_CHANGED);
}

Pasteboard& Pasteboard::generalPasteboard() {
    static auto* board = new Pasteboard;
    return *board;
}

} // namespace host::ui
