#pragma once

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

} // namespace pf
