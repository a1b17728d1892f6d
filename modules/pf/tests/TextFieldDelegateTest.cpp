#include "host/TextFieldDelegate.h"

#include <memory>
#include <string>
#include <vector>

#include "ViewHelperTestSupport.h"

namespace pf {
namespace {

class RecordingObserver : public TextInputObserver {
public:
    bool onAcceptInput(const std::string& text, char16_t lastChar) override {
        accepts.emplace_back(text, lastChar);
        return accept;
    }
    void onTextChanged(const std::string& text) override { changes.push_back(text); }

    bool accept = true;
    std::vector<std::pair<std::string, char16_t>> accepts;
    std::vector<std::string> changes;
};

class TextFieldDelegateTest : public ViewHelperTest {
protected:
    void SetUp() override {
        ViewHelperTest::SetUp();
        field->setText("ab");
        field->setDelegate(delegate);
        delegate->setTextField(field);
        delegate->setObserver(&observer);
    }

    std::shared_ptr<host::ui::TextField> field = std::make_shared<host::ui::TextField>(host::ui::Rect(0, 0, 200, 30));
    std::shared_ptr<TextFieldDelegate> delegate = std::make_shared<TextFieldDelegate>();
    RecordingObserver observer;
};

TEST_F(TextFieldDelegateTest, ATypedEmojiPassesTheFilterWithItsLastUnitAndIsReported) {
    EXPECT_TRUE(field->typeTextForTesting("\xF0\x9F\x98\x80")); // U+1F600: D83D DE00
    using Accept = std::pair<std::string, char16_t>;
    EXPECT_EQ(observer.accepts, std::vector<Accept>{Accept("ab\xF0\x9F\x98\x80", u'\xDE00')});
    EXPECT_EQ(observer.changes, std::vector<std::string>{"ab\xF0\x9F\x98\x80"});
    EXPECT_EQ(delegate->getString(), "ab\xF0\x9F\x98\x80");
}

TEST_F(TextFieldDelegateTest, ARejectedEditLeavesTheFieldAndSendsNoChange) {
    observer.accept = false;
    EXPECT_FALSE(field->replaceRangeForTesting({0, 1}, "x"));
    using Accept = std::pair<std::string, char16_t>;
    EXPECT_EQ(observer.accepts, std::vector<Accept>{Accept("xb", u'x')});
    EXPECT_TRUE(observer.changes.empty());
    EXPECT_EQ(field->text(), "ab");
}

TEST_F(TextFieldDelegateTest, ADeletionIsNeverFilteredAndSendsOnlyTheChange) {
    observer.accept = false;
    EXPECT_TRUE(field->deleteBackwardForTesting());
    EXPECT_TRUE(observer.accepts.empty());
    EXPECT_EQ(observer.changes, std::vector<std::string>{"a"});
    EXPECT_EQ(field->text(), "a");
}

TEST_F(TextFieldDelegateTest, ARangeOutsideTheTextOrInsideACharacterIsRefused) {
    field->setText("a\xF0\x9F\x98\x80"); // three UTF-16 units
    for (host::ui::TextRange range : {host::ui::TextRange{4, 0}, host::ui::TextRange{2, 5}, host::ui::TextRange{2, 1}}) {
        EXPECT_FALSE(delegate->shouldChangeCharactersInRange(*field, range, "x"));
        EXPECT_FALSE(delegate->shouldChangeCharactersInRange(*field, range, ""));
    }
    EXPECT_TRUE(observer.accepts.empty());
    EXPECT_TRUE(observer.changes.empty());
}

TEST_F(TextFieldDelegateTest, WithoutAnObserverEditsPass) {
    delegate->setObserver(nullptr);
    EXPECT_TRUE(field->typeTextForTesting("c"));
    EXPECT_EQ(field->text(), "abc");
}

TEST_F(TextFieldDelegateTest, StringsGoToAndComeFromTheFieldWhileItLives) {
    delegate->setString("h\xC3\xA9llo");
    EXPECT_EQ(field->text(), "h\xC3\xA9llo");
    EXPECT_EQ(delegate->getString(), "h\xC3\xA9llo");
    EXPECT_TRUE(observer.changes.empty()); // setting from code is silent

    field.reset();
    delegate->setString("gone");
    EXPECT_EQ(delegate->getString(), "");
}

} // namespace
} // namespace pf
