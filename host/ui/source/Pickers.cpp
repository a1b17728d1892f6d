/*
 * PickerView shows one wheel of rows per component. It asks a weakly held data source for
 * component and row counts and a weakly held delegate for row views or titles, and it tells that
 * delegate of picks. Layout places the rows around each wheel's position, which is the selected
 * row or, while a finger turns that wheel, a fractional row. DatePicker owns a PickerView and a
 * Wheels object that is both its source and its delegate: Wheels maps rows to date fields, and
 * each pick clamps the date, puts the wheels back on it and may send a value-changed event.
 * Pasteboard has one shared instance.
 */
#include "host/ui/Pickers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "host/ui/Label.h"

namespace host::ui {

// The picker holds source and delegate only weakly, so their owner must keep them alive; the
// selection is not reset here.
void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> source) {
    m_dataSource = std::move(source);
    setNeedsLayout();
}

void PickerView::setDelegate(std::weak_ptr<PickerViewDelegate> delegate) {
    m_delegate = std::move(delegate);
    setNeedsLayout();
}

int PickerView::numberOfComponents() {
    auto source = m_dataSource.lock();
    // A source that answers with a negative count is treated as having no components.
    return source ? std::max(0, source->numberOfComponentsInPickerView(*this)) : 0;
}

int PickerView::numberOfRowsInComponent(int component) {
    auto source = m_dataSource.lock();
    // An out-of-range component has no rows; each call asks the source for the component count
    // again.
    if (!source || component < 0 || component >= numberOfComponents()) return 0;
    return std::max(0, source->numberOfRowsInComponent(*this, component));
}

void PickerView::reloadAllComponents() {
    int components = numberOfComponents();
    // Existing selections survive the resize, added components start at row 0 and surplus ones are
    // dropped.
    m_selected.resize(static_cast<size_t>(components), 0);
    for (int c = 0; c < components; ++c) {
        int rows = numberOfRowsInComponent(c);
        auto& selected = m_selected[static_cast<size_t>(c)];
        // A selection past the new end moves to the last row: selected 7 with 5 rows becomes 4; a
        // component with no rows keeps 0.
        selected = rows == 0 ? 0 : std::min(selected, rows - 1);
    }
    setNeedsDisplay();
    setNeedsLayout();
}

// animated is ignored; the move shows at the next layout.
void PickerView::selectRow(int row, int component, bool animated) {
    (void)animated;
    int rows = numberOfRowsInComponent(component);
    // Also rejects any row of an invalid or empty component, since that has 0 rows.
    if (row < 0 || row >= rows) return;
    // Grows the selection list when no reload has sized it yet.
    if (m_selected.size() <= static_cast<size_t>(component)) m_selected.resize(static_cast<size_t>(component) + 1, 0);
    m_selected[static_cast<size_t>(component)] = row;
    setNeedsLayout();
}

int PickerView::selectedRowInComponent(int component) {
    // -1 marks a component with no rows; a component never selected reads as row 0.
    if (numberOfRowsInComponent(component) == 0) return -1;
    return static_cast<size_t>(component) < m_selected.size() ? m_selected[static_cast<size_t>(component)] : 0;
}

std::optional<std::string> PickerView::titleForRow(int row, int component) {
    auto delegate = m_delegate.lock();
    return delegate ? delegate->titleForRow(*this, row, component) : std::nullopt;
}

// Only rows placed by the latest layout have views; a row off the wheel gives nullptr.
std::shared_ptr<View> PickerView::viewForRow(int row, int component) const {
    if (component < 0 || static_cast<size_t>(component) >= m_rowViews.size()) return nullptr;
    for (const RowView& shown : m_rowViews[static_cast<size_t>(component)]) {
        if (shown.row == row) return shown.view;
    }
    return nullptr;
}

void PickerView::layoutSubviews() {
    // Keeps the picker alive while the data source and delegate are called during layout.
    auto self = shared_from_this();
    const int components = numberOfComponents();
    // The previous pass's row views move into old; m_rowViews is rebuilt from scratch for this
    // pass.
    std::vector<std::vector<RowView>> old = std::move(m_rowViews);
    m_rowViews.assign(static_cast<size_t>(components), {});
    const double width = components > 0 ? bounds().width() / components : 0;
    // middle is the y of the wheel's centre line, where the row at the wheel's position sits;
    // reach counts the whole rows that fit above it, so a 200-point-high picker with 40-point rows
    // has (100 - 20) / 40 = 2.
    const double middle = bounds().height() / 2;
    // Whole rows on each side of the selected one.
    const int reach = std::max(0, static_cast<int>(std::floor((middle - ROW_HEIGHT / 2) / ROW_HEIGHT)));

    // The rows on show around the middle's `at`: those at most half a row beyond `reach`, so a
    // wheel between rows shows the partly turned-in row at either end.
    auto firstShown = [reach](double at) { return std::max(0, static_cast<int>(std::ceil(at - reach - 0.5))); };
    // With reach 2 and position 5.3, rows ceil(2.8) = 3 to floor(7.8) = 7 are shown; at exactly 5,
    // rows 3 to 7 again, two on each side.
    auto lastShown = [reach](double at, int rows) {
        return std::min(rows - 1, static_cast<int>(std::floor(at + reach + 0.5)));
    };

    // A row still on show keeps its view; the views of rows gone off the wheel are offered again.
    std::vector<std::vector<std::pair<int, std::shared_ptr<View>>>> kept(
        std::max(old.size(), static_cast<size_t>(components)));
    // Views no longer needed for their row; any shown row may take one from the back of this list.
    std::vector<std::shared_ptr<View>> spare;
    for (size_t c = 0; c < old.size(); ++c) {
        // A component that no longer exists gets 0 rows, so lastShown is -1 and every view it had
        // becomes spare.
        int rows = static_cast<int>(c) < components ? numberOfRowsInComponent(static_cast<int>(c)) : 0;
        // position is asked only for a wheel that has rows.
        double at = rows > 0 ? position(static_cast<int>(c)) : 0;
        for (RowView& shown : old[c]) {
            bool stays = shown.row >= firstShown(at) && shown.row <= lastShown(at, rows);
            if (stays) {
                kept[c].emplace_back(shown.row, std::move(shown.view));
            } else {
                spare.push_back(std::move(shown.view));
            }
        }
    }
    auto delegate = m_delegate.lock();
    // Every view placed in this pass, so the final sweep never removes one that was handed out
    // again.
    std::vector<std::shared_ptr<View>> shownViews;
    for (int c = 0; c < components; ++c) {
        int rows = numberOfRowsInComponent(c);
        if (rows == 0) continue;
        const double at = position(c);
        for (int row = firstShown(at); row <= lastShown(at, rows); ++row) {
            std::shared_ptr<View> reusing;
            auto& mine = kept[static_cast<size_t>(c)];
            // The view that showed this same row in the last pass is preferred, then any spare
            // view.
            auto it = std::find_if(mine.begin(), mine.end(), [row](const auto& entry) { return entry.first == row; });
            if (it != mine.end()) {
                reusing = std::move(it->second);
                mine.erase(it);
            } else if (!spare.empty()) {
                reusing = std::move(spare.back());
                spare.pop_back();
            }
            // The delegate may return the offered view, another view or null; with no delegate the
            // title path below is used.
            std::shared_ptr<View> view = delegate ? delegate->viewForRow(*this, row, c, reusing) : nullptr;
            if (!view) {
                std::optional<std::string> title = titleForRow(row, c);
                // A row with neither a view nor a title is skipped and gets no view; the offered
                // view goes back to the spare list.
                if (!title) {
                    if (reusing) spare.push_back(std::move(reusing));
                    continue;
                }
                // A spare Label is reused for the title; any other offered view goes back to the
                // spare list and a new Label is made.
                auto label = std::dynamic_pointer_cast<Label>(reusing);
                if (!label) {
                    if (reusing) spare.push_back(std::move(reusing));
                    label = std::make_shared<Label>();
                }
                // Font and alignment are set every time, because a reused Label may come from
                // anywhere.
                label->setFont(Font::systemFontOfSize(TITLE_FONT_SIZE));
                label->setTextAlignment(TextAlignment::CENTER);
                label->setText(*title);
                view = label;
            } else if (reusing && reusing != view) {
                spare.push_back(std::move(reusing));
            }
            // The row at the wheel's position is centred on middle; at position 5.3, row 5 sits
            // 0.3 rows above the centre line and row 6 sits 0.7 rows below it.
            view->setFrame(Rect(c * width, middle + (row - at) * ROW_HEIGHT - ROW_HEIGHT / 2, width, ROW_HEIGHT));
            addSubview(view); // on top, so the subviews run in row order
            // Recorded for viewForRow and for reuse by the next layout pass.
            m_rowViews[static_cast<size_t>(c)].push_back({row, view});
            shownViews.push_back(view);
        }
    }
    // Whatever is not on show leaves the wheel.
    for (auto& entries : kept) {
        // Kept views that no row claimed, such as those of rows skipped for having no title, join
        // the spare list.
        for (auto& entry : entries) spare.push_back(std::move(entry.second));
    }
    for (auto& view : spare) {
        // Only views still attached to this picker are detached, and none that this pass placed
        // again.
        if (view && view->superview().get() == this &&
            std::find(shownViews.begin(), shownViews.end(), view) == shownViews.end()) {
            view->removeFromSuperview();
        }
    }
}

double PickerView::position(int component) {
    // While a finger turns this component its fractional position is used; every other wheel rests
    // on its selected row.
    if (m_turn && m_turn->component == component) return m_turn->position;
    return selectedRowInComponent(component);
}

void PickerView::pick(int row, int component) {
    // Keeps the picker alive through the delegate call; the selection changes before the delegate
    // hears of it.
    auto self = shared_from_this();
    selectRow(row, component, true);
    if (auto delegate = m_delegate.lock()) delegate->didSelectRow(*this, row, component);
}

bool PickerView::pickRowForTesting(int row, int component) {
    // Out-of-range rows are refused without telling the delegate.
    if (row < 0 || row >= numberOfRowsInComponent(component)) return false;
    pick(row, component);
    return true;
}

void PickerView::touchesBegan(const Touches& touches) {
    // Only one turn runs at a time, driven by the first touch of the set.
    if (m_turn || touches.empty()) return;
    const Touch& touch = *touches.front();
    const int components = numberOfComponents();
    if (components == 0 || bounds().width() <= 0) return;
    const Point at = touch.locationInView(this);
    // The component comes from the touch's x: width 300 with 3 components puts x = 250 in
    // component floor(250 / 100) = 2; the clamp covers touches outside the bounds.
    const int component =
        std::clamp(static_cast<int>(std::floor(at.x / (bounds().width() / components))), 0, components - 1);
    const int row = selectedRowInComponent(component);
    // A component with no rows cannot be turned.
    if (row < 0) return;
    // Records the touch, the wheel, its starting row, the starting y and the current position,
    // which starts on that row.
    m_turn = Turn{touch.identifier, component, row, at.y, static_cast<double>(row)};
}

void PickerView::touchesMoved(const Touches& touches) {
    if (!m_turn) return;
    for (const auto& touch : touches) {
        if (touch->identifier != m_turn->touchId) continue;
        const int rows = numberOfRowsInComponent(m_turn->component);
        const double moved = touch->locationInView(this).y - m_turn->startY;
        // Dragging down brings earlier rows to the centre: from row 10, a move of 2.5 rows' height
        // gives 7.5, held within 0 and the last row.
        m_turn->position = std::clamp(m_turn->startRow - moved / ROW_HEIGHT, 0.0, std::max(0, rows - 1) * 1.0);
        setNeedsLayout();
    }
}

void PickerView::touchesEnded(const Touches& touches) {
    if (!m_turn) return;
    for (const auto& touch : touches) {
        if (touch->identifier != m_turn->touchId) continue;
        // Copied before the reset, so the layout and pick below already read the selection instead
        // of the turn.
        const Turn turn = *m_turn;
        m_turn.reset();
        setNeedsLayout();
        const int rows = numberOfRowsInComponent(turn.component);
        if (rows == 0) return;
        // The nearest row wins, with halves rounded away from zero: 7.5 picks row 8. Landing on
        // the same row calls no delegate, though the wheel still snaps back at the next layout.
        const int row = std::clamp(static_cast<int>(std::lround(turn.position)), 0, rows - 1);
        if (row != selectedRowInComponent(turn.component)) pick(row, turn.component);
        return;
    }
}

void PickerView::touchesCancelled(const Touches& touches) {
    if (!m_turn) return;
    for (const auto& touch : touches) {
        if (touch->identifier != m_turn->touchId) continue;
        // A cancelled turn picks nothing; the wheel returns to its selected row at the next
        // layout.
        m_turn.reset();
        setNeedsLayout();
        return;
    }
}

namespace {

// The order of the wheels inside a mode's list is the order of the components.
enum class Wheel { MONTH, DAY, YEAR, HOUR, MINUTE };

// The latest year a wheel offers without a maximum date.
constexpr int LAST_YEAR = 9999;

// A looping wheel holds its values this many times over and shows the date in the middle round,
// to which it goes back after every turn: no finger reaches either end.
constexpr int LOOP_ROUNDS = 1000;

// The values of a looping wheel (months, days), 0 for a wheel that ends at its first and last row.
int loopLength(Wheel wheel) {
    // 12 months and 31 days loop; every other wheel gives 0 and ends.
    switch (wheel) {
    case Wheel::MONTH: return 12;
    case Wheel::DAY: return 31;
    default: return 0;
    }
}

} // namespace

// The rows of the date picker's wheels and the user's turns of them, for the picker that owns it.
class DatePicker::Wheels : public PickerViewDataSource, public PickerViewDelegate {
public:
    // Holds only a reference to its owner; the owner keeps this object alive through
    // m_wheelsSource.
    explicit Wheels(DatePicker& owner) : m_owner(owner) {}

    int numberOfComponentsInPickerView(PickerView&) override { return static_cast<int>(wheels().size()); }

    int numberOfRowsInComponent(PickerView&, int component) override {
        switch (wheel(component)) {
        case Wheel::MONTH:
        // A looping wheel repeats its values LOOP_ROUNDS times: 12 * 1000 = 12000 month rows.
        case Wheel::DAY: return loopLength(wheel(component)) * LOOP_ROUNDS;
        // Counts the years inclusively: 2000 to 2010 gives 11 rows.
        case Wheel::YEAR: return lastYear() - firstYear() + 1;
        case Wheel::HOUR: return 24;
        case Wheel::MINUTE: return 60;
        }
        return 0;
    }

    std::optional<std::string> titleForRow(PickerView&, int row, int component) override {
        char text[16];
        // From here on row is the 0-based value, not the row index.
        row = value(row, component);
        switch (wheel(component)) {
        case Wheel::MONTH: {
            // The month name comes from the 15th of that month in 2001, counted in days since the
            // epoch and scaled to milliseconds, and is formatted in UTC so no time zone shifts it
            // into another month; if formatting fails, the month number is shown.
            const host::base::Date middle(host::base::daysFromCivil(2001, row + 1, 15) * 86400000);
            return host::base::formatDate(middle, "%B", host::base::TimeZone::UTC).value_or(std::to_string(row + 1));
        }
        case Wheel::DAY: return std::to_string(row + 1);
        case Wheel::YEAR: return std::to_string(firstYear() + row);
        case Wheel::HOUR:
        // Hours and minutes get two digits: 7 shows as "07".
        case Wheel::MINUTE: std::snprintf(text, sizeof text, "%02d", row); return text;
        }
        return std::nullopt;
    }

    // A title label that shrinks a long month name to fit its wheel.
    std::shared_ptr<View> viewForRow(PickerView& picker, int row, int component,
                                     std::shared_ptr<View> reusingView) override {
        // Any offered Label is reused as it is; only a new one gets the font, alignment and
        // shrinking to at most half size.
        auto label = std::dynamic_pointer_cast<Label>(reusingView);
        if (!label) {
            label = std::make_shared<Label>();
            label->setFont(Font::systemFontOfSize(PickerView::TITLE_FONT_SIZE));
            label->setTextAlignment(TextAlignment::CENTER);
            label->setAdjustsFontSizeToFitWidth(true);
            label->setMinimumScaleFactor(0.5);
        }
        // A row without a title shows empty text.
        label->setText(titleForRow(picker, row, component).value_or(""));
        return label;
    }

    void didSelectRow(PickerView&, int row, int component) override {
        const auto calendar = host::base::Calendar::current();
        // Starts from the owner's current date and replaces only the turned wheel's field.
        host::base::DateComponents parts = calendar.components(m_owner.m_date);
        row = value(row, component);
        switch (wheel(component)) {
        case Wheel::MONTH: parts.month = row + 1; break;
        case Wheel::DAY: parts.day = row + 1; break;
        case Wheel::YEAR: parts.year = firstYear() + row; break;
        case Wheel::HOUR: parts.hour = row; break;
        case Wheel::MINUTE: parts.minute = row; break;
        }
        // Keeps the day inside the new month: picking February 2023 from January 31 gives the
        // 28th, and day 31 in April gives the 30th.
        parts.day = std::min(parts.day, host::base::daysInMonth(parts.year, parts.month));
        // The owner clamps the result to its bounds and puts the wheels back on it.
        m_owner.pick(calendar.dateFromComponents(parts));
    }

    // The row of wheel `component` that shows the owner's date: a looping wheel's in its middle round.
    int selectedRow(int component, const host::base::DateComponents& parts) const {
        // The middle round starts at 12 * 500 = 6000 for months, so March is row 6002, and value
        // maps that back to 6002 % 12 = 2.
        const int middleRound = loopLength(wheel(component)) * (LOOP_ROUNDS / 2);
        switch (wheel(component)) {
        case Wheel::MONTH: return middleRound + parts.month - 1;
        case Wheel::DAY: return middleRound + parts.day - 1;
        case Wheel::YEAR: return parts.year - firstYear();
        case Wheel::HOUR: return parts.hour;
        case Wheel::MINUTE: return parts.minute;
        }
        return 0;
    }

private:
    std::span<const Wheel> wheels() const {
        static constexpr Wheel TIME[] = {Wheel::HOUR, Wheel::MINUTE};
        static constexpr Wheel DATE[] = {Wheel::MONTH, Wheel::DAY, Wheel::YEAR};
        static constexpr Wheel BOTH[] = {Wheel::MONTH, Wheel::DAY, Wheel::YEAR, Wheel::HOUR, Wheel::MINUTE};
        // Each mode selects its own wheel list; a value outside the listed modes shows all five
        // wheels.
        switch (m_owner.m_mode) {
        case DatePickerMode::TIME: return TIME;
        case DatePickerMode::DATE: return DATE;
        case DatePickerMode::DATE_AND_TIME: return BOTH;
        }
        return BOTH;
    }
    // component must be below the current mode's wheel count.
    Wheel wheel(int component) const { return wheels()[static_cast<size_t>(component)]; }
    // The value `row` of wheel `component` stands for, counted from 0: a looping wheel's rows go
    // round its values.
    int value(int row, int component) const {
        const int length = loopLength(wheel(component));
        // Looping rows wrap back to their value, as in 6002 % 12 = 2; other wheels' rows are
        // already values.
        return length > 0 ? row % length : row;
    }

    // Years are read in the current calendar, as are all the other date fields here.
    int year(host::base::Date date) const { return host::base::Calendar::current().components(date).year; }
    // The years run from the minimum date's to the maximum date's, and always hold the date's own.
    int firstYear() const { return std::min(m_owner.m_minimum ? year(*m_owner.m_minimum) : 1, year(m_owner.m_date)); }
    int lastYear() const {
        // With no maximum the wheel runs to LAST_YEAR, or further if the date is later.
        return std::max(m_owner.m_maximum ? year(*m_owner.m_maximum) : LAST_YEAR, year(m_owner.m_date));
    }

    DatePicker& m_owner;
};

host::base::Date DatePicker::clamp(host::base::Date date) const {
    // The minimum is applied first, so when the minimum lies after the maximum the result is the
    // maximum.
    if (m_minimum && date < *m_minimum) date = *m_minimum;
    if (m_maximum && date > *m_maximum) date = *m_maximum;
    return date;
}

void DatePicker::setDate(host::base::Date date, bool animated) {
    (void)animated;
    // animated is ignored; the wheels show the clamped date at the next layout.
    m_date = clamp(date);
    setNeedsLayout();
}

void DatePicker::setMinimumDate(std::optional<host::base::Date> date) {
    // The current date is not clamped again here; the year wheel still spans it.
    m_minimum = date;
    setNeedsLayout();
}

void DatePicker::setMaximumDate(std::optional<host::base::Date> date) {
    m_maximum = date;
    setNeedsLayout();
}

void DatePicker::setDatePickerMode(DatePickerMode mode) {
    m_mode = mode;
    setNeedsLayout();
}

void DatePicker::pick(host::base::Date date) {
    const host::base::Date before = m_date;
    // Paths through pick clamp the new date; a pick outside the bounds lands on the nearer bound.
    m_date = clamp(date);
    // Even when the date stays, the wheels go back to showing it, before the next finger comes.
    setNeedsLayout();
    showDateOnWheels();
    // Listeners hear only of a real change: a pick that clamps back to the old date sends nothing.
    if (m_date != before) sendActionsForControlEvents(CONTROL_EVENT_VALUE_CHANGED);
}

void DatePicker::showDateOnWheels() {
    // Does nothing before the first layout has created the wheels.
    if (!m_wheels) return;
    // Reload first, so row counts and the year range match the current date before rows are
    // selected.
    m_wheels->reloadAllComponents();
    const host::base::DateComponents parts = host::base::Calendar::current().components(m_date);
    for (int c = 0; c < m_wheels->numberOfComponents(); ++c) {
        m_wheels->selectRow(m_wheelsSource->selectedRow(c, parts), c, false);
    }
}

void DatePicker::layoutSubviews() {
    Control::layoutSubviews();
    // The wheels are built on the first layout; this picker holds Wheels strongly, since the
    // PickerView keeps only weak references.
    if (!m_wheels) {
        m_wheelsSource = std::make_shared<Wheels>(*this);
        m_wheels = std::make_shared<PickerView>();
        m_wheels->setDataSource(m_wheelsSource);
        m_wheels->setDelegate(m_wheelsSource);
        addSubview(m_wheels);
    }
    // The wheels are centred vertically, no taller than WHEELS_HEIGHT or the picker's own height.
    const double height = std::min(bounds().height(), WHEELS_HEIGHT);
    m_wheels->setFrame(Rect(bounds().minX(), bounds().midY() - height / 2, bounds().width(), height));
    showDateOnWheels();
}

Pasteboard& Pasteboard::generalPasteboard() {
    // One shared board, created on first use and never deleted.
    static auto* board = new Pasteboard;
    return *board;
}

} // namespace host::ui
