#pragma once

#include <memory>
#include <string>

#include "host/ui/Control.h"
#include "host/ui/Label.h"
#include "host/ui/View.h"

// The account screens' message views: tutorial page, network failure, reset mail sent, progress,
// registration failure, thanks for registering, and the account-not-verified notice. Each loads
// from its nib (see SUtils::nibNameForClass), sets its texts and fonts when it wakes (keeping the
// nib's point sizes) and centres itself. The flow controller wires the buttons. Main thread only.
namespace kcs::identity {

class SInfoView : public host::ui::View {
public:
    using View::View;
    static std::shared_ptr<SInfoView> infoView();
    std::string className() const override { return "SInfoView"; }
    void awakeFromNib() override;

    std::shared_ptr<host::ui::Button> nextButton;
    std::shared_ptr<host::ui::ImageView> imageView;
    std::shared_ptr<host::ui::Label> label;
};

class SNetworkFailureView : public host::ui::View {
public:
    using View::View;
    static std::shared_ptr<SNetworkFailureView> networkFailureView();
    std::string className() const override { return "SNetworkFailureView"; }
    void awakeFromNib() override;

    std::shared_ptr<host::ui::Button> backButton;
};

class SPasswordResetConfirmationView : public host::ui::View {
public:
    using View::View;
    static std::shared_ptr<SPasswordResetConfirmationView> passwordResetConfirmationView();
    std::string className() const override { return "SPasswordResetConfirmationView"; }
    void awakeFromNib() override;

    std::shared_ptr<host::ui::Button> okButton;
    std::shared_ptr<host::ui::Label> mainLabel;
    std::shared_ptr<host::ui::Label> infoLabel;
};

class SProgressView : public host::ui::View {
public:
    using View::View;
    // One pass through the six dots.
    static constexpr double DOTS_CYCLE_SECONDS = 0.6;

    static std::shared_ptr<SProgressView> progressView();
    std::string className() const override { return "SProgressView"; }
    void awakeFromNib() override;

    std::shared_ptr<host::ui::ImageView> progressImageView;
};

class SRegistrationFailureView : public host::ui::View {
public:
    using View::View;
    static std::shared_ptr<SRegistrationFailureView> registrationFailureView();
    std::string className() const override { return "SRegistrationFailureView"; }
    void awakeFromNib() override;

    std::shared_ptr<host::ui::Label> mainLabel;
    std::shared_ptr<host::ui::Label> cannotRegisterLabel;
    std::shared_ptr<host::ui::Button> okButton;
};

class SThanksForRegisteringView : public host::ui::View {
public:
    using View::View;
    static std::shared_ptr<SThanksForRegisteringView> thanksForRegisteringView();
    std::string className() const override { return "SThanksForRegisteringView"; }
    void awakeFromNib() override;

    std::shared_ptr<host::ui::Label> registrationEmail;
    std::shared_ptr<host::ui::Label> emailSentLabel;
    std::shared_ptr<host::ui::Label> pleaseActivateLabel;
    std::shared_ptr<host::ui::Label> ThanksForRegisteringLabel;
    std::shared_ptr<host::ui::Button> okButton;
};

class SAccountNotVerifiedView : public host::ui::View {
public:
    using View::View;
    static std::shared_ptr<SAccountNotVerifiedView> accountNotVerifiedView();
    std::string className() const override { return "SAccountNotVerifiedView"; }
    void awakeFromNib() override;

    std::shared_ptr<host::ui::Label> verificationEmail;
    std::shared_ptr<host::ui::Button> okButton;
    std::shared_ptr<host::ui::Label> PleaseActivateLabel;
    std::shared_ptr<host::ui::Label> mainLabel;
    std::shared_ptr<host::ui::Label> verificationEmailSent;
};

// Registers the nib builders of the views above under their plain (landscape) and "_portrait"
// names, unless already registered. The class operations call it before loading.
void registerMessageViewNibs();

} // namespace kcs::identity
