/*
 * Renders the age query dialog and the message views on a simulated phone or pad and compares each
 * screen with its stored reference through checkScreen. It also reads single pixels of a rendered
 * frame to check the dimming and the tint of the done button. The fixture pins today to 15 June
 * 2016, so the year picker's rows are fixed. Each test first paints the root view white, so any
 * colour read back comes from the overlay. Tests that present the dialog end with
 * cleanUpThreadSafe followed by run, so the dialog is taken down before the fixture goes away.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AccountMessageViews.h"
#include "AccountScreenTestSupport.h"
#include "AccountToolkit.h"
#include "AgeQuery.h"

namespace kcs::identity {
namespace {

using host::ui::Color;

// Compares each channel on its own against an absolute tolerance of 0.02. That absorbs rounding to
// 8-bit pixels (one step is about 0.004) and blending, so 0.5 expected against 0.502 read passes.
bool near(const Color& a, const Color& b) {
    constexpr double tolerance = 0.02;
    return std::fabs(a.red - b.red) < tolerance && std::fabs(a.green - b.green) < tolerance &&
           std::fabs(a.blue - b.blue) < tolerance && std::fabs(a.alpha - b.alpha) < tolerance;
}

// Formats the four channels so that a failed near check shows the colour actually read.
std::string describe(const Color& c) {
    return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ", " +
           std::to_string(c.alpha) + ")";
}

// The screens as the user sees them: a text dump checked against its golden file and a
// screenshot kept as an artefact.
class AccountScreensTest : public testing::AccountScreenTest {
protected:
    AccountScreensTest() { setToday(2016, 6, 15); }

    std::shared_ptr<host::ui::ViewController> showWhiteRoot() {
        auto root = showRootWindow();
        root->view()->setBackgroundColor(Color{1, 1, 1, 1});
        return root;
    }
    // The colour of the screen at `point` (in points).
    static Color pixelAt(const host::render::Frame& frame, host::ui::Point point) {
        // Pixels per point is the frame's pixel width over the screen's width in points. With a
        // frame twice as wide, point (4, 4) is read at pixel (8, 8). The cast truncates the
        // coordinates rather than rounding them.
        double scale = frame.width() / host::ui::Application::sharedApplication().screenBounds().width();
        return frame.colorAt(static_cast<int>(point.x * scale), static_cast<int>(point.y * scale));
    }
};

TEST_F(AccountScreensTest, AgeQueryOnAPhone) {
    usePhonePortrait();
    auto root = showWhiteRoot();
    auto query = SAgeQueryController::create();
    query->setRequiresGender(true);
    query->present();
    checkScreen("age_query_phone_empty");

    // Each picker starts with a blank row 0, and the year row is currentYear − year + 1, so row 21
    // is 1996. The date is 2 June 1996, an adult's, which brings up the gender row while done
    // stays disabled.
    query->dayPicker()->pickRowForTesting(2, 0);
    query->monthPicker()->pickRowForTesting(6, 0);
    query->yearPicker()->pickRowForTesting(21, 0);
    checkScreen("age_query_phone_gender");

    // The dimming halves the white root view; the disabled done button shows its grey-tinted
    // image (the green 0x33cc66 multiplied by grey 0.5).
    host::render::Frame frame = host::render::renderScreen();
    Color dimmed = pixelAt(frame, {4, 4});
    EXPECT_TRUE(near(dimmed, Color{0.5, 0.5, 0.5, 1})) << describe(dimmed);
    ASSERT_FALSE(query->doneButton()->isEnabled());
    Color disabled = pixelAt(frame, query->doneButton()->convertPointToView({3, 3}, nullptr));
    // 0x33 / 510 is 0x33 / 255 halved; the three channels come to 0.1, 0.4 and 0.2.
    EXPECT_TRUE(near(disabled, Color{0x33 / 510.0, 0xcc / 510.0, 0x66 / 510.0, 1})) << describe(disabled);
    // Choosing a gender is what enables done here, after which the button shows its untinted
    // green.
    host::ui::TouchDriver::tap(centerOf(*query->genderView()->maleButton()));
    run();
    ASSERT_TRUE(query->doneButton()->isEnabled());
    Color enabled = pixelAt(host::render::renderScreen(), query->doneButton()->convertPointToView({3, 3}, nullptr));
    EXPECT_TRUE(near(enabled, Color{0x33 / 255.0, 0xcc / 255.0, 0x66 / 255.0, 1})) << describe(enabled);
    query->cleanUpThreadSafe();
    run();
}

TEST_F(AccountScreensTest, TintedImageKeepsTheShapeOfTheImage) {
    // A half-transparent red pixel beside an opaque white one.
    host::ui::Bitmap bitmap{2, 1, {255, 0, 0, 128, 255, 255, 255, 255}};
    auto tinted = SAgeQueryController::tintedImage(host::ui::Image::imageWithBitmap(bitmap));
    ASSERT_NE(tinted, nullptr);
    const auto& pixels = tinted->bitmap().rgba;
    ASSERT_EQ(pixels.size(), 8u);
    EXPECT_NEAR(pixels[3], 128, 2);  // destination-in keeps the image's alpha
    EXPECT_NEAR(pixels[4], 128, 2);  // white times grey 0.5
    EXPECT_NEAR(pixels[7], 255, 1);
    // A null image gives a null result rather than a blank image.
    EXPECT_EQ(SAgeQueryController::tintedImage(nullptr), nullptr);
}

TEST_F(AccountScreensTest, AgeQueryOnAPadInLandscape) {
    usePadLandscape();
    // false asks for a landscape-only bundle, so the dialog is laid out for a landscape pad.
    useBundle(false);
    showWhiteRoot();
    auto query = SAgeQueryController::create();
    query->present();
    checkScreen("age_query_pad_landscape");
    query->cleanUpThreadSafe();
    run();
}

TEST_F(AccountScreensTest, MessageViewsOnAPhone) {
    usePhonePortrait();
    // Each entry pairs a reference name with a factory, so a fresh view is built and filled in
    // just before its own screenshot.
    const std::vector<std::pair<std::string, std::function<std::shared_ptr<host::ui::View>()>>> screens = {
        {"info_view",
         [] {
             auto view = SInfoView::infoView();
             view->imageView->setImage(host::ui::Image::imageNamed("save_online"));
             view->label->setText("Save scores, stars and achievements online!");
             return view;
         }},
        {"network_failure_view", [] { return SNetworkFailureView::networkFailureView(); }},
        {"password_reset_confirmation_view", [] { return SPasswordResetConfirmationView::passwordResetConfirmationView(); }},
        {"progress_view", [] { return SProgressView::progressView(); }},
        {"registration_failure_view", [] { return SRegistrationFailureView::registrationFailureView(); }},
        {"thanks_for_registering_view",
         [] {
             auto view = SThanksForRegisteringView::thanksForRegisteringView();
             view->registrationEmail->setText("someone@example.com");
             return view;
         }},
        {"account_not_verified_view",
         [] {
             auto view = SAccountNotVerifiedView::accountNotVerifiedView();
             view->verificationEmail->setText("someone@example.com");
             return view;
         }},
    };
    for (const auto& [name, make] : screens) {
        SCOPED_TRACE(name);
        // A new white root for each view, so no earlier view is left behind in the next
        // screenshot.
        auto root = showWhiteRoot();
        auto view = make();
        root->view()->addSubview(view);
        checkScreen(name + "_phone");
    }
}

} // namespace
} // namespace kcs::identity

// Fontconfig keeps its font lists for the life of the process (pango's font map holds them and
// is never freed): not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this list at start-up. It holds one leak:pattern per line, matched
    // against the modules on a leak's stack.
    return "leak:libfontconfig.so\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\n";
}
