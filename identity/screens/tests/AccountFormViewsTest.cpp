/*
 * Tests the sign-in, forgot-password and two registration form views on a phone held upright,
 * driving them with simulated taps and return presses. Each test builds a view through its factory
 * and usually adds it under the shared root controller's view with shown(). It then checks popups,
 * pickers, focus, fonts and opened links. The wall clock is set before any view exists, so the
 * date pickers' rows for today are known in advance. A second test class shows the forms through
 * VantrelLoginUIImplWrapper and compares each screen with a golden text dump, keeping a
 * screenshot.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AccountFormViews.h"
#include "AccountScreenTestSupport.h"
#include "VantrelLoginUIImplWrapper.h"

namespace kcs::identity {
namespace {

using host::ui::Font;
using host::ui::TouchDriver;

class AccountFormViewsTest : public testing::AccountScreenTest {
protected:
    // Order matters: the day and the phone size are set before showRootWindow, so the root window
    // takes the phone's portrait size and every picker built later sees the fixed day.
    AccountFormViewsTest() {
        setToday(2024, 3, 10);
        usePhonePortrait();
        root = showRootWindow();
    }
    // Adds the view under the root controller's view and runs the loop once so it is laid out
    // before any tap. It returns the same pointer, so a factory call can be wrapped inline.
    template <typename V>
    std::shared_ptr<V> shown(std::shared_ptr<V> view) {
        root->view()->addSubview(view);
        run();
        return view;
    }
    // Taps the view's centre in window coordinates, then runs the loop for 400 ms so whatever the
    // tap schedules has run before the next check.
    void tap(const host::ui::View& view) {
        TouchDriver::tap(centerOf(view));
        run(400);
    }
    // Like tap, but the point is in the view's own coordinates; converting to nullptr gives window
    // coordinates, so tests can hit empty space near a corner.
    void tapAt(const host::ui::View& view, host::ui::Point point) {
        TouchDriver::tap(view.convertPointToView(point, nullptr));
        run(400);
    }

    // Set once in the constructor; SignInOnAPadInLandscape replaces it after switching the device.
    std::shared_ptr<host::ui::ViewController> root;
};

TEST_F(AccountFormViewsTest, SignInTextsFontsAndLinkWidth) {
    auto view = SSignInView::signInView();
    EXPECT_EQ(view->emailTextField->placeholder(), "Email");
    EXPECT_EQ(view->passwordTextField->placeholder(), "Password");
    EXPECT_EQ(view->forgotPasswordLabel->text(), "Forgot your password?");
    EXPECT_EQ(view->signInButton->currentTitle(), "SIGN IN");
    EXPECT_EQ(view->registerLabel->text(), " Register now!");
    EXPECT_EQ(view->emailTextField->font(), Font::fontWithName("OpenSans", 14));
    EXPECT_EQ(view->signInButton->titleLabel()->font(), Font::fontWithName("OpenSans-CondensedBold", 20));
    EXPECT_TRUE(view->passwordTextField->isSecureTextEntry());
    EXPECT_EQ(view->emailTextField->rightView(), view->emailRightPadding);
    EXPECT_EQ(view->emailTextField->rightViewMode(), host::ui::ViewMode::ALWAYS);
    // The link label's frame width equals its measured text width, so the label is sized to its
    // text rather than stretched.
    double textWidth = host::ui::measureText(view->forgotPasswordLabel->attributedText(), 0, 1).width;
    EXPECT_EQ(view->forgotPasswordLabel->frame().width(), textWidth);
}

TEST_F(AccountFormViewsTest, SignInPopupsOpenFromVisibleIconsAndCloseOnAnyTap) {
    auto view = shown(SSignInView::signInView());
    view->setEmailErrorText("Email address not found");
    // Placed under the icon while still hidden.
    EXPECT_TRUE(view->emailErrorPopup()->isHidden());
    // The popup's top sits 2 points above the icon's bottom edge, so it overlaps the icon
    // slightly.
    EXPECT_EQ(view->emailErrorPopup()->frame().minY(), view->emailErrorButton->frame().maxY() - 2);
    tap(*view->emailErrorButton); // hidden icon: the tap lands on the view
    EXPECT_TRUE(view->emailErrorPopup()->isHidden());
    view->emailErrorButton->setHidden(false);
    tap(*view->emailErrorButton);
    EXPECT_FALSE(view->emailErrorPopup()->isHidden());
    // A tap near the view's bottom-left corner, away from the icon, closes the open popup.
    tapAt(*view, {5, view->bounds().height() - 5});
    EXPECT_TRUE(view->emailErrorPopup()->isHidden());
    // The password icon opens its popup through its own action, once.
    view->passwordErrorButton->setHidden(false);
    view->setPasswordErrorText("Wrong password");
    tap(*view->passwordErrorButton);
    EXPECT_FALSE(view->passwordErrorPopup()->isHidden());
    // A second tap on the same icon closes the popup rather than reopening it.
    tap(*view->passwordErrorButton);
    EXPECT_TRUE(view->passwordErrorPopup()->isHidden());
}

TEST_F(AccountFormViewsTest, ReturnMovesTheFocus) {
    auto signIn = shown(SSignInView::signInView());
    signIn->emailTextField->becomeFirstResponder();
    // Return on the email field hands focus to the password field; return on the last field
    // resigns, leaving no first responder.
    signIn->emailTextField->pressReturnForTesting();
    EXPECT_TRUE(signIn->passwordTextField->isFirstResponder());
    signIn->passwordTextField->pressReturnForTesting();
    EXPECT_EQ(host::ui::TextField::currentFirstResponder(), nullptr);

    auto second = shown(SRegisterView2::registerView2());
    second->emailTextField->becomeFirstResponder();
    second->emailTextField->pressReturnForTesting();
    EXPECT_TRUE(second->passwordTextField->isFirstResponder());

    auto forgot = shown(SForgotPasswordView::forgotPasswordView());
    // The forgot-password form has one field, so its return key reads Done and pressing it only
    // resigns.
    EXPECT_EQ(forgot->emailTextField->returnKeyType(), host::ui::ReturnKeyType::DONE);
    forgot->emailTextField->becomeFirstResponder();
    forgot->emailTextField->pressReturnForTesting();
    EXPECT_EQ(host::ui::TextField::currentFirstResponder(), nullptr);
}

TEST_F(AccountFormViewsTest, ForgotPasswordTextsAndPopup) {
    auto view = shown(SForgotPasswordView::forgotPasswordView());
    EXPECT_EQ(view->mainLabel->text(), "REQUEST NEW PASSWORD");
    EXPECT_EQ(view->enterEmailAddressLabel->text(), "Enter the email address associated with your account.");
    EXPECT_EQ(view->sendRequestButton->currentTitle(), "SEND REQUEST");
    EXPECT_TRUE(view->mainLabel->adjustsFontSizeToFitWidth());
    EXPECT_TRUE(view->enterEmailAddressLabel->adjustsFontSizeToFitWidth());
    EXPECT_EQ(view->mainLabel->font(), Font::fontWithName("OpenSans-CondensedBold", 20));
    view->setEmailErrorText("Please enter a valid email address");
    view->emailErrorButton->setHidden(false);
    tap(*view->emailErrorButton);
    EXPECT_FALSE(view->emailErrorPopup()->isHidden());
    tapAt(*view, {5, 5});
    EXPECT_TRUE(view->emailErrorPopup()->isHidden());
    // Only these two lines reach the platform log during the test, and in this order.
    auto lines = platformLines();
    EXPECT_EQ(lines, (std::vector<std::string>{"emailErrorButton", "onTapForgotPassword"}));
}

// The forgot-password and second registration fields shrink a long address to fit beside their
// right view, down to the nib's minimum; the sign-in fields keep their size.
TEST_F(AccountFormViewsTest, FormFieldsShrinkALongAddressToFitTheirWidth) {
    auto signIn = shown(SSignInView::signInView());
    auto forgot = shown(SForgotPasswordView::forgotPasswordView());
    auto second = shown(SRegisterView2::registerView2());
    // Each row names a field, so SCOPED_TRACE can tell failures apart, and says whether it shrinks
    // its font.
    const struct {
        const char* what;
        host::ui::TextField& field;
        bool fits;
    } fields[] = {{"forgot-password email", *forgot->emailTextField, true},
                  {"registration email", *second->emailTextField, true},
                  {"registration password", *second->passwordTextField, true},
                  {"sign-in email", *signIn->emailTextField, false}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(f.field.adjustsFontSizeToFitWidth(), f.fits);
        f.field.setText("a.rather.long.address.of.somebody@example.com");
        Font font = f.field.effectiveFont();
        EXPECT_EQ(font.fontName, "OpenSans");
        if (!f.fits) {
            EXPECT_EQ(font.pointSize, 14);
            continue;
        }
        // For this address the font shrinks below the nib's 14 points but stays above the 9-point
        // floor.
        EXPECT_LT(font.pointSize, 14);
        EXPECT_GT(font.pointSize, 9);
        // The text drawn at the effective font must fit the field's text rect, with half a point
        // of rounding slack, and that rect must end before the right view starts.
        double drawn = host::ui::measureText({host::ui::TextRun{f.field.displayedText(), font}}, 0, 1).width;
        EXPECT_LE(drawn, f.field.textRect().width() + 0.5);
        EXPECT_LE(f.field.textRect().maxX(), f.field.rightView()->frame().minX());
        // Two hundred characters cannot fit even at the floor, which shows the shrink stops at 9
        // instead of going lower.
        f.field.setText(std::string(200, 'x'));
        EXPECT_EQ(f.field.effectiveFont().pointSize, 9); // never below the minimum
    }
}

TEST_F(AccountFormViewsTest, DatePickersOpenOnTheFieldsValueOrToday) {
    auto view = shown(SRegisterView1::registerView1());
    EXPECT_EQ(view->dayTextField->placeholder(), " Day");
    // The year picker lists 125 years, ending at the test's current year in the last row, 124,
    // which starts selected.
    EXPECT_EQ(view->yearFieldPicker->numberOfRowsInComponent(0), 125);
    EXPECT_EQ(view->yearFieldPicker->titleForRow(124, 0), "2024");
    EXPECT_EQ(view->yearFieldPicker->selectedRowInComponent(0), 124);
    EXPECT_EQ(view->dayFieldPicker->numberOfRowsInComponent(0), 31);
    // Rows are zero-based, so the current month, the third, is row 2.
    EXPECT_EQ(view->monthFieldPicker->selectedRowInComponent(0), 2);

    // Field texts carry three leading spaces; the picker reads past them, so "   12" selects row
    // 11.
    view->dayTextField->setText("   12");
    tap(*view->dayTextField);
    EXPECT_FALSE(view->dayFieldPicker->isHidden());
    EXPECT_EQ(view->dayFieldPicker->selectedRowInComponent(0), 11);
    EXPECT_EQ(view->dayTextField->background()->name(), "glimmet_datemonthyear_button_up.png");
    // Picking row 4 writes day 5 at once, with the same three-space prefix; the next tap on the
    // field only closes the picker, and date() then reads 5.
    view->dayFieldPicker->pickRowForTesting(4, 0);
    EXPECT_EQ(view->dayTextField->text(), "   5");
    tap(*view->dayTextField);
    EXPECT_TRUE(view->dayFieldPicker->isHidden());
    EXPECT_EQ(view->dayTextField->text(), "   5");
    EXPECT_EQ(view->date(), 5);

    // Opening one picker closes the others; a tap elsewhere closes without writing.
    view->monthTextField->setText("   Apr");
    tap(*view->monthTextField);
    // Apr is the fourth month, so row 3.
    EXPECT_EQ(view->monthFieldPicker->selectedRowInComponent(0), 3);
    tap(*view->yearTextField);
    EXPECT_TRUE(view->monthFieldPicker->isHidden());
    EXPECT_FALSE(view->yearFieldPicker->isHidden());
    tapAt(*view, {5, view->bounds().height() - 5});
    EXPECT_TRUE(view->yearFieldPicker->isHidden());
    // The year picker selected today's row when it opened, yet the field stays empty: a picker
    // writes only when a row is picked.
    EXPECT_EQ(view->yearTextField->text(), "");
    EXPECT_EQ(view->monthTextField->text(), "   Apr");
}

TEST_F(AccountFormViewsTest, AValueOutsideItsPickerOpensOnToday) {
    auto view = shown(SRegisterView1::registerView1());
    struct Case {
        TextFieldPtr field;
        std::shared_ptr<host::ui::PickerView> picker;
        const char* text;
        int todayRow;
    };
    // Every text here falls back to today's row: 45 and -3 lie outside the 31 days, "Mär" is not
    // one of the picker's month names, 1850 precedes the first listed year, and the last is far
    // past the final one.
    const Case cases[] = {
        {view->dayTextField, view->dayFieldPicker, "   45", 9},
        {view->dayTextField, view->dayFieldPicker, "   -3", 9},
        {view->monthTextField, view->monthFieldPicker, "   Mär", 2},
        {view->yearTextField, view->yearFieldPicker, "   1850", 124},
        {view->yearTextField, view->yearFieldPicker, "   99999999999", 124},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        c.field->setText(c.text);
        tap(*c.field);
        ASSERT_FALSE(c.picker->isHidden());
        EXPECT_EQ(c.picker->selectedRowInComponent(0), c.todayRow);
        // Closing with a tap on empty space makes each case start with no picker open.
        tapAt(*view, {5, view->bounds().height() - 5});
    }
}

TEST_F(AccountFormViewsTest, LegalLinksAreInertWhileAPickerIsOpen) {
    auto view = shown(SRegisterView1::registerView1());
    EXPECT_EQ(view->privacyPolicyLabel->text(), " Privacy Policy.");
    auto& app = host::ui::Application::sharedApplication();
    tap(*view->yearTextField);
    // While any picker is open, a tap on a legal link only closes the picker; after that, taps
    // open the EULA and privacy links in that order.
    tap(*view->eulaLabel); // closes the picker, opens nothing
    EXPECT_TRUE(app.openedURLs().empty());
    EXPECT_TRUE(view->yearFieldPicker->isHidden());
    tap(*view->eulaLabel);
    tap(*view->privacyPolicyLabel);
    EXPECT_EQ(app.openedURLs(),
              (std::vector<std::string>{"https://tessel.example/eula", "https://tessel.example/privacy"}));
}

TEST_F(AccountFormViewsTest, RussianDoublesTheLicenceBox) {
    auto english = SRegisterView1::registerView1();
    double height = english->eulaLabel->superview()->frame().height();
    EXPECT_EQ(std::static_pointer_cast<SHVBox>(english->registerLabel->superview())->spacing(), 4);
    // The language is set before the second factory call, and the test class's destructor puts it
    // back.
    kcs::core::setLanguage("ru");
    auto russian = SRegisterView1::registerView1();
    // Under Russian, the box holding the legal text is built at twice the English height but the
    // same width.
    EXPECT_EQ(russian->eulaLabel->superview()->frame().height(), 2 * height);
    EXPECT_EQ(russian->eulaLabel->superview()->frame().width(), english->eulaLabel->superview()->frame().width());
}

TEST_F(AccountFormViewsTest, SecondStepPopupsAndTooltip) {
    auto view = shown(SRegisterView2::registerView2());
    EXPECT_EQ(view->emailErrorPopup()->text(), "Please enter your email address");
    EXPECT_EQ(view->tooltipPopup()->text(), "Password must contain at least 8 characters");
    EXPECT_EQ(view->passwordErrorPopup()->text(), "Please enter a password");
    EXPECT_EQ(view->RegisterViewlabel->text(), "REGISTER");
    EXPECT_EQ(std::static_pointer_cast<SHVBox>(view->femaleGenderLabel->superview())->spacing(), 8);
    EXPECT_TRUE(view->passwordTextField->isSecureTextEntry());
    // The rule icon opens the tooltip through its own action.
    tap(*view->passwordTooltipButton);
    EXPECT_FALSE(view->tooltipPopup()->isHidden());
    EXPECT_TRUE(view->passwordErrorPopup()->isHidden());
    // The error and the tooltip are not shown together: turning the error on hides the tooltip.
    view->setPasswordErrorVisible(true);
    EXPECT_TRUE(view->tooltipPopup()->isHidden());
    EXPECT_FALSE(view->passwordErrorPopup()->isHidden());
    tapAt(*view, {5, view->bounds().height() - 5});
    EXPECT_TRUE(view->passwordErrorPopup()->isHidden());
}

// The forms on screen: text-dump goldens and screenshots.
class AccountFormScreensTest : public AccountFormViewsTest {
protected:
    // A member initializer, so it runs after the base constructor has set the day, the phone size
    // and the root window.
    std::shared_ptr<VantrelLoginUIImplWrapper> screens = VantrelLoginUIImplWrapper::create();
};

TEST_F(AccountFormScreensTest, FormsOnAPhone) {
    // Each screen is brought to a known state before checkScreen. That call runs the loop for a
    // second, dumps every window and compares the dump with the named golden.
    screens->showSignInView();
    auto signIn = screens->signInView();
    signIn->emailTextField->setText("someone@example");
    signIn->passwordTextField->setText("secret99");
    screens->signInAction();
    // After the sign-in action with these fields, showEmailError(0) must leave the email popup
    // open for the golden.
    screens->showEmailError(0);
    ASSERT_FALSE(signIn->emailErrorPopup()->isHidden());
    checkScreen("sign_in_email_popup_phone");

    screens->showForgotPasswordView();
    // The request is sent with nothing typed into the email field, which puts the form in its
    // error state for the golden.
    screens->requestNewPasswordAction();
    checkScreen("forgot_password_error_phone");

    screens->showRegisterView1();
    auto first = screens->registerView1();
    first->dayTextField->setText("   2");
    tap(*first->monthTextField);
    ASSERT_FALSE(first->monthFieldPicker->isHidden());
    checkScreen("register1_picker_phone");

    screens->showRegisterView2();
    auto second = screens->registerView2();
    tap(*second->passwordTooltipButton);
    ASSERT_FALSE(second->tooltipPopup()->isHidden());
    checkScreen("register2_tooltip_phone");
}

TEST_F(AccountFormScreensTest, SignInOnAPadInLandscape) {
    // The device, the bundle and the root window are switched before a new wrapper is made, since
    // the member wrapper was created for the phone.
    usePadLandscape();
    useBundle(false);
    root = showRootWindow();
    auto padScreens = VantrelLoginUIImplWrapper::create();
    padScreens->showSignInView();
    checkScreen("sign_in_pad_landscape");
}

} // namespace
} // namespace kcs::identity
