#include "TextFieldDelegate.h"

#include "lang/UTF.h"

namespace pf {

void TextFieldDelegate::setString(const std::string& text) {
    if (auto field = m_textView.lock()) field->setText(text);
}

std::string TextFieldDelegate::getString() const {
    auto field = m_textView.lock();
    return field ? field->text() : std::string();
}

bool TextFieldDelegate::shouldChangeCharactersInRange(host::ui::TextField& field, host::ui::TextRange range,
                                                      const std::string& replacement) {
    auto bytes = host::ui::utf8RangeOfUtf16(field.text(), range);
    if (!bytes) return false;
    std::string proposed = field.text();
    proposed.replace(bytes->first, bytes->second, replacement);
    if (!replacement.empty() && m_observer) {
        std::u16string units = lang::toUTF16(replacement);
        char16_t lastChar = units.empty() ? u'\0' : units.back();
        if (!m_observer->onAcceptInput(proposed, lastChar)) return false;
    }
    if (m_observer) m_observer->onTextChanged(proposed);
    return true;
}

} // namespace pf
