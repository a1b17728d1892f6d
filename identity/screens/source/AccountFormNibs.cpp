/*
 * Builds the four account forms (sign-in, forgot password and the two registration steps) as view
 * trees in code, and registers each builder, which takes the orientation, under its class name.
 * Each builder gets its panel from nib::panelFrame and places every control at fixed offsets from
 * the panel's width W. It stores each control in the view's public members, which awakeFromNib in
 * AccountFormViews.cpp later fills with texts, fonts and handlers. Text fields follow one recipe:
 * a row made of a left end piece, the editable middle, a right end piece, an error button inside
 * the right end, and a padding button that is not attached.
 */
#include "AccountFormViews.h"
#include "AccountNibSupport.h"

// The forms' nibs, written in code: the same arrangement in a 315-point portrait panel and a
// 467-point landscape one.
namespace kcs::identity {

using host::ui::Rect;

namespace {

// Height of every field row. The end pieces, the padding button and the error button's 5-point
// insets are all sized against it.
constexpr double FIELD_HEIGHT = 30;
// Width of each rounded end image; the editable middle loses twice this from the row's width.
constexpr double END_PIECE_WIDTH = 8;
// Side of the square error and tooltip icons.
constexpr double ICON_SIDE = 20;
// The smallest a field's text shrinks to where the form asks it to fit: still legible on a phone.
constexpr double FIELD_MINIMUM_FONT_SIZE = 9;

// Makes a text field with a named background image and the nib font. Every field gets the minimum
// font size above, including the disabled end pieces and the date fields.
TextFieldPtr field(const Rect& frame, const char* background, double fontSize = 14) {
    auto view = std::make_shared<host::ui::TextField>(frame);
    view->setBackground(host::ui::Image::imageNamed(background));
    view->setFont(nib::nibFont(fontSize));
    view->setMinimumFontSize(FIELD_MINIMUM_FONT_SIZE);
    return view;
}

// A field with its two end pieces; the error icon sits inside its right end.
struct FieldRow {
    // left and right are decoration only. padding is not placed in the row; it becomes the field's
    // right view in the views' awakeFromNib.
    TextFieldPtr left, field, right;
    ButtonPtr errorButton, padding;
};

// Lays out one row from (x, y) across `width` and adds the three pieces and the error button to
// `parent`. With the 315-point portrait panel, x = 20 and width = 275: the middle spans 28 to 287,
// the right piece starts at 287, and the error button sits at x 262, y + 5, centred in the
// 30-point height.
FieldRow fieldRow(host::ui::View& parent, double x, double y, double width) {
    FieldRow row;
    row.left = field(Rect(x, y, END_PIECE_WIDTH, FIELD_HEIGHT), "glimmet_textbox_left");
    row.field = field(Rect(x + END_PIECE_WIDTH, y, width - 2 * END_PIECE_WIDTH, FIELD_HEIGHT), "glimmet_textbox");
    row.right = field(Rect(x + width - END_PIECE_WIDTH, y, END_PIECE_WIDTH, FIELD_HEIGHT), "glimmet_textbox_right");
    // The end pieces are disabled so that tapping them does not start editing.
    row.left->setEnabled(false);
    row.right->setEnabled(false);
    // A 30-by-30 button at the origin that is not added to `parent`; it only reserves room on the
    // field's right side.
    row.padding = std::make_shared<host::ui::Button>(Rect(0, 0, FIELD_HEIGHT, FIELD_HEIGHT));
    row.errorButton = nib::button(Rect(x + width - END_PIECE_WIDTH - ICON_SIDE - 5, y + 5, ICON_SIDE, ICON_SIDE), "error_icon");
    // Stays hidden until a form reports an error for this field.
    row.errorButton->setHidden(true);
    for (auto view : {row.left, row.field, row.right}) parent.addSubview(view);
    parent.addSubview(row.errorButton);
    return row;
}

// A 30-point square button, 8 points from the top, with a white title and no image. Forms place
// one at x = 10 and one at W - 40, so each sits 10 points in from its edge.
ButtonPtr cornerButton(double x, const char* title) {
    auto button = nib::button(Rect(x, 8, 30, 30), "", title, 18);
    button->setTitleColor(nib::WHITE, host::ui::CONTROL_STATE_NORMAL);
    return button;
}

std::shared_ptr<host::ui::View> buildSignInView(bool portrait) {
    auto view = std::make_shared<SSignInView>(nib::panelFrame(portrait, 280, 260));
    view->setBackgroundColor(nib::PANEL_COLOR);
    // W is the panel's real width (315 or 467); w leaves a 20-point margin on each side.
    double W = view->frame().width();
    double w = W - 40;
    view->questionButton = cornerButton(10, "?");
    view->closeButton = cornerButton(W - 40, "X");
    view->addSubview(view->questionButton);
    view->addSubview(view->closeButton);
    FieldRow email = fieldRow(*view, 20, 50, w);
    // Rows at y 50 and 92 leave 12 points between the two 30-point fields.
    FieldRow password = fieldRow(*view, 20, 92, w);
    password.field->setSecureTextEntry(true);
    view->emailTextFieldleftbox = email.left;
    view->emailTextField = email.field;
    view->emailTextFieldrightbox = email.right;
    view->emailErrorButton = email.errorButton;
    view->emailRightPadding = email.padding;
    view->passwordTextFieldleftbox = password.left;
    view->passwordTextField = password.field;
    view->passwordTextFieldrightbox = password.right;
    view->passwordErrorButton = password.errorButton;
    view->passwordRightPadding = password.padding;
    // The link starts as wide as the content; awakeFromNib narrows it to the width of its text.
    view->forgotPasswordLabel = nib::label(Rect(20, 130, w, 20), 12, "", host::ui::TextAlignment::LEFT);
    view->signInButton = nib::button(Rect(20, 160, w, 40), "button_ok", "", portrait ? 20 : 22);
    // The two bottom labels meet at x = 40 + w/2. With w = 275, the first runs from 20 to 177.5
    // (right-aligned) and the second from 177.5 to 295 (left-aligned), so their texts read as one
    // line.
    view->dontHaveAccountLabel = nib::label(Rect(20, 215, w / 2 + 20, 20), 12, "", host::ui::TextAlignment::RIGHT);
    view->registerLabel = nib::label(Rect(40 + w / 2, 215, w / 2 - 20, 20), 12, "", host::ui::TextAlignment::LEFT);
    view->registerLabel->setUserInteractionEnabled(true);
    view->forgotPasswordLabel->setUserInteractionEnabled(true);
    for (auto label : {view->forgotPasswordLabel, view->dontHaveAccountLabel, view->registerLabel}) view->addSubview(label);
    view->addSubview(view->signInButton);
    return view;
}

// A single field row at y 100. The back button takes the left corner, and the send button sits at
// y 180.
std::shared_ptr<host::ui::View> buildForgotPasswordView(bool portrait) {
    auto view = std::make_shared<SForgotPasswordView>(nib::panelFrame(portrait, 260, 230));
    view->setBackgroundColor(nib::PANEL_COLOR);
    double W = view->frame().width();
    double w = W - 40;
    view->backButton = cornerButton(10, "<");
    view->addSubview(view->backButton);
    view->mainLabel = nib::label(Rect(40, 10, W - 80, 30), portrait ? 20 : 22);
    view->enterEmailAddressLabel = nib::label(Rect(20, 50, w, 40), 13, "", host::ui::TextAlignment::CENTER, 1);
    view->addSubview(view->mainLabel);
    view->addSubview(view->enterEmailAddressLabel);
    FieldRow email = fieldRow(*view, 20, 100, w);
    view->emailTextFieldLeft = email.left;
    view->emailTextField = email.field;
    view->emailTextFieldRight = email.right;
    view->emailErrorButton = email.errorButton;
    view->emailRightPadding = email.padding;
    view->sendRequestButton = nib::button(Rect(20, 180, w, 40), "button_ok", "", portrait ? 20 : 22);
    view->addSubview(view->sendRequestButton);
    return view;
}

std::shared_ptr<host::ui::View> buildRegisterView1(bool portrait) {
    auto view = std::make_shared<SRegisterView1>(nib::panelFrame(portrait, 300, 260));
    view->setBackgroundColor(nib::PANEL_COLOR);
    double W = view->frame().width();
    view->questionButton = cornerButton(10, "?");
    view->backButton = cornerButton(W - 40, "<");
    view->addSubview(view->questionButton);
    view->addSubview(view->backButton);
    // The title and its "1/2" counter get zero origins inside the box; the box's spacing is set in
    // awakeFromNib.
    auto title = std::make_shared<SHVBox>(Rect(40, 10, W - 80, 30));
    view->registerLabel = nib::label(Rect(0, 0, 100, 30), portrait ? 20 : 22);
    view->screenNumberLabel = nib::label(Rect(0, 0, 30, 30), 14, "1/2");
    title->addSubview(view->registerLabel);
    title->addSubview(view->screenNumberLabel);
    view->addSubview(title);
    view->dobLabel = nib::label(Rect(20, 50, W - 40, 20), 13, "", host::ui::TextAlignment::LEFT);
    view->addSubview(view->dobLabel);
    // Three equal date fields with 10-point gaps across W - 40. With W = 315 each is 85 wide, at x
    // 20, 115 and 210. Each picker hangs under its field (from y 105, 120 high) and starts hidden.
    double fieldWidth = (W - 40 - 20) / 3;
    TextFieldPtr* fields[] = {&view->dayTextField, &view->monthTextField, &view->yearTextField};
    std::shared_ptr<host::ui::PickerView>* pickers[] = {&view->dayFieldPicker, &view->monthFieldPicker, &view->yearFieldPicker};
    for (int i = 0; i < 3; ++i) {
        double x = 20 + i * (fieldWidth + 10);
        *fields[i] = field(Rect(x, 75, fieldWidth, FIELD_HEIGHT), "glimmet_datemonthyear_button");
        // Date fields are only tapped, never typed into.
        (*fields[i])->setEnabled(false);
        *pickers[i] = std::make_shared<host::ui::PickerView>(Rect(x, 75 + FIELD_HEIGHT, fieldWidth, 120));
        (*pickers[i])->setHidden(true);
        view->addSubview(*fields[i]);
    }
    // The legal row sits 10 points higher in landscape. Its four labels start 10 points wide.
    auto legal = std::make_shared<SHVBox>(Rect(20, portrait ? 140 : 130, W - 40, 36));
    view->tosLabel = nib::label(Rect(0, 0, 10, 18), 11);
    view->eulaLabel = nib::label(Rect(0, 0, 10, 18), 11);
    view->andLabel = nib::label(Rect(0, 0, 10, 18), 11);
    view->privacyPolicyLabel = nib::label(Rect(0, 0, 10, 18), 11);
    for (auto label : {view->tosLabel, view->eulaLabel, view->andLabel, view->privacyPolicyLabel}) legal->addSubview(label);
    view->addSubview(legal);
    view->continueButton = nib::button(Rect(20, portrait ? 240 : 200, W - 40, 40), "button_ok", "", portrait ? 20 : 22);
    view->addSubview(view->continueButton);
    // The pickers are added after every other subview, so an open picker lies over the legal row
    // it covers.
    for (auto* picker : pickers) view->addSubview(*picker);
    return view;
}

// Same top rows as sign-in, but the password row is 30 points narrower. That leaves room for the
// "?" tooltip button at W - 45, y 97, centred on the row: with W = 315 the row ends at 265 and the
// button spans 270 to 290.
std::shared_ptr<host::ui::View> buildRegisterView2(bool portrait) {
    auto view = std::make_shared<SRegisterView2>(nib::panelFrame(portrait, 300, 280));
    view->setBackgroundColor(nib::PANEL_COLOR);
    double W = view->frame().width();
    double w = W - 40;
    view->backButton = cornerButton(10, "<");
    view->closeButton = cornerButton(W - 40, "X");
    view->addSubview(view->backButton);
    view->addSubview(view->closeButton);
    auto title = std::make_shared<SHVBox>(Rect(40, 10, W - 80, 30));
    view->RegisterViewlabel = nib::label(Rect(0, 0, 100, 30), portrait ? 20 : 22);
    view->screenNumberlabel = nib::label(Rect(0, 0, 30, 30), 14, "2/2");
    title->addSubview(view->RegisterViewlabel);
    title->addSubview(view->screenNumberlabel);
    view->addSubview(title);
    FieldRow email = fieldRow(*view, 20, 50, w);
    FieldRow password = fieldRow(*view, 20, 92, w - 30);
    password.field->setSecureTextEntry(true);
    view->emailTextFieldLeft = email.left;
    view->emailTextField = email.field;
    view->emailTextFieldRight = email.right;
    view->emailErrorButton = email.errorButton;
    view->emailRightPadding = email.padding;
    view->passwordTextFieldLeft = password.left;
    view->passwordTextField = password.field;
    view->passwordTextFieldRight = password.right;
    view->passwordErrorButton = password.errorButton;
    view->passwordRightPadding = password.padding;
    view->passwordTooltipButton = nib::button(Rect(W - 45, 97, ICON_SIDE, ICON_SIDE), "agequery_radio_button_off", "?", 12);
    view->addSubview(view->passwordTooltipButton);
    view->genderLabel = nib::label(Rect(20, 135, w, 20), 13, "", host::ui::TextAlignment::LEFT);
    view->addSubview(view->genderLabel);
    // Each gender button starts with its "off" image; the box's spacing is set in awakeFromNib.
    auto genders = std::make_shared<SHVBox>(Rect(20, 160, w, 24));
    view->gender_male_button = nib::button(Rect(0, 0, 20, 20), "glimmet_gender_button_off");
    view->maleGenderLabel = nib::label(Rect(0, 0, 10, 20), 13);
    view->gender_female_button = nib::button(Rect(0, 0, 20, 20), "glimmet_gender_button_off");
    view->femaleGenderLabel = nib::label(Rect(0, 0, 10, 20), 13);
    for (std::shared_ptr<host::ui::View> item : std::initializer_list<std::shared_ptr<host::ui::View>>{
             view->gender_male_button, view->maleGenderLabel, view->gender_female_button, view->femaleGenderLabel}) {
        genders->addSubview(item);
    }
    view->addSubview(genders);
    view->registerButton = nib::button(Rect(20, portrait ? 240 : 215, w, 40), "button_ok", "", portrait ? 20 : 22);
    view->addSubview(view->registerButton);
    return view;
}

} // namespace

// Registers the four builders under the names that loadAccountView takes. Each view's factory
// method calls this before every load.
void registerFormViewNibs() {
    nib::registerPair("SSignInView", buildSignInView);
    nib::registerPair("SForgotPasswordView", buildForgotPasswordView);
    nib::registerPair("SRegisterView1", buildRegisterView1);
    nib::registerPair("SRegisterView2", buildRegisterView2);
}

} // namespace kcs::identity
