/*
 * Maps the button tapped on an alert to a result code chosen by the alert's button type, and hands
 * that code with the dialog to the listener; create supplies this class as the framework's result
 * delegate.
 */
#include "KavAlertViewDelegate.h"

namespace pf {

int KavAlertViewDelegate::resultCode(int buttonType, int index) {
    switch (buttonType) {
    case 1:
        return index == 0 ? 1 : 2;
    case 2:
        return index == 0 ? 3 : index == 1 ? 4 : 5;
    case 3:
        return index == 0 ? 6 : 7;
    case 4:
        return index == 0 ? 4 : 2;
    case 5:
        // Type 5 keeps counting past the second button: index 2 gives 10 and index 3 gives 11.
        return index == 0 ? 8 : index == 1 ? 9 : 8 + index;
    default:
        return 1;
    }
}

void KavAlertViewDelegate::clickedButtonAtIndex(host::ui::AlertView& alert, int buttonIndex) {
    (void)alert;
    if (!m_listener) return;
    m_listener->onAlertBoxResult(m_dialog, resultCode(m_buttonType, buttonIndex));
}

std::shared_ptr<AlertViewResultDelegate> AlertViewResultDelegate::create() {
    return std::make_shared<KavAlertViewDelegate>();
}

} // namespace pf
