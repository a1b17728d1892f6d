/*
 * Tests how KavAlertViewDelegate turns the tapped button of an alert view into a result code for
 * its AlertBoxListener, depending on the button type it was given. Each tap builds a new alert
 * with a cancel button and four others, hands it the delegate, shows it, taps it and runs the loop
 * so the delegate's callback is delivered. The listener records every result with the dialog it
 * came from.
 */
#include "host/KavAlertViewDelegate.h"

#include <memory>
#include <vector>

#include "ViewHelperTestSupport.h"
#include "host/ui/AlertView.h"

namespace pf {
namespace {

class RecordingAlertListener : public AlertBoxListener {
public:
    void onAlertBoxResult(AlertBox* alert, int result) override { results.emplace_back(alert, result); }
    std::vector<std::pair<AlertBox*, int>> results;
};

class AlertViewDelegateTest : public ViewHelperTest {
protected:
    // Shows an alert of five buttons and taps button `index`.
    void tap(int index) {
        auto alert = std::make_shared<host::ui::AlertView>("Title", "Message", "Cancel",
                                                           std::vector<std::string>{"A", "B", "C", "D"});
        alert->setDelegate(delegate);
        alert->show();
        alert->tapButtonAtIndex(index);
        // The result reaches the listener only while the loop runs, so the checks after a tap need
        // this.
        run();
    }

    std::shared_ptr<KavAlertViewDelegate> delegate = std::make_shared<KavAlertViewDelegate>();
    RecordingAlertListener listener;
    AlertBox dialog;
};

// Button 3 is not tried. The codes follow the type: type 5 maps buttons 0, 1, 2 and 4 to 8, 9, 10
// and 12, while types 0 and 7 give 1 for every button.
TEST_F(AlertViewDelegateTest, TappedButtonBecomesTheResultCodeOfItsButtonType) {
    struct Case {
        int buttonType;
        int codes[4]; // for buttons 0, 1, 2 and 4
    } cases[] = {
        {1, {1, 2, 2, 2}}, {2, {3, 4, 5, 5}}, {3, {6, 7, 7, 7}},
        {4, {4, 2, 2, 2}}, {5, {8, 9, 10, 12}}, {0, {1, 1, 1, 1}}, {7, {1, 1, 1, 1}},
    };
    const int buttons[] = {0, 1, 2, 4};
    delegate->setListener(&listener);
    delegate->setDialog(&dialog);
    for (const auto& c : cases) {
        delegate->setButtonType(c.buttonType);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "type " << c.buttonType << " button " << buttons[i]);
            listener.results.clear();
            tap(buttons[i]);
            // Each tap must give exactly one result, carrying the dialog set on the delegate
            // rather than the alert view.
            ASSERT_EQ(listener.results.size(), 1u);
            EXPECT_EQ(listener.results[0].first, &dialog);
            EXPECT_EQ(listener.results[0].second, c.codes[i]);
        }
    }
}

TEST_F(AlertViewDelegateTest, WithoutAListenerATapReportsNothing) {
    // No listener is set, so a tap must not reach the one recorded by the fixture.
    delegate->setButtonType(2);
    delegate->setDialog(&dialog);
    tap(1);
    EXPECT_TRUE(listener.results.empty());
}

} // namespace
} // namespace pf
