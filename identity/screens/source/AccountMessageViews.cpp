/*
 * Builds the account screens' seven message panels in code: notices, failure and confirmation
 * messages, the thanks and not-verified notes, and an animated progress indicator. Each builder
 * makes a panel from nib::panelFrame, creates its labels, image views and buttons with the nib
 * helpers, stores the ones the class needs in its outlets and adds them as subviews.
 * registerMessageViewNibs hands every builder to nib::registerPair under the class's name. A
 * static factory goes through load, which registers the builders and then calls loadAccountView,
 * after which awakeFromNib fills localized texts, fonts and the pressed OK image and calls
 * SUtils::centerFrameInView.
 */
#include "AccountMessageViews.h"

#include <vector>

#include "AccountNibSupport.h"
#include "AccountToolkit.h"
#include "core/Platform.h"
#include "host/ui/Image.h"

namespace kcs::identity {

using host::ui::Rect;

namespace {

// Font family names for Font::fontWithName; the condensed bold one goes to titles and the plain
// one to body text.
constexpr const char* OPEN_SANS = "OpenSans";
constexpr const char* OPEN_SANS_CONDENSED_BOLD = "OpenSans-CondensedBold";
// Image for the OK buttons' highlighted state; the normal image is set by the builders.
constexpr const char* BUTTON_OK_DOWN = "button_ok_down";

// Gives `label` the family `fontName`, keeping the point size the nib gave it.
void setFamily(const std::shared_ptr<host::ui::Label>& label, const char* fontName) {
    if (label) label->setFont(host::ui::Font::fontWithName(fontName, label->font().pointSize));
}

// Sets the label's text to the localized string for `key`, handing `defaultText` along, and does
// nothing when the outlet is null.
void setText(const std::shared_ptr<host::ui::Label>& label, const char* key, const char* defaultText) {
    if (label) label->setText(kcs::core::localizedString(key, defaultText));
}

// Lets a label shrink its font to fit its width instead of keeping the built size; a null outlet
// is skipped.
void shrinkToFit(const std::shared_ptr<host::ui::Label>& label) {
    if (label) label->setAdjustsFontSizeToFitWidth(true);
}

// Changes only the highlighted state, so the button keeps the normal image the builder gave it.
void setOkDownImage(const std::shared_ptr<host::ui::Button>& button) {
    if (button) button->setImage(host::ui::Image::imageNamed(BUTTON_OK_DOWN), host::ui::CONTROL_STATE_HIGHLIGHTED);
}

// Registers the builders before every load, so each factory works even when nothing has registered
// them earlier; the class name given here must match the one passed to nib::registerPair.
template <typename T>
std::shared_ptr<T> load(const char* className) {
    registerMessageViewNibs();
    return loadAccountView<T>(className);
}

// Builders. Portrait panels are 315 wide; landscape ones 467.
std::shared_ptr<host::ui::View> buildInfoView(bool portrait) {
    // In portrait w is 315, so the 120-wide image sits at x = (315 - 120) / 2 = 97.5 and the label
    // spans 15 to 300; in landscape w is 467 and the image goes left at x 20 with the label beside
    // it, 467 - 180 = 287 wide from x 160.
    auto view = std::make_shared<SInfoView>(nib::panelFrame(portrait, 330, 250));
    view->setBackgroundColor(nib::PANEL_COLOR);
    double w = view->frame().width();
    if (portrait) {
        view->imageView = nib::imageView(Rect((w - 120) / 2, 20, 120, 90));
        view->label = nib::label(Rect(15, 130, w - 30, 60), 16, "", host::ui::TextAlignment::CENTER, 1);
        // The 100-wide button is centred the same way: x = (315 - 100) / 2 = 107.5 in portrait,
        // 183.5 in landscape.
        view->nextButton = nib::button(Rect((w - 100) / 2, 250, 100, 40), "button_ok", "NEXT", 18);
    } else {
        view->imageView = nib::imageView(Rect(20, 40, 120, 90));
        view->label = nib::label(Rect(160, 40, w - 180, 90), 17, "", host::ui::TextAlignment::LEFT, 1);
        view->nextButton = nib::button(Rect((w - 100) / 2, 180, 100, 40), "button_ok", "NEXT", 18);
    }
    // Outlets are assigned before they are added, so the stored pointers and the subviews are the
    // same objects.
    view->addSubview(view->imageView);
    view->addSubview(view->label);
    view->addSubview(view->nextButton);
    return view;
}

std::shared_ptr<host::ui::View> buildNetworkFailureView(bool portrait) {
    auto view = std::make_shared<SNetworkFailureView>(nib::panelFrame(portrait, 240, 200));
    view->setBackgroundColor(nib::PANEL_COLOR);
    double w = view->frame().width();
    // These two labels get their final text here and are not kept in outlets, so awakeFromNib,
    // which only centres this panel, never changes them.
    view->addSubview(nib::label(Rect(15, 25, w - 30, 34), portrait ? 22 : 24, "NO CONNECTION"));
    view->addSubview(nib::label(Rect(15, 70, w - 30, 70), 15,
                                "Please check your internet connection and try again.",
                                host::ui::TextAlignment::CENTER, 0));
    view->backButton = nib::button(Rect((w - 100) / 2, portrait ? 170 : 140, 100, 40), "button_ok", "BACK", 18);
    view->addSubview(view->backButton);
    return view;
}

std::shared_ptr<host::ui::View> buildPasswordResetConfirmationView(bool portrait) {
    auto view = std::make_shared<SPasswordResetConfirmationView>(nib::panelFrame(portrait, 240, 200));
    view->setBackgroundColor(nib::PANEL_COLOR);
    double w = view->frame().width();
    // Built without text; awakeFromNib fills both labels from localized strings.
    view->mainLabel = nib::label(Rect(15, 25, w - 30, 34), portrait ? 22 : 24);
    view->infoLabel = nib::label(Rect(15, 75, w - 30, 40), 15);
    view->okButton = nib::button(Rect((w - 100) / 2, portrait ? 170 : 140, 100, 40), "button_ok", "OK", 18);
    view->addSubview(view->mainLabel);
    view->addSubview(view->infoLabel);
    view->addSubview(view->okButton);
    return view;
}

std::shared_ptr<host::ui::View> buildProgressView(bool portrait) {
    auto view = std::make_shared<SProgressView>(nib::panelFrame(portrait, 100, 100));
    // Clear and non-opaque, so only the dots draw over what lies beneath.
    view->setBackgroundColor(nib::CLEAR);
    view->setOpaque(false);
    double w = view->frame().width();
    // Starts on the first dot so an image shows before the animation frames are set; (315 - 60) /
    // 2 puts it at x 127.5 in portrait.
    view->progressImageView = nib::imageView(Rect((w - 60) / 2, 44, 60, 12), "dot-1");
    view->addSubview(view->progressImageView);
    return view;
}

std::shared_ptr<host::ui::View> buildRegistrationFailureView(bool portrait) {
    auto view = std::make_shared<SRegistrationFailureView>(nib::panelFrame(portrait, 240, 200));
    view->setBackgroundColor(nib::PANEL_COLOR);
    double w = view->frame().width();
    view->mainLabel = nib::label(Rect(15, 25, w - 30, 34), portrait ? 22 : 24);
    view->cannotRegisterLabel = nib::label(Rect(15, 75, w - 30, 40), 15);
    view->okButton = nib::button(Rect((w - 100) / 2, portrait ? 170 : 140, 100, 40), "button_ok", "OK", 18);
    view->addSubview(view->mainLabel);
    view->addSubview(view->cannotRegisterLabel);
    view->addSubview(view->okButton);
    return view;
}

std::shared_ptr<host::ui::View> buildThanksForRegisteringView(bool portrait) {
    auto view = std::make_shared<SThanksForRegisteringView>(nib::panelFrame(portrait, 320, 260));
    view->setBackgroundColor(nib::PANEL_COLOR);
    double w = view->frame().width();
    double fontTitle = portrait ? 22 : 24;
    view->ThanksForRegisteringLabel = nib::label(Rect(15, 20, w - 30, 34), fontTitle);
    view->emailSentLabel = nib::label(Rect(15, 64, w - 30, 22), 14);
    // Only its font is set in awakeFromNib, and its text is not set anywhere in this file.
    view->registrationEmail = nib::label(Rect(15, 88, w - 30, 24), 16);
    view->pleaseActivateLabel = nib::label(Rect(15, 120, w - 30, portrait ? 100 : 70), 13, "",
                                           host::ui::TextAlignment::CENTER, 0);
    view->okButton = nib::button(Rect((w - 100) / 2, portrait ? 250 : 200, 100, 40), "button_ok", "OK", 18);
    view->addSubview(view->ThanksForRegisteringLabel);
    view->addSubview(view->emailSentLabel);
    view->addSubview(view->registrationEmail);
    view->addSubview(view->pleaseActivateLabel);
    view->addSubview(view->okButton);
    return view;
}

std::shared_ptr<host::ui::View> buildAccountNotVerifiedView(bool portrait) {
    auto view = std::make_shared<SAccountNotVerifiedView>(nib::panelFrame(portrait, 320, 260));
    view->setBackgroundColor(nib::PANEL_COLOR);
    double w = view->frame().width();
    // Portrait gives the title 56 points of height, and y moves the rows below down to match: the
    // email-sent line at 84, the email label at 108 and the message at 140, against 64, 88 and 120
    // in landscape.
    view->mainLabel = nib::label(Rect(15, 20, w - 30, portrait ? 56 : 34), portrait ? 20 : 22, "",
                                 host::ui::TextAlignment::CENTER, 0);
    double y = portrait ? 84 : 64;
    view->verificationEmailSent = nib::label(Rect(15, y, w - 30, 22), 14);
    view->verificationEmail = nib::label(Rect(15, y + 24, w - 30, 24), 16);
    view->PleaseActivateLabel = nib::label(Rect(15, y + 56, w - 30, portrait ? 90 : 70), 13, "",
                                           host::ui::TextAlignment::CENTER, 0);
    // In portrait the button sits at y 260, below the 90-high message that ends at 140 + 90 = 230.
    view->okButton = nib::button(Rect((w - 100) / 2, portrait ? 260 : 200, 100, 40), "button_ok", "OK", 18);
    view->addSubview(view->mainLabel);
    view->addSubview(view->verificationEmailSent);
    view->addSubview(view->verificationEmail);
    view->addSubview(view->PleaseActivateLabel);
    view->addSubview(view->okButton);
    return view;
}

} // namespace

// Each name equals the string the matching factory passes to load; registerPair receives the
// builder itself, which takes the portrait flag.
void registerMessageViewNibs() {
    nib::registerPair("SInfoView", buildInfoView);
    nib::registerPair("SNetworkFailureView", buildNetworkFailureView);
    nib::registerPair("SPasswordResetConfirmationView", buildPasswordResetConfirmationView);
    nib::registerPair("SProgressView", buildProgressView);
    nib::registerPair("SRegistrationFailureView", buildRegistrationFailureView);
    nib::registerPair("SThanksForRegisteringView", buildThanksForRegisteringView);
    nib::registerPair("SAccountNotVerifiedView", buildAccountNotVerifiedView);
}

std::shared_ptr<SInfoView> SInfoView::infoView() { return load<SInfoView>("SInfoView"); }

// The info label gets only a family and shrink-to-fit here; its text is not set in this file.
void SInfoView::awakeFromNib() {
    View::awakeFromNib();
    setFamily(label, OPEN_SANS);
    shrinkToFit(label);
    // Centring runs last, as in every awakeFromNib here, after the panel's content has been set
    // up.
    SUtils::centerFrameInView(*this);
}

std::shared_ptr<SNetworkFailureView> SNetworkFailureView::networkFailureView() {
    return load<SNetworkFailureView>("SNetworkFailureView");
}

void SNetworkFailureView::awakeFromNib() {
    View::awakeFromNib();
    SUtils::centerFrameInView(*this);
}

std::shared_ptr<SPasswordResetConfirmationView> SPasswordResetConfirmationView::passwordResetConfirmationView() {
    return load<SPasswordResetConfirmationView>("SPasswordResetConfirmationView");
}

void SPasswordResetConfirmationView::awakeFromNib() {
    View::awakeFromNib();
    setText(mainLabel, "kavel_id_reset_password_sent_title", "EMAIL HAS BEEN SENT!");
    setText(infoLabel, "kavel_id_reset_password_message", "Please check your email for password reset information.");
    setFamily(mainLabel, OPEN_SANS_CONDENSED_BOLD);
    setFamily(infoLabel, OPEN_SANS);
    shrinkToFit(mainLabel);
    shrinkToFit(infoLabel);
    setOkDownImage(okButton);
    SUtils::centerFrameInView(*this);
}

std::shared_ptr<SProgressView> SProgressView::progressView() { return load<SProgressView>("SProgressView"); }

// Centres before the null check, so the panel is positioned even when it has no image view to
// animate.
void SProgressView::awakeFromNib() {
    View::awakeFromNib();
    SUtils::centerFrameInView(*this);
    if (!progressImageView) return;
    std::vector<std::shared_ptr<const host::ui::Image>> dots;
    // Names whose image fails to load are skipped, so the animation may run with fewer than six
    // frames, or none.
    for (const char* name : {"dot-1", "dot-2", "dot-3", "dot-4", "dot-5", "dot-6"}) {
        if (auto image = host::ui::Image::imageNamed(name)) dots.push_back(std::move(image));
    }
    progressImageView->setAnimationImages(std::move(dots));
    progressImageView->setAnimationDuration(DOTS_CYCLE_SECONDS);
    progressImageView->setAnimationRepeatCount(0);
    progressImageView->startAnimating();
}

std::shared_ptr<SRegistrationFailureView> SRegistrationFailureView::registrationFailureView() {
    return load<SRegistrationFailureView>("SRegistrationFailureView");
}

void SRegistrationFailureView::awakeFromNib() {
    View::awakeFromNib();
    setText(mainLabel, "kavel_id_message_cannot_create_account_title", "SORRY!");
    setText(cannotRegisterLabel, "kavel_id_message_cannot_create_account", "We could not create your account.");
    setFamily(mainLabel, OPEN_SANS_CONDENSED_BOLD);
    setFamily(cannotRegisterLabel, OPEN_SANS);
    shrinkToFit(mainLabel);
    shrinkToFit(cannotRegisterLabel);
    setOkDownImage(okButton);
    SUtils::centerFrameInView(*this);
}

std::shared_ptr<SThanksForRegisteringView> SThanksForRegisteringView::thanksForRegisteringView() {
    return load<SThanksForRegisteringView>("SThanksForRegisteringView");
}

void SThanksForRegisteringView::awakeFromNib() {
    View::awakeFromNib();
    setText(ThanksForRegisteringLabel, "kavel_id_sign_up_success_title", "THANKS FOR REGISTERING!");
    setText(emailSentLabel, "kavel_id_verification_mail_sent", "A verification email has been sent to:");
    setText(pleaseActivateLabel, "kavel_id_sign_up_success_message",
            "Please activate your account by clicking the verification link in the email from Kavel within 48 hours.");
    setFamily(ThanksForRegisteringLabel, OPEN_SANS_CONDENSED_BOLD);
    setFamily(emailSentLabel, OPEN_SANS);
    setFamily(pleaseActivateLabel, OPEN_SANS);
    setFamily(registrationEmail, OPEN_SANS);
    setOkDownImage(okButton);
    SUtils::centerFrameInView(*this);
}

std::shared_ptr<SAccountNotVerifiedView> SAccountNotVerifiedView::accountNotVerifiedView() {
    return load<SAccountNotVerifiedView>("SAccountNotVerifiedView");
}

void SAccountNotVerifiedView::awakeFromNib() {
    View::awakeFromNib();
    setText(mainLabel, "kavel_id_account_not_confirmed_title", "YOU HAVE NOT VERIFIED YOUR ACCOUNT YET!");
    setText(verificationEmailSent, "kavel_id_verification_mail_resent", "A verification email has been re-sent to:");
    setText(PleaseActivateLabel, "kavel_id_account_not_confirmed_message",
            "Please activate your account by clicking the verification link in the email from Kavel.");
    setFamily(mainLabel, OPEN_SANS_CONDENSED_BOLD);
    setFamily(verificationEmail, OPEN_SANS);
    setFamily(PleaseActivateLabel, OPEN_SANS);
    setFamily(verificationEmailSent, OPEN_SANS);
    setOkDownImage(okButton);
    SUtils::centerFrameInView(*this);
}

} // namespace kcs::identity
