/*
 * Tests alerts and action sheets through their delegate journal: how buttons are indexed around
 * the cancel button, how the key window is handed to the alert and back, that a shown alert keeps
 * itself alive until dismissed, and that a tap outside reports its dismissal one turn later. A
 * last test checks the text format of the view-tree dump.
 */
#include "UiTestFixture.h"
#include "host/ui/AlertView.h"
#include "host/ui/ViewDump.h"

namespace host::ui {
namespace {

// Records each delegate call in order, so a test can check that the click comes before the
// dismissal and carries the same index.
class RecordingAlertDelegate : public AlertViewDelegate {
public:
    std::vector<std::string> journal;
    void clickedButtonAtIndex(AlertView& alert, int index) override {
        journal.push_back("clicked " + alert.buttonTitleAtIndex(index) + " " + std::to_string(index));
    }
    void didDismissWithButtonIndex(AlertView&, int index) override {
        journal.push_back("dismissed " + std::to_string(index));
    }
};

class AlertViewTest : public UiTest {};

TEST_F(AlertViewTest, AlertHasItsOwnKeyWindowAndReportsTheTappedIndex) {
    showWindow(std::make_shared<ViewController>());
    auto delegate = std::make_shared<RecordingAlertDelegate>();
    std::weak_ptr<AlertView> weak;
    {
        // The cancel button "OK" takes index 0 and "Retry" takes index 1.
        auto alert = std::make_shared<AlertView>("Error", "No network", "OK", std::vector<std::string>{"Retry"});
        alert->setDelegate(delegate);
        alert->show();
        weak = alert;
        EXPECT_EQ(alert->cancelButtonIndex(), 0);
        // Showing the alert makes its own window key, at the alert window level, above the test
        // window.
        EXPECT_EQ(Application::sharedApplication().keyWindow(), alert->alertWindow());
        EXPECT_EQ(Application::sharedApplication().windows().back()->windowLevel(), WINDOW_LEVEL_ALERT);
    }
    ASSERT_FALSE(weak.expired()); // a shown alert keeps itself
    EXPECT_TRUE(TouchDriver::tapAccessibilityIdentifier("alert-button-1"));
    // Dismissing the alert gives key status back to the fixture's window.
    EXPECT_EQ(Application::sharedApplication().keyWindow(), window);
    EXPECT_EQ(delegate->journal, (std::vector<std::string>{"clicked Retry 1", "dismissed 1"}));
    // The last strong reference was the alert's own, and it drops that reference once it is
    // dismissed.
    EXPECT_TRUE(weak.expired());
}

TEST_F(AlertViewTest, ActionSheetIndexesAndATapOutside) {
    showWindow(std::make_shared<ViewController>());
    auto delegate = std::make_shared<RecordingAlertDelegate>();
    auto sheet = std::make_shared<ActionSheet>("", "Cancel", std::nullopt,
                                               std::vector<std::string>{"Open in browser", "Copy link"});
    sheet->setDelegate(delegate);
    sheet->showInView(window);
    // In an action sheet the two other buttons take 0 and 1, so the cancel button comes after them
    // at 2.
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Copy link");
    // A tap outside counts as the cancel button, so the dismissal carries index 2 and there is no
    // click.
    sheet->tapOutsideForTesting();
    EXPECT_TRUE(delegate->journal.empty()); // the dismissal is reported on the next turn
    run();
    EXPECT_EQ(delegate->journal, (std::vector<std::string>{"dismissed 2"}));
}

TEST_F(AlertViewTest, DumpShowsClassFrameStateTextAndIdentifier) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 50));
    auto label = std::make_shared<Label>(Rect(5, 5, 40, 20));
    label->setText("Hello");
    label->setAccessibilityIdentifier("greeting");
    label->setAlpha(0.5);
    // Width 1.5 checks that fractions print without padding ("1.5" and not "1.500000").
    auto hidden = std::make_shared<View>(Rect(0, 0, 1.5, 2));
    hidden->setHidden(true);
    root->addSubview(label);
    root->addSubview(hidden);
    // The root prints no alpha, text or id, and the label's alpha 0.5 comes before its text and
    // id.
    EXPECT_EQ(dumpViewTree(*root), "View frame=(0,0,100,50)\n"
                                   "  Label frame=(5,5,40,20) alpha=0.5 text=\"Hello\" id=greeting\n"
                                   "  View frame=(0,0,1.5,2) hidden\n");
}

} // namespace
} // namespace host::ui
