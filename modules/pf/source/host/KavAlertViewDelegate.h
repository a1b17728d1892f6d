#pragma once

#include "host/ui/AlertView.h"
#include "pf/AlertBox.h"

namespace pf {

// Turns the button the user tapped on an alert into the alert's result code for its listener.
// Holds neither the listener nor the alert. Main thread only.
class KavAlertViewDelegate : public AlertViewResultDelegate, public host::ui::AlertViewDelegate {
public:
    int buttonType() const override { return m_buttonType; }
    void setButtonType(int type) override { m_buttonType = type; }
    AlertBoxListener* listener() const override { return m_listener; }
    void setListener(AlertBoxListener* listener) override { m_listener = listener; }
    AlertBox* dialog() const override { return m_dialog; }
    void setDialog(AlertBox* dialog) override { m_dialog = dialog; }

    // The result code of button `index` on an alert of `buttonType`.
    static int resultCode(int buttonType, int index);

    // Reports the button's result code and the alert to the listener; nothing without one.
    void clickedButtonAtIndex(host::ui::AlertView& alert, int buttonIndex) override;

private:
    int m_buttonType = 0;
    AlertBoxListener* m_listener = nullptr;
    AlertBox* m_dialog = nullptr;
};

} // namespace pf
