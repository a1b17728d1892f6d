#include "UiTestFixture.h"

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

} // namespace
} // namespace host::ui
