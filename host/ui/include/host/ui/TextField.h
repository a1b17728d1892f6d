#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "host/ui/Control.h"

namespace host::ui {

class TextField;

// A range of UTF-16 code units, as the platform counts text positions.
struct TextRange {
    size_t location = 0;
    size_t length = 0;
};

// The number of UTF-16 code units of UTF-8 `text` (a byte that is not valid UTF-8 counts as one).
size_t utf16Length(const std::string& text);
// The UTF-8 byte range of UTF-16 `range` in `text`; none when the range reaches past the text or
// one of its ends falls inside a surrogate pair.
std::optional<std::pair<size_t, size_t>> utf8RangeOfUtf16(const std::string& text, TextRange range);

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField& field) {
        (void)field;
        return true;
    }
    virtual void textFieldDidBeginEditing(TextField& field) { (void)field; }
    virtual bool textFieldShouldEndEditing(TextField& field) {
        (void)field;
        return true;
    }
    virtual void textFieldDidEndEditing(TextField& field) { (void)field; }
    // The edit filter: whether the characters in `range` (UTF-16) may become `replacement`.
    virtual bool shouldChangeCharactersInRange(TextField& field, TextRange range, const std::string& replacement) {
        (void)field;
        (void)range;
        (void)replacement;
        return true;
    }
    virtual bool textFieldShouldReturn(TextField& field) {
        (void)field;
        return true;
    }
};

enum class ReturnKeyType { DEFAULT = 0, GO = 1, NEXT = 4, SEARCH = 6, SEND = 7, DONE = 9 };
enum class ViewMode { NEVER = 0, WHILE_EDITING = 1, UNLESS_EDITING = 2, ALWAYS = 3 };

// Posted on the default centre after every edit the user makes.
inline constexpr const char* TEXT_FIELD_TEXT_DID_CHANGE_NOTIFICATION = "UITextFieldTextDidChangeNotification";

// One line of editable text. The user's edits (the test drivers below) pass the delegate's edit
// filter and then send editing-changed; setting the text from code is silent. An edit whose range
// lies outside the text or splits a surrogate pair is refused. A tap makes it the first
// responder. Main thread only.
class TextField : public Control {
public:
    using Control::Control;
    std::string className() const override { return "TextField"; }
    std::string dumpText() const override { return displayedText(); }

    const std::string& text() const { return m_text; }
    void setText(std::string text) { m_text = std::move(text); }
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string placeholder) { m_placeholder = std::move(placeholder); }
    const Font& font() const { return m_font; }
    void setFont(Font font) { m_font = std::move(font); }
    Color textColor() const { return m_textColor; }
    void setTextColor(Color color) { m_textColor = color; }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { m_alignment = alignment; }
    // Shrinks the font until the displayed text fits the text rectangle on one line, though never
    // below `minimumFontSize` (points; 0: no floor). Off by default.
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { m_adjustsFontSize = adjusts; }
    double minimumFontSize() const { return m_minimumFontSize; }
    void setMinimumFontSize(double size) { m_minimumFontSize = size; }
    // The font the displayed text is drawn in: `font`, shrunk when fitting is on.
    Font effectiveFont() const;
    // Where the text is drawn: the bounds less 2 points on each side and less the right view
    // while it shows.
    Rect textRect() const;
    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool secure) { m_secure = secure; }
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType type) { m_returnKeyType = type; }
    // The image drawn behind the text, stretched to the bounds; none by default.
    const std::shared_ptr<const Image>& background() const { return m_background; }
    void setBackground(std::shared_ptr<const Image> image) { m_background = std::move(image); }
    const std::shared_ptr<View>& rightView() const { return m_rightView; }
    void setRightView(std::shared_ptr<View> view);
    ViewMode rightViewMode() const { return m_rightViewMode; }
    void setRightViewMode(ViewMode mode) { m_rightViewMode = mode; }
    // Not owned.
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { m_delegate = std::move(delegate); }
    // What is drawn: the text (one bullet per character when secure), or the placeholder.
    std::string displayedText() const;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override;
    bool isEditing() const { return isFirstResponder(); }
    // The field being edited, if any.
    static std::shared_ptr<TextField> currentFirstResponder();

    // The user's edits. Each returns whether the text changed.
    bool replaceRangeForTesting(TextRange range, const std::string& replacement);
    bool typeTextForTesting(const std::string& text);
    // Deletes the character (code point) before the end.
    bool deleteBackwardForTesting();
    // The return key: asks the delegate, then sends editing-did-end-on-exit.
    void pressReturnForTesting();

    void touchesEnded(const Touches& touches) override;
    void layoutSubviews() override;

private:
    bool rightViewShows() const;

    std::string m_text;
    std::string m_placeholder;
    Font m_font;
    Color m_textColor{0, 0, 0, 1};
    TextAlignment m_alignment = TextAlignment::NATURAL;
    bool m_adjustsFontSize = false;
    double m_minimumFontSize = 0;
    bool m_secure = false;
    ReturnKeyType m_returnKeyType = ReturnKeyType::DEFAULT;
    std::shared_ptr<const Image> m_background;
    std::shared_ptr<View> m_rightView;
    ViewMode m_rightViewMode = ViewMode::NEVER;
    std::weak_ptr<TextFieldDelegate> m_delegate;
};

} // namespace host::ui
