/*
 * Tests a text field placed in a window's root view. It covers how UTF-16 ranges map to UTF-8 byte
 * ranges, how edits pass a delegate filter and fire editing-changed events, how a tap and the
 * return key begin and end editing, what text is shown for a placeholder and for secure entry, and
 * how the font shrinks to fit the text rectangle. The DigitsOnly delegate writes every range check
 * and editing callback into a journal, and the tests compare that journal with the expected
 * sequence.
 */
#include "UiTestFixture.h"
#include "host/ui/TextField.h"

namespace host::ui {
namespace {

class DigitsOnly : public TextFieldDelegate {
public:
    std::vector<std::string> journal;
    // Logs each proposed edit as "location,length:replacement". The check is per byte, so an edit
    // is allowed only when every byte of the replacement is a digit or one of the emoji's four
    // bytes. An empty replacement, as in a deletion, always passes.
    bool shouldChangeCharactersInRange(TextField&, TextRange range, const std::string& replacement) override {
        journal.push_back(std::to_string(range.location) + "," + std::to_string(range.length) + ":" + replacement);
        return replacement.find_first_not_of("0123456789\xF0\x9F\x98\x80") == std::string::npos;
    }
    void textFieldDidBeginEditing(TextField&) override { journal.push_back("begin"); }
    void textFieldDidEndEditing(TextField&) override { journal.push_back("end"); }
    // Resigns first responder from inside the return callback, which is why the journal shows
    // "end" after "return".
    bool textFieldShouldReturn(TextField& field) override {
        journal.push_back("return");
        field.resignFirstResponder();
        return true;
    }
};

class TextFieldTest : public UiTest {
protected:
    // The delegate is set before the field joins the view tree. The frame (10,10,200,30) puts the
    // tap point (50,20) used later inside the field.
    void SetUp() override {
        UiTest::SetUp();
        showWindow(std::make_shared<ViewController>());
        field = std::make_shared<TextField>(Rect(10, 10, 200, 30));
        field->setDelegate(delegate);
        window->rootViewController()->view()->addSubview(field);
    }
    std::shared_ptr<TextField> field;
    std::shared_ptr<DigitsOnly> delegate = std::make_shared<DigitsOnly>();
};

TEST_F(TextFieldTest, Utf16RangesAroundAnEmoji) {
    const std::string text = "a\xF0\x9F\x98\x80" "b"; // a, U+1F600 (two UTF-16 units), b
    EXPECT_EQ(utf16Length(text), 4u);
    // In bytes the text is a at 0, the emoji at 1 to 4 and b at 5. In UTF-16 units a is 0, the
    // emoji is 1 to 2 and b is 3. So {1,2} maps to bytes {1,4} and {3,1} maps to {5,1}. Ranges
    // that start or end inside the emoji's pair, reach past unit 4, or overflow when location and
    // length are added give no byte range.
    const struct {
        TextRange range;
        std::optional<std::pair<size_t, size_t>> bytes;
    } cases[] = {
        {{0, 1}, std::pair<size_t, size_t>{0, 1}}, {{1, 2}, std::pair<size_t, size_t>{1, 4}},
        {{3, 1}, std::pair<size_t, size_t>{5, 1}}, {{4, 0}, std::pair<size_t, size_t>{6, 0}},
        {{2, 1}, std::nullopt},                    {{1, 1}, std::nullopt},
        {{4, 1}, std::nullopt},                    {{5, 0}, std::nullopt},
        {{SIZE_MAX, 2}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8RangeOfUtf16(text, c.range), c.bytes) << c.range.location << "," << c.range.length;
    }
}

TEST_F(TextFieldTest, EditsPassTheFilterAndBadRangesAreRefused) {
    int changed = 0;
    field->addTarget([&](Control&) { ++changed; }, CONTROL_EVENT_EDITING_CHANGED);
    // Typing at an empty field's caret logs the range 0,0.
    EXPECT_TRUE(field->typeTextForTesting("12"));
    EXPECT_FALSE(field->typeTextForTesting("x"));
    EXPECT_TRUE(field->typeTextForTesting("\xF0\x9F\x98\x80"));
    EXPECT_EQ(field->text(), "12\xF0\x9F\x98\x80");
    // Neither bad range appears in the journal, so both are refused before the delegate is asked.
    EXPECT_FALSE(field->replaceRangeForTesting({3, 1}, "")); // half of the emoji
    EXPECT_FALSE(field->replaceRangeForTesting({2, 9}, ""));
    // Backspace after the emoji covers both of its UTF-16 units, so the range logged is 2,2.
    EXPECT_TRUE(field->deleteBackwardForTesting()); // the whole emoji
    EXPECT_EQ(field->text(), "12");
    // Three accepted edits give three editing-changed events; the refused ones fire none.
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(delegate->journal, (std::vector<std::string>{"0,0:12", "2,0:x", "2,0:\xF0\x9F\x98\x80", "2,2:"}));
    field->setText("99"); // silent
    EXPECT_EQ(changed, 3);
}

TEST_F(TextFieldTest, TapStartsEditingAndReturnEndsIt) {
    std::vector<std::string> events;
    field->addTarget([&](Control&) { events.push_back("didBegin"); }, CONTROL_EVENT_EDITING_DID_BEGIN);
    field->addTarget([&](Control&) { events.push_back("didEnd"); }, CONTROL_EVENT_EDITING_DID_END);
    field->addTarget([&](Control&) { events.push_back("onExit"); }, CONTROL_EVENT_EDITING_DID_END_ON_EXIT);
    TouchDriver::tap({50, 20});
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(TextField::currentFirstResponder(), field);
    // The journal's "end" comes from the resign inside textFieldShouldReturn, and the target
    // events run in the order didEnd, then onExit.
    field->pressReturnForTesting();
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(events, (std::vector<std::string>{"didBegin", "didEnd", "onExit"}));
    EXPECT_EQ(delegate->journal, (std::vector<std::string>{"begin", "return", "end"}));
}

TEST_F(TextFieldTest, SecureEntryAndPlaceholderInTheDisplayedText) {
    field->setPlaceholder("PIN");
    EXPECT_EQ(field->displayedText(), "PIN");
    field->setSecureTextEntry(true);
    field->setText("1234");
    // With secure entry, each of the four typed characters is shown as the same mask sequence. An
    // empty field shows its placeholder instead.
    EXPECT_EQ(field->displayedText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    auto clear = std::make_shared<View>(Rect(0, 0, 20, 20));
    field->setRightView(clear);
    field->setRightViewMode(ViewMode::WHILE_EDITING);
    field->layoutIfNeeded();
    EXPECT_TRUE(clear->isHidden());
    // The right view sits flush with the field's right edge, at x = 200 - 20 = 180, and is
    // centered vertically, at y = (30 - 20) / 2 = 5. It is hidden because the field is not
    // editing.
    EXPECT_EQ(clear->frame(), Rect(180, 5, 20, 20));
}

// The built-in measurer gives each character half the font's size in width.
TEST_F(TextFieldTest, FittingShrinksTheFontToTheTextRectangleDownToTheMinimum) {
    field->setFont(Font::fontWithName("OpenSans", 10));
    field->setText(std::string(49, 'x') + "y"); // 250 points wide at 10 pt
    // The text rectangle insets 2 points on each side of the 200-point bounds: 200 - 4 = 196.
    EXPECT_EQ(field->textRect(), Rect(2, 0, 196, 30));
    EXPECT_EQ(field->effectiveFont(), field->font()); // off by default
    field->setAdjustsFontSizeToFitWidth(true);
    EXPECT_EQ(field->effectiveFont().fontName, "OpenSans");
    // 10 * 196 / 250 = 7.84 points is the size at which the 250-point text exactly fills 196
    // points.
    EXPECT_DOUBLE_EQ(field->effectiveFont().pointSize, 10 * 196 / 250.0);
    field->setMinimumFontSize(8);
    // 7.84 is below the minimum of 8, so the minimum wins.
    EXPECT_DOUBLE_EQ(field->effectiveFont().pointSize, 8);
    // A right view on show narrows the room; one that does not show leaves it.
    field->setMinimumFontSize(0);
    field->setRightView(std::make_shared<View>(Rect(0, 0, 20, 20)));
    field->setRightViewMode(ViewMode::WHILE_EDITING);
    EXPECT_EQ(field->textRect(), Rect(2, 0, 196, 30));
    field->setRightViewMode(ViewMode::ALWAYS);
    // A right view that is always shown takes its 20 points: 196 - 20 = 176.
    EXPECT_EQ(field->textRect(), Rect(2, 0, 176, 30));
    EXPECT_DOUBLE_EQ(field->effectiveFont().pointSize, 10 * 176 / 250.0);
    // Text that fits, and the placeholder in an empty field, keep the font.
    field->setText("short");
    EXPECT_EQ(field->effectiveFont(), field->font());
    field->setText("");
    field->setPlaceholder(std::string(50, 'p'));
    // The 50-character placeholder is also 250 points wide at 10 pt, so it shrinks the same way,
    // to 7.04 points.
    EXPECT_DOUBLE_EQ(field->effectiveFont().pointSize, 10 * 176 / 250.0);
}

} // namespace
} // namespace host::ui
