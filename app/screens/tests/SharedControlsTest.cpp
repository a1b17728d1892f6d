/*
 * Exercises the shared controls: symbol-glyph lookup from per-font JSON files, the small-screen
 * check, the label that adds to its width, and the rounded button's gradient, layout and show/hide
 * placement. It also covers the press animation, image merging and view screenshots. Controls are
 * built directly, laid out, and animations are finished by advancing the manual clock with `run`.
 * Each animated case compares the model value, set at once, with the presentation value reached
 * after the run. A LeakSanitizer hook at the end keeps font-library allocations out of leak
 * reports.
 */
#include "app/screens/CHExtensions.h"
#include "app/screens/CHSharedControls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "ScreensTest.h"
#include "host/base/Files.h"
#include "testsupport/TempDir.h"

namespace screens_test {
namespace {

using host::base::Color;
using host::ui::Rect;
using host::ui::Size;

// Adds nothing to `ScreensTest`; it only names the suite.
class SharedControlsTest : public ScreensTest {};

TEST_F(SharedControlsTest, GlyphLookupAnswersOnlyForAStringUnderGlyphs) {
    testsupport::TempDir dir;
    // Each file breaks the lookup at a different step: unparsable JSON, a non-object root, no
    // "glyphs" member, "glyphs" not an object, no "k" key, a non-string value. Only "Good" is well
    // formed.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"BadJson", "{\"glyphs\": {"},
        {"NotObject", "[1, 2]"},
        {"NoGlyphs", R"({"other": {"k": "x"}})"},
        {"GlyphsNotObject", R"({"glyphs": "k"})"},
        {"NoKey", R"({"glyphs": {"other": "x"}})"},
        {"NotString", R"({"glyphs": {"k": 7}})"},
        {"Good", R"({"glyphs": {"k": "\uf00d"}})"},
    };
    // Files are named "<font>.json" in a temporary folder, which then becomes the main bundle.
    for (const auto& [name, text] : files) dir.write(name + ".json", text);
    host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(dir.path()));

    // "Missing" has no file at all; it must fail the same way as the malformed ones.
    for (const char* font : {"Missing", "BadJson", "NotObject", "NoGlyphs", "GlyphsNotObject", "NoKey", "NotString"}) {
        EXPECT_EQ(CHSymbolFontManager::symbolicCharacterForKey("k", font), std::nullopt) << font;
        auto button = CHRoundedButton::init();
        button->setIcon(CHSymbolFontManager::symbolicCharacterForKey("k", font), font);
        // Passing an empty optional to `setIcon` leaves the icon label empty rather than failing.
        EXPECT_EQ(button->iconLabel()->text(), "") << font;
    }
    // The JSON escape must come back as its UTF-8 bytes.
    EXPECT_EQ(CHSymbolFontManager::symbolicCharacterForKey("k", "Good"), "\xef\x80\x8d");

    // Read afresh at every call: a changed file answers at once.
    dir.write("Good.json", R"({"glyphs": {"k": "y"}})");
    // Shows the lookup does not cache: the rewritten file is answered on the very next call.
    EXPECT_EQ(CHSymbolFontManager::symbolicCharacterForKey("k", "Good"), "y");
}

TEST_F(SharedControlsTest, SmallScreenIsAtMost320By480) {
    // 320 x 480 is the largest size that counts as small.
    EXPECT_TRUE(CHSmallScreenUtil::isLessThan3_5InchScreen(Size{320, 480}));
    EXPECT_FALSE(CHSmallScreenUtil::isLessThan3_5InchScreen(Size{320, 568}));
    // Without the landscape flag, a 480 x 320 size is not small; with it, the same size is.
    EXPECT_FALSE(CHSmallScreenUtil::isLessThan3_5InchScreen(Size{480, 320}));
    EXPECT_TRUE(CHSmallScreenUtil::isLessThan3_5InchScreen(Size{480, 320}, true));
    // In landscape 568 x 320 is still too wide to count.
    EXPECT_FALSE(CHSmallScreenUtil::isLessThan3_5InchScreen(Size{568, 320}, true));
}

TEST_F(SharedControlsTest, SlightlyLargerLabelIsTwoPointsWiderThanItsText) {
    auto label = std::make_shared<CHSlightlyLargerLabel>();
    // The empty label still grows to width 2, and `sizeToFit` keeps the frame's origin.
    label->setFrame(Rect(7, 9, 0, 0));
    label->sizeToFit();
    EXPECT_EQ(label->frame().width(), 2);
    EXPECT_EQ(label->frame().origin, (host::ui::Point{7, 9}));

    label = std::make_shared<CHSlightlyLargerLabel>();
    auto plain = std::make_shared<host::ui::Label>();
    // Both labels get the same text and sizing, so any difference comes from the subclass alone.
    for (auto* l : {static_cast<host::ui::Label*>(label.get()), plain.get()}) {
        l->setText("Play all");
        l->sizeToFit();
    }
    // The width gains exactly 2 points over a plain label, and the height is unchanged.
    EXPECT_EQ(label->frame().width(), plain->frame().width() + 2);
    EXPECT_EQ(label->frame().height(), plain->frame().height());
}

TEST_F(SharedControlsTest, MissingOrIncompleteColourPairGivesTheBrandRed) {
    // The brand-red gradient's start and end colours, written as 8-bit channel values over 255.
    const auto red = std::vector<Color>{Color{0xb2 / 255.0, 0x1c / 255.0, 0x13 / 255.0, 1},
                                        Color{0x4a / 255.0, 0x11 / 255.0, 0x01 / 255.0, 1}};
    auto matches = [](const std::vector<Color>& a, const std::vector<Color>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            // A tolerance of 0.002 is under one 8-bit step (1/255 ≈ 0.0039), so a colour one step
            // off fails.
            if (!Near(a[i].red, b[i].red, 0.002) || !Near(a[i].green, b[i].green, 0.002) ||
                !Near(a[i].blue, b[i].blue, 0.002) || a[i].alpha != b[i].alpha) {
                return false;
            }
        }
        return true;
    };
    const Color green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    // A plain button starts with the red pair.
    EXPECT_TRUE(matches(CHRoundedButton::init()->gradientLayer()->colors, red));
    auto startOnly = std::make_shared<CHButtonGradientColors>(CHButtonGradientColors{green, std::nullopt});
    // A pair with only a start colour is treated like no pair and gives the red.
    EXPECT_TRUE(matches(CHRoundedButton::initWithBackgroundGradientColors(startOnly)->gradientLayer()->colors, red));
    auto pair = std::make_shared<CHButtonGradientColors>(CHButtonGradientColors{green, blue});
    auto button = CHRoundedButton::initWithBackgroundGradientColors(pair);
    EXPECT_TRUE(matches(button->gradientLayer()->colors, {green, blue}));
    // Clearing the colours returns the button to red.
    button->setButtonGradientColors(nullptr);
    EXPECT_TRUE(matches(button->gradientLayer()->colors, red));

    // Only a change of colour repaints the button.
    button->visibleButtonView()->clearNeedsDisplay();
    // A default-constructed pair counts as incomplete and gives red again, which is already shown,
    // so nothing is repainted.
    button->setButtonGradientColors(std::make_shared<CHButtonGradientColors>());
    EXPECT_FALSE(button->visibleButtonView()->needsDisplay());
    button->setButtonGradientColors(pair);
    EXPECT_TRUE(button->visibleButtonView()->needsDisplay());
    button->visibleButtonView()->clearNeedsDisplay();
    // A new object with equal colours does not repaint, so the comparison is by value, not by
    // pointer.
    button->setButtonGradientColors(std::make_shared<CHButtonGradientColors>(CHButtonGradientColors{green, blue}));
    EXPECT_FALSE(button->visibleButtonView()->needsDisplay());
}

// One idiom's layout numbers: `pillExtra` is the pill width beyond its text and icon, `iconGap`
// the space between icon and text, and the Y values are the expected centre when shown and when
// hidden.
struct PlacementCase {
    int32_t idiom;
    double padding;
    double pillExtra;
    double iconGap;
    double shownY;
    double hiddenY;
};

TEST_F(SharedControlsTest, ButtonFloatsCentredAboveTheContainerAndHidesBelowIt) {
    // Container 320 x 200, button 38 high: shown at 200 - 19 - 10 - padding, hidden at 200 + 19 + 10 + padding.
    const std::vector<PlacementCase> cases = {
        {host::device::IDIOM_PHONE, 0, 29, 4, 171, 229},
        {host::device::IDIOM_PHONE, 12, 29, 4, 159, 241},
        {host::device::IDIOM_PAD, 0, 40, 5, 171, 229},
        {host::device::IDIOM_PAD, 12, 40, 5, 159, 241},
    };
    for (const auto& c : cases) {
        // Each case sets the idiom before building the button, because the pill margins depend on
        // it.
        host::device::setInterfaceIdiom(c.idiom);
        auto container = std::make_shared<host::ui::View>(Rect(0, 0, 320, 200));
        auto button = CHRoundedButton::init();
        button->setText("Retry");
        button->setIcon(std::string("\xef\x80\x9e"), "StandaloneOnly");
        // The container's bottom edge is what the shown and hidden positions are measured from.
        button->setContainerView(container);
        button->setPadding(c.padding);
        container->addSubview(button);
        button->setFrame(Rect(0, 0, 100, 38));
        button->layoutIfNeeded();

        // Widths are read from the laid-out labels, since text measurement depends on the
        // installed fonts.
        const double t = button->buttonTextLabel()->frame().width();
        const double i = button->iconLabel()->frame().width();
        EXPECT_GT(t, 2);
        EXPECT_GT(i, 0);
        const Rect pill = button->visibleButtonView()->frame();
        // On the phone the pill is 29 points wider than its content, and on the tablet 40.
        EXPECT_TRUE(Near(pill.width(), t + i + c.pillExtra)) << c.idiom;
        // The radius of 19 is half the 38-point height, which makes the pill's ends round.
        EXPECT_EQ(button->gradientLayer()->cornerRadius(), 19);
        const double margin = c.pillExtra / 2;
        // The icon starts at half the extra width: 14.5 on the phone, 20 on the tablet.
        EXPECT_TRUE(Near(button->iconLabel()->frame().origin.x, margin));
        EXPECT_TRUE(Near(button->buttonTextLabel()->frame().origin.x, margin + i + c.iconGap));

        // Unanimated, so the centre is final at once. With padding 12 it is 200 - 19 - 10 - 12 =
        // 159.
        button->showAnimated(false);
        EXPECT_EQ(button->center(), (host::ui::Point{160, c.shownY})) << c.idiom << " " << c.padding;
        button->hideAnimated(true);
        // An animated hide sets the model centre immediately; only the presentation centre waits
        // for the 300 ms animation.
        EXPECT_EQ(button->center(), (host::ui::Point{160, c.hiddenY}));
        EXPECT_EQ(button->layer()->animations().at("center").durationMillis, 300);
        run(300);
        EXPECT_EQ(button->presentationCenter(), (host::ui::Point{160, c.hiddenY}));
        // The end of a drag on the associated scroll view brings the button back to its shown
        // place.
        button->associatedScrollViewDidEndDragging(nullptr);
        run(300);
        EXPECT_EQ(button->presentationCenter(), (host::ui::Point{160, c.shownY}));
    }
}

TEST_F(SharedControlsTest, IconOnTheRightFollowsTheText) {
    auto button = CHRoundedButton::init();
    button->setText("Watch now");
    button->setIcon(std::string("\xef\x81\x8b"), "VideoPlayer");
    // With `setMoveIcon(true)`, the icon is laid out after the text instead of before it.
    button->setMoveIcon(true);
    button->setFrame(Rect(0, 0, 50, 38));
    button->layoutIfNeeded();
    // Phone: the margin is half of the pill's 29 extra points.
    const double t = button->buttonTextLabel()->frame().width();
    EXPECT_TRUE(Near(button->buttonTextLabel()->frame().origin.x, 14.5));
    EXPECT_TRUE(Near(button->iconLabel()->frame().origin.x, 14.5 + t));
    // The icon label is as wide as the side margin, 14.5 on the phone.
    EXPECT_TRUE(Near(button->iconLabel()->frame().width(), 14.5));
}

TEST_F(SharedControlsTest, ButtonWithoutContainerUsesAZeroSizedOne) {
    auto button = CHRoundedButton::init();
    button->setFrame(Rect(0, 0, 60, 40));
    button->showAnimated(false);
    // With no container, the button is placed as if in a 0 x 0 container: x is 0, and y is 0 - 20
    // (half of 40) - 10 = -30.
    EXPECT_EQ(button->center(), (host::ui::Point{0, -30}));
}

TEST_F(SharedControlsTest, MergedImageCanvasReachesTheFarthestCorner) {
    auto solid = [](int w, int h, uint8_t r) {
        host::ui::Bitmap bitmap{w, h, {}};
        // Each pixel is opaque, with red set to `r`, so coverage can be read from alpha alone.
        for (int i = 0; i < w * h; ++i) bitmap.rgba.insert(bitmap.rgba.end(), {r, 0, 0, 255});
        return host::ui::Image::imageWithBitmap(std::move(bitmap));
    };
    auto base = solid(10, 10, 255);
    auto overlay = solid(4, 4, 0);

    // An overlay inside the base leaves the canvas at the base's size and scale.
    auto inside = imageByMerginImage(base, overlay, Rect(2, 2, 4, 4));
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->size(), (Size{10, 10}));
    EXPECT_EQ(inside->scale(), 1);

    // The overlay rectangle reaches x = 8 + 10 = 18 and y = 6 + 4 = 10, so the canvas grows to 18
    // x 10.
    auto beyond = imageByMerginImage(base, overlay, Rect(8, 6, 10, 4));
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->size(), (Size{18, 10}));
    const auto& pixels = beyond->bitmap();
    auto alphaAt = [&](int x, int y) { return pixels.rgba[static_cast<size_t>((y * pixels.width + x) * 4 + 3)]; };
    EXPECT_EQ(alphaAt(1, 1), 255);   // the base
    EXPECT_EQ(alphaAt(12, 7), 255);  // the overlay
    // A point outside both images stays fully transparent.
    EXPECT_EQ(alphaAt(12, 2), 0);    // uncovered

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An infinite origin, a NaN size and very large sizes are all refused with null rather than
    // drawn.
    for (const Rect& refused : {Rect(inf, 0, 1, 1), Rect(0, 0, nan, 1), Rect(0, 0, 9000, 1), Rect(0, 0, 8000, 8000)}) {
        EXPECT_EQ(imageByMerginImage(base, overlay, refused), nullptr);
    }
    // A null base image also yields null.
    EXPECT_EQ(imageByMerginImage(nullptr, overlay, Rect(0, 0, 1, 1)), nullptr);
}

TEST_F(SharedControlsTest, ScreenshotIsTheViewsPictureAtTheScreenScale) {
    auto view = std::make_shared<host::ui::View>(Rect(0, 0, 30, 20));
    view->setBackgroundColor(Color{0, 0, 1, 1});
    // The picture keeps the view's size in points but uses the screen scale, 2 here.
    auto picture = screenshot(*view);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), (Size{30, 20}));
    EXPECT_EQ(picture->scale(), 2);
    const auto& pixels = picture->bitmap();
    // The first pixel is the view's background: index 2 is its blue channel and index 3 its alpha.
    EXPECT_EQ(pixels.rgba[2], 255);
    EXPECT_EQ(pixels.rgba[3], 255);
}

TEST_F(SharedControlsTest, PressSpringsToOnePointTwoAndBack) {
    auto button = CHAnimatedButton::initWithFrame(Rect(0, 0, 40, 40));
    // A touch-down starts a 500 ms spring animation with damping 0.4, towards a 1.2 scale.
    button->sendActionsForControlEvents(host::ui::CONTROL_EVENT_TOUCH_DOWN);
    const auto& record = button->layer()->animations().at("transform");
    EXPECT_EQ(record.durationMillis, 500);
    EXPECT_EQ(record.curve, host::ui::AnimationCurve::SPRING);
    EXPECT_DOUBLE_EQ(record.springDamping, 0.4);
    // The model transform is the target scale right after the touch; the presentation one reaches
    // it only after `run(500)`.
    EXPECT_EQ(button->transform(), host::ui::AffineTransform::makeScale(1.2, 1.2));
    run(500);
    EXPECT_EQ(button->presentationTransform(), host::ui::AffineTransform::makeScale(1.2, 1.2));
    for (uint32_t up : {host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE, host::ui::CONTROL_EVENT_TOUCH_UP_OUTSIDE}) {
        // Releasing the touch inside or outside both spring back to identity.
        button->sendActionsForControlEvents(up);
        EXPECT_TRUE(button->transform().isIdentity());
        run(500);
        EXPECT_TRUE(button->presentationTransform().isIdentity());
        // Pressing again before the next release event, so that each event starts from the pressed
        // state.
        button->pressedDown();
        run(500);
    }
}

} // namespace
} // namespace screens_test

// Fontconfig keeps its font lists for the life of the process (pango's font map holds them and
// is never freed): not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this hook for its suppressions, one "leak:" pattern per line, matched
    // against the libraries in a leak's stack.
    return "leak:libfontconfig.so\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\n";
}
