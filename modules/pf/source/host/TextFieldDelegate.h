#pragma once

#include <memory>
#include <string>

#include "host/ui/TextField.h"
#include "pf/TextInputObserver.h"

namespace pf {

// Passes the edits of a text field through its observer's filter and reports the resulting text.
// Holds neither the field nor the observer. Main thread only.
class TextFieldDelegate : public host::ui::TextFieldDelegate {
public:
    void setTextField(const std::shared_ptr<host::ui::TextField>& field) { m_textView = field; }
    void setObserver(TextInputObserver* observer) { m_observer = observer; }

    // Shows `text` (UTF-8) as the field's text; nothing once the field is gone.
    void setString(const std::string& text);
    // The field's text (UTF-8); empty once the field is gone.
    std::string getString() const;

    // Builds the text the edit would give. A typed edit goes to the observer's filter, with the
    // last UTF-16 unit typed; once accepted, and for every deletion, the observer hears the new
    // text. A range outside the text, or one that splits a character's surrogate pair, refuses the
    // edit and tells the observer nothing.
    bool shouldChangeCharactersInRange(host::ui::TextField& field, host::ui::TextRange range,
                                       const std::string& replacement) override;

private:
    std::weak_ptr<host::ui::TextField> m_textView;
    TextInputObserver* m_observer = nullptr;
};

} // namespace pf
