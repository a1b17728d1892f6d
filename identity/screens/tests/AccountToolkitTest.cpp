/*
 * Checks the layout helpers behind the account screens: nib name choice and frame centring from
 * the bundle's supported orientations and the device idiom, the error popup's size and anchoring,
 * and the box that lays its subviews in one or two rows. It also covers label insets, localised
 * month names and the legal pages URL setting. The fixture writes throwaway Info.json bundles into
 * the environment's temp folder and switches to them with useBundleFolder. Idiom and main screen
 * are set for each case before the helper is called, because the helpers read them at call time.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AccountScreenTestSupport.h"
#include "AccountToolkit.h"
#include "host/base/Files.h"
#include "host/ui/Canvas.h"

namespace kcs::identity {
namespace {

using host::ui::Rect;

class AccountToolkitTest : public testing::AccountScreenTest {
protected:
    // Each call writes into a new folder, custom-1, custom-2 and so on, so a case never reads the
    // bundle of the case before it. The text goes into a JSON array as given: callers pass quoted
    // names joined by commas, and an empty string makes an empty array.
    void writeInfo(const std::string& orientations) {
        std::string folder = env.temp().file("custom-" + std::to_string(++m_bundles));
        env.temp().write("custom-" + std::to_string(m_bundles) + "/Info.json",
                         "{\"UISupportedInterfaceOrientations\": [" + orientations + "]}");
        useBundleFolder(folder);
    }
    // A 20-high image view of the given width, used as a plain subview in the box tests.
    static std::shared_ptr<host::ui::View> box(double width) {
        return std::make_shared<host::ui::ImageView>(Rect(0, 0, width, 20));
    }
    // Left edges of the subviews, in their order in subviews(), to compare with a case's expected
    // list.
    static std::vector<double> xs(const host::ui::View& parent) {
        std::vector<double> result;
        for (const auto& child : parent.subviews()) result.push_back(child->frame().minX());
        return result;
    }
    static std::vector<double> ys(const host::ui::View& parent) {
        std::vector<double> result;
        for (const auto& child : parent.subviews()) result.push_back(child->frame().minY());
        return result;
    }

private:
    // Counter behind the custom-N folder names; it only increases within a test.
    int m_bundles = 0;
};

TEST_F(AccountToolkitTest, NibNameFollowsTheOrientationsAndTheDevice) {
    struct Case {
        const char* orientations;
        int32_t idiom;
        const char* expected;
    };
    // Portrait-only support picks the _portrait layout on a phone, and on an unknown idiom, which
    // counts as a phone. A pad gets the plain name in every case here, as does any list with a
    // landscape orientation and the empty list.
    const Case cases[] = {
        {"\"UIInterfaceOrientationPortrait\"", host::device::IDIOM_PHONE, "SInfoView_portrait"},
        {"\"UIInterfaceOrientationPortrait\"", host::device::IDIOM_PAD, "SInfoView"},
        {"\"UIInterfaceOrientationPortrait\"", host::device::IDIOM_UNSPECIFIED, "SInfoView_portrait"},
        {"\"UIInterfaceOrientationPortraitUpsideDown\"", host::device::IDIOM_PHONE, "SInfoView_portrait"},
        {"\"UIInterfaceOrientationLandscapeLeft\", \"UIInterfaceOrientationLandscapeRight\"",
         host::device::IDIOM_PHONE, "SInfoView"},
        {"\"UIInterfaceOrientationLandscapeLeft\"", host::device::IDIOM_PAD, "SInfoView"},
        {"", host::device::IDIOM_PHONE, "SInfoView"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.orientations) + " idiom " + std::to_string(c.idiom));
        writeInfo(c.orientations);
        host::device::setInterfaceIdiom(c.idiom);
        EXPECT_EQ(SUtils::nibNameForClass("SInfoView"), c.expected);
    }
    // No orientation key at all counts as landscape.
    env.temp().write("bare/Info.json", "{}");
    useBundleFolder(env.temp().file("bare"));
    EXPECT_FALSE(SUtils::isPortraitOrientation());
}

TEST_F(AccountToolkitTest, CentringDependsOnTheApplicationAndTheDevice) {
    struct Case {
        bool portraitApp;
        int32_t idiom;
        Rect expected;
    };
    // The view starts at (10.4, 20.6) with a size of 100.2 × 50; the screen is 375 × 667 (a phone)
    // or 768 × 1024 (a pad).
    const Case cases[] = {
        // Portrait phone: vertical only; integral rounds the origin down and the far edge up.
        {true, host::device::IDIOM_PHONE, Rect(10, 308, 101, 51)},
        {true, host::device::IDIOM_UNSPECIFIED, Rect(10, 308, 101, 51)},
        // Portrait pad: both axes.
        {true, host::device::IDIOM_PAD, Rect(333, 487, 102, 50)},
        // Landscape phone: horizontal only.
        {false, host::device::IDIOM_PHONE, Rect(283, 20, 101, 51)},
        // Landscape pad: only made integral.
        {false, host::device::IDIOM_PAD, Rect(10, 20, 101, 51)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.portraitApp ? "portrait " : "landscape ") + std::to_string(c.idiom));
        useBundle(c.portraitApp);
        host::device::setInterfaceIdiom(c.idiom);
        bool pad = c.idiom == host::device::IDIOM_PAD;
        // Each case sets a screen to match its idiom, since centring reads the main screen's size.
        host::device::setMainScreen(host::device::Screen{pad ? 768.0 : 375.0, pad ? 1024.0 : 667.0, 2});
        host::ui::View view(Rect(10.4, 20.6, 100.2, 50));
        SUtils::centerFrameInView(view);
        EXPECT_EQ(view.frame(), c.expected);
    }
}

TEST_F(AccountToolkitTest, CentringOnADeviceWithoutTheIdiomAnswerSkipsThePadCase) {
    // An unanswered idiom counts as a phone everywhere, so it never reaches the pad branch.
    useBundle(false);
    host::device::setInterfaceIdiom(host::device::IDIOM_UNSPECIFIED);
    host::device::setMainScreen(host::device::Screen{375, 667, 2});
    host::ui::View view(Rect(0, 7, 67, 50));
    SUtils::centerFrameInView(view);
    // (667 − 67) / 2 = 300: landscape centres horizontally along the longer side, and y 7 is
    // already integral, so it stays.
    EXPECT_EQ(view.frame(), Rect(300, 7, 67, 50));
    // A third idiom (neither phone nor pad) counts as a pad but is not centred as one.
    useBundle(true);
    host::device::setInterfaceIdiom(5);
    host::ui::View other(Rect(3, 7, 67, 50));
    SUtils::centerFrameInView(other);
    // With a portrait app and this idiom, neither axis moves.
    EXPECT_EQ(other.frame(), Rect(3, 7, 67, 50));
}

TEST_F(AccountToolkitTest, PopupsHaveAMinimumWidthAndAMaximumTextBox) {
    usePhonePortrait();
    auto popup = SErrorPopup::create();
    popup->setText("Required");
    popup->anchorToRect(Rect(80, 40, 20, 20));
    // One word: 211 wide; 100 + 8 − 211 is not above 0, so x is 0; y = 60 − 2.
    EXPECT_EQ(popup->frame().minX(), 0);
    EXPECT_EQ(popup->frame().minY(), 58);
    EXPECT_EQ(popup->frame().width(), 211);
    EXPECT_EQ(popup->label()->font(), host::ui::Font::fontWithName("OpenSans", 12));
    EXPECT_EQ(popup->label()->lineBreakMode(), host::ui::LineBreakMode::WORD_WRAP);

    // Two 2000-letter words force wrapping at the text box cap, so naturalSize shows the cap: 240
    // wide outside, 20 more than the 220 text box.
    popup->setText(std::string(2000, 'w') + " " + std::string(2000, 'w'));
    host::ui::Size capped = popup->naturalSize();
    // The text box is at most 220 wide: wrapped within it, the lines stop short of it by less than a letter.
    const double letter = host::ui::measureText({host::ui::TextRun{"w", popup->label()->font()}}, 0, 0).width;
    EXPECT_LE(capped.width, 240);
    EXPECT_GT(capped.width, 240 - letter);
    EXPECT_EQ(capped.height, 110);
    popup->anchorToRect(Rect(400, 1, 20, 1));
    // The popup's right edge goes 8 past the anchor's maxX of 420, to 428, and reaches left by its
    // width; y = maxY 2 − 2 = 0. The expected frame is made integral because capped.width need not
    // be whole.
    EXPECT_EQ(popup->frame(), Rect(428 - capped.width, 0, capped.width, 110).integral());

    // On a pad the popup is 312 wide with an 18-point font and reaches 12 past the anchor instead
    // of 8: 420 + 12 − 312 = 120.
    host::device::setInterfaceIdiom(host::device::IDIOM_PAD);
    auto padPopup = SErrorPopup::create();
    padPopup->setText("x");
    padPopup->anchorToRect(Rect(400, 100, 20, 20));
    EXPECT_EQ(padPopup->frame().width(), 312);
    EXPECT_EQ(padPopup->frame().minX(), 420 + 12 - 312);
    EXPECT_EQ(padPopup->label()->font().pointSize, 18);
}

TEST_F(AccountToolkitTest, BoxLaysOutOneOrTwoRows) {
    struct Case {
        double boxWidth;
        std::vector<double> widths;
        bool twoRows;
        std::vector<double> xs;
        std::vector<double> ys;
    };
    const Case cases[] = {
        // 100 + 50 + 80 + 2 × 4 = 238 in 300: one row from 31; short views sit on the bottom edge.
        {300, {100, 50, 80}, false, {31, 135, 189}, {20, 20, 20}},
        // In 200: the first two (150) centred from 25, the third starts the second row at 25.
        {200, {100, 50, 80}, true, {25, 129, 25}, {0, 0, 20}},
        // One subview: no spacing.
        {300, {100}, false, {100}, {20}},
        // A first subview wider than the box still fills the first row.
        {200, {260, 50}, true, {-30, -30}, {0, 20}},
    };
    // Spacing 4 is set before the subviews are added, and layoutIfNeeded runs the layout. In the
    // two-row cases the first row is centred on its widths alone, (200 − 150) / 2 = 25 and (200 −
    // 260) / 2 = −30, with spacing only between views. The second row starts at the first row's x
    // rather than being centred.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boxWidth);
        auto hbox = std::make_shared<SHVBox>(Rect(0, 0, c.boxWidth, 40));
        hbox->setSpacing(4);
        for (double w : c.widths) hbox->addSubview(box(w));
        hbox->layoutIfNeeded();
        EXPECT_EQ(hbox->isTwoRowLayout(), c.twoRows);
        EXPECT_EQ(xs(*hbox), c.xs);
        EXPECT_EQ(ys(*hbox), c.ys);
    }
    auto empty = std::make_shared<SHVBox>(Rect(0, 0, 100, 40));
    empty->layoutIfNeeded();
    // With no subviews the content size is 0 and the layout stays one row.
    EXPECT_EQ(empty->contentSize(), 0);
    EXPECT_FALSE(empty->isTwoRowLayout());
}

TEST_F(AccountToolkitTest, BoxSizesItsLabelsToTheirText) {
    auto hbox = std::make_shared<SHVBox>(Rect(0, 0, 400, 30));
    auto label = std::make_shared<host::ui::Label>(Rect(0, 0, 5, 30));
    label->setText("Terms of Service");
    label->setFont(host::ui::Font::fontWithName("OpenSans", 12));
    hbox->addSubview(label);
    hbox->layoutIfNeeded();
    double text = host::ui::measureText(label->attributedText(), 0, 1).width;
    // The label starts 5 wide; layout sets its width to the measured text width rounded to the
    // nearest point and keeps its height of 30.
    EXPECT_EQ(label->frame().width(), std::floor(text + 0.5));
    EXPECT_EQ(label->frame().height(), 30);
}

TEST_F(AccountToolkitTest, MonthNamesFollowALanguageChangeAtOnce) {
    auto months = SUtils::monthArray();
    ASSERT_EQ(months.size(), 12u);
    EXPECT_EQ(months[0], "Jan");
    EXPECT_EQ(months[2], "Mar");
    EXPECT_EQ(months[11], "Dec");
    // monthArray is read again after each setLanguage, and the change shows with no reload.
    // Switching back to en leaves later checks on English names.
    kcs::core::setLanguage("de");
    EXPECT_EQ(SUtils::monthArray()[2], "Mär");
    EXPECT_EQ(SUtils::monthArray()[3], "Apr");
    kcs::core::setLanguage("en");
    EXPECT_EQ(SUtils::monthArray()[2], "Mar");
}

class RecordingCanvas : public host::ui::Canvas {
public:
    // Records the text of the first run only (empty for an empty string), the drawing rect and the
    // line-break mode of each call, ignoring the alignment and the int argument.
    void drawText(const host::ui::AttributedString& text, const Rect& rect, host::ui::TextAlignment, int,
                  host::ui::LineBreakMode lineBreak) override {
        texts.push_back(text.empty() ? "" : text.front().text);
        rects.push_back(rect);
        lineBreaks.push_back(lineBreak);
    }
    std::vector<std::string> texts;
    std::vector<Rect> rects;
    std::vector<host::ui::LineBreakMode> lineBreaks;
};

TEST_F(AccountToolkitTest, SLabelDrawsBelowItsTopInset) {
    SLabel label(Rect(0, 0, 200, 40));
    label.setText("E-mail");
    label.setLineBreakMode(host::ui::LineBreakMode::WORD_WRAP);
    RecordingCanvas phone;
    // On a phone the text is drawn 10 below the top and the rect shrinks by that much, 40 − 10 =
    // 30; the requested line-break mode reaches the canvas.
    label.drawRect(phone, label.bounds());
    ASSERT_EQ(phone.rects.size(), 1u);
    EXPECT_EQ(phone.rects[0], Rect(0, 10, 200, 30));
    EXPECT_EQ(phone.lineBreaks[0], host::ui::LineBreakMode::WORD_WRAP);
    host::device::setInterfaceIdiom(host::device::IDIOM_PAD);
    RecordingCanvas pad;
    label.drawRect(pad, label.bounds());
    // A pad insets by 15 instead, 40 − 15 = 25. The idiom is read on each draw, so the same label
    // changes.
    EXPECT_EQ(pad.rects[0], Rect(0, 15, 200, 25));
}

TEST_F(AccountToolkitTest, LegalPagesComeFromAnHttpsSetting) {
    // With no settings given, the default base URL is used.
    EXPECT_EQ(legalPagesBaseUrl(), DEFAULT_LEGAL_PAGES_BASE_URL);
    struct Case {
        const char* json;
        const char* expected;
    };
    // Only an https string is taken, with its trailing slash dropped. An http address, another
    // scheme or a non-string value falls back to the default.
    const Case cases[] = {
        {R"({"legalPagesBaseUrl": "https://legal.example.org/"})", "https://legal.example.org"},
        {R"({"legalPagesBaseUrl": "http://legal.example.org"})", DEFAULT_LEGAL_PAGES_BASE_URL},
        {R"j({"legalPagesBaseUrl": "javascript:alert(1)"})j", DEFAULT_LEGAL_PAGES_BASE_URL},
        {R"({"legalPagesBaseUrl": 7})", DEFAULT_LEGAL_PAGES_BASE_URL},
    };
    for (const Case& c : cases) EXPECT_EQ(legalPagesBaseUrl(host::base::Settings::parse(c.json)), c.expected) << c.json;
}

} // namespace
} // namespace kcs::identity
