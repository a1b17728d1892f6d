/*
 * Declares four account form views as host::ui views, each reachable through a static factory that
 * returns a shared pointer and each overriding className with its own class name. The forms with
 * text fields act as their own TextFieldDelegate, while SRegisterView1 serves as data source and
 * delegate for its three date pickers and keeps the picked day, month and year as plain ints.
 * Error popups are private members that only the class itself can replace, and others read them
 * through const getters. All subviews are public shared-pointer outlets, filled when a form is
 * built and read by its own methods and by callers.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AccountToolkit.h"
#include "host/ui/Control.h"
#include "host/ui/GestureRecognizer.h"
#include "host/ui/Label.h"
#include "host/ui/Pickers.h"
#include "host/ui/TextField.h"

// The account screens' forms: sign-in, forgot password and the two registration steps. Each loads
// from its nib (SUtils::nibNameForClass), sets its texts and fonts when it wakes, handles taps on
// its own surface (popups, pickers, focus) and leaves every decision to the flow controller.
// Main thread only.
namespace kcs::identity {

using TextFieldPtr = std::shared_ptr<host::ui::TextField>;
using ButtonPtr = std::shared_ptr<host::ui::Button>;
using LabelPtr = std::shared_ptr<host::ui::Label>;

// Sign-in form with separate error texts, visibility setters, toggles and popups for the email
// field and the password field.
class SSignInView : public host::ui::View, public host::ui::TextFieldDelegate {
public:
    using View::View;
    static std::shared_ptr<SSignInView> signInView();
    std::string className() const override { return "SSignInView"; }
    void awakeFromNib() override;

    void setEmailErrorText(const std::string& text);
    void setPasswordErrorText(const std::string& text);
    void setEmailErrorVisible(bool visible);
    void setPasswordErrorVisible(bool visible);
    void toggleEmailErrorPopup();
    void togglePasswordErrorPopup();
    bool textFieldShouldReturn(host::ui::TextField& field) override;
    void onTap(host::ui::GestureRecognizer& recognizer);

    // Const references to popups the view owns, so callers can inspect or show them but cannot
    // swap the pointer itself.
    const std::shared_ptr<SErrorPopup>& emailErrorPopup() const { return m_emailErrorPopup; }
    const std::shared_ptr<SErrorPopup>& passwordErrorPopup() const { return m_passwordErrorPopup; }

    // Outlets are public shared pointers so the nib builder can assign them after construction,
    // and each stays null until assigned.
    TextFieldPtr emailTextField, passwordTextField;
    ButtonPtr closeButton, questionButton, signInButton;
    LabelPtr dontHaveAccountLabel, registerLabel, forgotPasswordLabel;
    TextFieldPtr emailTextFieldleftbox, emailTextFieldrightbox, passwordTextFieldleftbox, passwordTextFieldrightbox;
    ButtonPtr emailErrorButton, passwordErrorButton;
    ButtonPtr emailRightPadding, passwordRightPadding;

private:
    std::shared_ptr<SErrorPopup> m_emailErrorPopup;
    std::shared_ptr<SErrorPopup> m_passwordErrorPopup;
};

// Forgot-password form, with a single email field and one error popup that toggleEmailErrorLabel
// works on.
class SForgotPasswordView : public host::ui::View, public host::ui::TextFieldDelegate {
public:
    using View::View;
    static std::shared_ptr<SForgotPasswordView> forgotPasswordView();
    std::string className() const override { return "SForgotPasswordView"; }
    void awakeFromNib() override;

    void setEmailErrorText(const std::string& text);
    void setEmailErrorVisible(bool visible);
    void toggleEmailErrorLabel();
    bool textFieldShouldReturn(host::ui::TextField& field) override;
    void onTapForgotPassword(host::ui::GestureRecognizer& recognizer);

    const std::shared_ptr<SErrorPopup>& emailErrorPopup() const { return m_emailErrorPopup; }

    ButtonPtr backButton, sendRequestButton;
    TextFieldPtr emailTextField;
    ButtonPtr emailErrorButton;
    TextFieldPtr emailTextFieldLeft, emailTextFieldRight;
    LabelPtr mainLabel, enterEmailAddressLabel;
    ButtonPtr emailRightPadding;

private:
    std::shared_ptr<SErrorPopup> m_emailErrorPopup;
};

// First registration step, asking for the date of birth through three picker views; one object is
// data source and delegate for all of them, so each callback must tell the pickers apart, which
// listOf does by returning the matching list.
class SRegisterView1 : public host::ui::View,
                       public host::ui::PickerViewDataSource,
                       public host::ui::PickerViewDelegate {
public:
    using View::View;
    static std::shared_ptr<SRegisterView1> registerView1();
    std::string className() const override { return "SRegisterView1"; }
    void awakeFromNib() override;

    static std::string stringWithStringAndLeadingSpaces(const std::string& text, int count);
    void initPickerViews();
    int numberOfComponentsInPickerView(host::ui::PickerView& picker) override;
    int numberOfRowsInComponent(host::ui::PickerView& picker, int component) override;
    std::optional<std::string> titleForRow(host::ui::PickerView& picker, int row, int component) override;
    void didSelectRow(host::ui::PickerView& picker, int row, int component) override;

    void dayTextFieldpressed();
    void monthTextFieldpressed();
    void yearTextFieldpressed();
    void dayPickerpressed();
    void monthPickerpressed();
    void yearPickerpressed();
    // Selected day of month; the member starts at 0, so 0 means no day has been chosen yet.
    int date() const { return m_selectedDay; }
    // 1 to 12; 0 before a choice.
    int month() const { return m_selectedMonth; }
    // Selected year, likewise 0 until one is picked.
    int year() const { return m_selectedYear; }
    void handleEulaLabelTapGestureRecognizer();
    void handlePrivacyPolicyLabelTapGestureRecognizer();
    void handleTapGestureRecognizer(host::ui::GestureRecognizer& recognizer);

    ButtonPtr backButton, questionButton, continueButton;
    std::shared_ptr<host::ui::PickerView> dayFieldPicker, monthFieldPicker, yearFieldPicker;
    TextFieldPtr dayTextField, monthTextField, yearTextField;
    LabelPtr registerLabel, screenNumberLabel, tosLabel, dobLabel, eulaLabel, andLabel, privacyPolicyLabel;

private:
    // The list a picker shows, or null for a picker of another view.
    const std::vector<std::string>* listOf(const host::ui::PickerView& picker) const;
    // Takes a text field, the picker that belongs to it and a name used when logging.
    void fieldPressed(host::ui::TextField& field, host::ui::PickerView& picker, const char* logName);
    bool anyPickerShown() const;

    // Row titles for the day, month and year pickers respectively.
    std::vector<std::string> m_dateArray;
    std::vector<std::string> m_monthArray;
    std::vector<std::string> m_yearArray;
    // Both triples start at 0, and the current values are kept apart from the selected ones that
    // date(), month() and year() return.
    int m_currentDay = 0, m_currentMonth = 0, m_currentYear = 0;
    int m_selectedDay = 0, m_selectedMonth = 0, m_selectedYear = 0;
};

// Second registration step, with email, password and a gender choice, plus a third popup that
// serves as the password tooltip.
class SRegisterView2 : public host::ui::View, public host::ui::TextFieldDelegate {
public:
    using View::View;
    static std::shared_ptr<SRegisterView2> registerView2();
    std::string className() const override { return "SRegisterView2"; }
    void awakeFromNib() override;

    void setEmailErrorText(const std::string& text);
    void setPasswordErrorText(const std::string& text);
    void setEmailErrorVisible(bool visible);
    // Hides the tooltip first.
    void setPasswordErrorVisible(bool visible);
    void toggleEmailErrorPopup();
    void togglePasswordErrorPopup();
    void toggleTooltipPopup();
    bool textFieldShouldReturn(host::ui::TextField& field) override;
    void handleTapGestureRecognizer(host::ui::GestureRecognizer& recognizer);

    const std::shared_ptr<SErrorPopup>& emailErrorPopup() const { return m_emailErrorPopup; }
    const std::shared_ptr<SErrorPopup>& passwordErrorPopup() const { return m_passwordErrorPopup; }
    // The tooltip popup shares the SErrorPopup type with the two error popups.
    const std::shared_ptr<SErrorPopup>& tooltipPopup() const { return m_tooltipPopup; }

    TextFieldPtr emailTextField, passwordTextField;
    ButtonPtr backButton, closeButton, registerButton;
    ButtonPtr gender_male_button, gender_female_button;
    ButtonPtr emailErrorButton, passwordErrorButton, passwordTooltipButton;
    LabelPtr RegisterViewlabel, screenNumberlabel, genderLabel, maleGenderLabel, femaleGenderLabel;
    ButtonPtr emailRightPadding, passwordRightPadding;
    TextFieldPtr emailTextFieldLeft, emailTextFieldRight, passwordTextFieldLeft, passwordTextFieldRight;

private:
    std::shared_ptr<SErrorPopup> m_emailErrorPopup;
    std::shared_ptr<SErrorPopup> m_passwordErrorPopup;
    std::shared_ptr<SErrorPopup> m_tooltipPopup;
};

// Registers the forms' nib builders (plain landscape and "_portrait"), unless already there.
void registerFormViewNibs();

} // namespace kcs::identity
