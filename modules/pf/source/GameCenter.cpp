#include "pf/GameCenter.h"

namespace pf {

bool isGameCenterSupported() { return true; }

} // namespace pf
