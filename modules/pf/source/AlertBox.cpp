#include "pf/AlertBox.h"

namespace pf {

// The platform side of an alert belongs to the facade that shows it; none is made here.
class AlertBoxImpl {};

AlertBox::AlertBox() = default;
AlertBox::~AlertBox() = default;

} // namespace pf
