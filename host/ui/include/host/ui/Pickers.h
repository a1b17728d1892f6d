#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/base/Calendar.h"
#include "host/ui/Control.h"

namespace host::ui {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(PickerView& picker) = 0;
    virtual int numberOfRowsInComponent(PickerView& picker, int component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::optional<std::string> titleForRow(PickerView& picker, int row, int component) {
        (void)picker;
        (void)row;
        (void)component;
        return std::nullopt;
    }
    // The view that shows `row`, in place of its title; none to show the title. `reusingView` is a
    // row view of this picker that it no longer needs (none when it has none to offer): the
    // delegate may fill it in and return it. The picker owns the view it is given.
    virtual std::shared_ptr<View> viewForRow(PickerView& picker, int row, int component,
                                             std::shared_ptr<View> reusingView) {
        (void)picker;
        (void)row;
        (void)component;
        (void)reusingView;
        return nullptr;
    }
    virtual void didSelectRow(PickerView& picker, int row, int component) {
        (void)picker;
        (void)row;
        (void)component;
    }
};

// Spinning wheels of rows. `selectRow` from code is silent; the user's pick tells the delegate.
// The components share the width equally; each shows its selected row in the middle and as many
// whole rows above and below as the height holds, as subviews: the delegate's row views, else
// labels with the rows' titles.
//
// A finger turns the wheel it goes down on: the wheel follows the finger's vertical moves, one row
// per ROW_HEIGHT moved (down brings the earlier rows to the middle), never past its first or last
// row, and settles on the row nearest the middle when the finger lifts. The delegate hears of the
// settled row once, when it differs from the row before the turn; a cancelled touch puts the wheel
// back. Other fingers meanwhile are ignored. Main thread only.
class PickerView : public View {
public:
    // The height of every row.
    static constexpr double ROW_HEIGHT = 32;
    // The font of a row that shows its title.
    static constexpr double TITLE_FONT_SIZE = 21;

    using View::View;
    std::string className() const override { return "PickerView"; }
    // Not owned.
    void setDataSource(std::weak_ptr<PickerViewDataSource> source);
    void setDelegate(std::weak_ptr<PickerViewDelegate> delegate);
    int numberOfComponents();
    int numberOfRowsInComponent(int component);
    // Asks the data source again; selections beyond the new row counts move to the last row.
    void reloadAllComponents();
    void selectRow(int row, int component, bool animated);
    // -1 when the component has no rows.
    int selectedRowInComponent(int component);
    std::optional<std::string> titleForRow(int row, int component);
    // The view showing `row` of `component` since the last layout pass; none while the row is off
    // the wheel.
    std::shared_ptr<View> viewForRow(int row, int component) const;
    void layoutSubviews() override;
    // The user turns `component` to `row`; false when there is no such row.
    bool pickRowForTesting(int row, int component);

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;

private:
    struct RowView {
        int row = 0;
        std::shared_ptr<View> view;
    };
    // A wheel under a finger.
    struct Turn {
        int64_t touchId = 0;
        int component = 0;
        int startRow = 0;
        double startY = 0;
        // The row at the middle, a fraction while the finger is between rows.
        double position = 0;
    };

    // The row at the middle of `component`'s wheel, a fraction while a finger turns it.
    double position(int component);
    // Selects `row` and tells the delegate.
    void pick(int row, int component);

    std::weak_ptr<PickerViewDataSource> m_dataSource;
    std::weak_ptr<PickerViewDelegate> m_delegate;
    std::vector<int> m_selected;
    // The rows on show, per component.
    std::vector<std::vector<RowView>> m_rowViews;
    std::optional<Turn> m_turn;
};

enum class DatePickerMode { TIME = 0, DATE = 1, DATE_AND_TIME = 2 };

// Picks a date between optional bounds. `setDate` from code is silent; the user's pick sends
// value changed, once, when it changes the date. The date shows on the wheels of a picker view,
// broken down in the local zone: month, day and year for a date, hour and minute for a time, all
// five for both. The month and day wheels loop (January follows December, and 1 follows 31); the
// others end at their first and last rows. A wheel the user turns (a finger, as on any picker
// view) is the user's pick: the date takes the wheel's new row, a day past the month's end moves
// back to the month's last day, a date beyond a bound moves to the bound, and the wheels then show
// the date so picked.
class DatePicker : public Control {
public:
    // The height of the wheels; a taller picker shows them in its middle.
    static constexpr double WHEELS_HEIGHT = 216;

    using Control::Control;
    std::string className() const override { return "DatePicker"; }
    host::base::Date date() const { return m_date; }
    void setDate(host::base::Date date, bool animated = false);
    std::optional<host::base::Date> minimumDate() const { return m_minimum; }
    void setMinimumDate(std::optional<host::base::Date> date);
    std::optional<host::base::Date> maximumDate() const { return m_maximum; }
    void setMaximumDate(std::optional<host::base::Date> date);
    DatePickerMode datePickerMode() const { return m_mode; }
    void setDatePickerMode(DatePickerMode mode);
    // The user turns the wheels to `date` (kept within the bounds).
    void pickDateForTesting(host::base::Date date) { pick(date); }
    void layoutSubviews() override;

private:
    class Wheels;

    host::base::Date clamp(host::base::Date date) const;
    void pick(host::base::Date date);
    // Turns the wheels, silently, to the rows of the date.
    void showDateOnWheels();

    host::base::Date m_date = host::base::Date::now();
    std::optional<host::base::Date> m_minimum;
    std::optional<host::base::Date> m_maximum;
    DatePickerMode m_mode = DatePickerMode::DATE_AND_TIME;
    // Made at the first layout: the wheels' rows and the wheels.
    std::shared_ptr<Wheels> m_wheelsSource;
    std::shared_ptr<PickerView> m_wheels;
};

// The system-wide copy buffer. Main thread only.
class Pasteboard {
public:
    static Pasteboard& generalPasteboard();
    std::optional<std::string> string() const { return m_string; }
    void setString(std::optional<std::string> text) { m_string = std::move(text); }
    void resetForTesting() { m_string.reset(); }

private:
    std::optional<std::string> m_string;
};

} // namespace host::ui
