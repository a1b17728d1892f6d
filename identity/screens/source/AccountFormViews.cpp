/*
 * Gives the account forms built in AccountFormNibs.cpp their behaviour. Each view's factory
 * registers the nibs and loads its view; awakeFromNib then sets localised texts and fonts,
 * attaches one tap recogniser and the button targets, creates hidden error popups and makes the
 * view the delegate of its fields. Handlers reach the view through weak pointers or pointers that
 * alias its ownership, so awakeFromNib needs the view to be owned by a shared_ptr already. The
 * first registration step drives three date pickers from lists built at load and records the
 * chosen day, month and year. The text helpers are also exported for the flow controller.
 */
#include "AccountFormViews.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "AccountNibSupport.h"
#include "core/Platform.h"
#include "host/base/Calendar.h"
#include "host/base/PlatformLog.h"
#include "host/ui/Application.h"

namespace kcs::identity {

using host::ui::Font;
using host::ui::GestureRecognizer;
using host::ui::Image;
using host::ui::Point;
using host::ui::Rect;

namespace {

constexpr const char* OPEN_SANS = "OpenSans";
constexpr const char* OPEN_SANS_CONDENSED_BOLD = "OpenSans-CondensedBold";
// The date field's background when its picker is closed, and while the picker is open.
constexpr const char* DATE_FIELD = "glimmet_datemonthyear_button";
constexpr const char* DATE_FIELD_OPEN = "glimmet_datemonthyear_button_up";
// The earliest year of the registration's year picker.
constexpr int FIRST_YEAR = 1900;

std::string text(const char* key, const char* defaultText) { return kcs::core::localizedString(key, defaultText); }

// Keeps the view's point size and swaps only the font family; a null view is skipped.
template <typename V>
void setFamily(const std::shared_ptr<V>& view, const char* fontName) {
    if (view) view->setFont(Font::fontWithName(fontName, view->font().pointSize));
}

// Same rule for a button's title label; a null button is skipped.
void setButtonFamily(const ButtonPtr& button, const char* fontName) {
    if (button) button->titleLabel()->setFont(Font::fontWithName(fontName, button->titleLabel()->font().pointSize));
}

// Whether the recogniser's touch lies inside `view` (in its own coordinates).
bool tapInside(GestureRecognizer& recognizer, const host::ui::View* view) {
    if (view == nullptr) return false;
    return view->bounds().contains(recognizer.locationInView(view));
}

// A null view counts as hidden, so handlers can test optional buttons without a separate null
// check.
bool isVisible(const std::shared_ptr<host::ui::View>& view) { return view && !view->isHidden(); }

// Attaches a one-tap recogniser that calls `action` on the view, held weakly.
template <typename V>
void addTap(V& view, void (V::*action)(GestureRecognizer&)) {
    // The view keeps the recogniser, so a strong capture would keep the view alive for ever; the
    // weak pointer breaks that cycle. Only the ENDED state fires the action, once per finished
    // tap.
    std::weak_ptr<V> weak = std::static_pointer_cast<V>(view.shared_from_this());
    view.addGestureRecognizer(std::make_shared<host::ui::TapGestureRecognizer>([weak, action](GestureRecognizer& r) {
        if (r.state() != host::ui::GestureState::ENDED) return;
        if (auto self = weak.lock()) ((*self).*action)(r);
    }));
}

// Connects touch-up-inside of `button` to `action` on the view, held weakly.
template <typename V>
void connect(V& view, const ButtonPtr& button, void (V::*action)()) {
    // A missing button is skipped.
    if (!button) return;
    std::weak_ptr<V> weak = std::static_pointer_cast<V>(view.shared_from_this());
    button->addTarget(
        [weak, action](host::ui::Control&) {
            if (auto self = weak.lock()) ((*self).*action)();
        },
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
}

// Returns a pointer that shares the view's ownership but points at its delegate base. It is handed
// back as weak, so the field never keeps the view alive. The view must already be owned by a
// shared_ptr.
template <typename V>
std::weak_ptr<host::ui::TextFieldDelegate> delegateOf(V& view) {
    auto self = std::static_pointer_cast<V>(view.shared_from_this());
    return std::shared_ptr<host::ui::TextFieldDelegate>(self, self.get());
}

// Creates an error popup, hidden, as the newest subview of `parent`.
std::shared_ptr<SErrorPopup> hiddenPopup(host::ui::View& parent) {
    auto popup = SErrorPopup::create();
    popup->setHidden(true);
    parent.addSubview(popup);
    return popup;
}

// Makes `padding` the field's right view and always shows it, reserving 30 points at the right end
// where the error button sits.
void setRightPadding(const TextFieldPtr& field, const ButtonPtr& padding) {
    if (!field) return;
    field->setRightView(padding);
    field->setRightViewMode(host::ui::ViewMode::ALWAYS);
}

// Sets the message and, when there is an anchor button, points the popup at that button's frame.
// Visibility is not changed.
void setPopupText(const std::shared_ptr<SErrorPopup>& popup, const ButtonPtr& anchor, const std::string& message) {
    popup->setText(message);
    if (anchor) popup->anchorToRect(anchor->frame());
}

// The integer at the start of `text` after blanks, clamped to the int range; 0 when none.
int leadingInteger(const std::string& text) {
    // Reads an optional sign, then digits. The running value stops growing at 2^40, so a long run
    // of digits cannot overflow before the final clamp. For example, "  -12ab" gives -12, "   15"
    // gives 15, "99999999999" gives 2147483647, and "abc" gives 0.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 40);
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Drops leading and trailing blanks; empty or all-blank text gives "".
std::string trimmed(const std::string& text) {
    size_t start = 0, end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(start, end - start);
}

} // namespace

// Helpers shared with the flow controller.
int accountLeadingInteger(const std::string& text) { return leadingInteger(text); }
std::string accountTrimmed(const std::string& text) { return trimmed(text); }

// Sign-in.

std::shared_ptr<SSignInView> SSignInView::signInView() {
    // Registers the builders before every load, then loads the view under its class name.
    registerFormViewNibs();
    return loadAccountView<SSignInView>("SSignInView");
}

void SSignInView::awakeFromNib() {
    View::awakeFromNib();
    emailTextField->setPlaceholder(text("kavel_id_email", "Email"));
    passwordTextField->setPlaceholder(text("kavel_id_password", "Password"));
    forgotPasswordLabel->setText(text("kavel_id_forgot_password", "Forgot your password?"));
    signInButton->setTitle(text("kavel_id_sign_in", "SIGN IN"), host::ui::CONTROL_STATE_NORMAL);
    dontHaveAccountLabel->setText(text("kavel_id_not_have_account_yet", "Don't have an account yet?"));
    registerLabel->setText(text("kavel_id_sign_up_now", " Register now!"));
    setFamily(emailTextField, OPEN_SANS);
    setFamily(passwordTextField, OPEN_SANS);
    setFamily(registerLabel, OPEN_SANS);
    setFamily(dontHaveAccountLabel, OPEN_SANS);
    setFamily(forgotPasswordLabel, OPEN_SANS);
    setButtonFamily(signInButton, OPEN_SANS_CONDENSED_BOLD);
    // A single recogniser handles every tap on the view; see onTap.
    addTap(*this, &SSignInView::onTap);
    m_emailErrorPopup = hiddenPopup(*this);
    m_passwordErrorPopup = hiddenPopup(*this);
    // Return keys in both fields are answered by textFieldShouldReturn below.
    emailTextField->setDelegate(delegateOf(*this));
    passwordTextField->setDelegate(delegateOf(*this));
    setRightPadding(emailTextField, emailRightPadding);
    setRightPadding(passwordTextField, passwordRightPadding);
    // The link is exactly as wide as its text, so a tap beside the text is not a tap on it.
    Rect f = forgotPasswordLabel->frame();
    double width = host::ui::measureText(forgotPasswordLabel->attributedText(), 0, 1).width;
    forgotPasswordLabel->setFrame(Rect(f.minX(), f.minY(), width, f.height()));
    // Only the password's error button gets a touch target; the email popup is toggled from onTap.
    connect(*this, passwordErrorButton, &SSignInView::togglePasswordErrorPopup);
    SUtils::centerFrameInView(*this);
}

void SSignInView::setEmailErrorText(const std::string& message) {
    setPopupText(m_emailErrorPopup, emailErrorButton, message);
}

void SSignInView::setPasswordErrorText(const std::string& message) {
    setPopupText(m_passwordErrorPopup, passwordErrorButton, message);
}

void SSignInView::setEmailErrorVisible(bool visible) { m_emailErrorPopup->setHidden(!visible); }
void SSignInView::setPasswordErrorVisible(bool visible) { m_passwordErrorPopup->setHidden(!visible); }
void SSignInView::toggleEmailErrorPopup() { m_emailErrorPopup->setHidden(!m_emailErrorPopup->isHidden()); }
void SSignInView::togglePasswordErrorPopup() { m_passwordErrorPopup->setHidden(!m_passwordErrorPopup->isHidden()); }

// Return in the email field moves focus to the password field; return in the password field closes
// the keyboard. The return is always accepted.
bool SSignInView::textFieldShouldReturn(host::ui::TextField& field) {
    if (&field == emailTextField.get()) {
        passwordTextField->becomeFirstResponder();
    } else if (&field == passwordTextField.get()) {
        passwordTextField->resignFirstResponder();
    }
    return true;
}

// Every tap first ends editing and hides both popups. A tap on the visible email error button then
// reopens its popup, and any other tap leaves the popups closed. The strong self keeps the view
// alive while the handler runs.
void SSignInView::onTap(GestureRecognizer& recognizer) {
    auto self = shared_from_this();
    emailTextField->resignFirstResponder();
    passwordTextField->resignFirstResponder();
    setEmailErrorVisible(false);
    setPasswordErrorVisible(false);
    if (isVisible(emailErrorButton) && tapInside(recognizer, emailErrorButton.get())) toggleEmailErrorPopup();
    if (isVisible(passwordErrorButton) && tapInside(recognizer, passwordErrorButton.get())) togglePasswordErrorPopup();
}

// Forgot password.

std::shared_ptr<SForgotPasswordView> SForgotPasswordView::forgotPasswordView() {
    registerFormViewNibs();
    return loadAccountView<SForgotPasswordView>("SForgotPasswordView");
}

void SForgotPasswordView::awakeFromNib() {
    View::awakeFromNib();
    mainLabel->setText(text("kavel_id_request_new_password", "REQUEST NEW PASSWORD"));
    enterEmailAddressLabel->setText(
        text("kavel_id_forgot_password_message", "Enter the email address associated with your account."));
    emailTextField->setPlaceholder(text("kavel_id_email", "Email"));
    sendRequestButton->setTitle(text("kavel_id_send_request", "SEND REQUEST"), host::ui::CONTROL_STATE_NORMAL);
    setFamily(emailTextField, OPEN_SANS);
    setFamily(enterEmailAddressLabel, OPEN_SANS);
    setFamily(mainLabel, OPEN_SANS_CONDENSED_BOLD);
    setButtonFamily(sendRequestButton, OPEN_SANS_CONDENSED_BOLD);
    addTap(*this, &SForgotPasswordView::onTapForgotPassword);
    emailTextField->setDelegate(delegateOf(*this));
    // The return key shows Done; textFieldShouldReturn just ends editing.
    emailTextField->setReturnKeyType(host::ui::ReturnKeyType::DONE);
    setRightPadding(emailTextField, emailRightPadding);
    // The field shrinks its text to fit, down to the 9 points set by the nib; both labels also
    // shrink to fit.
    emailTextField->setAdjustsFontSizeToFitWidth(true);
    mainLabel->setAdjustsFontSizeToFitWidth(true);
    enterEmailAddressLabel->setAdjustsFontSizeToFitWidth(true);
    m_emailErrorPopup = hiddenPopup(*this);
    // Uses the same weak capture as connect, with a log line before the toggle.
    std::weak_ptr<SForgotPasswordView> weak = std::static_pointer_cast<SForgotPasswordView>(shared_from_this());
    emailErrorButton->addTarget(
        [weak](host::ui::Control&) {
            if (auto self = weak.lock()) {
                host::base::platformLog("emailErrorButton");
                self->toggleEmailErrorLabel();
            }
        },
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    SUtils::centerFrameInView(*this);
}

void SForgotPasswordView::setEmailErrorText(const std::string& message) {
    setPopupText(m_emailErrorPopup, emailErrorButton, message);
}

void SForgotPasswordView::setEmailErrorVisible(bool visible) { m_emailErrorPopup->setHidden(!visible); }
void SForgotPasswordView::toggleEmailErrorLabel() { m_emailErrorPopup->setHidden(!m_emailErrorPopup->isHidden()); }

bool SForgotPasswordView::textFieldShouldReturn(host::ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

// Same pattern as sign-in: end editing and hide the popup, then reopen it only when the tap hit
// the visible error button.
void SForgotPasswordView::onTapForgotPassword(GestureRecognizer& recognizer) {
    auto self = shared_from_this();
    emailTextField->resignFirstResponder();
    host::base::platformLog("onTapForgotPassword");
    setEmailErrorVisible(false);
    if (isVisible(emailErrorButton) && tapInside(recognizer, emailErrorButton.get())) toggleEmailErrorLabel();
}

// First registration step.

std::shared_ptr<SRegisterView1> SRegisterView1::registerView1() {
    registerFormViewNibs();
    return loadAccountView<SRegisterView1>("SRegisterView1");
}

// Prefixes `count` spaces; a negative count gives none. ("Day", 1) gives " Day".
std::string SRegisterView1::stringWithStringAndLeadingSpaces(const std::string& value, int count) {
    return std::string(static_cast<size_t>(std::max(0, count)), ' ') + value;
}

void SRegisterView1::awakeFromNib() {
    View::awakeFromNib();
    dobLabel->setText(text("kavel_id_birthday", "Date of Birth"));
    dayTextField->setPlaceholder(stringWithStringAndLeadingSpaces(text("kavel_id_date_field_day", "Day"), 1));
    monthTextField->setPlaceholder(stringWithStringAndLeadingSpaces(text("kavel_id_date_field_month", "Month"), 1));
    yearTextField->setPlaceholder(stringWithStringAndLeadingSpaces(text("kavel_id_date_field_year", "Year"), 1));
    tosLabel->setText(text("kavel_id_agree_by_sign_in", "By registering, you are agreeing to our"));
    andLabel->setText(text("kavel_id_and", " and"));
    eulaLabel->setText(text("kavel_id_terms_of_service", "Terms of Service"));
    privacyPolicyLabel->setText(text("kavel_id_privacy_policy", " Privacy Policy."));
    registerLabel->setText(text("kavel_id_sign_up_title", "REGISTER"));
    continueButton->setTitle(text("kavel_id_continue", "CONTINUE"), host::ui::CONTROL_STATE_NORMAL);
    setFamily(registerLabel, OPEN_SANS_CONDENSED_BOLD);
    setButtonFamily(continueButton, OPEN_SANS_CONDENSED_BOLD);
    continueButton->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    for (auto* label : {&screenNumberLabel, &tosLabel, &dobLabel, &andLabel, &eulaLabel, &privacyPolicyLabel}) {
        setFamily(*label, OPEN_SANS);
    }
    addTap(*this, &SRegisterView1::handleTapGestureRecognizer);
    // Needs the view owned by a shared_ptr, because the pickers take it as both data source and
    // delegate.
    initPickerViews();
    if (auto box = std::dynamic_pointer_cast<SHVBox>(registerLabel->superview())) box->setSpacing(4);
    // For Russian, the legal box is made twice as tall; other languages keep the nib's 36 points.
    if (auto box = std::dynamic_pointer_cast<SHVBox>(eulaLabel->superview()); box && kcs::core::getLanguage() == "ru") {
        Rect f = box->frame();
        box->setFrame(Rect(f.minX(), f.minY(), f.width(), f.height() * 2));
    }
    SUtils::centerFrameInView(*this);
}

// Rebuilds the three lists and today's date. Days always run 1 to 31, whatever the month. Years
// run from FIRST_YEAR to the current year, one row per year, so year Y sits at row Y - 1900. Each
// picker starts on today's row.
void SRegisterView1::initPickerViews() {
    m_dateArray.clear();
    m_yearArray.clear();
    for (int day = 1; day <= 31; ++day) m_dateArray.push_back(std::to_string(day));
    m_monthArray = SUtils::monthArray();
    host::base::DateComponents today = host::base::Calendar::current().components(host::base::Date::now());
    m_currentDay = today.day;
    m_currentMonth = today.month;
    m_currentYear = today.year;
    // A clock reading before FIRST_YEAR leaves the year list empty.
    if (m_currentYear >= FIRST_YEAR) {
        for (int year = FIRST_YEAR; year <= m_currentYear; ++year) m_yearArray.push_back(std::to_string(year));
    }
    auto self = std::static_pointer_cast<SRegisterView1>(shared_from_this());
    for (auto* picker : {&dayFieldPicker, &monthFieldPicker, &yearFieldPicker}) {
        auto& p = **picker;
        p.setDataSource(std::shared_ptr<host::ui::PickerViewDataSource>(self, self.get()));
        p.setDelegate(std::shared_ptr<host::ui::PickerViewDelegate>(self, self.get()));
        p.layer()->setCornerRadius(5);
        p.layer()->setBorderWidth(1);
        p.layer()->setBorderColor(host::ui::Color{0.5, 0.5, 0.5, 1});
        p.setBackgroundColor(host::ui::Color{1, 1, 1, 0.98});
    }
    // Rows are zero-based: day 1, month 1 and FIRST_YEAR each sit at row 0.
    dayFieldPicker->selectRow(m_currentDay - 1, 0, true);
    monthFieldPicker->selectRow(m_currentMonth - 1, 0, true);
    yearFieldPicker->selectRow(m_currentYear - FIRST_YEAR, 0, true);
}

// The list behind a picker, or null for any other picker.
const std::vector<std::string>* SRegisterView1::listOf(const host::ui::PickerView& picker) const {
    if (&picker == dayFieldPicker.get()) return &m_dateArray;
    if (&picker == monthFieldPicker.get()) return &m_monthArray;
    if (&picker == yearFieldPicker.get()) return &m_yearArray;
    return nullptr;
}

// Each picker has a single column.
int SRegisterView1::numberOfComponentsInPickerView(host::ui::PickerView& picker) {
    (void)picker;
    return 1;
}

int SRegisterView1::numberOfRowsInComponent(host::ui::PickerView& picker, int component) {
    (void)component;
    const auto* list = listOf(picker);
    return list ? static_cast<int>(list->size()) : static_cast<int>(m_yearArray.size());
}

// Rows out of range and unknown pickers have no title.
std::optional<std::string> SRegisterView1::titleForRow(host::ui::PickerView& picker, int row, int component) {
    (void)component;
    const auto* list = listOf(picker);
    if (!list || row < 0 || row >= static_cast<int>(list->size())) return std::nullopt;
    return (*list)[static_cast<size_t>(row)];
}

// Selecting in a hidden picker changes nothing. The field text gets three leading blanks, which
// trimmed and leadingInteger skip when fieldPressed reads it back.
void SRegisterView1::didSelectRow(host::ui::PickerView& picker, int row, int component) {
    (void)component;
    const auto* list = listOf(picker);
    if (!list || picker.isHidden() || row < 0 || row >= static_cast<int>(list->size())) return;
    host::ui::TextField* field = &picker == dayFieldPicker.get()     ? dayTextField.get()
                                 : &picker == monthFieldPicker.get() ? monthTextField.get()
                                                                     : yearTextField.get();
    field->setText("   " + (*list)[static_cast<size_t>(row)]);
}

// Toggles one picker. When it is hidden, it opens on the row the field's text names, or on today's
// row. When it is open, the selected row is written to the field, recorded as the chosen day,
// month or year, and the picker closes. For example, day text "   15" opens on row 14 and year "
// 1950" on row 50; a month is matched by its trimmed text against the month list.
void SRegisterView1::fieldPressed(host::ui::TextField& field, host::ui::PickerView& picker, const char* logName) {
    const auto& list = *listOf(picker);
    if (picker.isHidden()) {
        int todayRow = &picker == dayFieldPicker.get()     ? m_currentDay - 1
                       : &picker == monthFieldPicker.get() ? m_currentMonth - 1
                                                           : m_currentYear - FIRST_YEAR;
        int row = todayRow;
        if (!field.text().empty()) {
            int value = 0;
            if (&picker == monthFieldPicker.get()) {
                auto it = std::find(list.begin(), list.end(), trimmed(field.text()));
                value = it == list.end() ? -1 : static_cast<int>(it - list.begin());
                row = value;
            } else {
                value = leadingInteger(field.text());
                row = &picker == dayFieldPicker.get() ? value - 1 : value - FIRST_YEAR;
            }
            host::base::platformLog(std::string("RegisterView1 - ") + logName + " " + std::to_string(value));
            // A value the picker does not hold (another language's month, day 45, a year before
            // 1900) opens on today's row.
            if (row < 0 || row >= static_cast<int>(list.size())) row = todayRow;
        }
        picker.selectRow(row, 0, false);
        // The open background marks the field while its picker shows.
        picker.setHidden(false);
        field.setBackground(Image::imageNamed(DATE_FIELD_OPEN));
        return;
    }
    // The m_selected values are set only here and in the picker-tap handlers; scrolling a picker
    // changes the field text only.
    int row = picker.selectedRowInComponent(0);
    if (row >= 0 && row < static_cast<int>(list.size())) {
        field.setText("   " + list[static_cast<size_t>(row)]);
        if (&picker == dayFieldPicker.get()) m_selectedDay = row + 1;
        if (&picker == monthFieldPicker.get()) m_selectedMonth = row + 1;
        if (&picker == yearFieldPicker.get()) m_selectedYear = row + FIRST_YEAR;
    }
    picker.setHidden(true);
    field.setBackground(Image::imageNamed(DATE_FIELD));
}

void SRegisterView1::dayTextFieldpressed() { fieldPressed(*dayTextField, *dayFieldPicker, "dayTextFieldpressed"); }
void SRegisterView1::monthTextFieldpressed() { fieldPressed(*monthTextField, *monthFieldPicker, "monthTextFieldpressed"); }
void SRegisterView1::yearTextFieldpressed() { fieldPressed(*yearTextField, *yearFieldPicker, "yearTextFieldpressed"); }

// Records the day when a tap lands inside the open day picker; row 0 is day 1.
void SRegisterView1::dayPickerpressed() {
    int row = dayFieldPicker->selectedRowInComponent(0);
    if (row >= 0) m_selectedDay = row + 1;
}

void SRegisterView1::monthPickerpressed() {
    int row = monthFieldPicker->selectedRowInComponent(0);
    if (row >= 0) m_selectedMonth = row + 1;
}

void SRegisterView1::yearPickerpressed() {
    int row = yearFieldPicker->selectedRowInComponent(0);
    if (row >= 0) m_selectedYear = row + FIRST_YEAR;
}

bool SRegisterView1::anyPickerShown() const {
    return !dayFieldPicker->isHidden() || !monthFieldPicker->isHidden() || !yearFieldPicker->isHidden();
}

// Ignored while any picker is open, because an open picker (y 105 to 225) covers the legal labels
// and a tap meant for the picker would otherwise open the page.
void SRegisterView1::handleEulaLabelTapGestureRecognizer() {
    if (anyPickerShown()) return;
    host::ui::Application::sharedApplication().openURL(legalPagesBaseUrl() + "/eula");
}

void SRegisterView1::handlePrivacyPolicyLabelTapGestureRecognizer() {
    if (anyPickerShown()) return;
    host::ui::Application::sharedApplication().openURL(legalPagesBaseUrl() + "/privacy");
}

// One recogniser serves the whole view, so the checks run in order: legal links first, then a tap
// inside an open picker records its row, then the date fields. A tap on a date field toggles its
// picker and closes the other two. Any other tap, including one inside a picker, closes all three
// pickers and restores the closed backgrounds.
void SRegisterView1::handleTapGestureRecognizer(GestureRecognizer& recognizer) {
    auto self = shared_from_this();
    if (tapInside(recognizer, eulaLabel.get())) handleEulaLabelTapGestureRecognizer();
    if (tapInside(recognizer, privacyPolicyLabel.get())) handlePrivacyPolicyLabelTapGestureRecognizer();
    if (isVisible(dayFieldPicker) && tapInside(recognizer, dayFieldPicker.get())) {
        dayPickerpressed();
    } else if (isVisible(monthFieldPicker) && tapInside(recognizer, monthFieldPicker.get())) {
        monthPickerpressed();
    } else if (isVisible(yearFieldPicker) && tapInside(recognizer, yearFieldPicker.get())) {
        yearPickerpressed();
    }
    auto closed = Image::imageNamed(DATE_FIELD);
    if (tapInside(recognizer, dayTextField.get())) {
        dayTextFieldpressed();
        monthFieldPicker->setHidden(true);
        yearFieldPicker->setHidden(true);
        monthTextField->setBackground(closed);
        yearTextField->setBackground(closed);
    } else if (tapInside(recognizer, monthTextField.get())) {
        monthTextFieldpressed();
        dayFieldPicker->setHidden(true);
        yearFieldPicker->setHidden(true);
        dayTextField->setBackground(closed);
        yearTextField->setBackground(closed);
    } else if (tapInside(recognizer, yearTextField.get())) {
        yearTextFieldpressed();
        dayFieldPicker->setHidden(true);
        monthFieldPicker->setHidden(true);
        dayTextField->setBackground(closed);
        monthTextField->setBackground(closed);
    } else {
        for (auto* picker : {&dayFieldPicker, &monthFieldPicker, &yearFieldPicker}) (*picker)->setHidden(true);
        for (auto* field : {&dayTextField, &monthTextField, &yearTextField}) (*field)->setBackground(closed);
    }
}

// Second registration step.

std::shared_ptr<SRegisterView2> SRegisterView2::registerView2() {
    registerFormViewNibs();
    return loadAccountView<SRegisterView2>("SRegisterView2");
}

void SRegisterView2::awakeFromNib() {
    View::awakeFromNib();
    registerButton->setTitle(text("kavel_id_sign_up", "REGISTER"), host::ui::CONTROL_STATE_NORMAL);
    emailTextField->setPlaceholder(text("kavel_id_email", "Email"));
    passwordTextField->setPlaceholder(text("kavel_id_password", "Password"));
    genderLabel->setText(text("kavel_id_gender", "Gender"));
    maleGenderLabel->setText(text("kavel_id_male", "Male"));
    femaleGenderLabel->setText(text("kavel_id_female", "Female"));
    RegisterViewlabel->setText(text("kavel_id_sign_up_title", "REGISTER"));
    setFamily(RegisterViewlabel, OPEN_SANS_CONDENSED_BOLD);
    setButtonFamily(registerButton, OPEN_SANS_CONDENSED_BOLD);
    setFamily(emailTextField, OPEN_SANS);
    setFamily(passwordTextField, OPEN_SANS);
    for (auto* label : {&screenNumberlabel, &genderLabel, &maleGenderLabel, &femaleGenderLabel}) setFamily(*label, OPEN_SANS);
    // The recogniser closes popups and ends editing; the three buttons below also have touch
    // targets.
    addTap(*this, &SRegisterView2::handleTapGestureRecognizer);
    emailTextField->setDelegate(delegateOf(*this));
    passwordTextField->setDelegate(delegateOf(*this));
    setRightPadding(emailTextField, emailRightPadding);
    setRightPadding(passwordTextField, passwordRightPadding);
    emailTextField->setAdjustsFontSizeToFitWidth(true);
    passwordTextField->setAdjustsFontSizeToFitWidth(true);
    if (auto box = std::dynamic_pointer_cast<SHVBox>(RegisterViewlabel->superview())) box->setSpacing(4);
    if (auto box = std::dynamic_pointer_cast<SHVBox>(femaleGenderLabel->superview())) box->setSpacing(8);
    connect(*this, emailErrorButton, &SRegisterView2::toggleEmailErrorPopup);
    connect(*this, passwordErrorButton, &SRegisterView2::togglePasswordErrorPopup);
    connect(*this, passwordTooltipButton, &SRegisterView2::toggleTooltipPopup);
    m_emailErrorPopup = hiddenPopup(*this);
    m_passwordErrorPopup = hiddenPopup(*this);
    m_tooltipPopup = hiddenPopup(*this);
    // The popups keep these default texts until setEmailErrorText or setPasswordErrorText replaces
    // them.
    setPopupText(m_emailErrorPopup, emailErrorButton,
                 text("kavel_id_validate_email_required", "Please enter your email address"));
    setPopupText(m_tooltipPopup, passwordTooltipButton,
                 text("kavel_id_password_help_text", "Password must contain at least 8 characters"));
    setPopupText(m_passwordErrorPopup, passwordErrorButton,
                 text("kavel_id_validate_password_required", "Please enter a password"));
    SUtils::centerFrameInView(*this);
}

void SRegisterView2::setEmailErrorText(const std::string& message) {
    setPopupText(m_emailErrorPopup, emailErrorButton, message);
}

void SRegisterView2::setPasswordErrorText(const std::string& message) {
    setPopupText(m_passwordErrorPopup, passwordErrorButton, message);
}

void SRegisterView2::setEmailErrorVisible(bool visible) { m_emailErrorPopup->setHidden(!visible); }

// Hides the tooltip first: both password popups sit by the same row, so showing the error closes
// the help text.
void SRegisterView2::setPasswordErrorVisible(bool visible) {
    m_tooltipPopup->setHidden(true);
    m_passwordErrorPopup->setHidden(!visible);
}

void SRegisterView2::toggleEmailErrorPopup() { m_emailErrorPopup->setHidden(!m_emailErrorPopup->isHidden()); }
void SRegisterView2::togglePasswordErrorPopup() { m_passwordErrorPopup->setHidden(!m_passwordErrorPopup->isHidden()); }
void SRegisterView2::toggleTooltipPopup() { m_tooltipPopup->setHidden(!m_tooltipPopup->isHidden()); }

// Same return chain as sign-in: from email to password, then the keyboard closes.
bool SRegisterView2::textFieldShouldReturn(host::ui::TextField& field) {
    if (&field == emailTextField.get()) {
        passwordTextField->becomeFirstResponder();
    } else if (&field == passwordTextField.get()) {
        passwordTextField->resignFirstResponder();
    }
    return true;
}

// Every tap first closes all three popups; the toggles below run only for taps on visible buttons.
void SRegisterView2::handleTapGestureRecognizer(GestureRecognizer& recognizer) {
    auto self = shared_from_this();
    host::base::platformLog("handleTapGestureRecognizer");
    m_emailErrorPopup->setHidden(true);
    m_passwordErrorPopup->setHidden(true);
    m_tooltipPopup->setHidden(true);
    if (isVisible(passwordTooltipButton) && tapInside(recognizer, passwordTooltipButton.get())) togglePasswordErrorPopup();
    if (isVisible(emailErrorButton) && tapInside(recognizer, emailErrorButton.get())) toggleEmailErrorPopup();
    if (isVisible(passwordErrorButton) && tapInside(recognizer, passwordErrorButton.get())) togglePasswordErrorPopup();
    // Only direct subviews are checked, and the loop stops at the first one that is editing.
    for (const auto& child : subviews()) {
        if (child->isFirstResponder()) {
            child->resignFirstResponder();
            break;
        }
    }
}

} // namespace kcs::identity
