#pragma once

#include "host/base/Calendar.h"

#include <optional>

// What the application delegate knows of the current launch; the delegate implements it. Main
// thread only.
class CHApplicationLaunchState {
public:
    virtual ~CHApplicationLaunchState() = default;
    // Whether the app came back from the background rather than being launched.
    virtual bool appWasResumed() const = 0;
    // When the app last became active; none before that.
    virtual std::optional<host::base::Date> timeActivated() const = 0;

    // The shared application's delegate as a launch state; null when it is none.
    static const CHApplicationLaunchState* current();
    // The current delegate's answers; false and none without one.
    static bool currentAppWasResumed();
    static std::optional<host::base::Date> currentTimeActivated();
};
