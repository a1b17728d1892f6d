/*
 * Creates text input fields backed by a platform text field whose delegate is a TextFieldDelegate,
 * and implements that delegate. The field owns its helper strongly while the helper keeps only a
 * weak reference back to the field, so there is no ownership cycle, and setString and getString do
 * nothing once the field is gone.
 */
#include "TextFieldDelegate.h"

#include "lang/UTF.h"

namespace pf {
namespace {

// A platform text field with its own text-field helper as its delegate. Main thread only.
class TextInputFieldImpl : public TextInputField, public host::ui::TextField {
public:
    // Must run only after the field is owned by a shared_ptr, because shared_from_this needs an
    // owner; create calls it straight after make_shared.
    void attach(TextInputObserver* observer) {
        m_helper->setObserver(observer);
        m_helper->setTextField(std::static_pointer_cast<host::ui::TextField>(shared_from_this()));
        setDelegate(m_helper);
    }

    void setObserver(TextInputObserver* observer) override { m_helper->setObserver(observer); }
    void setString(const std::string& text) override { m_helper->setString(text); }
    std::string getString() const override { return m_helper->getString(); }

private:
    std::shared_ptr<TextFieldDelegate> m_helper = std::make_shared<TextFieldDelegate>();
};

} // namespace

std::shared_ptr<TextInputField> TextInputField::create(TextInputObserver* observer) {
    auto field = std::make_shared<TextInputFieldImpl>();
    field->attach(observer);
    return field;
}

void TextFieldDelegate::setString(const std::string& text) {
    if (auto field = m_textView.lock()) field->setText(text);
}

std::string TextFieldDelegate::getString() const {
    auto field = m_textView.lock();
    return field ? field->text() : std::string();
}

bool TextFieldDelegate::shouldChangeCharactersInRange(host::ui::TextField& field, host::ui::TextRange range,
                                                      const std::string& replacement) {
    // The range comes in UTF-16 units and is mapped to a byte offset and length in the UTF-8 text;
    // no mapping means the edit is refused before the observer hears anything.
    auto bytes = host::ui::utf8RangeOfUtf16(field.text(), range);
    if (!bytes) return false;
    std::string proposed = field.text();
    proposed.replace(bytes->first, bytes->second, replacement);
    // An empty replacement is a deletion and skips the filter. For a typed emoji the last unit is
    // its low surrogate; a conversion that yields nothing passes a zero unit.
    if (!replacement.empty() && m_observer) {
        std::u16string units = lang::toUTF16(replacement);
        char16_t lastChar = units.empty() ? u'\0' : units.back();
        if (!m_observer->onAcceptInput(proposed, lastChar)) return false;
    }
    // The observer hears the proposed text before the field has applied the edit.
    if (m_observer) m_observer->onTextChanged(proposed);
    return true;
}

} // namespace pf
