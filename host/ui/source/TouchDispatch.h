#pragma once

#include "host/ui/GestureRecognizer.h"

namespace host::ui {

// Called by a recogniser whose state changed, so the dispatch cancels the view's touches, fails
// competing recognisers and wakes recognisers waiting on this one.
void recognizerStateChanged(GestureRecognizer& recognizer, GestureState from, GestureState to);

} // namespace host::ui
