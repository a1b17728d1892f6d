#pragma once

#include <string>

#include "host/ui/View.h"

namespace host::ui {

// A text picture of `view` and its subviews, one line per view, indented two spaces per level:
//   <class> frame=(x,y,w,h)[ hidden][ alpha=a][ text="..."][ id=identifier]
// Numbers print in their shortest form; alpha only when it is not 1. For test assertions.
std::string dumpViewTree(const View& view);

} // namespace host::ui
