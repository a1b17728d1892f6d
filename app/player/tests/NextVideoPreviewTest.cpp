/*
 * Tests the countdown card that announces the next video. Its sentence comes from a localized
 * text, with the seconds inserted as a separate bold red run. A new card shows five seconds until
 * a different number is set, and setSecondsLeft redraws only for a new number or an empty label.
 * The title card image is laid out at 16:9 under the sentence, is the only tappable area, and
 * shows a placeholder until the image loader's scripted answer comes in.
 */
#include "app/player/CHNextVideoPreviewView.h"

#include <gtest/gtest.h>

#include "PlayerTest.h"
#include "host/ui/Image.h"
#include "testsupport/TempDir.h"

namespace player_test {
namespace {

using host::ui::Point;
using host::ui::Rect;

class NextVideoPreviewTest : public PlayerTest {
protected:
    // A phone-sized card laid out without a window, for tests that only read its label and frames.
    std::shared_ptr<CHNextVideoPreviewView> makeCard() {
        auto card = CHNextVideoPreviewView::create(Rect(0, 0, 210, 122));
        card->layoutIfNeeded();
        return card;
    }
};

// One second uses the singular text; every other number, 0 included, uses the plural. The runs are
// the text before the number, the number itself (whole, even with two digits), and the text after.
// Only the number is bold and red; the rest is regular white at 11 points.
TEST_F(NextVideoPreviewTest, SentenceTakesTheKeyForTheNumberAndPaintsTheFirstDigitsBoldRed) {
    struct Case {
        int seconds;
        std::vector<std::string> runs;
    };
    const Case cases[] = {
        {1, {"Next cartoon in ", "1", " second"}},
        {0, {"Next cartoon in ", "0", " seconds"}},
        {2, {"Next cartoon in ", "2", " seconds"}},
        {12, {"Next cartoon in ", "12", " seconds"}},
    };
    for (const Case& c : cases) {
        auto card = makeCard();
        card->setLabelTextForSecondsLeft(c.seconds);
        const auto runs = card->nextVideoLabel->attributedText();
        ASSERT_EQ(runs.size(), c.runs.size()) << c.seconds;
        for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].text, c.runs[i]) << c.seconds;
        EXPECT_EQ(runs[1].font, host::ui::Font::fontWithName("OpenSans-Bold", 11));
        EXPECT_EQ(runs[1].color, (host::base::Color{1, 0, 0, 1}));
        EXPECT_EQ(runs[0].font, host::ui::Font::fontWithName("OpenSans", 11));
        EXPECT_EQ(runs[0].color, (host::base::Color{1, 1, 1, 1}));
    }
}

// A new card reports 0 seconds left yet reads five seconds. Setting 0 changes nothing because it
// equals the stored value, while 3 redraws.
TEST_F(NextVideoPreviewTest, ANewCardShowsFiveSecondsUntilAnotherNumberArrives) {
    auto card = makeCard();
    EXPECT_EQ(card->secondsLeft(), 0);
    EXPECT_EQ(card->nextVideoLabel->text(), "Next cartoon in 5 seconds");
    card->setSecondsLeft(0);
    EXPECT_EQ(card->nextVideoLabel->text(), "Next cartoon in 5 seconds");
    card->setSecondsLeft(3);
    EXPECT_EQ(card->nextVideoLabel->text(), "Next cartoon in 3 seconds");
    EXPECT_EQ(card->secondsLeft(), 3);
}

// The number is stored, so repeating 4 leaves the marker text alone; once the label is emptied,
// the same 4 is drawn again.
TEST_F(NextVideoPreviewTest, TheSameNumberIsRenderedAgainOnlyWhenTheLabelIsEmpty) {
    auto card = makeCard();
    card->setSecondsLeft(4);
    card->nextVideoLabel->setText("marker");
    card->setSecondsLeft(4);
    EXPECT_EQ(card->nextVideoLabel->text(), "marker");
    card->nextVideoLabel->setText("");
    card->setSecondsLeft(4);
    EXPECT_EQ(card->nextVideoLabel->text(), "Next cartoon in 4 seconds");
}

// After the card exists, the main bundle is replaced by one whose only text has no number in it.
// The card keeps its earlier sentence rather than showing that text.
TEST_F(NextVideoPreviewTest, ATextWithoutTheNumberLeavesThePreviousSentence) {
    testsupport::TempDir folder;
    folder.write("en.lproj/Localizable.strings.json",
                 R"({"videoplayer_next_video_playing_in_infotext_seconds": "Next cartoon soon"})");
    auto card = makeCard();
    host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(folder.path()));
    card->setSecondsLeft(3);
    EXPECT_EQ(card->nextVideoLabel->text(), "Next cartoon in 5 seconds");
}

// The label is inset 3 points at each side. The image takes the height left below it and a width
// of 16/9 of that, e.g. 78 × 16 / 9 ≈ 138.7 on the phone, centred horizontally. The overlay button
// sits on exactly the same frame.
TEST_F(NextVideoPreviewTest, TitleCardFillsTheSpaceBelowTheTextAt16By9) {
    struct Case {
        Device device;
        Rect card;
        Rect label;
        double imageHeight;
    };
    const Case cases[] = {
        {PHONE_568, Rect(0, 0, 210, 122), Rect(3, 10, 204, 10), 78},
        {TABLET_1024, Rect(0, 0, 300, 180), Rect(3, 12, 294, 20), 116},
    };
    for (const Case& c : cases) {
        useDevice(c.device);
        auto card = CHNextVideoPreviewView::create(c.card);
        card->layoutIfNeeded();
        EXPECT_EQ(card->nextVideoLabel->frame(), c.label) << c.device.name;
        const Rect image = card->titlecardImageView->frame();
        EXPECT_TRUE(Near(image.size.height, c.imageHeight)) << c.device.name;
        EXPECT_TRUE(Near(image.size.width, c.imageHeight * 16 / 9)) << c.device.name;
        EXPECT_TRUE(Near(image.origin.x + image.size.width / 2, c.card.size.width / 2)) << c.device.name;
        EXPECT_EQ(card->overlayButton->frame(), image) << c.device.name;
    }
}

// The window's origin is at (100, 100), so each tap point adds 100 to card coordinates. A tap
// before any block is installed does nothing, and taps on the label or the margin outside the
// image are not counted. Each tap on the image runs the block once.
TEST_F(NextVideoPreviewTest, OnlyTheTitleCardIsTappableAndAMissingBlockIsIgnored) {
    auto card = CHNextVideoPreviewView::create();
    showInWindow(card, Rect(100, 100, 210, 122));
    const Rect image = card->titlecardImageView->frame();
    const Point onImage{100 + image.origin.x + image.size.width / 2, 100 + image.origin.y + image.size.height / 2};
    host::ui::TouchDriver::tap(onImage); // no block yet
    run(0);
    int taps = 0;
    card->setSelectedBlock([&] { ++taps; });
    host::ui::TouchDriver::tap(Point{100 + 105, 100 + 15}); // the label
    host::ui::TouchDriver::tap(Point{100 + 5, 100 + 110});  // the dark margin
    run(0);
    EXPECT_EQ(taps, 0);
    host::ui::TouchDriver::tap(onImage);
    host::ui::TouchDriver::tap(onImage);
    run(0);
    EXPECT_EQ(taps, 2);
}

// Until the loader delivers, the view holds a placeholder image that is neither nil nor the
// scripted one; 200 ms of loop time lets the scripted answer arrive.
TEST_F(NextVideoPreviewTest, TitleCardShowsThePlaceholderUntilTheImageArrives) {
    auto card = makeCard();
    auto loaded = host::ui::Image::imageNamed("age_rate_7");
    host::vendor::ImageLoader::shared().scriptUrlForTesting("https://cdn.test/next.jpg", {loaded, std::nullopt, 100});
    card->setTitlecardImageUrl("https://cdn.test/next.jpg");
    EXPECT_EQ(card->titlecardImageUrl(), "https://cdn.test/next.jpg");
    ASSERT_NE(card->titlecardImageView->image(), nullptr);
    EXPECT_NE(card->titlecardImageView->image(), loaded);
    run(200);
    EXPECT_EQ(card->titlecardImageView->image(), loaded);
}

} // namespace
} // namespace player_test
