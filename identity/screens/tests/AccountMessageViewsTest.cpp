/*
 * Tests the account message views, each loaded from a nib. The checks cover which nib variant a
 * factory picks for the application's orientation and the device idiom, and where it places the
 * view. They also cover the texts and fonts the views set over the nib, the language lookup and
 * the progress dots' animation. The test class only sets the phone held upright; tests switch
 * between the portrait and landscape Info.json bundles with useBundle.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AccountMessageViews.h"
#include "AccountScreenTestSupport.h"
#include "AccountToolkit.h"

namespace kcs::identity {
namespace {

using host::ui::Font;

class AccountMessageViewsTest : public testing::AccountScreenTest {
protected:
    AccountMessageViewsTest() { usePhonePortrait(); }
};

// Every message view with the name of its nib class.
std::vector<std::pair<std::string, std::function<std::shared_ptr<host::ui::View>()>>> allViews() {
    // Pairs each factory with the class name its view must report; a new list is built on every
    // call.
    return {
        {"SInfoView", [] { return SInfoView::infoView(); }},
        {"SNetworkFailureView", [] { return SNetworkFailureView::networkFailureView(); }},
        {"SPasswordResetConfirmationView", [] { return SPasswordResetConfirmationView::passwordResetConfirmationView(); }},
        {"SProgressView", [] { return SProgressView::progressView(); }},
        {"SRegistrationFailureView", [] { return SRegistrationFailureView::registrationFailureView(); }},
        {"SThanksForRegisteringView", [] { return SThanksForRegisteringView::thanksForRegisteringView(); }},
        {"SAccountNotVerifiedView", [] { return SAccountNotVerifiedView::accountNotVerifiedView(); }},
    };
}

// Portrait nibs, 315 wide, load only for a portrait application on a phone or unspecified idiom; a
// pad or a landscape application gets the 467-wide nib. Views in a portrait application are
// centred on the 667-point height, floored; in a landscape one they sit at the top.
TEST_F(AccountMessageViewsTest, PortraitNibsOnlyOnAPhoneInAPortraitApplication) {
    struct Case {
        bool portraitApp;
        int32_t idiom;
        double width; // 315: the portrait layout; 467: the landscape one
        bool centredVertically;
    };
    const Case cases[] = {
        {true, host::device::IDIOM_PHONE, 315, true},
        {true, host::device::IDIOM_UNSPECIFIED, 315, true},
        {true, host::device::IDIOM_PAD, 467, true},
        {false, host::device::IDIOM_PHONE, 467, false},
        {false, host::device::IDIOM_PAD, 467, false},
    };
    for (const Case& c : cases) {
        useBundle(c.portraitApp);
        host::device::setInterfaceIdiom(c.idiom);
        for (const auto& [name, make] : allViews()) {
            SCOPED_TRACE(name + (c.portraitApp ? " portrait " : " landscape ") + std::to_string(c.idiom));
            auto view = make();
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->className(), name);
            EXPECT_EQ(view->frame().width(), c.width);
            if (c.centredVertically) {
                // Example: a view 400 tall gives floor(267 / 2) = 133.
                EXPECT_EQ(view->frame().minY(), std::floor((667 - view->frame().height()) / 2));
            } else {
                EXPECT_EQ(view->frame().minY(), 0);
            }
        }
    }
    // The landscape phone centres horizontally: (667 − 467) / 2.
    useBundle(false);
    host::device::setInterfaceIdiom(host::device::IDIOM_PHONE);
    EXPECT_EQ(SInfoView::infoView()->frame().minX(), 100);
    // The portrait nib is present in this landscape bundle too, so it is the orientation check
    // that passed it over.
    EXPECT_TRUE(host::ui::Nib::exists("SInfoView_portrait"));
}

// The views set font names and texts, but the point sizes stay those of the nib loaded, as the
// landscape checks at the end show.
TEST_F(AccountMessageViewsTest, ViewsSetTheirTextsAndFontsKeepingTheNibSizes) {
    auto reset = SPasswordResetConfirmationView::passwordResetConfirmationView();
    EXPECT_EQ(reset->mainLabel->text(), "EMAIL HAS BEEN SENT!");
    EXPECT_EQ(reset->mainLabel->font(), Font::fontWithName("OpenSans-CondensedBold", 22));
    EXPECT_EQ(reset->infoLabel->text(), "Please check your email for password reset information.");
    EXPECT_EQ(reset->infoLabel->font(), Font::fontWithName("OpenSans", 15));
    EXPECT_TRUE(reset->mainLabel->adjustsFontSizeToFitWidth());
    EXPECT_EQ(reset->okButton->imageForState(host::ui::CONTROL_STATE_HIGHLIGHTED)->name(), "button_ok_down.png");

    auto failure = SRegistrationFailureView::registrationFailureView();
    EXPECT_EQ(failure->mainLabel->text(), "SORRY!");
    EXPECT_EQ(failure->cannotRegisterLabel->text(), "We could not create your account.");
    EXPECT_TRUE(failure->cannotRegisterLabel->adjustsFontSizeToFitWidth());
    EXPECT_EQ(failure->okButton->imageForState(host::ui::CONTROL_STATE_HIGHLIGHTED)->name(), "button_ok_down.png");

    auto thanks = SThanksForRegisteringView::thanksForRegisteringView();
    EXPECT_EQ(thanks->ThanksForRegisteringLabel->text(), "THANKS FOR REGISTERING!");
    EXPECT_EQ(thanks->emailSentLabel->text(), "A verification email has been sent to:");
    EXPECT_EQ(thanks->pleaseActivateLabel->text(),
              "Please activate your account by clicking the verification link in the email from Kavel within 48 hours.");
    EXPECT_EQ(thanks->registrationEmail->font(), Font::fontWithName("OpenSans", 16));
    EXPECT_EQ(thanks->pleaseActivateLabel->font(), Font::fontWithName("OpenSans", 13));

    auto notVerified = SAccountNotVerifiedView::accountNotVerifiedView();
    EXPECT_EQ(notVerified->mainLabel->text(), "YOU HAVE NOT VERIFIED YOUR ACCOUNT YET!");
    EXPECT_EQ(notVerified->verificationEmailSent->text(), "A verification email has been re-sent to:");
    EXPECT_EQ(notVerified->PleaseActivateLabel->text(),
              "Please activate your account by clicking the verification link in the email from Kavel.");
    EXPECT_EQ(notVerified->mainLabel->font(), Font::fontWithName("OpenSans-CondensedBold", 20));
    EXPECT_EQ(notVerified->verificationEmail->font(), Font::fontWithName("OpenSans", 16));
    EXPECT_EQ(notVerified->verificationEmailSent->font(), Font::fontWithName("OpenSans", 14));
    EXPECT_EQ(notVerified->okButton->imageForState(host::ui::CONTROL_STATE_HIGHLIGHTED)->name(), "button_ok_down.png");

    auto info = SInfoView::infoView();
    EXPECT_EQ(info->label->font(), Font::fontWithName("OpenSans", 16));
    EXPECT_TRUE(info->label->adjustsFontSizeToFitWidth());

    // The landscape nibs give other sizes, which the views keep.
    useBundle(false);
    EXPECT_EQ(SPasswordResetConfirmationView::passwordResetConfirmationView()->mainLabel->font(),
              Font::fontWithName("OpenSans-CondensedBold", 24));
    EXPECT_EQ(SInfoView::infoView()->label->font(), Font::fontWithName("OpenSans", 17));
}

TEST_F(AccountMessageViewsTest, TextsComeFromTheSdkLanguage) {
    // Texts are looked up in the language set before the factory runs; a key with no German entry
    // falls back to English.
    kcs::core::setLanguage("de");
    auto reset = SPasswordResetConfirmationView::passwordResetConfirmationView();
    EXPECT_EQ(reset->mainLabel->text(), "E-MAIL WURDE GESENDET!");
    // No translation: the English default.
    EXPECT_EQ(reset->infoLabel->text(), "Please check your email for password reset information.");
}

TEST_F(AccountMessageViewsTest, ProgressAnimatesFromTheMomentItLoads) {
    auto progress = SProgressView::progressView();
    ASSERT_NE(progress->progressImageView, nullptr);
    EXPECT_TRUE(progress->progressImageView->isAnimating());
    // The animation starts as the nib loads, before the view has any superview.
    EXPECT_EQ(progress->superview(), nullptr);
    // Six frames over 0.6 s gives each dot 0.1 s.
    ASSERT_EQ(progress->progressImageView->animationImages().size(), 6u);
    EXPECT_EQ(progress->progressImageView->animationDuration(), 0.6);
    EXPECT_EQ(progress->progressImageView->displayedImage()->name(), "dot-1.png");
    env.manualClock().advance(250); // 0.25 s into a 0.6 s cycle of six: the third dot
    EXPECT_EQ(progress->progressImageView->displayedImage()->name(), "dot-3.png");
    // Still running after ten more full cycles, so it does not stop after one pass.
    env.manualClock().advance(600 * 10);
    EXPECT_TRUE(progress->progressImageView->isAnimating());
}

} // namespace
} // namespace kcs::identity
