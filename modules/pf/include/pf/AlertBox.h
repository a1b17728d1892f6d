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

} // namespace pf
