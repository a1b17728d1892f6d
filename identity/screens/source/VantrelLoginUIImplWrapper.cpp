/*
 * Runs the account screens as overlays on the first window's root view: sign-in, two registration
 * steps, forgot-password, tutorial pages, progress and result pages. Each show method builds its
 * view, wires its buttons, fields and labels to member actions through callbacks that hold the
 * controller weakly, then adds a dimming background and the view. Form actions check input locally
 * and report events to a weakly held listener, whose replies come back through showEmailError,
 * showPasswordError and the other error methods. Shared state includes the typed address and
 * password, the birth date, the gender and the pressed flags. The pressed flags decide whether a
 * returned error is shown in full or only as an icon, and typing in a field restarts a per-field
 * timer that later asks the listener to validate.
 */
#include "VantrelLoginUIImplWrapper.h"

#include <algorithm>
#include <cstring>

#include "core/Platform.h"
#include "host/base/PlatformLog.h"
#include "host/ui/Application.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"

namespace kcs::identity {

using host::ui::Image;
using host::ui::Rect;

// From AccountFormViews.cpp.
int accountLeadingInteger(const std::string& text);
std::string accountTrimmed(const std::string& text);

namespace {

// Debug lines keep their words but never name an address: the platform log can be read from
// outside the application.
constexpr const char* REDACTED = "<redacted>";

// Every message the user sees goes through this one lookup, which is given both the key and its
// English default text.
std::string text(const char* key, const char* defaultText) { return kcs::core::localizedString(key, defaultText); }

// Each message is wrapped once so that every screen shows the same key and default for the same
// error.
std::string emailRequired() { return text("kavel_id_validate_email_required", "Please enter your email address"); }
std::string emailInvalid() { return text("kavel_id_validate_email_invalid", "Please enter a valid email address"); }
std::string passwordRequired() { return text("kavel_id_validate_password_required", "Please enter a password"); }
std::string passwordHelp() { return text("kavel_id_password_help_text", "Password must contain at least 8 characters"); }
std::string wrongPassword() { return text("kavel_id_wrong_password", "Wrong password"); }

// Gives a field and its end pieces the error or the normal backgrounds.
void markField(const TextFieldPtr& field, const TextFieldPtr& left, const TextFieldPtr& right, bool error) {
    // A null piece is skipped, so a view lacking one of the end caps is still marked.
    if (field) field->setBackground(Image::imageNamed(error ? "glimmet_textbox_error" : "glimmet_textbox"));
    if (left) left->setBackground(Image::imageNamed(error ? "glimmet_textbox_error_left" : "glimmet_textbox_left"));
    if (right) right->setBackground(Image::imageNamed(error ? "glimmet_textbox_error_right" : "glimmet_textbox_right"));
}

void show(const ButtonPtr& button, bool visible) {
    // A null button is ignored; visible maps to hidden = !visible.
    if (button) button->setHidden(!visible);
}

// A null button counts as not visible, so callers need no separate null check.
bool isVisible(const ButtonPtr& button) { return button && !button->isHidden(); }

void wipe(std::string& secret) {
    // explicit_bzero overwrites the bytes in place and is not removed as a dead store; clear()
    // then sets the size to zero. An empty string has no bytes to overwrite.
    if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

} // namespace

std::shared_ptr<VantrelLoginUIImplWrapper> VantrelLoginUIImplWrapper::create() {
    // init runs only after the shared_ptr owns the object, so later wiring can call weak_from_this
    // and shared_from_this.
    std::shared_ptr<VantrelLoginUIImplWrapper> controller(new VantrelLoginUIImplWrapper());
    controller->init();
    return controller;
}

void VantrelLoginUIImplWrapper::init() {
    // The background takes its width and height from the orientation rather than from the order
    // screenBounds reports them in. For a 320 by 568 screen, portrait gives a 320 wide, 568 tall
    // frame and landscape gives 568 by 320.
    Rect screen = host::ui::Application::sharedApplication().screenBounds();
    double shortSide = std::min(screen.width(), screen.height());
    double longSide = std::max(screen.width(), screen.height());
    bool portrait = SUtils::isPortraitOrientation();
    m_background = std::make_shared<host::ui::View>(Rect(0, 0, portrait ? shortSide : longSide, portrait ? longSide : shortSide));
    // Half-transparent black dims whatever lies under the form.
    m_background->setBackgroundColor(host::ui::Color{0, 0, 0, 0.5});
}

VantrelLoginUIImplWrapper::~VantrelLoginUIImplWrapper() {
    // The overlay is hidden and both timers are stopped before the password copy is zeroed, so no
    // validation fires during teardown.
    hideView();
    invalidateEmailTimer();
    invalidatePasswordTimer();
    wipe(m_viewPassword);
}

template <typename F>
void VantrelLoginUIImplWrapper::report(F&& call) {
    // The listener may drop the controller inside the report.
    auto self = shared_from_this();
    // The self copy above keeps members alive for lambdas that capture this. If the listener has
    // already gone, the event is dropped and nothing is reported.
    if (auto listener = m_listener.lock()) call(*listener);
}

// Wiring.

void VantrelLoginUIImplWrapper::wireTouchUp(const ButtonPtr& button, void (VantrelLoginUIImplWrapper::*action)()) {
    // A null button is left unwired. The lambda captures a weak pointer, so a button that outlives
    // the controller does nothing when pressed; the member-function pointer is applied to the
    // locked object.
    if (!button) return;
    std::weak_ptr<VantrelLoginUIImplWrapper> weak = weak_from_this();
    button->addTarget(
        [weak, action](host::ui::Control&) {
            if (auto self = weak.lock()) ((*self).*action)();
        },
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
}

void VantrelLoginUIImplWrapper::wireTap(const ButtonPtr& button, void (VantrelLoginUIImplWrapper::*action)()) {
    if (!button) return;
    wireTouchUp(button, action);
    // The recogniser on the control itself takes the touch over, so the two ways act once.
    std::weak_ptr<VantrelLoginUIImplWrapper> weak = weak_from_this();
    button->addGestureRecognizer(
        std::make_shared<host::ui::TapGestureRecognizer>([weak, action](host::ui::GestureRecognizer& recognizer) {
            // Only the ENDED state runs the action; the earlier and cancelled states of a tap are
            // ignored.
            if (recognizer.state() != host::ui::GestureState::ENDED) return;
            if (auto self = weak.lock()) ((*self).*action)();
        }));
}

void VantrelLoginUIImplWrapper::wireEditing(const TextFieldPtr& field,
                                            void (VantrelLoginUIImplWrapper::*check)(host::ui::TextField&)) {
    // Each text field gets three targets: beginning an edit lifts the form, ending lowers it, and
    // every change runs the check method for that field.
    if (!field) return;
    std::weak_ptr<VantrelLoginUIImplWrapper> weak = weak_from_this();
    field->addTarget(
        [weak](host::ui::Control&) {
            if (auto self = weak.lock()) self->startAnimateSignInView();
        },
        host::ui::CONTROL_EVENT_EDITING_DID_BEGIN);
    field->addTarget(
        [weak](host::ui::Control&) {
            if (auto self = weak.lock()) self->endAnimateSignInView();
        },
        host::ui::CONTROL_EVENT_EDITING_DID_END);
    field->addTarget(
        [weak, check](host::ui::Control& sender) {
            // The target is added on the field itself, so the sender is that TextField and the
            // static_cast matches its real type.
            if (auto self = weak.lock()) ((*self).*check)(static_cast<host::ui::TextField&>(sender));
        },
        host::ui::CONTROL_EVENT_EDITING_CHANGED);
}

void VantrelLoginUIImplWrapper::wireLabel(const LabelPtr& label, void (VantrelLoginUIImplWrapper::*action)()) {
    // Labels take no touches by default in this toolkit, so interaction is switched on before the
    // recogniser is added.
    if (!label) return;
    std::weak_ptr<VantrelLoginUIImplWrapper> weak = weak_from_this();
    auto recognizer = std::make_shared<host::ui::TapGestureRecognizer>([weak, action](host::ui::GestureRecognizer& r) {
        if (r.state() != host::ui::GestureState::ENDED) return;
        if (auto self = weak.lock()) ((*self).*action)();
    });
    auto self = shared_from_this();
    // Aliasing constructor: the pointer shares the controller's ownership count while it points at
    // the controller's delegate base.
    recognizer->setDelegate(std::shared_ptr<host::ui::GestureRecognizerDelegate>(self, self.get()));
    label->setUserInteractionEnabled(true);
    label->addGestureRecognizer(recognizer);
}

bool VantrelLoginUIImplWrapper::gestureRecognizerShouldReceiveTouch(host::ui::GestureRecognizer& recognizer,
                                                                   const host::ui::Touch& touch) {
    (void)recognizer;
    // Touches that land on a Button are refused, so a label recogniser never takes a button press.
    // A touch whose view has expired gives null, the cast yields null, and the touch is accepted.
    return dynamic_cast<host::ui::Button*>(touch.view.lock().get()) == nullptr;
}

// Display.

void VantrelLoginUIImplWrapper::showVantrelView(const std::shared_ptr<host::ui::View>& view) {
    // A null view leaves every state unchanged.
    if (!view) return;
    // m_vantrelView and the background's visibility are updated even when no window or root
    // controller exists and nothing is added.
    m_vantrelView = view;
    m_background->setHidden(false);
    auto windows = host::ui::Application::sharedApplication().windows();
    if (windows.empty() || !windows.front()->rootViewController()) return;
    const auto& root = windows.front()->rootViewController()->view();
    // The background goes in first, so the form view is stacked above the dimming layer.
    root->addSubview(m_background);
    root->addSubview(view);
}

void VantrelLoginUIImplWrapper::hideView() {
    // Views are only hidden here, not removed, and the keyboard is dismissed as well.
    if (m_vantrelView) m_vantrelView->setHidden(true);
    if (m_background) m_background->setHidden(true);
    resignAllFirstResponders();
}

void VantrelLoginUIImplWrapper::resignAllFirstResponders() {
    // Screens held weakly are skipped once released, so only live fields are asked to resign.
    if (auto view = m_signInView.lock()) {
        view->emailTextField->resignFirstResponder();
        view->passwordTextField->resignFirstResponder();
    }
    if (auto view = m_registerView2.lock()) {
        view->emailTextField->resignFirstResponder();
        view->passwordTextField->resignFirstResponder();
    }
    if (auto view = m_forgotPasswordView.lock()) view->emailTextField->resignFirstResponder();
}

void VantrelLoginUIImplWrapper::restoreAddressAndPassword(host::ui::TextField& email, host::ui::TextField& password) {
    // The fields keep their built-in text unless the controller has stored an address or a
    // password.
    if (m_viewAddress.empty() && m_viewPassword.empty()) return;
    email.setText(m_viewAddress);
    password.setText(m_viewPassword);
}

void VantrelLoginUIImplWrapper::showSignInView() {
    // Returns with no change when the factory gives no view.
    auto view = SSignInView::signInView();
    if (!view) return;
    m_signInView = view;
    wireTap(view->signInButton, &VantrelLoginUIImplWrapper::signInAction);
    wireTap(view->closeButton, &VantrelLoginUIImplWrapper::topRightButtonAction);
    wireTap(view->questionButton, &VantrelLoginUIImplWrapper::topLeftButtonAction);
    wireEditing(view->emailTextField, &VantrelLoginUIImplWrapper::checkEmailValidity);
    wireEditing(view->passwordTextField, &VantrelLoginUIImplWrapper::checkPasswordValidity);
    wireLabel(view->forgotPasswordLabel, &VantrelLoginUIImplWrapper::forgotPasswordAction);
    wireLabel(view->registerLabel, &VantrelLoginUIImplWrapper::showRegisterViewAction);
    resignAllFirstResponders();
    restoreAddressAndPassword(*view->emailTextField, *view->passwordTextField);
    // Returning to sign-in forgets the address of the last reset request, so a later
    // forgot-password screen opens empty.
    m_forgotPasswordViewAddress.clear();
    // Errors from an earlier attempt are put back on the freshly built view, using the text that
    // showEmailError stored.
    if (m_isEmailError) {
        show(view->emailErrorButton, true);
        view->setEmailErrorText(m_errorText);
    }
    if (m_isPasswordError) {
        show(view->passwordErrorButton, true);
        // A stored password at least MINIMUM_PASSWORD_BYTES long must have been rejected by the
        // listener, so it shows the wrong-password text. A shorter one shows the length help.
        view->setPasswordErrorText(m_viewPassword.size() >= MINIMUM_PASSWORD_BYTES ? wrongPassword() : passwordHelp());
    }
    showVantrelView(view);
}

void VantrelLoginUIImplWrapper::showRegisterView1() {
    auto view = SRegisterView1::registerView1();
    if (!view) return;
    m_registerView1 = view;
    wireTap(view->backButton, &VantrelLoginUIImplWrapper::topRightButtonAction);
    wireTap(view->questionButton, &VantrelLoginUIImplWrapper::topLeftButtonAction);
    wireTap(view->continueButton, &VantrelLoginUIImplWrapper::continueAction);
    resignAllFirstResponders();
    auto months = SUtils::monthArray();
    // The three-space padding matches the text that registerViewdob parses back. Zero means unset
    // and leaves the field empty.
    if (m_selectedDay != 0) view->dayTextField->setText("   " + std::to_string(m_selectedDay));
    // Only months 1 to months.size() are shown. For example, a stored 3 shows months[2], while 0
    // or a value out of range leaves the field empty.
    if (m_selectedMonth >= 1 && m_selectedMonth <= static_cast<int32_t>(months.size())) {
        view->monthTextField->setText("   " + months[static_cast<size_t>(m_selectedMonth - 1)]);
    }
    if (m_selectedYear != 0) view->yearTextField->setText("   " + std::to_string(m_selectedYear));
    showVantrelView(view);
}

void VantrelLoginUIImplWrapper::showRegisterView2() {
    auto view = SRegisterView2::registerView2();
    if (!view) return;
    m_registerView2 = view;
    wireTap(view->backButton, &VantrelLoginUIImplWrapper::topLeftButtonAction);
    wireTap(view->closeButton, &VantrelLoginUIImplWrapper::topRightButtonAction);
    wireTap(view->registerButton, &VantrelLoginUIImplWrapper::registerAction);
    wireTap(view->gender_male_button, &VantrelLoginUIImplWrapper::genderMaleSelectedAction);
    wireTap(view->gender_female_button, &VantrelLoginUIImplWrapper::genderFemaleSelectedAction);
    wireEditing(view->emailTextField, &VantrelLoginUIImplWrapper::checkEmailValidity);
    wireEditing(view->passwordTextField, &VantrelLoginUIImplWrapper::checkPasswordValidity);
    resignAllFirstResponders();
    restoreAddressAndPassword(*view->emailTextField, *view->passwordTextField);
    // The stored gender is re-applied through the same actions the buttons use, so the button
    // images match the flag, with male when the flag is false.
    if (m_isGenderFemaleSelected) {
        genderFemaleSelectedAction();
    } else {
        genderMaleSelectedAction();
    }
    showVantrelView(view);
}

void VantrelLoginUIImplWrapper::showForgotPasswordView() {
    auto view = SForgotPasswordView::forgotPasswordView();
    if (!view) return;
    m_forgotPasswordView = view;
    wireTap(view->sendRequestButton, &VantrelLoginUIImplWrapper::requestNewPasswordAction);
    wireTap(view->backButton, &VantrelLoginUIImplWrapper::topLeftButtonAction);
    wireEditing(view->emailTextField, &VantrelLoginUIImplWrapper::checkEmailValidity);
    // The address itself is never logged, only the redacted marker.
    host::base::platformLog(std::string("forgot_password_view_address : ") + REDACTED);
    // An address saved by the last reset request is put back into the field.
    if (!m_forgotPasswordViewAddress.empty()) {
        host::base::platformLog(std::string("forgot_password_view_address is not empty : ") + REDACTED);
        view->emailTextField->setText(m_forgotPasswordViewAddress);
    } else {
        host::base::platformLog("forgot_password_view_address is empty");
    }
    showVantrelView(view);
}

void VantrelLoginUIImplWrapper::showTutorialView(int page) {
    // Unlike the form screens, the tutorial view is not kept in a weak member; after showing, only
    // m_vantrelView refers to it.
    auto view = SInfoView::infoView();
    if (!view) return;
    wireTouchUp(view->nextButton, &VantrelLoginUIImplWrapper::bottomRightButtonAction);
    struct Page {
        int number;
        const char* picture;
        const char* key;
        const char* defaultText;
    };
    static constexpr Page PAGES[] = {
        {9, "save_online", "kavel_id_corvane_help1", "Save scores, stars and achievements online!"},
        {10, "sf_help_sync", "kavel_id_corvane_help4", "Continue playing on another device!"},
        {11, "powerup_help", "kavel_id_corvane_help_ios",
         "Use the same characters and credits on your iPhone, iPod touch and iPad!"},
    };
    // The row whose number equals page sets the text and the picture. If no row matches, the view
    // is shown without either.
    for (const Page& p : PAGES) {
        if (p.number != page) continue;
        view->label->setText(text(p.key, p.defaultText));
        view->imageView->setImage(Image::imageNamed(p.picture));
        // Page 11, the last row in the table, replaces the next button's images with the OK
        // images.
        if (page == 11) {
            view->nextButton->setImage(Image::imageNamed("button_ok"), host::ui::CONTROL_STATE_NORMAL);
            view->nextButton->setImage(Image::imageNamed("button_ok_down"), host::ui::CONTROL_STATE_HIGHLIGHTED);
        }
    }
    showVantrelView(view);
}

void VantrelLoginUIImplWrapper::showProgressView() {
    auto view = SProgressView::progressView();
    if (!view) return;
    // Stored weakly so hideProgressView can reach it; once it is released, hiding does nothing.
    m_progressView = view;
    showVantrelView(view);
}

void VantrelLoginUIImplWrapper::hideProgressView() {
    if (auto view = m_progressView.lock()) view->setHidden(true);
}

void VantrelLoginUIImplWrapper::showPasswordResetSuccessView() {
    auto view = SPasswordResetConfirmationView::passwordResetConfirmationView();
    if (!view) return;
    wireTouchUp(view->okButton, &VantrelLoginUIImplWrapper::bottomRightButtonAction);
    showVantrelView(view);
}

void VantrelLoginUIImplWrapper::showAccountNotVerifiedView() {
    auto view = SAccountNotVerifiedView::accountNotVerifiedView();
    if (!view) return;
    wireTouchUp(view->okButton, &VantrelLoginUIImplWrapper::bottomRightButtonAction);
    // Shows the address kept from the last sign-in, registration or typed email.
    view->verificationEmail->setText(m_viewAddress);
    showVantrelView(view);
}

void VantrelLoginUIImplWrapper::showNetworkFailureView() {
    // The failure page appears only after a sign-in, reset or register press; with no press
    // pending the call is ignored.
    if (!m_signInPressed && !m_forgotPasswordPressed && !m_registerPressed) return;
    hideView();
    auto view = SNetworkFailureView::networkFailureView();
    if (!view) return;
    wireTouchUp(view->backButton, &VantrelLoginUIImplWrapper::topLeftButtonAction);
    showVantrelView(view);
}

void VantrelLoginUIImplWrapper::showRegisterAccountSuccessView() {
    auto view = SThanksForRegisteringView::thanksForRegisteringView();
    if (!view) return;
    wireTouchUp(view->okButton, &VantrelLoginUIImplWrapper::bottomRightButtonAction);
    view->registrationEmail->setText(m_viewAddress);
    // Red, centred text for the address the confirmation went to.
    view->registrationEmail->setTextColor(host::ui::Color{1, 0, 0, 1});
    view->registrationEmail->setTextAlignment(host::ui::TextAlignment::CENTER);
    showVantrelView(view);
}

void VantrelLoginUIImplWrapper::showRegistrationFailureView() {
    auto view = SRegistrationFailureView::registrationFailureView();
    if (!view) return;
    wireTouchUp(view->okButton, &VantrelLoginUIImplWrapper::bottomRightButtonAction);
    showVantrelView(view);
}

// Navigation.

void VantrelLoginUIImplWrapper::topLeftButtonAction() {
    // Leaving the first registration step stores the typed date, so showRegisterView1 can fill it
    // in again on return.
    if (current<SRegisterView1>()) registerViewdob();
    report([](VantrelViewEventListener& l) { l.onViewEvent(TopLeftButton); });
}

void VantrelLoginUIImplWrapper::topRightButtonAction() {
    report([](VantrelViewEventListener& l) { l.onViewEvent(TopRightButton); });
}

void VantrelLoginUIImplWrapper::bottomRightButtonAction() {
    report([](VantrelViewEventListener& l) { l.onViewEvent(BottomRightButton); });
}

void VantrelLoginUIImplWrapper::showRegisterViewAction() {
    report([](VantrelViewEventListener& l) { l.onViewEvent(RegisterLink); });
}

void VantrelLoginUIImplWrapper::forgotPasswordAction() {
    report([](VantrelViewEventListener& l) { l.onViewEvent(ForgotPasswordLink); });
}

// Forms.

void VantrelLoginUIImplWrapper::signInAction() {
    // The flag is set before any check, so a later listener error for this attempt is shown in
    // full.
    m_signInPressed = true;
    auto* view = current<SSignInView>();
    if (!view) return;
    // Only emptiness is checked here. The email check comes first, so at most one missing-field
    // error appears per press.
    if (view->emailTextField->text().empty()) {
        m_isEmailError = true;
        view->setEmailErrorText(emailRequired());
        view->setEmailErrorVisible(true);
        show(view->emailErrorButton, true);
        markField(view->emailTextField, view->emailTextFieldleftbox, view->emailTextFieldrightbox, true);
        return;
    }
    if (view->passwordTextField->text().empty()) {
        m_isPasswordError = true;
        view->setPasswordErrorText(passwordRequired());
        view->setPasswordErrorVisible(true);
        show(view->passwordErrorButton, true);
        markField(view->passwordTextField, view->passwordTextFieldleftbox, view->passwordTextFieldrightbox, true);
        return;
    }
    m_viewAddress = view->emailTextField->text();
    m_viewPassword = view->passwordTextField->text();
    // report keeps the controller alive during the call, so the captured this stays valid while
    // the listener reads the members.
    report([this](VantrelViewEventListener& l) { l.onSignIn(m_viewAddress, m_viewPassword); });
}

void VantrelLoginUIImplWrapper::continueAction() {
    auto* current1 = current<SRegisterView1>();
    if (!current1) return;
    auto view = std::static_pointer_cast<SRegisterView1>(m_vantrelView);
    m_registerView1 = view;
    auto normal = Image::imageNamed("glimmet_datemonthyear_button");
    auto error = Image::imageNamed("glimmet_datemonthyear_button_error");
    bool filled = true;
    // Each field is reset to the normal background and then marked again if still empty, so a
    // field fixed since the last try loses its error look.
    for (auto* field : {&view->dayTextField, &view->monthTextField, &view->yearTextField}) {
        (*field)->setBackground(normal);
        if ((*field)->text().empty()) {
            (*field)->setBackground(error);
            filled = false;
        }
    }
    // The screen advances only when all three fields are filled and every picker is closed.
    // Otherwise a press just closes the pickers.
    bool pickersHidden =
        view->dayFieldPicker->isHidden() && view->monthFieldPicker->isHidden() && view->yearFieldPicker->isHidden();
    if (filled && pickersHidden) {
        registerViewdob();
        report([this](VantrelViewEventListener& l) {
            // Only the date is known at this step, so the address, password and gender go out
            // empty.
            l.onRegister("", "", m_selectedDay, m_selectedMonth, m_selectedYear, "");
        });
        return;
    }
    view->dayFieldPicker->setHidden(true);
    view->monthFieldPicker->setHidden(true);
    view->yearFieldPicker->setHidden(true);
}

void VantrelLoginUIImplWrapper::registerViewdob() {
    auto view = m_registerView1.lock();
    if (!view) return;
    const std::string& day = view->dayTextField->text();
    // An empty field gives 0, the same value showRegisterView1 treats as unset.
    m_selectedDay = day.empty() ? 0 : accountLeadingInteger(day);
    const std::string& month = view->monthTextField->text();
    if (month.empty()) {
        m_selectedMonth = 0;
    } else {
        auto months = SUtils::monthArray();
        // The padded text is trimmed and matched against the month names; the index plus one is
        // the month. If the trimmed text equals the third name, the month becomes 3. When no name
        // matches, m_selectedMonth keeps its old value.
        auto it = std::find(months.begin(), months.end(), accountTrimmed(month));
        if (it != months.end()) m_selectedMonth = static_cast<int32_t>(it - months.begin()) + 1;
    }
    const std::string& year = view->yearTextField->text();
    m_selectedYear = year.empty() ? 0 : accountLeadingInteger(year);
}

void VantrelLoginUIImplWrapper::registerAction() {
    // Holds the controller for the whole method, because the listener may drop it during report
    // and members are used afterwards.
    auto self = shared_from_this();
    m_registerPressed = true;
    auto view = m_registerView2.lock();
    if (!view) return;
    m_viewAddress = view->emailTextField->text();
    m_viewPassword = view->passwordTextField->text();
    // Registration goes out only with a non-empty address and a password of at least
    // MINIMUM_PASSWORD_BYTES bytes. The first step's view is hidden before the report and the
    // second after it.
    if (!m_viewAddress.empty() && m_viewPassword.size() >= MINIMUM_PASSWORD_BYTES) {
        if (auto first = m_registerView1.lock()) first->setHidden(true);
        std::string gender = m_isGenderFemaleSelected ? "female" : "male";
        // gender is captured by reference; report calls the lambda before returning, while gender
        // is still in scope.
        report([this, &gender](VantrelViewEventListener& l) {
            l.onRegister(m_viewAddress, m_viewPassword, m_selectedDay, m_selectedMonth, m_selectedYear, gender);
        });
        if (auto second = m_registerView2.lock()) second->setHidden(true);
        return;
    }
    // A missing address takes priority, and the password is not marked in that case.
    if (m_viewAddress.empty()) {
        show(view->emailErrorButton, true);
        view->setEmailErrorText(emailRequired());
        view->setEmailErrorVisible(true);
        markField(view->emailTextField, view->emailTextFieldLeft, view->emailTextFieldRight, true);
        return;
    }
    // Reached only with a password that is empty or too short. The tooltip gives way to the error,
    // whose text says which of the two applies.
    show(view->passwordTooltipButton, false);
    show(view->passwordErrorButton, true);
    view->setPasswordErrorText(m_viewPassword.empty() ? passwordRequired() : passwordHelp());
    view->setPasswordErrorVisible(true);
    markField(view->passwordTextField, view->passwordTextFieldLeft, view->passwordTextFieldRight, true);
    // An email error shown only by its icon (it answered a validation request) colours its field too.
    if (m_viewPassword.empty() && isVisible(view->emailErrorButton)) {
        markField(view->emailTextField, view->emailTextFieldLeft, view->emailTextFieldRight, true);
    }
}

void VantrelLoginUIImplWrapper::requestNewPasswordAction() {
    // The address is cleared first, so a failed check leaves no address for the
    // account-not-verified or thanks pages.
    m_viewAddress.clear();
    m_forgotPasswordPressed = true;
    auto* view = current<SForgotPasswordView>();
    if (!view) return;
    const std::string& email = view->emailTextField->text();
    std::string error;
    if (email.empty()) {
        error = emailRequired();
    } else if (accountTrimmed(email).empty()) {
        error = emailInvalid();
    }
    if (!error.empty()) {
        view->setEmailErrorText(error);
        view->setEmailErrorVisible(true);
        show(view->emailErrorButton, true);
        markField(view->emailTextField, view->emailTextFieldLeft, view->emailTextFieldRight, true);
        return;
    }
    // An error icon left by an earlier validation blocks the request without repeating its
    // message.
    if (isVisible(view->emailErrorButton)) return;
    // Kept so showEmailError can restore the field and showForgotPasswordView can prefill it
    // later.
    m_forgotPasswordViewAddress = email;
    host::base::platformLog(std::string("forgot_password_view_address is being set to ") + REDACTED);
    report([this](VantrelViewEventListener& l) { l.onRequestNewPassword(m_forgotPasswordViewAddress); });
}

void VantrelLoginUIImplWrapper::genderMaleSelectedAction() {
    // The flag changes even when the second view is gone, and showRegisterView2 applies it later.
    m_isGenderFemaleSelected = false;
    if (auto view = m_registerView2.lock()) {
        view->gender_male_button->setImage(Image::imageNamed("glimmet_gender_button_on"), host::ui::CONTROL_STATE_NORMAL);
        view->gender_female_button->setImage(Image::imageNamed("glimmet_gender_button_off"), host::ui::CONTROL_STATE_NORMAL);
    }
}

void VantrelLoginUIImplWrapper::genderFemaleSelectedAction() {
    // Same as the male action, with the two images swapped.
    m_isGenderFemaleSelected = true;
    if (auto view = m_registerView2.lock()) {
        view->gender_male_button->setImage(Image::imageNamed("glimmet_gender_button_off"), host::ui::CONTROL_STATE_NORMAL);
        view->gender_female_button->setImage(Image::imageNamed("glimmet_gender_button_on"), host::ui::CONTROL_STATE_NORMAL);
    }
}

// Validation while typing.

void VantrelLoginUIImplWrapper::checkEmailValidity(host::ui::TextField& sender) {
    // Every keystroke clears the errors and restarts the timer. isEmailValid runs only after
    // VALIDATION_DELAY_SECONDS pass with no further change.
    clearEmailTextFieldErrors();
    invalidateEmailTimer();
    // Updated on each change, so it follows whichever email field is being edited, on any screen.
    m_viewAddress = sender.text();
    std::weak_ptr<VantrelLoginUIImplWrapper> weak = weak_from_this();
    m_emailTimer = host::base::Timer::scheduledTimer(VALIDATION_DELAY_SECONDS, false, [weak](host::base::Timer&) {
        if (auto self = weak.lock()) self->isEmailValid();
    });
}

void VantrelLoginUIImplWrapper::checkPasswordValidity(host::ui::TextField& sender) {
    // Same debounce as the email check, for the password field.
    clearPasswordTextFieldErrors();
    invalidatePasswordTimer();
    m_viewPassword = sender.text();
    std::weak_ptr<VantrelLoginUIImplWrapper> weak = weak_from_this();
    m_passwordTimer = host::base::Timer::scheduledTimer(VALIDATION_DELAY_SECONDS, false, [weak](host::base::Timer&) {
        if (auto self = weak.lock()) self->isPasswordValid();
    });
}

void VantrelLoginUIImplWrapper::isEmailValid() {
    // The timer has fired, so only the pointer is dropped. Empty text is never sent for
    // validation.
    m_emailTimer.reset();
    if (m_viewAddress.empty()) return;
    report([this](VantrelViewEventListener& l) { l.onValidateEmail(m_viewAddress); });
}

void VantrelLoginUIImplWrapper::isPasswordValid() {
    // An empty password is not sent for validation.
    m_passwordTimer.reset();
    if (m_viewPassword.empty()) return;
    report([this](VantrelViewEventListener& l) { l.onValidatePassword(m_viewPassword); });
}

void VantrelLoginUIImplWrapper::invalidateEmailTimer() {
    // Only a timer that is still pending is invalidated; reset then releases it either way.
    if (m_emailTimer && m_emailTimer->isValid()) m_emailTimer->invalidate();
    m_emailTimer.reset();
}

void VantrelLoginUIImplWrapper::invalidatePasswordTimer() {
    if (m_passwordTimer && m_passwordTimer->isValid()) m_passwordTimer->invalidate();
    m_passwordTimer.reset();
}

void VantrelLoginUIImplWrapper::clearEmailTextFieldErrors() {
    // Typing clears all three pressed flags, so a listener reply to the edit shows only the icon.
    // m_isEmailError is kept for the sign-in screen alone.
    if (auto* view = current<SSignInView>()) {
        m_signInPressed = m_forgotPasswordPressed = m_registerPressed = false;
        m_isEmailError = false;
        show(view->emailErrorButton, false);
        view->setEmailErrorVisible(false);
        markField(view->emailTextField, view->emailTextFieldleftbox, view->emailTextFieldrightbox, false);
    } else if (auto* forgot = current<SForgotPasswordView>()) {
        m_signInPressed = m_forgotPasswordPressed = m_registerPressed = false;
        show(forgot->emailErrorButton, false);
        forgot->setEmailErrorVisible(false);
        markField(forgot->emailTextField, forgot->emailTextFieldLeft, forgot->emailTextFieldRight, false);
    } else if (auto* second = current<SRegisterView2>()) {
        m_signInPressed = m_forgotPasswordPressed = m_registerPressed = false;
        show(second->emailErrorButton, false);
        second->setEmailErrorVisible(false);
        markField(second->emailTextField, second->emailTextFieldLeft, second->emailTextFieldRight, false);
    }
}

void VantrelLoginUIImplWrapper::clearPasswordTextFieldErrors() {
    // Only the pressed flag for the current screen is cleared. On the register screen the tooltip
    // returns in place of the error icon.
    if (auto* view = current<SSignInView>()) {
        m_signInPressed = false;
        m_isPasswordError = false;
        show(view->passwordErrorButton, false);
        view->setPasswordErrorVisible(false);
        markField(view->passwordTextField, view->passwordTextFieldleftbox, view->passwordTextFieldrightbox, false);
    } else if (auto* second = current<SRegisterView2>()) {
        m_registerPressed = false;
        show(second->passwordErrorButton, false);
        show(second->passwordTooltipButton, true);
        second->setPasswordErrorVisible(false);
        markField(second->passwordTextField, second->passwordTextFieldLeft, second->passwordTextFieldRight, false);
    }
}

// Errors from the listener.

void VantrelLoginUIImplWrapper::showEmailError(int32_t kind) {
    // Kind 2 gives the taken-address text, kind 3 gives the not-found text, and any other value
    // gives the invalid-address text.
    host::base::platformLog("showEmailError: " + std::to_string(kind));
    if (kind == 2) {
        m_errorText = text("kavel_id_email_taken", "This email address has already been registered");
    } else if (kind == 3) {
        m_errorText = text("kavel_id_wrong_email", "Email address not found");
    } else {
        m_errorText = emailInvalid();
    }
    // The text is kept in m_errorText so showSignInView can show it again. A pressed flag upgrades
    // the icon to the full message and red field, stops pending checks, and is then consumed.
    if (auto* view = current<SSignInView>()) {
        m_isEmailError = true;
        view->setEmailErrorText(m_errorText);
        show(view->emailErrorButton, true);
        if (m_signInPressed) {
            invalidateEmailTimer();
            invalidatePasswordTimer();
            view->setEmailErrorVisible(true);
            markField(view->emailTextField, view->emailTextFieldleftbox, view->emailTextFieldrightbox, true);
            m_signInPressed = false;
        }
    } else if (auto* forgot = current<SForgotPasswordView>()) {
        show(forgot->emailErrorButton, true);
        forgot->setEmailErrorText(m_errorText);
        if (m_forgotPasswordPressed) {
            invalidateEmailTimer();
            forgot->setEmailErrorVisible(true);
            markField(forgot->emailTextField, forgot->emailTextFieldLeft, forgot->emailTextFieldRight, true);
            m_forgotPasswordPressed = false;
            // The field gets back the address that was sent with the reset request.
            forgot->emailTextField->setText(m_forgotPasswordViewAddress);
        }
    } else if (auto* second = current<SRegisterView2>()) {
        show(second->emailErrorButton, true);
        second->setEmailErrorText(m_errorText);
        if (m_registerPressed) {
            second->setEmailErrorVisible(true);
            invalidateEmailTimer();
            invalidatePasswordTimer();
            markField(second->emailTextField, second->emailTextFieldLeft, second->emailTextFieldRight, true);
            m_registerPressed = false;
        }
    }
}

void VantrelLoginUIImplWrapper::showPasswordError() {
    if (auto* view = current<SSignInView>()) {
        show(view->passwordErrorButton, true);
        m_isPasswordError = true;
        // Without a press, this is a reply to validation while typing, so only the icon and the
        // length help are set.
        if (!m_signInPressed) {
            view->setPasswordErrorText(passwordHelp());
            return;
        }
        view->setPasswordErrorText(wrongPassword());
        view->setPasswordErrorVisible(true);
        markField(view->passwordTextField, view->passwordTextFieldleftbox, view->passwordTextFieldrightbox, true);
        m_signInPressed = false;
    } else if (auto* second = current<SRegisterView2>()) {
        show(second->passwordErrorButton, true);
        show(second->passwordTooltipButton, false);
        // On the register screen a press marks the field red and consumes the flag; without one,
        // only the help text is set.
        if (!m_registerPressed) {
            second->setPasswordErrorText(passwordHelp());
            return;
        }
        markField(second->passwordTextField, second->passwordTextFieldLeft, second->passwordTextFieldRight, true);
        m_registerPressed = false;
    }
}

void VantrelLoginUIImplWrapper::showPasswordErrorIconAndMessage(bool showIt) {
    // false does nothing. Only the middle background is changed, so the end pieces keep their
    // look.
    if (!showIt) return;
    auto error = Image::imageNamed("glimmet_textbox_error");
    if (auto* view = current<SSignInView>()) {
        show(view->passwordErrorButton, true);
        view->setPasswordErrorText(wrongPassword());
        view->setPasswordErrorVisible(true);
        view->passwordTextField->setBackground(error);
    } else if (auto* second = current<SRegisterView2>()) {
        show(second->passwordErrorButton, true);
        show(second->passwordTooltipButton, false);
        second->setPasswordErrorText(passwordHelp());
        second->setPasswordErrorVisible(true);
        second->passwordTextField->setBackground(error);
    }
}

void VantrelLoginUIImplWrapper::showInvalidDayError() {
    if (auto view = m_registerView1.lock()) {
        auto error = Image::imageNamed("glimmet_datemonthyear_button_error");
        // Only the day and month fields are marked; the year keeps its background.
        view->dayTextField->setBackground(error);
        view->monthTextField->setBackground(error);
    }
}

// Lifting the form over the keyboard.

void VantrelLoginUIImplWrapper::startAnimateSignInView() {
    // If the screen's stored view is hidden, the keyboard is dismissed, but the form is still
    // lifted. Other screens are not moved.
    if (current<SSignInView>()) {
        auto view = m_signInView.lock();
        if (view && view->isHidden()) resignAllFirstResponders();
        animateTextField(true);
    } else if (current<SForgotPasswordView>()) {
        auto view = m_forgotPasswordView.lock();
        if (view && view->isHidden()) {
            host::base::platformLog("startAnimateSignInView -  SForgotPasswordView hidden");
            resignAllFirstResponders();
        } else {
            host::base::platformLog("startAnimateSignInView -  SForgotPasswordView not hidden");
        }
        animateTextField(true);
    } else if (current<SRegisterView2>()) {
        host::base::platformLog("startAnimateSignInView - SRegisterView2");
        auto view = m_registerView2.lock();
        if (view && view->isHidden()) {
            host::base::platformLog("startAnimateSignInView -  SRegisterView2 hidden");
            resignAllFirstResponders();
        } else {
            host::base::platformLog("startAnimateSignInView -  SRegisterView2 not hidden");
        }
        animateTextField(true);
    }
}

void VantrelLoginUIImplWrapper::endAnimateSignInView() {
    // Lowering applies to the same three screens that startAnimateSignInView lifts.
    if (current<SSignInView>() || current<SForgotPasswordView>() || current<SRegisterView2>()) animateTextField(false);
}

void VantrelLoginUIImplWrapper::animateTextField(bool up) {
    // The copy keeps the view alive for the animation even if another screen replaces
    // m_vantrelView.
    auto view = m_vantrelView;
    if (!view) return;
    // Up and down offsets are equal and opposite, so one lift followed by one drop returns the
    // frame to its start. Starting from the current state lets a quick begin and end pair continue
    // from where the view is.
    double dy = up ? -LIFT_POINTS : LIFT_POINTS;
    host::ui::View::animateWithDuration(
        LIFT_SECONDS, 0, host::ui::ANIMATION_BEGIN_FROM_CURRENT_STATE,
        [view, dy] { view->setFrame(view->frame().offsetBy(0, dy)); }, nullptr);
}

} // namespace kcs::identity
