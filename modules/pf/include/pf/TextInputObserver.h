#pragma once

#include <memory>
#include <string>

namespace pf {

// Filters and hears the edits of a text field. Main thread.
class TextInputObserver {
public:
    virtual ~TextInputObserver() = default;
    // Whether the edit that would make the field's text `text` (UTF-8) may happen; `lastChar` is
    // the last UTF-16 code unit typed.
    virtual bool onAcceptInput(const std::string& text, char16_t lastChar) {
        (void)text;
        (void)lastChar;
        return true;
    }
    // The field's text is about to become `text` (UTF-8).
    virtual void onTextChanged(const std::string& text) { (void)text; }
};

// A platform text field whose edits pass through its observer's filter, which hears the text each
// accepted edit gives. The object is also the platform's text field: a product places it
// (std::dynamic_pointer_cast to host::ui::TextField). Main thread only.
class TextInputField {
public:
    // `observer` (not owned, null for none) stays valid while the field lives or is replaced.
    static std::shared_ptr<TextInputField> create(TextInputObserver* observer);
    virtual ~TextInputField() = default;

    virtual void setObserver(TextInputObserver* observer) = 0;
    // Shows `text` (UTF-8) as the field's text.
    virtual void setString(const std::string& text) = 0;
    // The field's text (UTF-8).
    virtual std::string getString() const = 0;
};

} // namespace pf
