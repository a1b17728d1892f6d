#pragma once

#include <memory>

#include "lang/Object.h"

namespace pf {

class AlertBoxImpl;

// A system alert of the framework; its platform side is its implementation object. Main thread.
class AlertBox : public lang::Object {
public:
    AlertBox();
    ~AlertBox() override;

private:
    std::unique_ptr<AlertBoxImpl> m_impl;
};

// Hears which button of an alert the user tapped, as a result code. Main thread.
class AlertBoxListener : public lang::Object {
public:
    virtual void onAlertBoxResult(AlertBox* alert, int result) = 0;
};

// Turns the button the user tapped on a platform alert into a result code for the listener, with
// the dialog it stands for. Holds neither. The object is also the platform's alert-view delegate:
// a product on the platform sets it as its alert view's delegate (std::dynamic_pointer_cast to
// host::ui::AlertViewDelegate). Main thread only.
class AlertViewResultDelegate {
public:
    static std::shared_ptr<AlertViewResultDelegate> create();
    virtual ~AlertViewResultDelegate() = default;

    // The kind of alert, which decides the result code of each button.
    virtual int buttonType() const = 0;
    virtual void setButtonType(int type) = 0;
    // Not owned; null for none (a tap then reports nothing).
    virtual AlertBoxListener* listener() const = 0;
    virtual void setListener(AlertBoxListener* listener) = 0;
    // Not owned; passed back to the listener.
    virtual AlertBox* dialog() const = 0;
    virtual void setDialog(AlertBox* dialog) = 0;
};

} // namespace pf
