/*
 * Drives the account screens controller through its public operations and through simulated taps
 * and typing, then checks what reaches the listener, what each form shows and what stays hidden. A
 * fixture builds a portrait phone screen with a fixed date, a root window, a fresh controller and
 * a recording listener that turns every report into one text line; tests compare those lines, read
 * the controller's test accessors and inspect field backgrounds by image name. A scripted host
 * derived from the recorder answers reports by calling back into the controller, including one
 * that drops the controller mid-report. The last test searches logs, the view tree, the
 * pasteboard, the registry and stored files for a typed password.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AccountScreenTestSupport.h"
#include "VantrelLoginUIImplWrapper.h"
#include "io/Registry.h"

namespace kcs::identity {
namespace {

using host::ui::TouchDriver;

// Records every report as one line.
class RecordingListener : public VantrelViewEventListener {
public:
    // The scripted host below derives from it.
    virtual ~RecordingListener() = default;
    // Each report becomes one line, the kind word followed by its arguments, so tests can compare
    // whole vectors of strings; a TopLeftButton press, for example, records "event 0".
    void onViewEvent(int32_t event) override { add("event " + std::to_string(event)); }
    void onSignIn(const std::string& email, const std::string& password) override {
        add("signIn " + email + " " + password);
    }
    void onRegister(const std::string& email, const std::string& password, int32_t day, int32_t month, int32_t year,
                    const std::string& gender) override {
        // Fields are joined with '|' so empty values stay visible as adjacent bars: a report from
        // the first registration step, with no email, password or gender, reads "register
        // ||7|3|1999|".
        add("register " + email + "|" + password + "|" + std::to_string(day) + "|" + std::to_string(month) + "|" +
            std::to_string(year) + "|" + gender);
    }
    void onRequestNewPassword(const std::string& email) override { add("newPassword " + email); }
    void onValidatePassword(const std::string& password) override { add("validatePassword " + password); }
    void onValidateEmail(const std::string& email) override { add("validateEmail " + email); }

    // The line is stored before `after` runs, so a scripted host already finds its own report in
    // `reports` and may call the controller, or drop it, from inside the report.
    void add(const std::string& line) {
        reports.push_back(line);
        // An empty std::function is skipped, so a plain recorder needs no hook.
        if (after) after(line);
    }
    std::vector<std::string> reports;
    // Runs after each report: a scripted host answers here.
    std::function<void(const std::string&)> after;
};

class AccountFlowTest : public testing::AccountScreenTest {
protected:
    // The listener is held here as a shared_ptr and handed over as a weak_ptr, so resetting
    // `listener` leaves the controller with none. The portrait phone screen gives the 375 by 667
    // backdrop checked by the first test.
    AccountFlowTest() {
        setToday(2016, 6, 15);
        usePhonePortrait();
        root = showRootWindow();
        controller = VantrelLoginUIImplWrapper::create();
        listener = std::make_shared<RecordingListener>();
        controller->setVantrelViewEventListener(listener);
    }

    // Runs the loop for 400 ms after the tap, longer than the 0.3 s form lift, so animations and
    // the tap's actions have finished before a test looks.
    void tap(const host::ui::View& view) {
        TouchDriver::tap(centerOf(view));
        run(400);
    }
    // Typing goes through the field's editing path, firing the callbacks that clear shown errors
    // and restart the validation timer; setText, used elsewhere, changes the text without them,
    // which the forgot-password test relies on.
    static void type(host::ui::TextField& field, const std::string& text) { field.typeTextForTesting(text); }
    // A field without a background yields "", so a comparison fails with a readable value instead
    // of dereferencing null.
    static std::string backgroundOf(const host::ui::TextField& field) {
        return field.background() ? field.background()->name() : "";
    }
    // Returns and clears the recorded lines, so each expectation sees only the reports made since
    // the previous take.
    std::vector<std::string> takeReports() {
        auto reports = listener->reports;
        listener->reports.clear();
        return reports;
    }

    // The root controller of the first window, whose view receives the controller's views and
    // backdrop.
    std::shared_ptr<host::ui::ViewController> root;
    std::shared_ptr<VantrelLoginUIImplWrapper> controller;
    std::shared_ptr<RecordingListener> listener;
};

// Shown views are added to the root view without removing earlier ones, and the backdrop is placed
// between them, so the sign-in view ends below the backdrop and the progress view above it.
TEST_F(AccountFlowTest, BackdropAndViewsStackOnTheFirstWindow) {
    EXPECT_EQ(controller->background()->frame(), host::ui::Rect(0, 0, 375, 667));
    controller->showSignInView();
    controller->showProgressView();
    const auto& subviews = root->view()->subviews();
    ASSERT_EQ(subviews.size(), 3u); // the earlier view stays below the backdrop
    EXPECT_EQ(subviews[0], std::static_pointer_cast<host::ui::View>(controller->signInView()));
    EXPECT_EQ(subviews[1], controller->background());
    EXPECT_EQ(subviews[2], controller->vantrelView());
    // hideView hides the current view and the backdrop together.
    controller->hideView();
    EXPECT_TRUE(controller->vantrelView()->isHidden());
    EXPECT_TRUE(controller->background()->isHidden());

    // The backdrop is sized at create time, so only a controller made after switching to landscape
    // gets 667 by 375; the existing one keeps its portrait frame.
    useBundle(false);
    auto landscape = VantrelLoginUIImplWrapper::create();
    EXPECT_EQ(landscape->background()->frame(), host::ui::Rect(0, 0, 667, 375));
}

// Sign-in checks only for empty fields and stops at the first one: an empty email gets the error
// with the password unchecked, then an empty password gets its own, and a one-character password
// is accepted because sign-in has no length rule.
TEST_F(AccountFlowTest, SignInLooksOnlyForEmptyFields) {
    controller->showSignInView();
    auto view = controller->signInView();
    // Both fields are empty, so no report is sent and only the email field is marked.
    tap(*view->signInButton);
    EXPECT_TRUE(takeReports().empty());
    EXPECT_EQ(view->emailErrorPopup()->text(), "Please enter your email address");
    EXPECT_FALSE(view->emailErrorPopup()->isHidden());
    EXPECT_FALSE(view->emailErrorButton->isHidden());
    EXPECT_EQ(backgroundOf(*view->emailTextField), "glimmet_textbox_error.png");
    EXPECT_EQ(backgroundOf(*view->emailTextFieldleftbox), "glimmet_textbox_error_left.png");
    EXPECT_TRUE(view->passwordErrorButton->isHidden()); // the password is not looked at

    type(*view->emailTextField, "kid@example.com");
    EXPECT_EQ(backgroundOf(*view->emailTextField), "glimmet_textbox.png"); // typing clears at once
    tap(*view->signInButton);
    EXPECT_EQ(view->passwordErrorPopup()->text(), "Please enter a password");
    EXPECT_FALSE(view->passwordErrorButton->isHidden());
    EXPECT_EQ(backgroundOf(*view->passwordTextFieldrightbox), "glimmet_textbox_error_right.png");

    type(*view->passwordTextField, "x");
    tap(*view->signInButton);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"signIn kid@example.com x"});
}

// Registration counts UTF-8 bytes, not characters: "ééé1" is 3×2+1 = 7 bytes and is rejected,
// while "éééé" is 4×2 = 8 bytes and passes. An empty password gets the empty-field message instead
// of the length one.
TEST_F(AccountFlowTest, RegistrationNeedsEightUtf8Bytes) {
    struct Case {
        const char* password;
        bool accepted;
        const char* error;
    };
    const Case cases[] = {
        {"1234567", false, "Password must contain at least 8 characters"},
        {"ééé1", false, "Password must contain at least 8 characters"}, // 7 bytes
        {"", false, "Please enter a password"},
        {"12345678", true, ""},
        {"éééé", true, ""}, // 4 characters, 8 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        // Step one is shown first so that its view can be checked as hidden after a successful
        // registration.
        controller->showRegisterView1();
        auto first = controller->registerView1();
        controller->showRegisterView2();
        auto view = controller->registerView2();
        // setText fills the fields without starting validation timers, so the only report possible
        // is the registration itself.
        view->emailTextField->setText("kid@example.com");
        view->passwordTextField->setText(c.password);
        tap(*view->registerButton);
        // Accepted registrations report day, month and year 0 because step one was never
        // continued, and gender "male" because no gender button was tapped.
        if (c.accepted) {
            EXPECT_EQ(takeReports(), std::vector<std::string>{"register kid@example.com|" + std::string(c.password) +
                                                              "|0|0|0|male"});
            EXPECT_TRUE(first->isHidden());
            EXPECT_TRUE(view->isHidden());
        } else {
            EXPECT_TRUE(takeReports().empty());
            EXPECT_EQ(view->passwordErrorPopup()->text(), c.error);
            EXPECT_FALSE(view->passwordErrorPopup()->isHidden());
            // On a password error the tooltip button is hidden while the error popup shows in its
            // place.
            EXPECT_TRUE(view->passwordTooltipButton->isHidden());
            EXPECT_EQ(backgroundOf(*view->passwordTextField), "glimmet_textbox_error.png");
        }
    }
    // An empty email is reported first; the password is not looked at.
    controller->showRegisterView2();
    auto view = controller->registerView2();
    // The email field stays empty, so the one-character password is never checked against the
    // length rule.
    type(*view->passwordTextField, "1");
    tap(*view->gender_female_button);
    EXPECT_TRUE(controller->isGenderFemaleSelected());
    tap(*view->registerButton);
    EXPECT_EQ(view->emailErrorPopup()->text(), "Please enter your email address");
    EXPECT_FALSE(view->passwordErrorButton->isHidden() && !view->passwordErrorPopup()->isHidden());
    // The password popup stays closed because the check stopped at the email.
    EXPECT_TRUE(view->passwordErrorPopup()->isHidden());
}

// An email error that answered a validation request shows only its icon; a submit with an empty
// password then colours the email field too, and one with a short password leaves it alone.
TEST_F(AccountFlowTest, AnEmptyPasswordSubmitMarksTheEmailFieldWhoseErrorIconShows) {
    // Each case submits after an email error of kind 2 that showed only its icon; the expected
    // backgrounds say whether the email field is coloured again.
    struct Case {
        const char* password;
        const char* emailBackground;
        const char* emailLeftBackground;
    };
    const Case cases[] = {{"", "glimmet_textbox_error.png", "glimmet_textbox_error_left.png"},
                          {"1234", "glimmet_textbox.png", "glimmet_textbox_left.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        controller->showRegisterView2();
        auto view = controller->registerView2();
        type(*view->emailTextField, "kid@example.com");
        // No submit has happened yet, so kind 2 shows only the icon and leaves the field
        // background plain, as the two assertions require.
        controller->showEmailError(2);
        ASSERT_FALSE(view->emailErrorButton->isHidden());
        ASSERT_EQ(backgroundOf(*view->emailTextField), "glimmet_textbox.png");
        view->passwordTextField->setText(c.password);
        tap(*view->registerButton);
        EXPECT_TRUE(takeReports().empty());
        EXPECT_EQ(backgroundOf(*view->emailTextField), c.emailBackground);
        EXPECT_EQ(backgroundOf(*view->emailTextFieldLeft), c.emailLeftBackground);
        EXPECT_EQ(backgroundOf(*view->passwordTextField), "glimmet_textbox_error.png");
        EXPECT_TRUE(view->emailErrorPopup()->isHidden()); // only the field is marked again
    }
}

// The date fields carry three leading blanks that the parser skips. With the month empty, continue
// marks only the month field and reports nothing.
TEST_F(AccountFlowTest, ContinueChecksTheDateFields) {
    controller->showRegisterView1();
    auto view = controller->registerView1();
    view->dayTextField->setText("   7");
    view->yearTextField->setText("   1999");
    tap(*view->continueButton);
    EXPECT_TRUE(takeReports().empty());
    EXPECT_EQ(backgroundOf(*view->monthTextField), "glimmet_datemonthyear_button_error.png");
    EXPECT_EQ(backgroundOf(*view->dayTextField), "glimmet_datemonthyear_button.png");

    // monthArray()[2] is the third entry, reported as month 3: the index plus one.
    view->monthTextField->setText("   " + SUtils::monthArray()[2]);
    // While a picker is open, continue only closes it; the following continue sends the report.
    view->dayFieldPicker->setHidden(false);
    tap(*view->continueButton);
    EXPECT_TRUE(takeReports().empty());
    EXPECT_TRUE(view->dayFieldPicker->isHidden());

    tap(*view->continueButton);
    // Step one reports only the date, so email, password and gender are empty: "register
    // ||7|3|1999|".
    EXPECT_EQ(takeReports(), std::vector<std::string>{"register ||7|3|1999|"});
}

// Parsing skips leading blanks, clamps an overflowing day to 2147483647, the largest int32_t,
// ignores trailing text after the digits of "1999x" and matches "Mar" despite trailing blanks and
// a newline.
TEST_F(AccountFlowTest, DateOfBirthParsingSkipsBlanksClampsAndKeepsAnUnknownMonth) {
    controller->showRegisterView1();
    auto view = controller->registerView1();
    view->dayTextField->setText("   99999999999999999999");
    view->monthTextField->setText("   Mar \n");
    view->yearTextField->setText("   1999x");
    // Called directly rather than by tap, so no picker or run-loop step is involved.
    controller->continueAction();
    EXPECT_EQ(controller->selectedDay(), 2147483647);
    EXPECT_EQ(controller->selectedMonth(), 3);
    EXPECT_EQ(controller->selectedYear(), 1999);
    // An unrecognised month name leaves the previously parsed month 3 in place instead of
    // resetting it.
    view->monthTextField->setText("   Brumaire");
    controller->continueAction();
    EXPECT_EQ(controller->selectedMonth(), 3);
}

TEST_F(AccountFlowTest, NewPasswordRequestChecksTheField) {
    struct Case {
        const char* email;
        const char* error;
    };
    // An empty field gets the empty-address message, while a field of blanks and a newline counts
    // as present but invalid.
    for (const Case& c : {Case{"", "Please enter your email address"}, Case{"  \n ", "Please enter a valid email address"}}) {
        controller->showForgotPasswordView();
        auto view = controller->forgotPasswordView();
        view->emailTextField->setText(c.email);
        tap(*view->sendRequestButton);
        EXPECT_EQ(view->emailErrorPopup()->text(), c.error);
        EXPECT_FALSE(view->emailErrorButton->isHidden());
        EXPECT_EQ(backgroundOf(*view->emailTextField), "glimmet_textbox_error.png");
    }
    // A visible error icon blocks the request until the field changes.
    auto view = controller->forgotPasswordView();
    // setText leaves the icon from the last loop round showing, and that icon blocks the request.
    view->emailTextField->setText("kid@example.com");
    tap(*view->sendRequestButton);
    EXPECT_TRUE(takeReports().empty());
    type(*view->emailTextField, " ");
    tap(*view->sendRequestButton);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"newPassword kid@example.com "});
}

// The timer restarts on every change: "a" at 0 ms, then "b" at 1500 ms, so the single report comes
// at 3500 ms with "ab", not at 2000 ms.
TEST_F(AccountFlowTest, ValidationReportsComeTwoSecondsAfterTheLastChange) {
    controller->showSignInView();
    auto view = controller->signInView();
    type(*view->emailTextField, "a");
    run(1500);
    type(*view->emailTextField, "b");
    run(1999);
    EXPECT_TRUE(listener->reports.empty());
    run(1);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"validateEmail ab"});
    // Each change yields one report; nothing repeats later.
    run(5000);
    EXPECT_TRUE(listener->reports.empty());
    // Typed, then cleared: nothing for an empty field.
    type(*view->passwordTextField, "p");
    // The field is empty again when the timer fires, so no report is sent.
    view->passwordTextField->deleteBackwardForTesting();
    run(3000);
    EXPECT_TRUE(takeReports().empty());
    type(*view->passwordTextField, "pw");
    run(2000);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"validatePassword pw"});
}

// Kinds 2 and 3 have their own messages, and any other kind, here 0 and 7, falls back to the
// generic one. Before a submit only the icon shows; after a submit the popup opens and the field
// turns red.
TEST_F(AccountFlowTest, EmailErrorKindsOnEachFormBeforeAndAfterASubmit) {
    struct Kind {
        int32_t kind;
        const char* text;
    };
    const Kind kinds[] = {{2, "This email address has already been registered"},
                          {3, "Email address not found"},
                          {0, "Please enter a valid email address"},
                          {7, "Please enter a valid email address"}};
    for (const Kind& k : kinds) {
        for (bool submitted : {false, true}) {
            SCOPED_TRACE(std::to_string(k.kind) + (submitted ? " after submit" : " before submit"));
            // Sign-in.
            controller->showSignInView();
            auto signIn = controller->signInView();
            signIn->emailTextField->setText("kid@example.com");
            signIn->passwordTextField->setText("secret99");
            if (submitted) tap(*signIn->signInButton);
            controller->showEmailError(k.kind);
            EXPECT_EQ(signIn->emailErrorPopup()->text(), k.text);
            EXPECT_FALSE(signIn->emailErrorButton->isHidden());
            EXPECT_EQ(signIn->emailErrorPopup()->isHidden(), !submitted);
            EXPECT_EQ(backgroundOf(*signIn->emailTextField),
                      submitted ? "glimmet_textbox_error.png" : "glimmet_textbox.png");
            // Typing clears the shown error, so the next round starts with the sign-in form
            // unmarked.
            signIn->emailTextField->typeTextForTesting(" "); // clears the error for the next round
            // Forgot password.
            controller->showForgotPasswordView();
            auto forgot = controller->forgotPasswordView();
            forgot->emailTextField->setText("kid@example.com");
            if (submitted) tap(*forgot->sendRequestButton);
            controller->showEmailError(k.kind);
            EXPECT_EQ(forgot->emailErrorPopup()->text(), k.text);
            EXPECT_EQ(forgot->emailErrorPopup()->isHidden(), !submitted);
            // Second registration step.
            controller->showRegisterView2();
            auto second = controller->registerView2();
            second->emailTextField->setText("kid@example.com");
            second->passwordTextField->setText("secret99");
            // Called directly rather than by tap; either way it counts as a submit for the error
            // that follows.
            if (submitted) controller->registerAction();
            controller->showEmailError(k.kind);
            EXPECT_EQ(second->emailErrorPopup()->text(), k.text);
            EXPECT_EQ(second->emailErrorPopup()->isHidden(), !submitted);
            // Drops the sign-in, registration and validation reports so they cannot leak into the
            // next round's checks.
            takeReports();
        }
    }
    auto lines = platformLines();
    // Kind 7 passes through three forms in two rounds, giving 3×2 = 6 platform lines carrying its
    // number.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "showEmailError: 7"), 6);
}

// Before a submit, a network failure leaves the sign-in view on screen; after one it replaces and
// hides that view, and its back button reports TopLeftButton.
TEST_F(AccountFlowTest, NetworkFailureShowsOnlyAfterASubmit) {
    controller->showSignInView();
    controller->showNetworkFailureView();
    EXPECT_EQ(controller->vantrelView(), std::static_pointer_cast<host::ui::View>(controller->signInView()));
    auto view = controller->signInView();
    view->emailTextField->setText("kid@example.com");
    view->passwordTextField->setText("pw");
    tap(*view->signInButton);
    takeReports();
    controller->showNetworkFailureView();
    auto failure = std::dynamic_pointer_cast<SNetworkFailureView>(controller->vantrelView());
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(view->isHidden());
    tap(*failure->backButton);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"event 0"});
}

TEST_F(AccountFlowTest, ReshownViewsComeBackFilledWithTheirPopupsClosed) {
    controller->showSignInView();
    auto first = controller->signInView();
    type(*first->emailTextField, "kid@example.com");
    type(*first->passwordTextField, "longenough");
    // The submit records the email and password that the reshown view is later filled from.
    tap(*first->signInButton);
    controller->showPasswordError();
    controller->showEmailError(3);
    // Showing sign-in again restores the remembered fields and error icons and messages, but with
    // both popups closed.
    controller->showSignInView();
    auto again = controller->signInView();
    EXPECT_EQ(again->emailTextField->text(), "kid@example.com");
    EXPECT_EQ(again->passwordTextField->text(), "longenough");
    EXPECT_FALSE(again->emailErrorButton->isHidden());
    EXPECT_EQ(again->emailErrorPopup()->text(), "Email address not found");
    EXPECT_FALSE(again->passwordErrorButton->isHidden());
    EXPECT_EQ(again->passwordErrorPopup()->text(), "Wrong password");
    EXPECT_TRUE(again->emailErrorPopup()->isHidden());
    EXPECT_TRUE(again->passwordErrorPopup()->isHidden());

    takeReports();
    // The date typed on the first registration step survives a trip to the help page.
    controller->showRegisterView1();
    auto step = controller->registerView1();
    step->dayTextField->setText("   7");
    step->monthTextField->setText("   Mar");
    step->yearTextField->setText("   1999");
    // The question button reports TopLeftButton; the typed date must survive showing the tutorial
    // and coming back.
    tap(*step->questionButton);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"event 0"});
    controller->showTutorialView(9);
    controller->showRegisterView1();
    auto back = controller->registerView1();
    EXPECT_EQ(back->dayTextField->text(), "   7");
    EXPECT_EQ(back->monthTextField->text(), "   Mar");
    EXPECT_EQ(back->yearTextField->text(), "   1999");

    // The forgot-password view keeps the submitted address until the sign-in view comes back.
    controller->showForgotPasswordView();
    auto forgot = controller->forgotPasswordView();
    forgot->emailTextField->setText("kid@example.com");
    // The submitted address is kept for the forgot-password view, and showing sign-in again drops
    // it, so the later view starts empty.
    tap(*forgot->sendRequestButton);
    controller->showForgotPasswordView();
    EXPECT_EQ(controller->forgotPasswordView()->emailTextField->text(), "kid@example.com");
    controller->showSignInView();
    controller->showForgotPasswordView();
    EXPECT_EQ(controller->forgotPasswordView()->emailTextField->text(), "");
}

// Pages 9 to 11 each have a picture and text; only page 11 gives the next button a highlighted
// image, and next always reports BottomRightButton.
TEST_F(AccountFlowTest, TutorialPages) {
    struct Page {
        int page;
        const char* picture;
        const char* text;
    };
    const Page pages[] = {{9, "save_online.png", "Save scores, stars and achievements online!"},
                          {10, "sf_help_sync.png", "Continue playing on another device!"},
                          {11, "powerup_help.png", "Use the same characters and credits on your iPhone, iPod touch and iPad!"}};
    for (const Page& p : pages) {
        controller->showTutorialView(p.page);
        auto info = std::dynamic_pointer_cast<SInfoView>(controller->vantrelView());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->imageView->image()->name(), p.picture);
        EXPECT_EQ(info->label->text(), p.text);
        EXPECT_EQ(info->nextButton->imageForState(host::ui::CONTROL_STATE_HIGHLIGHTED) != nullptr, p.page == 11);
        tap(*info->nextButton);
        EXPECT_EQ(takeReports(), std::vector<std::string>{"event 2"});
    }
    // A page outside 9 to 11 leaves the label empty and the image view without an image.
    controller->showTutorialView(12);
    auto info = std::dynamic_pointer_cast<SInfoView>(controller->vantrelView());
    EXPECT_EQ(info->label->text(), "");
    EXPECT_EQ(info->imageView->image(), nullptr);
}

TEST_F(AccountFlowTest, EveryWiredControlAndLinkReportsOncePerTap) {
    struct Wired {
        std::function<void()> show;
        std::function<std::shared_ptr<host::ui::View>()> control;
        const char* report;
    };
    // The lambdas capture this copy of the shared_ptr by value, keeping the controller they call
    // alive.
    auto c = controller;
    const Wired wired[] = {
        {[c] { c->showSignInView(); }, [c] { return c->signInView()->closeButton; }, "event 1"},
        {[c] { c->showSignInView(); }, [c] { return c->signInView()->questionButton; }, "event 0"},
        {[c] { c->showSignInView(); }, [c] { return c->signInView()->forgotPasswordLabel; }, "event 6"},
        {[c] { c->showSignInView(); }, [c] { return c->signInView()->registerLabel; }, "event 3"},
        {[c] { c->showRegisterView1(); }, [c] { return c->registerView1()->backButton; }, "event 1"},
        {[c] { c->showRegisterView1(); }, [c] { return c->registerView1()->questionButton; }, "event 0"},
        {[c] { c->showRegisterView2(); }, [c] { return c->registerView2()->backButton; }, "event 0"},
        {[c] { c->showRegisterView2(); }, [c] { return c->registerView2()->closeButton; }, "event 1"},
        {[c] { c->showForgotPasswordView(); }, [c] { return c->forgotPasswordView()->backButton; }, "event 0"},
        {[c] { c->showPasswordResetSuccessView(); },
         [c] { return std::static_pointer_cast<SPasswordResetConfirmationView>(c->vantrelView())->okButton; }, "event 2"},
        {[c] { c->showAccountNotVerifiedView(); },
         [c] { return std::static_pointer_cast<SAccountNotVerifiedView>(c->vantrelView())->okButton; }, "event 2"},
        {[c] { c->showRegisterAccountSuccessView(); },
         [c] { return std::static_pointer_cast<SThanksForRegisteringView>(c->vantrelView())->okButton; }, "event 2"},
        {[c] { c->showRegistrationFailureView(); },
         [c] { return std::static_pointer_cast<SRegistrationFailureView>(c->vantrelView())->okButton; }, "event 2"},
    };
    // Each row shows its view, taps one control and expects exactly one report; hideView after
    // each row keeps one view from covering the next.
    for (const Wired& w : wired) {
        w.show();
        auto control = w.control();
        // Names the control's class in the trace, so a failing row can be identified.
        SCOPED_TRACE(w.report + std::string(" ") + control->className());
        tap(*control);
        EXPECT_EQ(takeReports(), std::vector<std::string>{w.report});
        controller->hideView();
    }
    // The gender buttons act once each way.
    controller->showRegisterView2();
    auto view = controller->registerView2();
    tap(*view->gender_female_button);
    // The selected gender button shows its "on" image; tapping male afterwards clears the female
    // selection.
    EXPECT_EQ(view->gender_female_button->imageForState(host::ui::CONTROL_STATE_NORMAL)->name(), "glimmet_gender_button_on.png");
    tap(*view->gender_male_button);
    EXPECT_FALSE(controller->isGenderFemaleSelected());
}

TEST_F(AccountFlowTest, WithoutAListenerChecksStillRunAndNothingIsReported) {
    // Drops the only strong reference to the listener, so the controller's weak_ptr expires and
    // counts as none.
    listener.reset();
    controller->showSignInView();
    auto view = controller->signInView();
    // Local checks still run and show the email popup even with no listener.
    tap(*view->signInButton);
    EXPECT_FALSE(view->emailErrorPopup()->isHidden());
    view->emailTextField->setText("kid@example.com");
    view->passwordTextField->setText("pw");
    // With valid fields and the close button, reports are produced with nowhere to go; the test
    // passes as long as these taps complete.
    tap(*view->signInButton);
    tap(*view->closeButton);
}

// Focusing a field lifts the form by LIFT_POINTS, 50, over 0.3 s; return on the email moves focus
// to the password, and return on the password resigns focus and lowers the form.
TEST_F(AccountFlowTest, FocusLiftsTheFormAndLowersItAgain) {
    controller->showSignInView();
    auto view = controller->signInView();
    double y = view->frame().minY();
    view->emailTextField->becomeFirstResponder();
    run(400);
    EXPECT_EQ(view->frame().minY(), y - 50);
    view->emailTextField->pressReturnForTesting();
    run(400);
    EXPECT_TRUE(view->passwordTextField->isFirstResponder());
    // The form is lowered as the email field resigns and lifted again as the password field takes
    // focus, ending 50 points up.
    EXPECT_EQ(view->frame().minY(), y - 50); // lowered, then lifted again
    view->passwordTextField->pressReturnForTesting();
    run(400);
    EXPECT_FALSE(view->passwordTextField->isFirstResponder());
    EXPECT_EQ(view->frame().minY(), y);

    controller->showRegisterView2();
    controller->registerView2()->emailTextField->becomeFirstResponder();
    auto lines = platformLines();
    // The lift on the second registration step is seen through the platform line it writes.
    EXPECT_EQ(lines.back(), "startAnimateSignInView -  SRegisterView2 not hidden");
}

// The host of a real application, scripted: it answers as an account service would.
class ScriptedHost : public RecordingListener {
public:
    // Held weakly so the host does not keep the controller alive.
    std::weak_ptr<VantrelLoginUIImplWrapper> screens;
};

TEST_F(AccountFlowTest, ScriptedHostSignsInAndShowsTheWrongEmail) {
    auto host = std::make_shared<ScriptedHost>();
    host->screens = controller;
    controller->setVantrelViewEventListener(host);
    // The hook runs inside the report, so showProgressView is a re-entrant call into the
    // controller; the prefix test rfind(..., 0) == 0 selects sign-in reports.
    host->after = [&host](const std::string& report) {
        auto screens = host->screens.lock();
        if (report.rfind("signIn ", 0) == 0) screens->showProgressView();
    };
    controller->showSignInView();
    auto view = controller->signInView();
    type(*view->emailTextField, "nobody@example.com");
    type(*view->passwordTextField, "secret99");
    tap(*view->signInButton);
    ASSERT_EQ(host->reports.back(), "signIn nobody@example.com secret99");
    EXPECT_NE(controller->progressView(), nullptr);
    // The account service does not know the address.
    controller->hideProgressView();
    controller->showSignInView();
    // Called after a submit, so the popup is open and the field is red at once.
    controller->showEmailError(3);
    auto shown = controller->signInView();
    EXPECT_EQ(shown->emailTextField->text(), "nobody@example.com");
    EXPECT_FALSE(shown->emailErrorPopup()->isHidden());
    EXPECT_EQ(shown->emailErrorPopup()->text(), "Email address not found");
    EXPECT_EQ(backgroundOf(*shown->emailTextField), "glimmet_textbox_error.png");
    // After another view, the sign-in view shows the icon with its popup closed.
    controller->showTutorialView(9);
    controller->showSignInView();
    auto later = controller->signInView();
    EXPECT_FALSE(later->emailErrorButton->isHidden());
    EXPECT_TRUE(later->emailErrorPopup()->isHidden());
    // A tap on the icon opens it.
    tap(*later->emailErrorButton);
    EXPECT_FALSE(later->emailErrorPopup()->isHidden());
}

TEST_F(AccountFlowTest, ScriptedHostRegistersInTwoStepsAndForgetsAPassword) {
    auto host = std::make_shared<ScriptedHost>();
    host->screens = controller;
    controller->setVantrelViewEventListener(host);
    // Each report drives the next screen: step one's exact date report opens step two, a
    // registration with an email opens the success view, and a new-password request opens the
    // reset confirmation.
    host->after = [&host](const std::string& report) {
        auto screens = host->screens.lock();
        // "   Jun" parses to month 6, so step one reports "register ||2|6|1996|".
        if (report == "register ||2|6|1996|") screens->showRegisterView2();
        if (report.rfind("register kid@", 0) == 0) screens->showRegisterAccountSuccessView();
        if (report.rfind("newPassword ", 0) == 0) screens->showPasswordResetSuccessView();
    };
    controller->showRegisterView1();
    auto step1 = controller->registerView1();
    step1->dayTextField->setText("   2");
    step1->monthTextField->setText("   Jun");
    step1->yearTextField->setText("   1996");
    tap(*step1->continueButton);
    auto step2 = controller->registerView2();
    ASSERT_NE(step2, nullptr);
    type(*step2->emailTextField, "kid@example.com");
    type(*step2->passwordTextField, "secret99");
    tap(*step2->gender_female_button);
    tap(*step2->registerButton);
    // The final report joins the date kept from step one with step two's email, password and
    // gender.
    EXPECT_EQ(host->reports.back(), "register kid@example.com|secret99|2|6|1996|female");
    auto thanks = std::dynamic_pointer_cast<SThanksForRegisteringView>(controller->vantrelView());
    ASSERT_NE(thanks, nullptr);
    EXPECT_EQ(thanks->registrationEmail->text(), "kid@example.com");
    // The success view shows the registered address in opaque red, the colour (1, 0, 0, 1).
    EXPECT_EQ(thanks->registrationEmail->textColor(), (host::ui::Color{1, 0, 0, 1}));
    EXPECT_TRUE(step1->isHidden());
    EXPECT_TRUE(step2->isHidden());

    controller->showForgotPasswordView();
    auto forgot = controller->forgotPasswordView();
    type(*forgot->emailTextField, "kid@example.com");
    tap(*forgot->sendRequestButton);
    EXPECT_NE(std::dynamic_pointer_cast<SPasswordResetConfirmationView>(controller->vantrelView()), nullptr);
}

// The listener drops the fixture's controller from inside the registration report; the tap must
// finish and the views stay hidden.
TEST_F(AccountFlowTest, AListenerMayDropTheControllerInsideARegistration) {
    auto host = std::make_shared<ScriptedHost>();
    controller->setVantrelViewEventListener(host);
    // Captures `this` so the hook resets the fixture's member, not a copy of it.
    host->after = [this](const std::string&) { controller.reset(); };
    controller->showRegisterView2();
    auto view = controller->registerView2();
    type(*view->emailTextField, "kid@example.com");
    type(*view->passwordTextField, "secret99");
    // Keeps the button referenced by the test for the duration of the tap.
    auto button = view->registerButton;
    tap(*button);
    EXPECT_EQ(controller, nullptr);
    EXPECT_EQ(host->reports.back(), "register kid@example.com|secret99|0|0|0|male");
    EXPECT_TRUE(view->isHidden());
    // Its timers are gone with it.
    type(*view->emailTextField, "x");
    run(3000);
    EXPECT_EQ(host->reports.size(), 1u);
}

// Every file under `root`, concatenated.
std::string allFiles(const std::string& root) {
    std::string all;
    if (!std::filesystem::exists(root)) return all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all += std::string((std::istreambuf_iterator<char>(in)), {});
    }
    return all;
}

// A distinctive password and email are typed into every form, left for 2500 ms so the 2 s
// validation reports fire, submitted and shown with errors, then searched for everywhere except
// the listener's reports.
TEST_F(AccountFlowTest, ThePasswordLeavesOnlyThroughTheListener) {
    const std::string password = "Sentinel-Pw-8842";
    const std::string email = "sentinel.mail@example.com";
    controller->showSignInView();
    auto signIn = controller->signInView();
    type(*signIn->emailTextField, email);
    type(*signIn->passwordTextField, password);
    run(2500);
    tap(*signIn->signInButton);
    controller->showEmailError(3);
    controller->showPasswordError();
    controller->showSignInView();

    controller->showRegisterView2();
    auto second = controller->registerView2();
    type(*second->emailTextField, email);
    type(*second->passwordTextField, password);
    run(2500);
    controller->showEmailError(2);
    tap(*second->registerButton);

    controller->showForgotPasswordView();
    auto forgot = controller->forgotPasswordView();
    type(*forgot->emailTextField, email);
    tap(*forgot->sendRequestButton);
    controller->showForgotPasswordView();
    controller->showAccountNotVerifiedView();
    controller->showRegisterAccountSuccessView();

    // It reached the listener, and nowhere else.
    bool reported = false;
    // The password must have reached the listener at least once, so the negative searches below
    // are not passing merely because nothing was typed.
    for (const auto& report : listener->reports) reported = reported || report.find(password) != std::string::npos;
    EXPECT_TRUE(reported);
    std::string dump;
    for (const auto& w : host::ui::Application::sharedApplication().windows()) dump += host::ui::dumpViewTree(*w);
    EXPECT_EQ(dump.find(password), std::string::npos);
    // Log and platform lines must hold neither the password nor the email.
    for (const auto& line : env.log().lines()) {
        EXPECT_EQ(line.find(password), std::string::npos) << line;
        EXPECT_EQ(line.find(email), std::string::npos) << line;
    }
    for (const auto& line : platformLines()) {
        EXPECT_EQ(line.find(password), std::string::npos) << line;
        EXPECT_EQ(line.find(email), std::string::npos) << line;
    }
    for (const auto& line : uiLog) EXPECT_EQ(line.find(password), std::string::npos) << line;
    EXPECT_EQ(host::ui::Pasteboard::generalPasteboard().string(), std::nullopt);
    {
        // The accessor is kept within this block while the registry root is read as a string.
        io::RegistryAccessor accessor;
        EXPECT_EQ(io::RegistryAccessor::getRoot().toString().find(password), std::string::npos);
    }
    EXPECT_EQ(allFiles(env.dataRoot()).find(password), std::string::npos);
    std::string error;
    // Rendering a screenshot must succeed with the password still typed into the forms.
    ASSERT_TRUE(host::render::writeScreenshot(env.temp().file("leak.png"), error)) << error;
    // Releasing the controller here runs its destructor within the test, which wipes the
    // remembered password.
    controller.reset();
}

} // namespace
} // namespace kcs::identity
