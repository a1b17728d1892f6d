#include "UiTestFixture.h"
#include "host/ui/TouchDriver.h"
#include "host/ui/ViewDump.h"
#include "testsupport/TempDir.h"

namespace host::ui {
namespace {

class NibAndPickerTest : public UiTest {};

class NibView : public View {
public:
    using View::View;
    std::shared_ptr<Label> titleLabel; // outlet
    std::vector<std::string>* journal = nullptr;
    void awakeFromNib() override { journal->push_back("view awake, outlet " + titleLabel->text()); }
};

class NibLabel : public Label {
public:
    std::vector<std::string>* journal = nullptr;
    void awakeFromNib() override { journal->push_back("label awake"); }
};

TEST_F(NibAndPickerTest, NibBuildersFillOutletsThenAwakeChildrenFirst) {
    std::vector<std::string> journal;
    void* seenOwner = nullptr;
    Nib::registerBuilder("SignIn_portrait", [&](void* owner) {
        seenOwner = owner;
        auto view = std::make_shared<NibView>(Rect(0, 0, 320, 200));
        auto label = std::make_shared<NibLabel>();
        label->setText("Sign in");
        label->journal = &journal;
        view->journal = &journal;
        view->addSubview(label);
        view->titleLabel = label;
        return std::vector<std::shared_ptr<View>>{view};
    });
    EXPECT_TRUE(Nib::exists("SignIn_portrait"));
    EXPECT_FALSE(Nib::exists("SignIn"));
    EXPECT_TRUE(Nib::loadNibNamed("SignIn", nullptr).empty());

    auto controller = std::make_shared<ViewController>();
    controller->setNibName("SignIn_portrait");
    const auto& view = controller->view();
    EXPECT_EQ(seenOwner, controller.get());
    EXPECT_EQ(view->className(), "View");
    EXPECT_EQ(view->bounds().size, (Size{320, 200}));
    EXPECT_EQ(journal, (std::vector<std::string>{"label awake", "view awake, outlet Sign in"}));
}

class MonthSource : public PickerViewDataSource, public PickerViewDelegate {
public:
    int rows = 12;
    std::vector<std::string> picks;
    int numberOfComponentsInPickerView(PickerView&) override { return 2; }
    int numberOfRowsInComponent(PickerView&, int component) override { return component == 0 ? rows : 3; }
    std::optional<std::string> titleForRow(PickerView&, int row, int) override { return std::to_string(row + 1); }
    void didSelectRow(PickerView&, int row, int component) override {
        picks.push_back(std::to_string(component) + ":" + std::to_string(row));
    }
};

TEST_F(NibAndPickerTest, PickerSelectionsAreSilentFromCodeAndReportedFromTheUser) {
    auto source = std::make_shared<MonthSource>();
    auto picker = std::make_shared<PickerView>(Rect(0, 0, 320, 216));
    picker->setDataSource(source);
    picker->setDelegate(source);
    picker->reloadAllComponents();
    picker->selectRow(11, 0, false);
    picker->selectRow(12, 0, false); // no such row
    EXPECT_EQ(picker->selectedRowInComponent(0), 11);
    EXPECT_TRUE(source->picks.empty());
    EXPECT_TRUE(picker->pickRowForTesting(2, 1));
    EXPECT_FALSE(picker->pickRowForTesting(3, 1));
    EXPECT_EQ(source->picks, (std::vector<std::string>{"1:2"}));
    EXPECT_EQ(picker->titleForRow(4, 0), "5");
    source->rows = 5;
    picker->reloadAllComponents();
    EXPECT_EQ(picker->selectedRowInComponent(0), 4);
}

// A picker of `source` on a window, its wheels' middle at y 208.
std::shared_ptr<PickerView> pickerOnWindow(const std::shared_ptr<MonthSource>& source, Window& window) {
    auto picker = std::make_shared<PickerView>(Rect(0, 100, 320, 216));
    picker->setDataSource(source);
    picker->setDelegate(source);
    window.rootViewController()->view()->addSubview(picker);
    picker->layoutIfNeeded();
    return picker;
}

TEST_F(NibAndPickerTest, AFingerTurnsTheWheelItIsOnAndTheWheelSettlesOnTheNearestRow) {
    showWindow(std::make_shared<ViewController>());
    auto source = std::make_shared<MonthSource>();
    auto picker = pickerOnWindow(source, *window);
    picker->selectRow(5, 0, false);
    picker->layoutIfNeeded();
    using Picks = std::vector<std::string>;

    // While the finger is down the rows follow it (a row and a half down brings row 3.5 to the
    // middle), and the delegate hears nothing until it lifts on the nearest row.
    const int64_t finger = TouchDriver::down({80, 208});
    TouchDriver::move(finger, {80, 208 + 48});
    picker->layoutIfNeeded();
    ASSERT_NE(picker->viewForRow(4, 0), nullptr);
    EXPECT_EQ(picker->viewForRow(4, 0)->frame(), Rect(0, 108, 160, 32));
    EXPECT_EQ(picker->viewForRow(1, 0)->frame().minY(), 108 - 2.5 * 32 - 16); // partly turned in
    EXPECT_EQ(picker->selectedRowInComponent(0), 5);
    TouchDriver::move(finger, {80, 208 + 40});
    TouchDriver::up(finger);
    EXPECT_EQ(source->picks, Picks{"0:4"});
    picker->layoutIfNeeded();
    EXPECT_EQ(picker->viewForRow(4, 0)->frame(), Rect(0, 92, 160, 32));

    // Each turn as a table: where the finger goes down and how far it moves; the row it settles
    // on and the pick the delegate hears, if any.
    const struct {
        double x, dy;
        int component, row;
        const char* pick;
    } turns[] = {
        {80, -1000, 0, 11, "0:11"}, // past the last row: stops there, off the wheel as it is
        {80, -200, 0, 11, nullptr}, // already at the end: no change, nothing told
        {80, 15, 0, 11, nullptr},   // less than half a row: back where it was
        {80, 17, 0, 10, "0:10"},    // more than half a row
        {240, 40, 1, 0, nullptr},   // the second wheel, already at its first row
        {240, -64, 1, 2, "1:2"},
        {319, 300, 1, 0, "1:0"},    // past the first row
    };
    for (const auto& turn : turns) {
        SCOPED_TRACE(std::to_string(turn.x) + " " + std::to_string(turn.dy));
        source->picks.clear();
        TouchDriver::drag({turn.x, 208}, {turn.x + 3, 208 + turn.dy}, 0.2, 4);
        EXPECT_EQ(picker->selectedRowInComponent(turn.component), turn.row);
        EXPECT_EQ(source->picks, turn.pick ? Picks{turn.pick} : Picks{});
    }

    // A cancelled touch puts the wheel back; a second finger meanwhile turns nothing.
    source->picks.clear();
    const int64_t first = TouchDriver::down({80, 208});
    TouchDriver::move(first, {80, 208 + 64});
    const int64_t second = TouchDriver::down({240, 208});
    TouchDriver::move(second, {240, 208 - 64});
    TouchDriver::up(second);
    TouchDriver::cancelAll();
    picker->layoutIfNeeded();
    EXPECT_EQ(source->picks, Picks{});
    EXPECT_EQ(picker->selectedRowInComponent(0), 10);
    EXPECT_EQ(picker->selectedRowInComponent(1), 0);
    EXPECT_EQ(picker->viewForRow(10, 0)->frame(), Rect(0, 92, 160, 32));
}

// Rows of the first component come as the delegate's labels; the second has only titles.
class RowViewSource : public MonthSource {
public:
    std::vector<std::string> asked; // row:offered view
    std::shared_ptr<View> viewForRow(PickerView&, int row, int component, std::shared_ptr<View> reusing) override {
        if (component != 0) return nullptr;
        asked.push_back(std::to_string(row) + (reusing ? ":reused" : ":new"));
        auto label = std::dynamic_pointer_cast<Label>(reusing);
        if (!label) label = std::make_shared<Label>();
        label->setFont(Font::fontWithName("OpenSans", 12));
        label->setText("row " + std::to_string(row));
        return label;
    }
};

TEST_F(NibAndPickerTest, PickerShowsTheRowsAroundTheSelectionAsRowViewsOrTitles) {
    auto source = std::make_shared<RowViewSource>();
    auto picker = std::make_shared<PickerView>(Rect(0, 0, 200, 120)); // room for three whole rows
    picker->setDataSource(source);
    picker->setDelegate(source);
    picker->selectRow(5, 0, false);
    picker->layoutIfNeeded();
    EXPECT_EQ(source->asked, (std::vector<std::string>{"4:new", "5:new", "6:new"}));
    ASSERT_NE(picker->viewForRow(5, 0), nullptr);
    EXPECT_EQ(picker->viewForRow(5, 0)->frame(), Rect(0, 44, 100, 32));
    EXPECT_EQ(picker->viewForRow(4, 0)->frame(), Rect(0, 12, 100, 32));
    EXPECT_EQ(picker->viewForRow(3, 0), nullptr);
    auto shown = std::static_pointer_cast<Label>(picker->viewForRow(6, 0));
    EXPECT_EQ(shown->text(), "row 6");
    EXPECT_EQ(shown->font(), Font::fontWithName("OpenSans", 12));
    // The second component's first row is selected: no row above it, its titles in labels.
    auto title = std::dynamic_pointer_cast<Label>(picker->viewForRow(0, 1));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "1");
    EXPECT_EQ(title->frame(), Rect(100, 44, 100, 32));
    EXPECT_EQ(picker->subviews().size(), 5u);
    EXPECT_NE(dumpViewTree(*picker).find("Label frame=(0,76,100,32) text=\"row 6\""), std::string::npos);

    // Turning the wheel keeps the views of rows still on show and offers the one that left.
    auto leaving = picker->viewForRow(4, 0);
    source->asked.clear();
    picker->selectRow(6, 0, false);
    picker->layoutIfNeeded();
    EXPECT_EQ(source->asked, (std::vector<std::string>{"5:reused", "6:reused", "7:reused"}));
    EXPECT_EQ(picker->viewForRow(7, 0), leaving);
    EXPECT_EQ(picker->viewForRow(4, 0), nullptr);
    EXPECT_EQ(picker->subviews().size(), 5u);

    // Rows that are gone leave the wheel.
    source->rows = 0;
    picker->reloadAllComponents();
    picker->layoutIfNeeded();
    EXPECT_EQ(picker->viewForRow(6, 0), nullptr);
    EXPECT_EQ(picker->subviews().size(), 2u);
}

TEST_F(NibAndPickerTest, DatePickerStaysWithinItsBoundsAndPasteboardKeepsText) {
    auto picker = std::make_shared<DatePicker>(Rect(0, 0, 320, 216));
    int changes = 0;
    picker->addTarget([&](Control&) { ++changes; }, CONTROL_EVENT_VALUE_CHANGED);
    picker->setMinimumDate(host::base::Date(1000));
    picker->setMaximumDate(host::base::Date(5000));
    picker->setDate(host::base::Date(9000));
    EXPECT_EQ(picker->date(), host::base::Date(5000));
    EXPECT_EQ(changes, 0);
    picker->pickDateForTesting(host::base::Date(10));
    EXPECT_EQ(picker->date(), host::base::Date(1000));
    EXPECT_EQ(changes, 1);

    Pasteboard::generalPasteboard().setString("https://example.com/page");
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), "https://example.com/page");
}

// The titles at the middle of a date picker's wheels, after a layout pass.
std::vector<std::string> shownTitles(DatePicker& picker) {
    picker.layoutIfNeeded();
    auto wheels = std::dynamic_pointer_cast<PickerView>(picker.subviews().at(0));
    std::vector<std::string> titles;
    for (int c = 0; c < wheels->numberOfComponents(); ++c) {
        titles.push_back(wheels->titleForRow(wheels->selectedRowInComponent(c), c).value_or("?"));
    }
    return titles;
}

TEST_F(NibAndPickerTest, DatePickerShowsItsDateOnWheelsTheUserTurns) {
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    const auto calendar = host::base::Calendar::current();
    auto at = [&](int year, int month, int day) { return calendar.dateFromComponents({year, month, day, 9, 5, 0, 1}); };
    using Titles = std::vector<std::string>;
    auto picker = std::make_shared<DatePicker>(Rect(0, 0, 320, 216));
    int changes = 0;
    picker->addTarget([&](Control&) { ++changes; }, CONTROL_EVENT_VALUE_CHANGED);
    picker->setDate(at(2016, 3, 31));
    EXPECT_EQ(shownTitles(*picker), (Titles{"March", "31", "2016", "09", "05"}));
    picker->setDatePickerMode(DatePickerMode::TIME);
    EXPECT_EQ(shownTitles(*picker), (Titles{"09", "05"}));
    picker->setDatePickerMode(DatePickerMode::DATE);
    picker->setMaximumDate(at(2016, 12, 31));
    EXPECT_EQ(shownTitles(*picker), (Titles{"March", "31", "2016"}));
    EXPECT_EQ(changes, 0);

    // February has no 31st: the day moves back to the month's last.
    auto wheels = std::dynamic_pointer_cast<PickerView>(picker->subviews().at(0));
    ASSERT_TRUE(wheels->pickRowForTesting(1, 0));
    EXPECT_EQ(picker->date(), at(2016, 2, 29));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(shownTitles(*picker), (Titles{"February", "29", "2016"}));
    // The years end at the maximum date's, and a turn stays within the bounds.
    EXPECT_EQ(wheels->numberOfRowsInComponent(2), 2016);
    ASSERT_TRUE(wheels->pickRowForTesting(2014, 2));
    EXPECT_EQ(picker->date(), at(2015, 2, 28));
    picker->setMinimumDate(at(2015, 2, 20));
    ASSERT_TRUE(wheels->pickRowForTesting(0, 1));
    EXPECT_EQ(picker->date(), at(2015, 2, 20));
    EXPECT_EQ(shownTitles(*picker), (Titles{"February", "20", "2015"}));
    EXPECT_EQ(changes, 3);

    // A taller picker shows its wheels in its middle.
    picker->setFrame(Rect(0, 0, 320, 316));
    picker->layoutIfNeeded();
    EXPECT_EQ(wheels->frame(), Rect(0, 50, 320, DatePicker::WHEELS_HEIGHT));
}

TEST_F(NibAndPickerTest, DatePickerWheelsTurnByDragsWithinTheirRowsAndTheBounds) {
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    const auto calendar = host::base::Calendar::current();
    auto at = [&](int year, int month, int day, int hour = 9, int minute = 5) {
        return calendar.dateFromComponents({year, month, day, hour, minute, 0, 1});
    };
    showWindow(std::make_shared<ViewController>());
    auto picker = std::make_shared<DatePicker>(Rect(0, 100, 321, 216)); // wheels' middle at y 208
    window->rootViewController()->view()->addSubview(picker);
    int changes = 0;
    picker->addTarget([&](Control&) { ++changes; }, CONTROL_EVENT_VALUE_CHANGED);
    picker->setDatePickerMode(DatePickerMode::DATE);
    picker->setDate(at(2016, 3, 31));
    picker->setMaximumDate(at(2016, 12, 20));
    picker->layoutIfNeeded();

    // A wheel's column (month, day, year; hour, minute) and the rows a finger turns it by: one row
    // per ROW_HEIGHT, a move down bringing the earlier rows to the middle.
    auto turn = [&](double x, double rows) {
        TouchDriver::drag({x, 208}, {x, 208 - rows * PickerView::ROW_HEIGHT}, 0.3, 6);
    };
    constexpr double MONTH = 50, DAY = 160, YEAR = 270, HOUR = 80, MINUTE = 240;
    const struct {
        const char* what;
        double x, rows;
        host::base::Date date;
        int changes;
    } cases[] = {
        {"a month back: no 31 February, the day moves to the month's end", MONTH, -1, at(2016, 2, 29), 1},
        {"two years back, and 2014 has no 29 February", YEAR, -2, at(2014, 2, 28), 2},
        {"a day a third of a row on: it settles back", DAY, 0.3, at(2014, 2, 28), 2},
        {"five years on: the years end at the maximum date's", YEAR, 5, at(2016, 2, 28), 3},
        {"to December: past the maximum date, which it stops at", MONTH, 10, at(2016, 12, 20), 4},
        {"five days on: still the maximum, nothing sent", DAY, 5, at(2016, 12, 20), 4},
        {"ten days back", DAY, -10, at(2016, 12, 10), 5},
        {"forty days back: once round the day wheel to the 1st", DAY, -40, at(2016, 12, 1), 6},
    };
    auto text = [](host::base::Date date) {
        return host::base::formatDate(date, "%Y-%m-%d %H:%M", host::base::TimeZone::LOCAL).value_or("?");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        turn(c.x, c.rows);
        EXPECT_EQ(text(picker->date()), text(c.date));
        EXPECT_EQ(changes, c.changes);
    }
    EXPECT_EQ(shownTitles(*picker), (std::vector<std::string>{"December", "1", "2016"}));

    // The minimum bound, then the time's wheels.
    picker->setMinimumDate(at(2016, 11, 15));
    turn(MONTH, -3);
    EXPECT_EQ(text(picker->date()), "2016-11-15 09:05");
    picker->setMinimumDate(std::nullopt);
    picker->setMaximumDate(std::nullopt);
    picker->setDatePickerMode(DatePickerMode::TIME);
    picker->layoutIfNeeded();
    turn(MINUTE, 3);
    EXPECT_EQ(text(picker->date()), "2016-11-15 09:08");
    turn(HOUR, -12);
    EXPECT_EQ(text(picker->date()), "2016-11-15 00:08");
    EXPECT_EQ(shownTitles(*picker), (std::vector<std::string>{"00", "08"}));
    EXPECT_EQ(changes, 9);
}

// The titles a date picker's wheel `column` shows from top to bottom, as drawn and dumped.
std::vector<std::string> wheelTitles(DatePicker& picker, int column) {
    picker.layoutIfNeeded();
    auto wheels = std::dynamic_pointer_cast<PickerView>(picker.subviews().at(0));
    const double width = wheels->bounds().width() / wheels->numberOfComponents();
    std::vector<std::shared_ptr<View>> rows;
    for (const auto& row : wheels->subviews()) {
        if (std::floor(row->frame().midX() / width) == column) rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a->frame().minY() < b->frame().minY(); });
    std::vector<std::string> titles;
    for (const auto& row : rows) titles.push_back(row->dumpText());
    return titles;
}

TEST_F(NibAndPickerTest, DatePickerMonthAndDayWheelsLoopAndTheYearWheelEnds) {
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    const auto calendar = host::base::Calendar::current();
    auto at = [&](int year, int month, int day) { return calendar.dateFromComponents({year, month, day, 9, 5, 0, 1}); };
    auto text = [](host::base::Date date) {
        return host::base::formatDate(date, "%Y-%m-%d", host::base::TimeZone::LOCAL).value_or("?");
    };
    using Titles = std::vector<std::string>;
    showWindow(std::make_shared<ViewController>());
    auto picker = std::make_shared<DatePicker>(Rect(0, 100, 321, 216)); // wheels' middle at y 208
    window->rootViewController()->view()->addSubview(picker);
    int changes = 0;
    picker->addTarget([&](Control&) { ++changes; }, CONTROL_EVENT_VALUE_CHANGED);
    picker->setDatePickerMode(DatePickerMode::DATE);
    picker->setDate(at(2016, 12, 31));
    picker->setMaximumDate(at(2016, 12, 31));

    // The last month and day have the first ones below them.
    EXPECT_EQ(wheelTitles(*picker, 0), (Titles{"October", "November", "December", "January", "February"}));
    EXPECT_EQ(wheelTitles(*picker, 1), (Titles{"29", "30", "31", "1", "2"}));
    EXPECT_EQ(wheelTitles(*picker, 2), (Titles{"2014", "2015", "2016"}));

    // Each drag, a number of rows on (up, to later rows) or back, and the date it leaves.
    constexpr double MONTH = 50, DAY = 160, YEAR = 270;
    const struct {
        const char* what;
        double x, rows;
        host::base::Date date;
        int changes;
    } cases[] = {
        {"a month on from December: January of the same year", MONTH, 1, at(2016, 1, 31), 1},
        {"a month back from January: December", MONTH, -1, at(2016, 12, 31), 2},
        {"a day on from the 31st: the 1st of the same month", DAY, 1, at(2016, 12, 1), 3},
        {"a day back from the 1st: the 31st", DAY, -1, at(2016, 12, 31), 4},
        {"a year on from the last: the year wheel ends there", YEAR, 1, at(2016, 12, 31), 4},
        {"ten months back: February, and the day moves to its end", MONTH, -10, at(2016, 2, 29), 5},
        {"two days on: the 31st, which February lacks, so back to the 29th", DAY, 2, at(2016, 2, 29), 5},
        {"three days on: past 31, the 1st", DAY, 3, at(2016, 2, 1), 6},
        {"thirteen months on: round the wheel to March", MONTH, 13, at(2016, 3, 1), 7},
        {"a year back", YEAR, -1, at(2015, 3, 1), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TouchDriver::drag({c.x, 208}, {c.x, 208 - c.rows * PickerView::ROW_HEIGHT}, 0.3, 6);
        EXPECT_EQ(text(picker->date()), text(c.date));
        EXPECT_EQ(changes, c.changes);
    }
    EXPECT_EQ(wheelTitles(*picker, 0), (Titles{"January", "February", "March", "April", "May"}));
    EXPECT_EQ(wheelTitles(*picker, 1), (Titles{"30", "31", "1", "2", "3"}));

    // A finger turning the month wheel two and a half rows back from March brings December and the
    // months before it in above January.
    const int64_t finger = TouchDriver::down({MONTH, 208});
    TouchDriver::move(finger, {MONTH, 208 + 2.5 * PickerView::ROW_HEIGHT});
    EXPECT_EQ(wheelTitles(*picker, 0), (Titles{"October", "November", "December", "January", "February", "March"}));
    TouchDriver::cancelAll();
    EXPECT_EQ(text(picker->date()), text(at(2015, 3, 1)));
}

} // namespace
} // namespace host::ui
